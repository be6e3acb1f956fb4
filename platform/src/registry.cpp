/*
 * Implements the registry calls on top of hive files. The A and W entry points turn their
 * arguments into NameArg and byte vectors and pass them to shared internal functions, which work
 * in 16-bit text. Those resolve the handle to a KeyRef and run a lambda on the key, mostly through
 * ReadKey and ModifyKey, which test the access and choose the hive. Keys below HKEY_CLASSES_ROOT
 * take a detour: reads see a merged copy of two stored keys, changes go to the stored keys
 * themselves. RegistryBatch holds three hives at once and stages their changes before installing
 * them.
 */
#include "qelplat/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hive.h"
#include "qelplat/codepage.h"
#include "qelplat/root.h"

namespace win {
namespace {

using hive::Key;
using hive::Name;
using hive::Value;

// The access of the predefined keys, and of refs built internally for a step whose access is not
// to be tested again.
constexpr REGSAM kAllAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// Standard access-mask bits that lie outside the KEY_* rights. The tests here look for KEY_* bits,
// so EffectiveAccess has to translate these first.
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;

// Indexes of the predefined keys. HKEY_CLASSES_ROOT is no hive of its
// own but a view of the user's and the machine's Software\Classes.
constexpr int kClassesRoot = 0;
constexpr int kCurrentUser = 1;
constexpr int kLocalMachine = 2;
constexpr int kUsers = 3;

// Index kClassesRoot is only read, to import classes of earlier versions.
hive::HiveFile& Hive(int index) {
    // The order must match the index constants above, because callers pass those straight in as
    // the subscript.
    static hive::HiveFile hives[] = {hive::HiveFile("HKCR.hive"), hive::HiveFile("HKCU.hive"),
                                     hive::HiveFile("HKLM.hive"), hive::HiveFile("HKU.hive")};
    return hives[index];
}

// The hives a batch holds, in the order every batch locks them.
constexpr int kBatchHives[] = {kCurrentUser, kLocalMachine, kUsers};

// Whether this thread has a RegistryBatch open.
thread_local bool t_inBatch = false;

int PredefinedIndex(HKEY key) {
    const auto v = reinterpret_cast<std::uintptr_t>(key);
    // 0x80000002 gives 2, which is kLocalMachine. A handle made by HandleTable, such as 0x1004,
    // gives -1.
    return v >= 0x80000000u && v <= 0x80000003u ? int(v - 0x80000000u) : -1;
}

// What a handle stands for: a key of a hive named by its path, and the
// access it was opened with. Keys are found by path on every call, so a
// handle survives other processes rewriting the hive.
struct KeyRef {
    int hive = 0;
    // Counted from the root of the hive, so an empty path means the root. For kClassesRoot it is
    // the path within the view, without Software\Classes.
    std::vector<Name> path;
    // Already expanded by EffectiveAccess, so ReadKey and ModifyKey can test KEY_* bits directly.
    REGSAM access = 0;
};

// Adds the KEY_* rights that the broad bits stand for and keeps the bits asked for. Nothing is
// refused here: a request for 0x80000000 simply gains KEY_READ, and later calls on the handle are
// tested against the result.
REGSAM EffectiveAccess(REGSAM desired) {
    REGSAM a = desired;
    if (a & (kMaximumAllowed | kGenericAll)) a |= kAllAccess;
    if (a & kGenericRead) a |= KEY_READ;
    if (a & kGenericWrite) a |= KEY_WRITE;
    return a;
}

// Maps handles to KeyRefs under one mutex. Find copies the ref out, so a call in progress keeps
// working on its own copy when another thread closes the handle.
class HandleTable {
public:
    HKEY Add(KeyRef ref) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The first handle is 0x1004 and the next 0x1008. Closed numbers are not handed out again,
        // so a stale handle fails in Find instead of reaching some newer key.
        m_next += 4;
        m_keys.emplace(m_next, std::move(ref));
        return reinterpret_cast<HKEY>(m_next);
    }
    bool Find(HKEY key, KeyRef& out) {
        // Predefined keys are not in the map. They get an empty path, the root of their hive, and
        // need no lock.
        if (int index = PredefinedIndex(key); index >= 0) {
            out = KeyRef{index, {}, kAllAccess};
            return true;
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_keys.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == m_keys.end()) return false;
        out = it->second;
        return true;
    }
    bool Remove(HKEY key) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // False for a handle that is unknown or already closed, which RegCloseKey reports as
        // ERROR_INVALID_HANDLE.
        return m_keys.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
    }

private:
    std::mutex m_mutex;
    std::uintptr_t m_next = 0x1000;
    std::map<std::uintptr_t, KeyRef> m_keys;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// --- text ---------------------------------------------------------------

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Needs a non-null string that ends in a zero unit; ArgW tests for null before calling.
Name FromWide(const WCHAR* s) {
    Name n;
    for (; *s; ++s) n.push_back(static_cast<char16_t>(*s));
    return n;
}

// `bytes` of 8-bit text in `codePage`; -1 up to the terminator (which is
// not kept).
Name FromAnsi(const char* s, int bytes, UINT codePage = CP_ACP) {
    // The first call only measures. A failure gives 0 and ends in an empty name, which callers
    // cannot tell from empty text.
    const int n = MultiByteToWideChar(codePage, 0, s, bytes, nullptr, 0);
    std::vector<WCHAR> w(std::size_t(n > 0 ? n : 0));
    if (n > 0) MultiByteToWideChar(codePage, 0, s, bytes, w.data(), n);
    // With -1 the count includes the terminator: "ab" converts to 3 units, of which 2 are kept.
    // With an explicit byte count the zeros in the text stay, as multi-strings need.
    if (bytes < 0 && !w.empty()) w.pop_back();
    return Name(w.begin(), w.end());
}

std::string ToAnsi(const char16_t* units, std::size_t count) {
    // WideCharToMultiByte treats a count of 0 as an error, so empty text is answered here.
    if (count == 0) return {};
    std::vector<WCHAR> w(units, units + count);
    const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), int(count), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.data(), int(count), out.data(), n, nullptr, nullptr);
    return out;
}

std::string ToAnsi(const Name& n) { return ToAnsi(n.data(), n.size()); }

// An optional name argument: null stays distinct from "".
struct NameArg {
    // CreateKey refuses an absent name. For value names absent and empty come to the same thing,
    // as both look up the empty name.
    bool present = false;
    Name name;
};
NameArg ArgW(const WCHAR* s) { return s ? NameArg{true, FromWide(s)} : NameArg{}; }
NameArg ArgA(const char* s) { return s ? NameArg{true, FromAnsi(s, -1)} : NameArg{}; }

std::vector<Name> SplitPath(const NameArg& sub) {
    std::vector<Name> parts;
    Name part;
    for (char16_t c : sub.name) {
        if (c == u'\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string has an unspecified content, so it is cleared before the next
            // part is collected.
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// String data as kept: 16-bit units ending in a zero unit (a multi-string
// in two).
std::vector<BYTE> TerminateString(DWORD type, std::vector<BYTE> data) {
    // An odd byte count would split the last unit. Padding it first also lets unitAt read whole
    // units counted from the end.
    if (data.size() % 2) data.push_back(0);
    auto unitAt = [&](std::size_t fromEnd) {
        const std::size_t i = data.size() - 2 * fromEnd;
        // Only whether the unit is zero matters, so the two bytes are simply combined, whatever
        // their order.
        return data[i] | data[i + 1];
    };
    // "ab" without a terminator grows from 4 to 6 bytes, and empty data becomes a single zero
    // unit.
    if (data.size() < 2 || unitAt(1) != 0) data.insert(data.end(), {0, 0});
    // A multi-string holding "a" and one zero grows from 4 to 6 bytes. An empty one stays a single
    // zero unit, since there is no second unit to look at.
    if (type == REG_MULTI_SZ && data.size() >= 4 && unitAt(2) != 0) data.insert(data.end(), {0, 0});
    return data;
}

std::vector<BYTE> AnsiDataToWide(const BYTE* data, DWORD bytes) {
    std::vector<BYTE> out;
    // Returns before the data pointer is used, because it may be null when the count is 0.
    if (!bytes) return out;
    const Name w = FromAnsi(reinterpret_cast<const char*>(data), int(bytes));
    out.resize(w.size() * 2);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const WCHAR u = w[i];
        // Copied bytewise, since the target is a plain byte buffer and not an array of WCHAR.
        std::memcpy(&out[2 * i], &u, 2);
    }
    return out;
}

// A trailing odd byte is dropped: 5 bytes give 2 units. BytesOf is the inverse for data of even
// size.
Name UnitsOf(const std::vector<BYTE>& data) {
    Name n(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < n.size(); ++i) {
        WCHAR u;
        std::memcpy(&u, &data[2 * i], 2);
        n[i] = static_cast<char16_t>(u);
    }
    return n;
}

std::vector<BYTE> BytesOf(const Name& n) {
    std::vector<BYTE> out(n.size() * 2);
    for (std::size_t i = 0; i < n.size(); ++i) {
        const WCHAR u = n[i];
        std::memcpy(&out[2 * i], &u, 2);
    }
    return out;
}

// The terminator is converted along with the text, so the size of the result counts it: "ab"
// stored in 6 bytes becomes 3.
std::vector<BYTE> WideDataToAnsi(const std::vector<BYTE>& data) {
    const Name units = UnitsOf(data);
    const std::string a = ToAnsi(units);
    return std::vector<BYTE>(a.begin(), a.end());
}

// %NAME% replaced by the environment variable; unknown names stay.
Name ExpandEnvironment(const Name& text) {
    Name out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find(u'%', i);
        const std::size_t close = open == Name::npos ? Name::npos : text.find(u'%', open + 1);
        // With no closing percent sign left, the rest is copied unchanged and the loop ends.
        if (close == Name::npos) {
            out.append(text, i, Name::npos);
            break;
        }
        out.append(text, i, open - i);
        std::vector<WCHAR> var(text.begin() + std::ptrdiff_t(open + 1), text.begin() + std::ptrdiff_t(close));
        var.push_back(0);
        // One 16-bit unit takes at most 3 bytes in UTF-8, so the buffer fits any name and its
        // terminator.
        std::string utf8(var.size() * 3 + 1, '\0');
        const int n = WideCharToMultiByte(CP_UTF8, 0, var.data(), -1, utf8.data(), int(utf8.size()), nullptr, nullptr);
        // The count includes the terminator, so n is 1 for the empty name in "%%". That is not
        // looked up and both signs stay in the text.
        const char* value = n > 1 ? std::getenv(utf8.c_str()) : nullptr;
        if (value) {
            out += FromAnsi(value, -1, CP_UTF8);
            i = close + 1;
        } else {
            out.append(text, open, close - open);
            // The closing sign is not consumed, because it may open the next name. With x unknown,
            // "%x%HOME%" copies "%x" and then still expands HOME.
            i = close;
        }
    }
    return out;
}

// --- output --------------------------------------------------------------

// The size protocol of value data.
DWORD PutData(const std::vector<BYTE>& value, LPBYTE data, LPDWORD dataBytes) {
    // Without a size pointer only a call that wants no data either can succeed, such as a test
    // that the value exists or a query for its type.
    if (!dataBytes) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD size = DWORD(value.size());
    // The room is read before the size is stored over it. With 4 bytes of room for a 10-byte value
    // the caller gets ERROR_MORE_DATA, 10 in *dataBytes and no data. With a null buffer the size
    // alone is the answer.
    const DWORD room = *dataBytes;
    *dataBytes = size;
    if (!data) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size) std::memcpy(data, value.data(), size);
    return ERROR_SUCCESS;
}

// The count means the buffer size with the terminator on entry, but the length without it on
// success: "abc" needs 4 and reports 3. Unlike PutData, this leaves the count unchanged when the
// buffer is too small.
template <typename Char, typename Text>
DWORD PutName(const Text& text, Char* buffer, LPDWORD chars) {
    if (!buffer || !chars) return ERROR_INVALID_PARAMETER;
    if (text.size() + 1 > *chars) return ERROR_MORE_DATA;
    for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Char>(text[i]);
    buffer[text.size()] = 0;
    *chars = DWORD(text.size());
    return ERROR_SUCCESS;
}

// Keys have no class text here, so callers get an empty string and a length of 0. The first
// character is written only if the buffer has room for it.
template <typename Char>
void PutEmptyClass(Char* keyClass, LPDWORD classChars) {
    if (keyClass && classChars && *classChars) keyClass[0] = 0;
    if (classChars) *classChars = 0;
}

void PutFileTime(_FILETIME* target, std::uint64_t time) {
    if (!target) return;
    // The low half comes first, as FILETIME is laid out. The copy relies on that layout of two
    // DWORDs and not on the member names.
    const DWORD parts[2] = {DWORD(time & 0xFFFFFFFFu), DWORD(time >> 32)};
    std::memcpy(static_cast<void*>(target), parts, sizeof parts);
}

void PutCount(LPDWORD target, std::size_t value) {
    if (target) *target = DWORD(value);
}

// --- keys ----------------------------------------------------------------

const Key* FindKey(const Key& root, const std::vector<Name>& path) {
    // An empty path gives the root itself, so the result is null only when some part is missing.
    const Key* k = &root;
    for (const Name& part : path)
        if (!(k = k->FindSubkey(part))) return nullptr;
    return k;
}

Key* FindKey(Key& root, const std::vector<Name>& path) {
    // Casting const away is allowed because the root passed in is itself not const. It spares a
    // second copy of the walk.
    return const_cast<Key*>(FindKey(static_cast<const Key&>(root), path));
}

// Walks `parts` below `k`, adding the keys that are missing (`created`
// then set); `names` gets the names as stored.
Key& MakePath(Key& k, const std::vector<Name>& parts, std::uint64_t now, bool& created,
              std::vector<Name>* names = nullptr) {
    // created is set when a key is added but not cleared otherwise, so the caller must start it at
    // false. With no parts the result is the starting key.
    Key* at = &k;
    for (const Name& part : parts) {
        Key* next = at->FindSubkey(part);
        if (!next) {
            next = &at->AddSubkey(part, now);
            created = true;
        }
        if (names) names->push_back(next->name);
        at = next;
    }
    return *at;
}

// --- the classes view ----------------------------------------------------

// Where a key of HKEY_CLASSES_ROOT is stored: the user's place first.
struct Side {
    int hive;
    std::vector<Name> path;
};

// Index 0 is the user's side and index 1 the machine's; the callers below rely on that order. A
// path of .txt becomes Software\Classes\.txt on both sides.
std::vector<Side> ClassesSides(const std::vector<Name>& path) {
    std::vector<Name> stored{u"Software", u"Classes"};
    stored.insert(stored.end(), path.begin(), path.end());
    return {Side{kCurrentUser, stored}, Side{kLocalMachine, stored}};
}

constexpr std::size_t kClassesDepth = 2; // Software\Classes

// Which sides hold `path`; a hive that cannot be read gives its error.
DWORD ClassesPresence(const std::vector<Name>& path, bool (&present)[2]) {
    const std::vector<Side> sides = ClassesSides(path);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // The two hives are read one after the other, so the answer can be out of date by the time
        // it is used. ModifyAt therefore looks the key up again.
        present[i] = false;
        if (DWORD rc = Hive(sides[i].hive).Read([&](const Key& root) -> DWORD {
                present[i] = FindKey(root, sides[i].path) != nullptr;
                return ERROR_SUCCESS;
            }))
            return rc;
    }
    return ERROR_SUCCESS;
}

// Adds to `view` what `k` has and `view` lacks: values, and subkeys by
// name only (their contents are not needed by the readers of a view).
void MergeInto(Key& view, const Key& k, bool first) {
    if (first) view.name = k.name;
    // The view counts as written when the later of its sides was: times 5 and 9 give 9.
    const std::uint64_t lastWrite = first ? k.lastWrite : std::max(view.lastWrite, k.lastWrite);
    // Whatever is already in the view wins. ClassesView merges the user's side first, so a user's
    // value hides the machine's value of the same name.
    for (const Value& v : k.values)
        if (!view.FindValue(v.name)) view.values.push_back(v);
    for (const Key& s : k.subkeys)
        if (!view.FindSubkey(s.name)) view.AddSubkey(s.name, s.lastWrite);
    view.lastWrite = lastWrite; // adding subkeys set it
}

// The key `path` of the view, merged from both sides; `found` tells
// whether any side has it (the view's root always is).
DWORD ClassesView(const std::vector<Name>& path, Key& view, bool& found) {
    found = path.empty();
    bool any = false;
    for (const Side& side : ClassesSides(path)) {
        if (DWORD rc = Hive(side.hive).Read([&](const Key& root) -> DWORD {
                if (const Key* k = FindKey(root, side.path)) {
                    // The last argument marks the first side that has the key, which is the
                    // machine's when the user has none. That side supplies the name and the
                    // starting time.
                    MergeInto(view, *k, !any);
                    any = true;
                }
                return ERROR_SUCCESS;
            }))
            return rc;
    }
    found = found || any;
    return ERROR_SUCCESS;
}

// Runs `f` on the key of `ref` with the access `need`; `missing` is the
// result when the key is not there.
template <typename F>
DWORD ReadKey(const KeyRef& ref, REGSAM need, DWORD missing, F&& f) {
    // Every bit of need has to be granted. A need of 0 passes with any handle and is used for
    // plain existence tests.
    if ((ref.access & need) != need) return ERROR_ACCESS_DENIED;
    if (ref.hive == kClassesRoot) {
        Key view;
        bool found = false;
        if (DWORD rc = ClassesView(ref.path, view, found)) return rc;
        // The view is a temporary, so f must copy out what it wants to keep. Subkeys in it carry a
        // name and a time but no contents of their own.
        return found ? f(static_cast<const Key&>(view)) : missing;
    }
    return Hive(ref.hive).Read([&](const Key& root) -> DWORD {
        const Key* k = FindKey(root, ref.path);
        return k ? f(*k) : missing;
    });
}

DWORD ModifyAt(const Side& side, const std::function<DWORD(Key&, bool&)>& f) {
    return Hive(side.hive).Modify([&](Key& root, bool& changed) -> DWORD {
        // The lookup happens inside Modify, on the hive about to be changed. A key that went away
        // after an earlier presence check is reported as deleted and not created again.
        Key* k = FindKey(root, side.path);
        return k ? f(*k, changed) : ERROR_KEY_DELETED;
    });
}

// Makes sure the stored key of `side` is there (the view's root may not be).
DWORD EnsureKey(const Side& side) {
    return Hive(side.hive).Modify([&](Key& root, bool& changed) -> DWORD {
        // changed doubles as the created flag of MakePath, so the hive counts as changed only if a
        // key really had to be added.
        MakePath(root, side.path, hive::FileTimeNow(), changed);
        return ERROR_SUCCESS;
    });
}

// Whether the user's side of the classes key `path` has the value `name`.
DWORD UserHasValue(const std::vector<Name>& path, const Name& name, bool& has) {
    // Element 0 is the user's side. A missing key gives false and no error.
    const Side user = ClassesSides(path)[0];
    return Hive(user.hive).Read([&](const Key& root) -> DWORD {
        const Key* k = FindKey(root, user.path);
        has = k && k->FindValue(name);
        return ERROR_SUCCESS;
    });
}

// Runs `f` on the key of `ref` with the access `need` and writes the
// change back. A key of the classes view is changed where it is stored:
// the machine's unless it exists only for the user, or unless the user's
// key has the value `value` (a change there would stay hidden); with
// `everySide`, on both sides that have it (a deletion must take it out of
// the view).
template <typename F>
DWORD ModifyKey(const KeyRef& ref, REGSAM need, F&& f, bool everySide = false, const Name* value = nullptr) {
    if ((ref.access & need) != need) return ERROR_ACCESS_DENIED;
    // Side takes a copy of the path, so the lambda in CreateKey can append to ref.path while the
    // change runs.
    if (ref.hive != kClassesRoot) return ModifyAt(Side{ref.hive, ref.path}, f);
    bool present[2];
    if (DWORD rc = ClassesPresence(ref.path, present)) return rc;
    const std::vector<Side> sides = ClassesSides(ref.path);
    if (!everySide) {
        // The user's value matters only when both sides have the key; with the key on one side
        // there is nothing to choose.
        bool userValue = false;
        if (value && present[0] && present[1])
            if (DWORD rc = UserHasValue(ref.path, *value, userValue)) return rc;
        // For a key below the root that both sides have, writing a value the user's key holds goes
        // to the user's hive, and writing another value goes to the machine's.
        const bool user = !ref.path.empty() && present[0] && (!present[1] || userValue);
        const Side& side = user ? sides[0] : sides[1];
        if (!present[0] && !present[1]) {
            if (!ref.path.empty()) return ERROR_KEY_DELETED;
            if (DWORD rc = EnsureKey(side)) return rc;
        }
        return ModifyAt(side, f);
    }
    if (!present[0] && !present[1]) {
        // The view's root exists even when no side stores it. f then runs on an empty throwaway
        // key, so deleting a value reports ERROR_FILE_NOT_FOUND and emptying the key succeeds.
        Key none;
        bool changed = false;
        return ref.path.empty() ? f(none, changed) : ERROR_KEY_DELETED;
    }
    // Success on one side is enough, and "not found" remains only if neither side had the item.
    // Other errors stop the loop at once. f can run twice here, so it must not use up what it
    // captured.
    DWORD result = ERROR_FILE_NOT_FOUND;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (!present[i]) continue;
        const DWORD rc = ModifyAt(sides[i], f);
        if (rc == ERROR_SUCCESS)
            result = ERROR_SUCCESS;
        else if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_KEY_DELETED)
            return rc;
    }
    return result;
}

// Adds to `into` the keys and values of `from` it lacks, down to `levels`
// levels below it.
void AddMissing(Key& into, const Key& from, int levels) {
    // Values already in the target win, so a repeated import does not overwrite them.
    for (const Value& v : from.values)
        if (!into.FindValue(v.name)) into.values.push_back(v);
    // At the last level the values are still copied but the subkeys are not, which bounds both the
    // recursion and the depth of the result.
    if (levels == 0) return;
    for (const Key& s : from.subkeys) {
        Key* target = into.FindSubkey(s.name);
        if (!target) target = &into.AddSubkey(s.name, s.lastWrite);
        AddMissing(*target, s, levels - 1);
    }
}

// Classes stored by earlier versions in a hive of their own (HKCR.hive)
// move to the machine's Software\Classes (what is there already stays),
// and the old file is renamed to HKCR.hive.imported. A file that cannot
// be read stays where it is (it is reported by the hive).
void ImportOldClasses() {
    if (t_inBatch) return; // done as the batch began; inside it the rename would precede the write
    namespace fs = std::filesystem;
    const fs::path old = QelRoot() / "registry" / "HKCR.hive";
    std::error_code ec;
    if (!fs::is_regular_file(old, ec)) return;
    // The old classes are copied out whole, so the machine's hive is changed only after the read
    // of the old one has ended.
    Key classes;
    if (Hive(kClassesRoot).Read([&](const Key& root) -> DWORD {
            classes = root;
            return ERROR_SUCCESS;
        }))
        return;
    const DWORD rc = Hive(kLocalMachine).Modify([&](Key& root, bool& changed) -> DWORD {
        if (!fs::is_regular_file(old, ec)) return ERROR_SUCCESS; // another process was quicker
        const std::vector<Name> path{u"Software", u"Classes"};
        Key& target = MakePath(root, path, hive::FileTimeNow(), changed);
        // The two levels of Software\Classes are taken off the limit, so that nothing is stored
        // deeper than kMaxDepth.
        AddMissing(target, classes, hive::kMaxDepth - int(path.size()));
        changed = true;
        return ERROR_SUCCESS;
    });
    // The rename must follow the successful write: if Modify fails, the file keeps its name and
    // the next use of a classes key tries again. A failed rename is ignored through ec and also
    // leads to another try.
    if (rc == ERROR_SUCCESS) fs::rename(old, fs::path(old).concat(".imported"), ec);
}

// The internal functions that take a handle start here. The import runs first for a classes key,
// so old classes are merged before anything is looked up. Once the file has been renamed this
// costs one file check per call.
DWORD Resolve(HKEY key, KeyRef& ref) {
    if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
    if (ref.hive == kClassesRoot) ImportOldClasses();
    return ERROR_SUCCESS;
}

LSTATUS OpenKey(HKEY key, const NameArg& sub, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    const std::vector<Name> parts = SplitPath(sub);
    // Does nothing but succeed, which turns ReadKey into an existence test.
    auto present = [](const Key&) -> DWORD { return ERROR_SUCCESS; };
    DWORD rc = ERROR_SUCCESS;
    if (ref.hive == kClassesRoot) {
        KeyRef target = ref;
        target.path.insert(target.path.end(), parts.begin(), parts.end());
        // The handle's own key is tested first, to tell a key deleted under an open handle
        // (ERROR_KEY_DELETED) from a subkey that is not there (ERROR_FILE_NOT_FOUND).
        rc = ReadKey(ref, 0, ERROR_KEY_DELETED, present);
        if (!rc) rc = ReadKey(target, 0, ERROR_FILE_NOT_FOUND, present);
        ref.path = std::move(target.path);
    } else {
        rc = ReadKey(ref, 0, ERROR_KEY_DELETED, [&](const Key& parent) -> DWORD {
            const Key* k = &parent;
            for (const Name& part : parts) {
                if (!(k = k->FindSubkey(part))) return ERROR_FILE_NOT_FOUND;
                // ReadKey has finished walking ref.path when this lambda runs, so the path can
                // grow here. It takes the stored spelling of each name. If a later part is
                // missing, the half-grown ref is discarded with the call.
                ref.path.push_back(k->name);
            }
            return ERROR_SUCCESS;
        });
    }
    if (rc) return LSTATUS(rc);
    // The new handle gets the access asked for in this call; the access of the parent handle is
    // not inherited.
    ref.access = EffectiveAccess(desired);
    *result = Handles().Add(std::move(ref));
    return ERROR_SUCCESS;
}

// How many leading keys of `path` are stored on each side of the view.
DWORD ClassesDepths(const std::vector<Name>& path, std::size_t (&depth)[2]) {
    const std::vector<Side> sides = ClassesSides({});
    for (std::size_t i = 0; i < sides.size(); ++i) {
        depth[i] = 0;
        if (DWORD rc = Hive(sides[i].hive).Read([&](const Key& root) -> DWORD {
                // Counting starts below Software\Classes. For the path shell\open\command with
                // only shell\open stored, the depth is 2. A side without Software\Classes has
                // depth 0.
                const Key* k = FindKey(root, sides[i].path);
                while (k && depth[i] < path.size() && (k = k->FindSubkey(path[depth[i]]))) ++depth[i];
                return ERROR_SUCCESS;
            }))
            return rc;
    }
    return ERROR_SUCCESS;
}

// Creates (or opens) `parts` below the classes key of `ref`, on the side
// that holds the deepest of them that exists: the machine's unless only
// the user has it. `ref.path` becomes the path of the key.
DWORD CreateClassesKey(KeyRef& ref, const std::vector<Name>& parts, bool mayCreate, bool& created) {
    std::vector<Name> full = ref.path;
    full.insert(full.end(), parts.begin(), parts.end());
    std::size_t depth[2];
    if (DWORD rc = ClassesDepths(full, depth)) return rc;
    const std::size_t deepest = std::max(depth[0], depth[1]);
    // Fewer keys than the handle's own path has means that this key is gone from both sides, so
    // nothing may be created below it.
    if (deepest < ref.path.size()) return ERROR_KEY_DELETED;
    // If the whole path exists on a side, no hive is modified and created keeps the caller's
    // false.
    if (deepest < full.size()) {
        if (!mayCreate) return ERROR_ACCESS_DENIED;
        // Depths of 2 for the user and 1 for the machine choose the user's hive. Equal depths
        // choose the machine's.
        const Side side = ClassesSides({})[depth[0] > depth[1] ? 0 : 1];
        if (DWORD rc = Hive(side.hive).Modify([&](Key& root, bool& changed) -> DWORD {
                // The inner call makes sure Software\Classes exists on the chosen side, the outer
                // one adds the rest of the path below it.
                MakePath(MakePath(root, side.path, hive::FileTimeNow(), changed), full, hive::FileTimeNow(), changed);
                created = changed;
                return ERROR_SUCCESS;
            }))
            return rc;
    }
    ref.path = std::move(full);
    return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY key, const NameArg& sub, DWORD options, REGSAM desired, PHKEY result, LPDWORD disposition) {
    // A null name is refused, while an empty one opens the handle's own key. REG_OPTION_VOLATILE
    // is accepted but has no effect on how the key is stored.
    if (!result || !sub.present || (options & ~REG_OPTION_VOLATILE)) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    const std::vector<Name> parts = SplitPath(sub);
    const bool classes = ref.hive == kClassesRoot;
    // Deeper keys could be written but not read back by anyone.
    if ((classes ? kClassesDepth : 0) + ref.path.size() + parts.size() > std::size_t(hive::kMaxDepth))
        return ERROR_INVALID_PARAMETER;
    // Missing the right is no error in itself: it matters only if a key has to be added, so an
    // existing key still opens.
    const bool mayCreate = (ref.access & KEY_CREATE_SUB_KEY) != 0;
    bool created = false;
    DWORD rc = classes ? CreateClassesKey(ref, parts, mayCreate, created)
                       : ModifyKey(ref, 0, [&](Key& parent, bool& changed) -> DWORD {
                             // The existing keys are counted before any is added, so a refusal
                             // leaves the hive untouched and no half-made path behind.
                             std::size_t existing = 0;
                             const Key* probe = &parent;
                             while (existing < parts.size() && (probe = probe->FindSubkey(parts[existing]))) ++existing;
                             if (existing < parts.size() && !mayCreate) return ERROR_ACCESS_DENIED;
                             // ref.path is extended with the stored names and so becomes the path
                             // of the new handle.
                             MakePath(parent, parts, hive::FileTimeNow(), created, &ref.path);
                             changed = created;
                             return ERROR_SUCCESS;
                         });
    if (rc) return LSTATUS(rc);
    ref.access = EffectiveAccess(desired);
    *result = Handles().Add(std::move(ref));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// type and data are copied out while the key is at hand, and keep their old content when the value
// is not found. The caller chooses the error for a missing key, as GetValue needs a different one
// for a subkey.
DWORD QueryValue(const KeyRef& ref, DWORD missingKey, const NameArg& name, DWORD& type, std::vector<BYTE>& data) {
    return ReadKey(ref, KEY_QUERY_VALUE, missingKey, [&](const Key& k) -> DWORD {
        const Value* v = k.FindValue(name.name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        type = v->type;
        data = v->data;
        return ERROR_SUCCESS;
    });
}

LSTATUS QueryValueEx(HKEY key, const NameArg& name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes,
                     bool ansi) {
    if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    DWORD valueType = 0;
    std::vector<BYTE> value;
    if (DWORD rc = QueryValue(ref, ERROR_KEY_DELETED, name, valueType, value)) return LSTATUS(rc);
    // Converted before PutData runs, so the size reported to an A caller is that of the 8-bit text
    // and not of the stored units.
    if (ansi && IsStringType(valueType)) value = WideDataToAnsi(value);
    // The type is set even if PutData then reports that the buffer is too small, so one sizing
    // call yields both type and size.
    if (type) *type = valueType;
    return LSTATUS(PutData(value, data, dataBytes));
}

LSTATUS SetValue(HKEY key, const NameArg& name, DWORD type, std::vector<BYTE> data) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    // Done before the comparison below. Otherwise a caller that leaves out the terminator would
    // seem to bring new data every time.
    if (IsStringType(type)) data = TerminateString(type, std::move(data));
    // The value's name goes along so that ModifyKey can prefer the user's side where the user's
    // value would hide the new one. With everySide false the lambda runs at most once, which is
    // why it may move data out.
    return LSTATUS(ModifyKey(
        ref, KEY_SET_VALUE,
        [&](Key& k, bool& changed) -> DWORD {
            Value* v = k.FindValue(name.name);
            // Writing what is already there leaves the hive file alone, so
            // that a program setting its defaults at every start does not
            // rewrite (and sync) the hive each time.
            if (v && v->type == type && v->data == data) return ERROR_SUCCESS;
            if (!v) {
                k.values.push_back(Value{name.name, type, {}});
                // The pointer into the value list holds only until the next insertion, and none
                // follows.
                v = &k.values.back();
            }
            v->type = type;
            v->data = std::move(data);
            k.lastWrite = hive::FileTimeNow();
            changed = true;
            return ERROR_SUCCESS;
        },
        false, &name.name));
}

LSTATUS DeleteValue(HKEY key, const NameArg& name) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    return LSTATUS(ModifyKey(
        ref, KEY_SET_VALUE,
        [&](Key& k, bool& changed) -> DWORD {
            for (auto it = k.values.begin(); it != k.values.end(); ++it) {
                if (hive::NamesEqual(it->name, name.name)) {
                    // Erasing invalidates the iterator, so the function returns without going on
                    // with the loop.
                    k.values.erase(it);
                    k.lastWrite = hive::FileTimeNow();
                    changed = true;
                    return ERROR_SUCCESS;
                }
            }
            return ERROR_FILE_NOT_FOUND;
        },
        true));
}

// Deletes the key `sub` below the handle's key (the key itself when `sub`
// is empty); `tree` also deletes what is below it.
LSTATUS DeleteKey(HKEY key, const NameArg& sub, bool tree) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    // From here target is the path of the parent and leaf the last name, because a subkey is
    // removed through its parent. With an empty sub the leaf is the last name of the handle's own
    // path.
    std::vector<Name> target = ref.path;
    for (Name& part : SplitPath(sub)) target.push_back(std::move(part));
    if (target.empty()) return ERROR_ACCESS_DENIED; // the root of a hive stays
    const Name leaf = target.back();
    target.pop_back();
    if (ref.hive == kClassesRoot) {
        // Out of the view: from both sides.
        KeyRef victim{ref.hive, target, kAllAccess};
        victim.path.push_back(leaf);
        if (DWORD rc = ReadKey(ref, 0, ERROR_KEY_DELETED, [](const Key&) -> DWORD { return ERROR_SUCCESS; }))
            return LSTATUS(rc);
        // The test for subkeys runs on the merged view. A key that is empty for the user but has
        // subkeys in the machine's hive is refused, before either side has been changed.
        if (DWORD rc = ReadKey(victim, 0, ERROR_FILE_NOT_FOUND, [&](const Key& k) -> DWORD {
                return tree || k.subkeys.empty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
            }))
            return LSTATUS(rc);
        // The parent is opened on every side that has it. A side whose parent lacks the leaf
        // answers ERROR_FILE_NOT_FOUND, which ModifyKey ignores if the other side succeeds.
        return LSTATUS(ModifyKey(
            KeyRef{ref.hive, target, kAllAccess}, 0,
            [&](Key& parent, bool& changed) -> DWORD {
                if (!parent.RemoveSubkey(leaf)) return ERROR_FILE_NOT_FOUND;
                changed = true;
                return ERROR_SUCCESS;
            },
            true));
    }
    // For an ordinary hive the tests and the removal share one Modify, so they all work on the
    // same state of the hive.
    return LSTATUS(Hive(ref.hive).Modify([&](Key& root, bool& changed) -> DWORD {
        // With an empty sub this is the key to be deleted itself, so a key that is already gone
        // gives ERROR_KEY_DELETED.
        if (!FindKey(root, ref.path)) return ERROR_KEY_DELETED;
        Key* parent = FindKey(root, target);
        Key* victim = parent ? parent->FindSubkey(leaf) : nullptr;
        if (!victim) return ERROR_FILE_NOT_FOUND;
        if (!tree && !victim->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->RemoveSubkey(leaf);
        changed = true;
        return ERROR_SUCCESS;
    }));
}

LSTATUS EmptyKey(HKEY key) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    return LSTATUS(ModifyKey(
        ref, 0,
        [&](Key& k, bool& changed) -> DWORD {
            // Must be worked out before the lists are cleared. An already empty key keeps its time
            // and does not count as a change.
            changed = !k.subkeys.empty() || !k.values.empty();
            k.subkeys.clear();
            k.values.clear();
            if (changed) k.lastWrite = hive::FileTimeNow();
            return ERROR_SUCCESS;
        },
        true));
}

DWORD EnumKey(HKEY key, DWORD index, Name& name, std::uint64_t& lastWrite) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return rc;
    return ReadKey(ref, KEY_ENUMERATE_SUB_KEYS, ERROR_KEY_DELETED, [&](const Key& k) -> DWORD {
        // Each call looks at the key as it is then, so an index is not tied to one subkey while
        // keys are added or removed between calls.
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        name = k.subkeys[index].name;
        lastWrite = k.subkeys[index].lastWrite;
        return ERROR_SUCCESS;
    });
}

DWORD EnumValue(HKEY key, DWORD index, Value& value) {
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return rc;
    return ReadKey(ref, KEY_QUERY_VALUE, ERROR_KEY_DELETED, [&](const Key& k) -> DWORD {
        // Deleting value 0 moves the former value 1 to index 0. A caller that deletes while it
        // enumerates should stay at index 0 or go from the last index down.
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        value = k.values[index];
        return ERROR_SUCCESS;
    });
}

template <typename Char, typename NameOut>
LSTATUS EnumValueEx(HKEY key, DWORD index, Char* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                    LPDWORD dataBytes, bool ansi, NameOut nameOut) {
    if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    Value v;
    if (DWORD rc = EnumValue(key, index, v)) return LSTATUS(rc);
    // The name is written before the data. If the data buffer is too small, the caller already has
    // the name, the type and the size needed.
    if (DWORD rc = PutName(nameOut(v.name), name, nameChars)) return LSTATUS(rc);
    if (ansi && IsStringType(v.type)) v.data = WideDataToAnsi(v.data);
    if (type) *type = v.type;
    return LSTATUS(PutData(v.data, data, dataBytes));
}

template <typename Char, typename NameOut>
LSTATUS EnumKeyEx(HKEY key, DWORD index, Char* name, LPDWORD nameChars, LPDWORD reserved, Char* keyClass,
                  LPDWORD classChars, _FILETIME* lastWrite, NameOut nameOut) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    Name n;
    std::uint64_t time = 0;
    if (DWORD rc = EnumKey(key, index, n, time)) return LSTATUS(rc);
    // A name that does not fit ends the call before the class and the time are written.
    if (DWORD rc = PutName(nameOut(n), name, nameChars)) return LSTATUS(rc);
    PutEmptyClass(keyClass, classChars);
    PutFileTime(lastWrite, time);
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS QueryInfoKey(HKEY key, Char* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                     LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                     LPDWORD maxValueBytes, LPDWORD securityBytes, _FILETIME* lastWrite, bool ansi) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return LSTATUS(rc);
    // Name lengths leave out the terminator, so a caller must add 1 when it sizes a buffer for
    // EnumKeyEx or EnumValueEx.
    auto length = [&](const Name& n) { return ansi ? ToAnsi(n).size() : n.size(); };
    return LSTATUS(ReadKey(ref, KEY_QUERY_VALUE, ERROR_KEY_DELETED, [&](const Key& k) -> DWORD {
        std::size_t maxSub = 0, maxName = 0, maxData = 0;
        // For an A caller each name is really converted, since a character can take more than one
        // byte in the code page and the unit count would be too small.
        for (const Key& s : k.subkeys) maxSub = std::max(maxSub, length(s.name));
        for (const Value& v : k.values) {
            maxName = std::max(maxName, length(v.name));
            // Data sizes, unlike name lengths, include the terminator of string values, because it
            // is stored as part of the data.
            maxData = std::max(maxData, ansi && IsStringType(v.type) ? WideDataToAnsi(v.data).size() : v.data.size());
        }
        PutEmptyClass(keyClass, classChars);
        PutCount(subKeys, k.subkeys.size());
        PutCount(maxSubKeyChars, maxSub);
        PutCount(maxClassChars, 0);
        PutCount(values, k.values.size());
        PutCount(maxValueNameChars, maxName);
        PutCount(maxValueBytes, maxData);
        PutCount(securityBytes, 0);
        PutFileTime(lastWrite, k.lastWrite);
        return ERROR_SUCCESS;
    }));
}

DWORD TypeFlag(DWORD type) {
    switch (type) {
        case REG_NONE:
            return RRF_RT_REG_NONE;
        case REG_SZ:
            return RRF_RT_REG_SZ;
        case REG_EXPAND_SZ:
            return RRF_RT_REG_EXPAND_SZ;
        case REG_BINARY:
            return RRF_RT_REG_BINARY;
        case REG_DWORD:
            return RRF_RT_REG_DWORD;
        case REG_MULTI_SZ:
            return RRF_RT_REG_MULTI_SZ;
        case REG_QWORD:
            return RRF_RT_REG_QWORD;
        default:
            // A type without a flag of its own matches no mask, so GetValue answers it with
            // ERROR_UNSUPPORTED_TYPE.
            return 0;
    }
}

LSTATUS GetValue(HKEY key, const NameArg& sub, const NameArg& name, DWORD flags, LPDWORD type, void* data,
                 LPDWORD dataBytes, bool ansi) {
    if ((flags & RRF_RT_ANY) == 0 || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    // Saved now because PutData overwrites *dataBytes with the size of the value. Zeroing by that
    // larger number after ERROR_MORE_DATA would run past the caller's buffer.
    const DWORD room = data && dataBytes ? *dataBytes : 0;
    auto fail = [&](DWORD rc) {
        if ((flags & RRF_ZEROONFAILURE) && data && room) std::memset(data, 0, room);
        return LSTATUS(rc);
    };
    KeyRef ref;
    if (DWORD rc = Resolve(key, ref)) return fail(rc);
    // As in OpenKey, a missing key behind the handle counts as deleted, while a missing subkey is
    // merely not found.
    DWORD missing = ERROR_KEY_DELETED;
    if (sub.present && !sub.name.empty()) {
        for (Name& part : SplitPath(sub)) ref.path.push_back(std::move(part));
        ref.access = kAllAccess; // the subkey is opened for this read
        missing = ERROR_FILE_NOT_FOUND;
    }
    DWORD valueType = 0;
    std::vector<BYTE> value;
    if (DWORD rc = QueryValue(ref, missing, name, valueType, value)) return fail(rc);
    // Expansion comes before the type test and turns the value into REG_SZ. A caller that allows
    // only RRF_RT_REG_EXPAND_SZ therefore has to pass RRF_NOEXPAND as well.
    if (valueType == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
        value = BytesOf(ExpandEnvironment(UnitsOf(value)));
        valueType = REG_SZ;
    }
    if (!(TypeFlag(valueType) & flags)) return fail(ERROR_UNSUPPORTED_TYPE);
    // Repeated on the way out, so the text ends in zero even if the hive holds it without one. It
    // counts in 16-bit units and so must come before the conversion to 8-bit text.
    if (IsStringType(valueType)) value = TerminateString(valueType, std::move(value));
    if (ansi && IsStringType(valueType)) value = WideDataToAnsi(value);
    if (type) *type = valueType;
    const DWORD rc = PutData(value, static_cast<LPBYTE>(data), dataBytes);
    // A buffer that is too small also goes through fail, so RRF_ZEROONFAILURE clears it.
    // *dataBytes still holds the size needed.
    return rc ? fail(rc) : ERROR_SUCCESS;
}

auto AsIs = [](const Name& n) -> const Name& { return n; };
// Returns a temporary, which lives until the PutName call it is passed to has ended.
auto AsAnsi = [](const Name& n) { return ToAnsi(n); };

} // namespace

// Ends a batch that was begun but not committed. After Commit the batch is closed already and this
// does nothing.
RegistryBatch::~RegistryBatch() { Abandon(); }

LSTATUS RegistryBatch::Begin() {
    // One batch per thread: a second RegistryBatch on the same thread gets ERROR_BUSY while the
    // first is open.
    if (t_inBatch) return ERROR_BUSY;
    ImportOldClasses(); // written on its own, before the batch holds the hives
    for (std::size_t i = 0; i < std::size(kBatchHives); ++i) {
        // If a hive refuses, those already begun are ended in reverse order: a failure at i = 2
        // ends hive 1 and then hive 0. The failing hive itself is not ended.
        if (DWORD rc = Hive(kBatchHives[i]).BeginBatch()) {
            while (i-- > 0) Hive(kBatchHives[i]).EndBatch();
            return LSTATUS(rc);
        }
    }
    t_inBatch = m_open = true;
    return ERROR_SUCCESS;
}

LSTATUS RegistryBatch::Commit() {
    if (!m_open) return ERROR_INVALID_FUNCTION;
    DWORD rc = ERROR_SUCCESS;
    // All hives are staged before the first is installed, so an error while staging leaves none of
    // them installed. The first error in rc skips the steps that remain.
    for (int hive : kBatchHives)
        if (!rc) rc = Hive(hive).Stage();
    for (int hive : kBatchHives)
        if (!rc) rc = Hive(hive).Install();
    // Closes the batch after success and failure alike, so a failed Commit cannot be repeated
    // without a new Begin.
    Abandon();
    return LSTATUS(rc);
}

void RegistryBatch::Abandon() {
    if (!m_open) return;
    // Ends the hives in the reverse of the order in which Begin took them.
    for (std::size_t i = std::size(kBatchHives); i-- > 0;) Hive(kBatchHives[i]).EndBatch();
    // t_inBatch belongs to the calling thread, so a batch must be ended on the thread that began
    // it. Otherwise the flag stays set there and further batches are refused.
    t_inBatch = m_open = false;
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM desired, PHKEY result) {
    return OpenKey(key, ArgA(subKey), desired, result);
}

LSTATUS RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD, REGSAM desired, PHKEY result) {
    return OpenKey(key, ArgW(subKey), desired, result);
}

// The class text and the security attributes are accepted but not used.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD options, REGSAM desired,
                        const _SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    return CreateKey(key, ArgA(subKey), options, desired, result, disposition);
}

LSTATUS RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD, WCHAR*, DWORD options, REGSAM desired,
                        const _SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    return CreateKey(key, ArgW(subKey), options, desired, result, disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    // Predefined keys are not in the table, so closing one succeeds and changes nothing.
    if (PredefinedIndex(key) >= 0) return ERROR_SUCCESS;
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return QueryValueEx(key, ArgA(name), reserved, type, data, dataBytes, true);
}

LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return QueryValueEx(key, ArgW(name), reserved, type, data, dataBytes, false);
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
    // Null data with a count of 0 is accepted and stores an empty value; a string type then still
    // gets its terminator in SetValue.
    if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
    // String types are widened, so the hive holds the same units whichever variant wrote them.
    // Data of other types is stored byte for byte.
    std::vector<BYTE> bytes =
        IsStringType(type) ? AnsiDataToWide(data, dataBytes) : std::vector<BYTE>(data, data + (data ? dataBytes : 0));
    return SetValue(key, ArgA(name), type, std::move(bytes));
}

LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
    return SetValue(key, ArgW(name), type, std::vector<BYTE>(data, data + (data ? dataBytes : 0)));
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) { return DeleteValue(key, ArgA(name)); }
LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name) { return DeleteValue(key, ArgW(name)); }

LSTATUS RegDeleteKeyA(HKEY key, const char* subKey) {
    // Null is refused, but an empty name passes and deletes the handle's own key.
    return subKey ? DeleteKey(key, ArgA(subKey), false) : ERROR_INVALID_PARAMETER;
}
LSTATUS RegDeleteKeyW(HKEY key, const WCHAR* subKey) {
    return subKey ? DeleteKey(key, ArgW(subKey), false) : ERROR_INVALID_PARAMETER;
}
LSTATUS RegDeleteTreeA(HKEY key, const char* subKey) {
    // Null empties the key and keeps it, while an empty name deletes the key together with
    // everything below it.
    return subKey ? DeleteKey(key, ArgA(subKey), true) : EmptyKey(key);
}
LSTATUS RegDeleteTreeW(HKEY key, const WCHAR* subKey) {
    return subKey ? DeleteKey(key, ArgW(subKey), true) : EmptyKey(key);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, LPDWORD nameChars, LPDWORD reserved, char* keyClass,
                      LPDWORD classChars, _FILETIME* lastWrite) {
    return EnumKeyEx(key, index, name, nameChars, reserved, keyClass, classChars, lastWrite, AsAnsi);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameChars, LPDWORD reserved, WCHAR* keyClass,
                      LPDWORD classChars, _FILETIME* lastWrite) {
    return EnumKeyEx(key, index, name, nameChars, reserved, keyClass, classChars, lastWrite, AsIs);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, char* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes) {
    return EnumValueEx(key, index, name, nameChars, reserved, type, data, dataBytes, true, AsAnsi);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, WCHAR* name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes) {
    return EnumValueEx(key, index, name, nameChars, reserved, type, data, dataBytes, false, AsIs);
}

LSTATUS RegQueryInfoKeyA(HKEY key, char* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityBytes, _FILETIME* lastWrite) {
    return QueryInfoKey(key, keyClass, classChars, reserved, subKeys, maxSubKeyChars, maxClassChars, values,
                        maxValueNameChars, maxValueBytes, securityBytes, lastWrite, true);
}

LSTATUS RegQueryInfoKeyW(HKEY key, WCHAR* keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                         LPDWORD maxValueBytes, LPDWORD securityBytes, _FILETIME* lastWrite) {
    return QueryInfoKey(key, keyClass, classChars, reserved, subKeys, maxSubKeyChars, maxClassChars, values,
                        maxValueNameChars, maxValueBytes, securityBytes, lastWrite, false);
}

LSTATUS RegGetValueA(HKEY key, const char* subKey, const char* value, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataBytes) {
    // A null and an empty subKey both read the handle's own key, under the access the handle was
    // opened with.
    return GetValue(key, ArgA(subKey), ArgA(value), flags, type, data, dataBytes, true);
}

LSTATUS RegGetValueW(HKEY key, const WCHAR* subKey, const WCHAR* value, DWORD flags, LPDWORD type, void* data,
                     LPDWORD dataBytes) {
    return GetValue(key, ArgW(subKey), ArgW(value), flags, type, data, dataBytes, false);
}

} // namespace win

// The registry: keys and values, the size and enumeration protocols, the
// hive files and what other processes see of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using qeltest::Buffer;
using qeltest::U;
using qeltest::W;
using qeltest::Widen;

namespace {

using Wide = std::vector<WCHAR>;

// Only the pointer type changes and nothing is copied, so the object must outlive the call that
// gets the pointer.
const BYTE* Bytes(const void* p) { return static_cast<const BYTE*>(p); }

std::filesystem::path HivePath(const char* name) { return QelRoot() / "registry" / name; }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites the file in place; the stream's destructor flushes and closes it, so the bytes are
// readable by others on return.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).
template <typename F>
int InChild(F body) {
    // _exit ends the child without running destructors or exit handlers, so it does not go on into
    // the parent's remaining tests or print their results. Only the low 8 bits of the body's
    // result reach the parent.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Handles obtained through Create and Open are noted in m_keys and closed by TearDown. A test that
// calls the registry functions directly must close its handle or add it to m_keys itself.
class Registry : public ::testing::Test {
protected:
    // Every test starts without hives, also when the tests share a process.
    void SetUp() override { std::filesystem::remove_all(QelRoot() / "registry"); }
    // Runs after a failed ASSERT too, so a test that stops early still gives its handles back.
    void TearDown() override {
        for (HKEY k : m_keys) RegCloseKey(k);
    }

    // Opens the key if it exists already. The check is an EXPECT because the ASSERT macros return
    // without a value and so cannot stand in a function that returns a handle.
    HKEY Create(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(parent, path, 0, nullptr, 0, access, nullptr, &k, nullptr), ERROR_SUCCESS) << path;
        m_keys.push_back(k);
        return k;
    }

    LSTATUS Open(HKEY parent, const char* path, HKEY* k, REGSAM access = KEY_ALL_ACCESS) {
        *k = nullptr;
        LSTATUS rc = RegOpenKeyExA(parent, path, 0, access, k);
        // A failed open leaves nothing to close, so the handle is noted on success only.
        if (rc == ERROR_SUCCESS) m_keys.push_back(*k);
        return rc;
    }

    // The size passed includes the terminator, so "hello" is set with 6 bytes.
    static void SetString(HKEY k, const char* name, const char* value) {
        ASSERT_EQ(RegSetValueExA(k, name, 0, REG_SZ, Bytes(value), DWORD(std::strlen(value) + 1)), ERROR_SUCCESS);
    }

    static void SetDword(HKEY k, const char* name, DWORD value) {
        ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, Bytes(&value), 4), ERROR_SUCCESS);
    }

    // The value as 8-bit text, or the error number in brackets.
    static std::string GetString(HKEY k, const char* name) {
        char buf[512];
        DWORD size = sizeof buf, type = 0;
        LSTATUS rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        // Brackets keep an error apart from stored text: a missing value gives "[2]", a handle
        // without the right to read "[5]".
        if (rc != ERROR_SUCCESS) return "[" + std::to_string(rc) + "]";
        // The stored size counts the terminator, which is cut off here; a value of size 0 has
        // none, and subtracting 1 from it would wrap to a huge length.
        return std::string(buf, size ? size - 1 : 0);
    }

    static std::vector<std::string> SubkeyNames(HKEY k) {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // The call replaces the room with the name's length, so it is set anew for each index;
            // otherwise a short name would leave too little room for a longer one after it.
            DWORD chars = sizeof name;
            LSTATUS rc = RegEnumKeyExA(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            // The EXPECT above does not leave the loop, so without this break an error that keeps
            // coming back would loop forever.
            if (rc != ERROR_SUCCESS) break;
            names.emplace_back(name, chars);
        }
        return names;
    }

    std::vector<HKEY> m_keys;
};

TEST_F(Registry, CreateMakesParentsAndReportsDisposition) {
    HKEY k = nullptr;
    // Two passes over the same path: the first has to create the key and the second has to find
    // it.
    for (DWORD expected : {REG_CREATED_NEW_KEY, REG_OPENED_EXISTING_KEY}) {
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Qel\\korvane_client\\Workspace", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, expected);
        RegCloseKey(k);
    }

    HKEY parent;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Qel", &parent), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Missing", &k), ERROR_FILE_NOT_FOUND);
    // Open clears the handle before the call, so null here means the failed call stored nothing; k
    // still held the closed handle from the loop before that.
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Qel", &k), ERROR_FILE_NOT_FOUND) << "hives are separate";
    EXPECT_TRUE(std::filesystem::exists(HivePath("HKCU.hive")));
}

TEST_F(Registry, BadHandlesAndArguments) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &k), LSTATUS(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), LSTATUS(ERROR_INVALID_PARAMETER));
    HKEY closed = Create(HKEY_CURRENT_USER, "Software\\Closed");
    // The test closes this handle itself, so it is taken off the list that TearDown closes.
    m_keys.pop_back();
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), LSTATUS(ERROR_INVALID_HANDLE));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(closed, "x", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_INVALID_HANDLE));
    // A predefined root takes a close as a success, unlike the closed handle above.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(Registry, KeyNamesIgnoreCaseAndKeepIt) {
    // Each key is made under the first spelling and looked up under the second. The rows cover
    // ASCII case, case of letters outside ASCII, and a backslash at the end of the path.
    struct Case {
        const char* created;
        const char* other;
    } cases[] = {
        {"Software\\MixedCase", "SOFTWARE\\mixedcase"},
        {"Software\\\xc3\x84pfel\xc3\xa9", "software\\\xc3\xa4PFEL\xc3\x89"}, // Latin-1 letters in UTF-8
        {"Software\\Trailing", "software\\trailing\\"},
    };
    for (const Case& c : cases) {
        HKEY k = Create(HKEY_CURRENT_USER, c.created);
        // The value holds the spelling used at creation, so reading it back through the other
        // spelling proves that both lead to the same key.
        SetString(k, "Value", c.created);
        HKEY again;
        ASSERT_EQ(Open(HKEY_CURRENT_USER, c.other, &again), ERROR_SUCCESS) << c.other;
        EXPECT_EQ(GetString(again, "VALUE"), c.created) << "value names ignore case too";
        DWORD disposition = 0;
        HKEY created;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, c.other, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, &disposition),
            ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << c.other;
        RegCloseKey(created);
    }
    HKEY software;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software", &software), ERROR_SUCCESS);
    // The names keep the spelling of their creation although the loop also passed the other
    // spelling to RegCreateKeyExA. The name that starts outside ASCII sorts last.
    EXPECT_EQ(SubkeyNames(software), (std::vector<std::string>{"MixedCase", "Trailing", "\xc3\x84pfel\xc3\xa9"}));

    // The W functions see the same keys.
    HKEY wide;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W(u"SOFTWARE\\\u00e4pfel\u00c9"), 0, KEY_READ, &wide), ERROR_SUCCESS);
    RegCloseKey(wide);
}

TEST_F(Registry, TypedValuesRoundTrip) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Types");
    // Holds each byte value once, among them zero, quotes and line breaks, so a value that is cut
    // short or altered on the way shows up.
    std::vector<BYTE> allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[std::size_t(i)] = BYTE(i);
    const DWORD number = 0xDEADBEEF;
    const std::uint64_t quad = 0x0123456789ABCDEFull;
    const Wide text = Buffer(u"Gr\u00fc\u00dfe \U0001F600");
    const Wide expand = Buffer(u"%HOME%\\x");
    // Two strings, "a" and "bc", each with its terminator, then the empty string that ends the
    // list: 6 characters in 12 bytes.
    const WCHAR multi[] = {'a', 0, 'b', 'c', 0, 0};
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {"sz", REG_SZ, {Bytes(text.data()), Bytes(text.data()) + text.size() * 2}},
        {"expand", REG_EXPAND_SZ, {Bytes(expand.data()), Bytes(expand.data()) + expand.size() * 2}},
        {"multi", REG_MULTI_SZ, {Bytes(multi), Bytes(multi) + sizeof multi}},
        {"dword", REG_DWORD, {Bytes(&number), Bytes(&number) + 4}},
        {"qword", REG_QWORD, {Bytes(&quad), Bytes(&quad) + 8}},
        {"binary", REG_BINARY, allBytes},
        {"empty", REG_BINARY, {}},
        {"none", REG_NONE, {1, 2, 3}},
    };
    // The values are all set before the first is read, so one that disturbs another is noticed.
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(k, W(Widen(c.name)), 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS)
            << c.name;
    for (const Case& c : cases) {
        BYTE buf[512];
        // The type starts at 99 because REG_NONE is 0: had it started at 0, a call that never
        // wrote the type would pass for that case.
        DWORD size = sizeof buf, type = 99;
        ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        if (c.type == REG_SZ || c.type == REG_EXPAND_SZ || c.type == REG_MULTI_SZ) continue; // converted, below
        EXPECT_EQ(std::vector<BYTE>(buf, buf + size), c.data) << c.name;
    }
    // 8-bit reads convert strings into the active code page (UTF-8 here).
    EXPECT_EQ(GetString(k, "sz"),
              "Gr\xc3\xbc\xc3\x9f"
              "e \xf0\x9f\x98\x80");
    BYTE buf[16];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(k, "multi", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
    // The length is given because the text holds zero characters; without it the expected string
    // would end after "a". The 12 stored bytes become 6.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("a\0bc\0\0", 6));
}

// A program that writes its defaults at every start must not rewrite the
// hive each time; a different type or different bytes must reach the file.
TEST_F(Registry, WritingTheStoredValueLeavesTheHiveFileAlone) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Defaults");
    const DWORD one = 1;
    // These first writes put the values into the file before the link is made, so that repeating
    // them below has nothing to change.
    ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, Bytes(&one), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, Bytes("text"), 5), ERROR_SUCCESS);
    // A second name for the hive file as it is now: a hive that is written
    // anew replaces the file, and the second name is left its only one.
    const auto path = HivePath("HKCU.hive");
    const auto probe = HivePath("probe");
    // The old link has to go first: after a rewrite it still names the replaced file, and a new
    // link cannot be made over an existing name.
    const auto mark = [&] {
        std::filesystem::remove(probe);
        std::filesystem::create_hard_link(path, probe);
    };
    // The count is 2 while the hive's path and the probe name the same file. Once a new file has
    // taken over the path, the probe's file is down to 1.
    const auto rewritten = [&] { return std::filesystem::hard_link_count(probe) == 1; };
    mark();
    ASSERT_EQ(RegSetValueExA(k, "n", 0, REG_DWORD, Bytes(&one), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, Bytes("text"), 5), ERROR_SUCCESS);
    EXPECT_FALSE(rewritten()) << "the same values were written again";

    // The first change keeps the four bytes of the stored number 1 and alters the type alone; the
    // second keeps that type and alters the bytes. Each must be enough by itself to cause a write,
    // so their order matters.
    struct Change {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    } changes[] = {
        {"another type", REG_BINARY, {1, 0, 0, 0}},
        {"other bytes", REG_BINARY, {2, 0, 0, 0}},
    };
    for (const Change& c : changes) {
        // The change before this one replaced the file, so the probe has to be tied to the current
        // one again.
        mark();
        ASSERT_EQ(RegSetValueExA(k, "n", 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS) << c.what;
        EXPECT_TRUE(rewritten()) << c.what;
        BYTE buf[8];
        DWORD size = sizeof buf, type = 0;
        ASSERT_EQ(RegQueryValueExA(k, "n", nullptr, &type, buf, &size), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(std::vector<BYTE>(buf, buf + size), c.data) << c.what;
    }
}

TEST_F(Registry, StringsAreStoredWithTheirTerminator) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Terminators");
    // A missing terminator is added and a present one is not doubled: "abc" with 3 bytes and with
    // 4 both read back as 4 characters. A REG_MULTI_SZ also gets the empty string that ends the
    // list, so the 3 bytes a, 0, b become 5 characters.
    struct Case {
        DWORD type;
        std::string data;    // as given to the 8-bit function
        std::u16string kept; // as the 16-bit function reads it back
    } cases[] = {
        {REG_SZ, "abc", std::u16string(u"abc\0", 4)},
        {REG_SZ, std::string("abc\0", 4), std::u16string(u"abc\0", 4)},
        {REG_SZ, "", std::u16string(u"\0", 1)},
        {REG_EXPAND_SZ, "%X%", std::u16string(u"%X%\0", 4)},
        {REG_MULTI_SZ, std::string("a\0b", 3), std::u16string(u"a\0b\0\0", 5)},
        {REG_MULTI_SZ, std::string("a\0b\0", 4), std::u16string(u"a\0b\0\0", 5)},
    };
    for (const Case& c : cases) {
        // The size of the std::string leaves out the terminator that the class keeps behind its
        // data, so the plain "abc" really arrives without one.
        ASSERT_EQ(RegSetValueExA(k, "v", 0, c.type, Bytes(c.data.data()), DWORD(c.data.size())), ERROR_SUCCESS);
        WCHAR buf[16];
        DWORD size = sizeof buf;
        ASSERT_EQ(RegQueryValueExW(k, W(u"v"), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
        // The size comes back in bytes and a character takes two, so 8 bytes make the 4 characters
        // of "abc" and its terminator.
        EXPECT_EQ(std::u16string(buf, buf + size / 2), c.kept) << c.data;
    }
}

TEST_F(Registry, QueryFollowsTheSizeProtocol) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    SetString(k, "text", "hello");
    const Wide wideName = Buffer(u"text");
    // Both functions must follow the same rules; only the size differs, since the W function
    // reports the stored 16-bit text.
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "A" : "W");
        auto query = [&](BYTE* data, DWORD* size, DWORD* type) {
            return ansi ? RegQueryValueExA(k, "text", nullptr, type, data, size)
                        : RegQueryValueExW(k, wideName.data(), nullptr, type, data, size);
        };
        // "hello" and its terminator are 6 characters: 6 bytes as 8-bit text, 12 as 16-bit text.
        const DWORD needed = ansi ? 6 : 12;
        DWORD size = 0, type = 0;
        EXPECT_EQ(query(nullptr, &size, &type), ERROR_SUCCESS) << "null data asks for the size";
        EXPECT_EQ(size, needed);
        EXPECT_EQ(type, REG_SZ);
        BYTE buf[32];
        // The fill pattern makes a write past the value visible: after the successful read, the
        // byte just behind it must still be 0x55.
        std::memset(buf, 0x55, sizeof buf);
        // One byte too few must give ERROR_MORE_DATA and still report the full size, so that a
        // caller can make room and ask again.
        size = needed - 1;
        EXPECT_EQ(query(buf, &size, &type), LSTATUS(ERROR_MORE_DATA));
        EXPECT_EQ(size, needed);
        size = needed;
        EXPECT_EQ(query(buf, &size, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(buf[needed], 0x55) << "nothing written past the value";
        // With a buffer but no size the call cannot know how much room there is, so it refuses;
        // the next line leaves out both, which is allowed.
        EXPECT_EQ(query(buf, nullptr, nullptr), LSTATUS(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(query(nullptr, nullptr, &type), ERROR_SUCCESS) << "only the type asked";
    }
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "missing", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Default");
    // GetString gives "[2]", ERROR_FILE_NOT_FOUND: a new key has no default value until one is
    // set.
    EXPECT_EQ(GetString(k, nullptr), "[2]");
    SetString(k, nullptr, "by null");
    EXPECT_EQ(GetString(k, ""), "by null");
    SetString(k, "", "by empty");
    EXPECT_EQ(GetString(k, nullptr), "by empty");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // A count of 1 shows that null and "" name one value, not two that happen to be read alike.
    EXPECT_EQ(values, 1u);
}

TEST_F(Registry, EnumerationOrderAndEnd) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Enum");
    // Created out of order and in mixed case: a plain byte comparison would put "Bravo" before
    // "charlie" as well, but this order of creation would not.
    for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) Create(k, name);
    EXPECT_EQ(SubkeyNames(k), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}))
        << "subkeys by name, ignoring case";

    SetDword(k, "zeta", 1);
    SetDword(k, "Alpha", 2);
    SetDword(k, "mid", 3);
    SetDword(k, "ZETA", 4); // overwrites and keeps its place
    std::vector<std::pair<std::string, DWORD>> values;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // The call overwrites both sizes, so they are set again for each value.
        DWORD chars = sizeof name, type = 0, data = 0, bytes = sizeof data;
        LSTATUS rc = RegEnumValueA(k, i, name, &chars, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        values.emplace_back(std::string(name, chars), data);
    }
    // ZETA replaced the number 1 with 4 but changed neither the position nor the spelling of
    // "zeta".
    EXPECT_EQ(values, (std::vector<std::pair<std::string, DWORD>>{{"zeta", 4}, {"Alpha", 2}, {"mid", 3}}))
        << "values in the order first set";

    char small[4];
    DWORD chars = sizeof small;
    EXPECT_EQ(RegEnumKeyExA(k, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA))
        << "\"Alpha\" and its terminator need 6";
    WCHAR wide[8];
    // Exactly enough room: 5 characters and the terminator. The count that comes back leaves the
    // terminator out, so 6 goes in and 5 comes out.
    chars = 6;
    ASSERT_EQ(RegEnumKeyExW(k, 0, wide, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(chars, 5u);
    EXPECT_EQ(U(wide), u"Alpha");
    // Four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    chars = 8;
    EXPECT_EQ(RegEnumKeyExW(k, 4, wide, &chars, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));

    // The longest names are counted in characters without the terminator and the largest data in
    // bytes, so a caller must add 1 to a name length to size a buffer.
    DWORD subKeys = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &valueCount, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    EXPECT_EQ(maxSub, 7u); // "charlie"
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxName, 5u); // "Alpha"
    EXPECT_EQ(maxData, 4u);
}

TEST_F(Registry, DeleteRules) {
    // This handle belongs to Grandchild and stays open, so that it can be used below after its key
    // has been deleted.
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Del\\Child\\Grandchild");
    HKEY del;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Del", &del), ERROR_SUCCESS);
    SetString(del, "v", "x");

    EXPECT_EQ(RegDeleteKeyA(del, "Child"), LSTATUS(ERROR_ACCESS_DENIED)) << "a key with subkeys stays";
    EXPECT_EQ(RegDeleteKeyA(del, "Nothing"), LSTATUS(ERROR_FILE_NOT_FOUND));
    // The name may be a path below the handle and ignores case, as it does when a key is opened.
    EXPECT_EQ(RegDeleteKeyA(del, "child\\GRANDCHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, Bytes("x"), 2), LSTATUS(ERROR_KEY_DELETED))
        << "a handle of a deleted key";
    // The same call was refused above; it succeeds now because Child has lost its only subkey.
    EXPECT_EQ(RegDeleteKeyA(del, "Child"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(del), std::vector<std::string>{});

    EXPECT_EQ(RegDeleteValueA(del, "missing"), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegDeleteValueA(del, "V"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(del, "v"), "[2]");

    Create(del, "A\\B\\C");
    // Removes A together with B and C in one call, where RegDeleteKeyA would refuse a key that has
    // subkeys.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Del\\A"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(del), std::vector<std::string>{});

    // An empty name means the key of the handle itself. For a hive root that is refused, while the
    // next call deletes Software\Del that way.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), LSTATUS(ERROR_ACCESS_DENIED)) << "a hive root stays";
    EXPECT_EQ(RegDeleteKeyA(del, ""), ERROR_SUCCESS) << "an empty name deletes the handle's key";
    HKEY gone;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Del", &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AccessRightsOfTheHandle) {
    Create(HKEY_CURRENT_USER, "Software\\Rights");
    HKEY readOnly, writeOnly;
    // Two handles to one key with different rights: what is allowed depends on the rights asked
    // for at opening, not on the key.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Rights", &readOnly, KEY_READ), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Rights", &writeOnly, KEY_SET_VALUE), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(readOnly, "v", 0, REG_SZ, Bytes("x"), 2), LSTATUS(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegSetValueExA(writeOnly, "v", 0, REG_SZ, Bytes("x"), 2), ERROR_SUCCESS);
    // The right to set does not include the right to read, so the query gives "[5]",
    // ERROR_ACCESS_DENIED; the other handle then reads what this one wrote.
    EXPECT_EQ(GetString(writeOnly, "v"), "[5]");
    EXPECT_EQ(GetString(readOnly, "v"), "x");
    HKEY sub;
    // Asking for full access to the new key does not help: the handle of the parent was opened
    // without the right to create subkeys.
    EXPECT_EQ(RegCreateKeyExA(readOnly, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              LSTATUS(ERROR_ACCESS_DENIED));
}

TEST_F(Registry, GetValueRestrictsTypesAndExpands) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Get");
    ::setenv("QEL_REGISTRY_TEST", "expanded", 1);
    // One variable that is set and one that is not: the second has to stay in the text with its
    // percent signs.
    const char* expand = "[%QEL_REGISTRY_TEST%|%QEL_NOT_SET%]";
    ASSERT_EQ(RegSetValueExA(k, "e", 0, REG_EXPAND_SZ, Bytes(expand), DWORD(std::strlen(expand) + 1)), ERROR_SUCCESS);
    SetDword(k, "d", 7);

    char buf[64];
    DWORD size = sizeof buf, type = 0;
    // The stored type is REG_EXPAND_SZ, yet a request for REG_SZ accepts it, because the expanded
    // text is a plain string; the type reported is REG_SZ too.
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\Get", "e", RRF_RT_REG_SZ, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buf, "[expanded|%QEL_NOT_SET%]");
    size = sizeof buf;
    // RRF_NOEXPAND returns the text as stored. The key is passed directly this time, so the subkey
    // is null.
    ASSERT_EQ(RegGetValueA(k, nullptr, "e", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, expand);

    // Starts at 1 so that the zero written by RRF_ZEROONFAILURE can be told from a buffer that was
    // left alone.
    DWORD d = 1;
    size = sizeof d;
    EXPECT_EQ(RegGetValueA(k, nullptr, "d", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, &d, &size),
              LSTATUS(ERROR_UNSUPPORTED_TYPE));
    EXPECT_EQ(d, 0u);
    size = sizeof d;
    EXPECT_EQ(RegGetValueA(k, nullptr, "d", RRF_RT_DWORD, nullptr, &d, &size), ERROR_SUCCESS);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(RegGetValueA(k, "NoSuchKey", "d", RRF_RT_ANY, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
}

// --- files and processes -----------------------------------------------------

TEST_F(Registry, AnyTextRoundTripsThroughTheFile) {
    // Written in a child process: what the parent reads comes from the file.
    const std::u16string keyName = u"Key with \t tab, \"quotes\", = [brackets] \n newline \u00ff \U0001F600";
    const std::u16string valueName = u"name\r\n;#\xd800"; // ends in half a surrogate pair
    // The length of 17 keeps the text behind the zero character: 5 + 1 + 5 + 1 + 4 + 1, the last
    // being half a surrogate pair. Without it the string would end at "line2".
    const std::u16string data(u"line1\nline2\0tail\xdfff", 17);
    std::vector<BYTE> binary(1000);
    // Multiples of 7 cut to a byte run through all 256 values before they repeat, so the data
    // holds every byte and its neighbours differ.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = BYTE(i * 7);
    // Each step has a return value of its own, so a failed ASSERT below shows which call in the
    // child went wrong.
    const int status = InChild([&] {
        HKEY k;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(u"Software\\" + keyName), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr))
            return 1;
        const Wide d(data.begin(), data.end());
        // The size covers the 17 characters without a terminator; the parent therefore expects one
        // more character when it reads the value back.
        if (RegSetValueExW(k, W(valueName), 0, REG_SZ, Bytes(d.data()), DWORD(d.size() * 2))) return 2;
        if (RegSetValueExW(k, W(u"bin"), 0, REG_BINARY, binary.data(), DWORD(binary.size()))) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0);

    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"SOFTWARE\\" + keyName), 0, KEY_READ, &k), ERROR_SUCCESS);
    m_keys.push_back(k);
    WCHAR text[64];
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(k, W(valueName), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text, text + size / 2), data + u'\0');
    // Larger than the 1000 bytes written, so the size that comes back decides the length and a
    // wrong one is noticed.
    std::vector<BYTE> back(2000);
    size = DWORD(back.size());
    ASSERT_EQ(RegQueryValueExW(k, W(u"BIN"), nullptr, nullptr, back.data(), &size), ERROR_SUCCESS);
    back.resize(size);
    EXPECT_EQ(back, binary);
    HKEY software;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Software", &software), ERROR_SUCCESS);
    WCHAR name[128];
    DWORD chars = 128;
    // Index 0 is enough: the hives were removed before the test, and this key is the only one
    // created below Software in this hive.
    ASSERT_EQ(RegEnumKeyExW(software, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, name + chars), keyName);
}

TEST_F(Registry, ProcessesSeeEachOthersChanges) {
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Shared");
    SetString(k, "v", "parent");
    // The child opens the key by its path and must find the parent's value before it writes its
    // own. Results 1 and 2 mark the failed step; a failed write returns its error number.
    ASSERT_EQ(InChild([] {
                  HKEY c;
                  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &c)) return 1;
                  char buf[16];
                  DWORD size = sizeof buf;
                  if (RegQueryValueExA(c, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) ||
                      std::string(buf) != "parent")
                      return 2;
                  return int(RegSetValueExA(c, "v", 0, REG_SZ, Bytes("child"), 6));
              }),
              0);
    EXPECT_EQ(GetString(k, "v"), "child") << "the open handle reads the other process's write";

    // Writers in several processes at once lose none of each other's values.
    constexpr int kChildren = 4, kValues = 25;
    // The writers use separate names, c0_0 to c3_24, so none overwrites another and each lost
    // write lowers the final count by one.
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            HKEY own;
            // The child must leave through _exit on every path: if it returned to the outer loop,
            // it would start writers of its own.
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_ALL_ACCESS, &own)) ::_exit(1);
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "c" + std::to_string(c) + "_" + std::to_string(i);
                const DWORD v = DWORD(i);
                if (RegSetValueExA(own, name.c_str(), 0, REG_DWORD, Bytes(&v), 4)) ::_exit(2);
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    // The count below is right only after the last writer has ended, so each child is waited for
    // first.
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // 4 writers with 25 values each, and "v" from the first part: 101.
    EXPECT_EQ(values, DWORD(1 + kChildren * kValues));
}

TEST_F(Registry, AKilledWriterLeavesTheOldOrTheNewHive) {
    // Equal sizes and different letters: the length check holds for either blob, and a value mixed
    // from both would match neither.
    const std::string blobA(100000, 'a'), blobB(100000, 'b');
    HKEY k = Create(HKEY_CURRENT_USER, "Software\\Crash");
    ASSERT_EQ(RegSetValueExA(k, "blob", 0, REG_BINARY, Bytes(blobA.data()), DWORD(blobA.size())), ERROR_SUCCESS);
    for (int round = 0; round < 8; ++round) {
        // The pipe tells the parent when the child is writing, so the kill does not come before
        // the first write.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            for (unsigned i = 0;; ++i) {
                // B and A take turns, so each write differs from the one before it; writing the
                // stored value again would leave the file alone and give the kill nothing to
                // interrupt.
                const std::string& blob = i % 2 ? blobA : blobB;
                RegSetValueExA(k, "blob", 0, REG_BINARY, Bytes(blob.data()), DWORD(blob.size()));
                if (i == 3) (void)!::write(ready[1], "x", 1); // several writes done, more under way
            }
        }
        ::close(ready[1]);
        char c;
        // Waits until the child has finished four writes. The parent has closed its own writing
        // end, so a child that dies early ends the read with 0 instead of blocking it.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(unsigned(round) * 700); // vary where the writer is cut off
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        // The spare 10 bytes let a value that is slightly too long be read and then caught by the
        // size check.
        std::vector<BYTE> back(blobA.size() + 10);
        DWORD size = DWORD(back.size());
        ASSERT_EQ(RegQueryValueExA(k, "blob", nullptr, nullptr, back.data(), &size), ERROR_SUCCESS) << round;
        ASSERT_EQ(size, blobA.size());
        const std::string got(back.begin(), back.begin() + size);
        // Compared with == inside EXPECT_TRUE, so that a failure does not print blobs of 100,000
        // bytes.
        EXPECT_TRUE(got == blobA || got == blobB) << "round " << round;
    }
    // The next write clears what a killed writer left behind.
    SetString(k, "after", "ok");
    for (const auto& entry : std::filesystem::directory_iterator(QelRoot() / "registry"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(Registry, ACorruptHiveIsReportedAndLeftAlone) {
    // The hive is written by a child, so that this process first meets
    // the file only after it was damaged.
    auto writeHive = [] {
        return InChild([] {
            HKEY k;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Precious", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr))
                return 1;
            return int(RegSetValueExA(k, "data", 0, REG_SZ, Bytes("keep me"), 8));
        });
    };
    // The functions have no captures and so convert to plain function pointers. Each takes the
    // bytes of an intact hive and returns the damaged ones.
    struct Damage {
        const char* what;
        std::string (*apply)(std::string);
    } damages[] = {
        {"truncated", [](std::string s) { return s.substr(0, s.size() - 3); }},
        {"body byte changed",
         [](std::string s) {
             // Flips a single bit near the end and keeps the length, so the file's size gives no
             // hint of the damage.
             s[s.size() - 5] ^= 0x20;
             return s;
         }},
        {"wrong magic",
         [](std::string s) {
             s[0] = 'X';
             return s;
         }},
        {"later version",
         [](std::string s) {
             s[8] = 9;
             return s;
         }},
        {"garbage", [](std::string) { return std::string("[HKCU]\nnot a hive\n"); }},
        {"empty file", [](std::string) { return std::string(); }},
    };
    const auto path = HivePath("HKCU.hive");
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // The file still holds the damage of the round before, and a damaged hive refuses new
        // keys, so it must go before an intact one can be written.
        std::filesystem::remove(path);
        ASSERT_EQ(writeHive(), 0);
        // The parent reads the file as plain bytes and not through the registry, so the child
        // forked next inherits no loaded copy of this hive.
        const std::string damaged = d.apply(ReadFile(path));
        const pid_t pid = ::fork(); // a fresh process meets the damaged file
        if (pid == 0) {
            WriteFile(path, damaged);
            ::testing::internal::CaptureStderr();
            HKEY k = nullptr;
            // Each check has a bit of its own, so one exit status tells which of them failed: 10
            // would be 2 + 8, create and diagnostic. All six together make 63, which fits the 8
            // bits of a status.
            int fails = 0;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Precious", 0, KEY_ALL_ACCESS, &k) != LSTATUS(ERROR_BADDB))
                fails |= 1;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr) != LSTATUS(ERROR_BADDB))
                fails |= 2;
            if (RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_SZ, Bytes("x"), 2) != LSTATUS(ERROR_BADDB)) fails |= 4;
            const std::string err = ::testing::internal::GetCapturedStderr();
            // The file's name must appear exactly once although three calls were refused: the
            // first search has to find it and the search behind that place must not.
            const auto first = err.find("HKCU.hive");
            if (first == std::string::npos || err.find("HKCU.hive", first + 1) != std::string::npos) fails |= 8;
            // Checked after the refused create and set, so a call that reported the error but
            // still wrote to the file would be caught.
            if (ReadFile(path) != damaged) fails |= 16;
            HKEY other; // other hives are untouched by the damage
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other,
                                nullptr))
                fails |= 32;
            ::_exit(fails);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit status has a meaning only if the child ended by itself; a crash must stop the
        // test here and not be read as a set of bits.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1 open, 2 create, 4 set, 8 one diagnostic, 16 file kept, 32 other hive";
    }
}

} // namespace

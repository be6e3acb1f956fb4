/*
 * Turns numbered string resources into finished texts in the user's language. A language module
 * settles once on a resource handle, either a language library or the fallback its caller gave,
 * and a language string loads 8-bit text through that handle and converts it to 16-bit. Positional
 * texts are then reordered so that their markers ascend, formatted one conversion at a time
 * against the typed arguments, and put back into the order of the translation. A module must have
 * been through Load before its strings can find anything, and it must outlive them, as they keep
 * only a pointer to it. The two modules of the process are function-local statics that load on
 * first use.
 */
#include "environment/QelLanguage.h"

#include <filesystem>
#include <limits>

#include "environment/internal/QelResources.h"
#include "qelplat/codepage.h"
#include "qelplat/printfgrammar.h"
#include "qelplat/registry.h"
#include "qelplat/system.h"
#include "qelplat/textconvert.h"
#include "qelplat/ui.h"
#include "qelplat/wprintf.h"

namespace {

using Text = std::vector<unsigned short>;

// Stands in front of each conversion while the text is formatted. It passes through as an ordinary
// character, so the finished values can be told apart afterwards whatever their length.
constexpr unsigned short kSeparator = 0x01;
// First size of the load buffer and the amount it grows by, in characters.
constexpr int kLoadStep = 4096;
// Widths and precisions above this come from a damaged or hostile text.
constexpr std::int64_t kMaxWidth = 65535;

const char16_t kCaption[] = u"QEL korvane";
// What GetText returns for a string that holds no element, so that callers never see null.
const unsigned short kEmpty[] = {0};

bool IsDigit(unsigned short c) { return c >= '0' && c <= '9'; }

// --- markers ---------------------------------------------------------------

// The next marker ("%" + digit) at or after `from`; "%%" is skipped.
// Returns false for a "%" that is neither; `at` = size() when none is left.
bool NextMarker(const Text& t, std::size_t from, std::size_t& at) {
    // A "%" with neither a second "%" nor a digit behind it, such as a plain "%s" or one at the
    // very end, makes the whole text malformed.
    for (std::size_t i = from; i < t.size(); ++i) {
        if (t[i] != '%') continue;
        if (i + 1 < t.size() && t[i + 1] == '%') {
            // Steps over both characters. Otherwise the second "%" of "%%1" would be taken for
            // marker 1.
            ++i;
            continue;
        }
        if (i + 1 < t.size() && IsDigit(t[i + 1])) {
            at = i;
            return true;
        }
        return false;
    }
    at = t.size();
    return true;
}

// The ordinals of the markers of `t` in their order; false for a
// malformed marker.
bool Ordinals(const Text& t, std::vector<int>& ordinals) {
    std::size_t at = 0;
    for (std::size_t from = 0;; from = at + 2) {
        if (!NextMarker(t, from, at)) return false;
        if (at == t.size()) return true;
        // The ordinal is one digit only; what follows belongs to the conversion. "%12d" is
        // therefore ordinal 1 with width 2 and later becomes "%2d".
        ordinals.push_back(t[at + 1] - '0');
    }
}

// Stage 1: moves every marker's segment in front of the marker with the
// next ordinal when that one stands earlier, until the ordinals ascend,
// and turns each "%n" into 0x01 "%".
bool ParameterString(Text& t) {
    std::size_t markers = 0;
    {
        // Counts the markers in a scope of its own, since the ordinals are stale once segments
        // start to move. The caller keeps its own list of the original order.
        std::vector<int> ordinals;
        if (!Ordinals(t, ordinals)) return false;
        markers = ordinals.size();
    }
    // Each move brings two markers into order; a text that keeps moving
    // longer than a sort would is refused.
    std::size_t movesLeft = markers * markers + 1;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = 0;
        if (!NextMarker(t, from, at)) return false;
        if (at == t.size()) break;
        const int n = t[at + 1] - '0';
        std::size_t earlier = t.size();
        // Looks for the marker with ordinal n + 1 among those in front of this one. Finding it
        // means the two stand in the wrong order.
        if (n + 1 <= 8) {
            std::size_t p = 0;
            for (std::size_t f = 0;; f = p + 2) {
                if (!NextMarker(t, f, p) || p >= at) break;
                if (t[p + 1] - '0' == n + 1) {
                    earlier = p;
                    break;
                }
            }
        }
        if (earlier == t.size()) {
            from = at + 2;
            continue;
        }
        if (movesLeft-- == 0) return false;
        std::size_t end = 0;
        if (!NextMarker(t, at + 2, end)) return false;
        // A segment is the marker with everything up to the next marker, plain text included. In
        // "%2d of %1s" the segments are "%2d of " and "%1s", and the move gives "%1s%2d of ". Text
        // before the first marker belongs to no segment and stays in place.
        Text segment(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(end));
        t.erase(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(end));
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(earlier), segment.begin(), segment.end());
        // Resumes right behind the moved segment, so the markers it has just jumped over are
        // compared again with their new predecessors. Ordinals 3 1 2 become 2 3 1 and then 1 2 3.
        from = earlier + segment.size();
    }
    std::size_t at = 0;
    int expected = 1;
    for (std::size_t f = 0;; f = at + 2) {
        if (!NextMarker(t, f, at)) return false;
        if (at == t.size()) break;
        // The ordinals must now read exactly 1, 2, 3 and so on. A duplicate, a gap or an ordinal 0
        // is refused here, which lets the caller use ordinals as indexes.
        if (t[at + 1] - '0' != expected++) return false;
        // Overwrites two characters with two, so positions do not shift: "%1s" becomes the
        // separator followed by "%s".
        t[at] = kSeparator;
        t[at + 1] = '%';
    }
    return true;
}

// --- checked formatting ----------------------------------------------------

using Size = win::PrintfSize;

// One conversion cut out of the text, with everything printf needs except the value. The stars are
// stored width first and then precision, the order in which printf takes them.
struct Conversion {
    Text format;           // "%" ... conversion, zero-terminated
    int stars[2] = {0, 0}; // values of '*' widths and precisions
    int starCount = 0;
    Size size = Size::None;
    unsigned short type = 0;
};

// The sizes that "%c" and "%s" take: none, 8-bit ("h") or 16-bit ("l", "w").
bool IsTextSize(Size size) {
    return size == Size::None || size == Size::Short || size == Size::Long || size == Size::Wide;
}

// Calls the platform's printf with `conv` and `value`, appending to `out`.
template <class V>
bool Emit(Text& out, const Conversion& conv, V value) {
    // The value travels through a variadic call, so V must be exactly the type the conversion
    // reads. The casts in FormatConversion see to that.
    const unsigned short* f = conv.format.data();
    const int* s = conv.stars;
    int length = conv.starCount == 0   ? win::_scwprintf(f, value)
                 : conv.starCount == 1 ? win::_scwprintf(f, s[0], value)
                                       : win::_scwprintf(f, s[0], s[1], value);
    if (length < 0) return false;
    // The first call only measures. The extra element leaves room for the terminator, which is not
    // copied to `out`.
    Text piece(static_cast<std::size_t>(length) + 1);
    int written = conv.starCount == 0   ? win::_snwprintf(piece.data(), piece.size(), f, value)
                  : conv.starCount == 1 ? win::_snwprintf(piece.data(), piece.size(), f, s[0], value)
                                        : win::_snwprintf(piece.data(), piece.size(), f, s[0], s[1], value);
    if (written != length) return false;
    out.insert(out.end(), piece.begin(), piece.begin() + length);
    return true;
}

// Reads one conversion of `t` starting at the "%" at `i`; `i` ends after it.
bool ParseConversion(const Text& t, std::size_t& i, const QelFormatArg* args, std::size_t count, std::size_t& next,
                     Conversion& conv) {
    const std::size_t start = i;
    win::PrintfConversion scanned;
    if (!win::ScanPrintfConversion(t.data() + start, t.size() - start, scanned)) return false;
    const struct {
        win::PrintfCount from;
        int digits;
    } counts[2] = {{scanned.widthFrom, scanned.width}, {scanned.precisionFrom, scanned.precision}};
    for (const auto& part : counts) {
        if (part.from == win::PrintfCount::Digits && part.digits > kMaxWidth) return false;
        if (part.from != win::PrintfCount::Argument) continue;
        // A "*" takes its own argument ahead of the value, so arguments and ordinals need not
        // match one to one: "%1*d %2s" takes a width, a number and a text. Only an integer will
        // do.
        if (next >= count || args[next].GetKind() != QelFormatArg::Kind::Integer) return false;
        std::int64_t v = args[next++].GetInteger();
        // Negative values are let through because printf gives them a meaning: a width of -10 pads
        // to ten characters, left-justified.
        if (v > kMaxWidth || v < -kMaxWidth) return false;
        conv.stars[conv.starCount++] = static_cast<int>(v);
    }
    conv.size = scanned.size;
    conv.type = scanned.type;
    i = start + scanned.length;
    conv.format.assign(t.begin() + static_cast<std::ptrdiff_t>(start), t.begin() + static_cast<std::ptrdiff_t>(i));
    // The printf calls read the format up to a zero, so the copied piece needs its own terminator.
    conv.format.push_back(0);
    return true;
}

// Text of `arg` as 16-bit or 8-bit text for a "%s"-like conversion.
bool TextArgument(const QelFormatArg& arg, bool wide, Text& wideOut, std::string& narrowOut, bool& isNull) {
    isNull = false;
    switch (arg.GetKind()) {
        case QelFormatArg::Kind::Pointer:
            // A non-null pointer of unknown type cannot be shown to be text and is refused. A null
            // one is accepted, and the caller then passes a null of the type the conversion
            // expects.
            if (arg.GetPointer()) return false;
            isNull = true;
            return true;
        case QelFormatArg::Kind::WideText: {
            const unsigned short* s = arg.GetWide();
            if (!s) {
                isNull = true;
                return true;
            }
            const std::u16string_view text = win::WideView(s);
            if (wide)
                wideOut.assign(s, s + text.size());
            else
                win::ToNarrow(win::CP_ACP, text, narrowOut); // empty when it cannot be converted
            return true;
        }
        case QelFormatArg::Kind::NarrowText: {
            const char* s = arg.GetNarrow();
            if (!s) {
                isNull = true;
                return true;
            }
            if (!wide)
                narrowOut = s;
            else
                win::ToWide(win::CP_ACP, s, wideOut); // empty when it cannot be converted
            return true;
        }
        default:
            return false;
    }
}

// One conversion with its argument, checked against what was passed.
bool FormatConversion(Text& out, const Conversion& conv, const QelFormatArg* args, std::size_t count,
                      std::size_t& next) {
    using Kind = QelFormatArg::Kind;
    const unsigned short type = conv.type;
    // Floating arguments are stored as double, so a conversion that reads a long double has no
    // matching value.
    if (conv.size == Size::LongDouble) return false;
    if (next >= count) return false;
    // The argument counts as used even if its kind turns out wrong, since a failure ends the whole
    // text.
    const QelFormatArg& arg = args[next++];
    switch (type) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            if (arg.GetKind() != Kind::Integer) return false;
            std::int64_t v = arg.GetInteger();
            switch (conv.size) {
                case Size::LongLong:
                case Size::Int64:
                    return Emit(out, conv, static_cast<long long>(v));
                case Size::PointerSize:
                case Size::SizeT:
                case Size::PtrDiff:
                    return Emit(out, conv, static_cast<std::ptrdiff_t>(v));
                case Size::IntMax:
                    return Emit(out, conv, static_cast<std::intmax_t>(v));
                case Size::Wide:
                    return false;
                default:
                    // The remaining sizes, and no size at all, get the low 32 bits: -1 with "%x"
                    // prints ffffffff, and 0x100000005 with "%d" prints 5.
                    return Emit(out, conv, static_cast<int>(static_cast<std::uint32_t>(v)));
            }
        }
        case 'c':
        case 'C':
            if (arg.GetKind() != Kind::Integer) return false;
            if (!IsTextSize(conv.size)) return false;
            return Emit(out, conv, static_cast<int>(arg.GetInteger()));
        case 's':
        case 'S': {
            if (!IsTextSize(conv.size)) return false;
            // An explicit size decides the width of the text whichever letter is used. Without
            // one, "%s" means 16-bit and "%S" 8-bit. An argument of the other width is converted
            // by TextArgument.
            bool wide = conv.size == Size::Short                               ? false
                        : (conv.size == Size::Long || conv.size == Size::Wide) ? true
                                                                               : type == 's';
            // These locals own the text that Emit reads, so they have to live until it returns.
            Text w;
            std::string n;
            bool isNull = false;
            if (!TextArgument(arg, wide, w, n, isNull)) return false;
            if (wide) {
                w.push_back(0);
                return Emit(out, conv, isNull ? static_cast<const unsigned short*>(nullptr) : w.data());
            }
            return Emit(out, conv, isNull ? static_cast<const char*>(nullptr) : n.c_str());
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (arg.GetKind() != Kind::Floating) return false;
            if (conv.size != Size::None && conv.size != Size::Long) return false;
            return Emit(out, conv, arg.GetFloating());
        case 'p':
            if (conv.size != Size::None) return false;
            // Any stored pointer may be printed as an address, text pointers included; the text
            // itself is not read. An integer is refused.
            switch (arg.GetKind()) {
                case Kind::Pointer:
                    return Emit(out, conv, const_cast<void*>(arg.GetPointer()));
                case Kind::WideText:
                    return Emit(out, conv, static_cast<const void*>(arg.GetWide()));
                case Kind::NarrowText:
                    return Emit(out, conv, static_cast<const void*>(arg.GetNarrow()));
                default:
                    return false;
            }
        default:
            // Unknown conversions, and "%n": nothing is written through an argument.
            return false;
    }
}

// Stage 2: the parameter string with its conversions filled, each checked
// against the argument it takes.
bool FormatChecked(const Text& t, const QelFormatArg* args, std::size_t count, Text& out) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] != '%') {
            out.push_back(t[i++]);
            continue;
        }
        // Stage 1 leaves "%%" untouched, so it is folded into one percent sign here.
        if (i + 1 < t.size() && t[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        Conversion conv;
        if (!ParseConversion(t, i, args, count, next, conv)) return false;
        if (!FormatConversion(out, conv, args, count, next)) return false;
    }
    // Arguments left over are ignored, so a translation may use fewer than the caller passes,
    // provided the ones dropped are the last.
    return true;
}

// --- loading ---------------------------------------------------------------

bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The value "Language" under `hive`: true when it could be read at all.
bool QueryLanguage(win::HKEY hive, std::string& value) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(hive, "Software\\Qel\\Korvane_Client\\Language", 0, win::KEY_QUERY_VALUE, &key) !=
        win::ERROR_SUCCESS)
        return false;
    char data[16] = {};
    win::DWORD type = 0, size = sizeof data;
    win::LSTATUS status =
        win::RegQueryValueExA(key, "Language", nullptr, &type, reinterpret_cast<win::BYTE*>(data), &size);
    win::RegCloseKey(key);
    if (status == win::ERROR_MORE_DATA) {
        value.clear(); // present, but far too long
        return true;
    }
    // Without a readable value the caller goes on to the next hive. A value that is there but
    // malformed returns true with an empty text instead.
    if (status != win::ERROR_SUCCESS) return false;
    // Two letters and their terminator make three bytes, so "DE" is stored with size 3.
    value = (type == win::REG_SZ && size == 3 && data[2] == '\0') ? std::string(data, 2) : std::string();
    return true;
}

// An address inside the library that no other module can take over.
void Anchor() {}

// True when `name` names more than a file: a folder part or a root.
bool HasFolderPart(const std::string& name) {
    const std::filesystem::path path(name);
    // "Common" equals its own file name, while "sub/Common" does not, as its file name is only
    // "Common".
    return path != path.filename();
}

// Makes the library's English "Common" texts the host process's default
// texts while the library is loaded.
struct CommonDefaults {
    CommonDefaults() { win::SetDefaultProcessStringTable(&g_QelCommonStrings); }
    // Withdraws the table on unload, so the process does not keep a pointer to it.
    ~CommonDefaults() { win::ClearDefaultProcessStringTable(&g_QelCommonStrings); }
} g_commonDefaults;

} // namespace

// --- CQelLanguageModule ----------------------------------------------------

CQelLanguageModule::CQelLanguageModule(const char* displayName)
    : m_displayName(displayName && *displayName ? displayName : "- not set -") {}

std::string CQelLanguageModule::ReadLanguageCode() {
    std::string value;
    // A user value that exists but is malformed ends the search: the machine-wide value is not
    // consulted and the result is "EN".
    if (!QueryLanguage(win::HKEY_CURRENT_USER, value)) QueryLanguage(win::HKEY_LOCAL_MACHINE, value);
    // Only two letters: the code becomes part of a file name.
    if (value.size() != 2 || !AsciiLetter(value[0]) || !AsciiLetter(value[1])) return "EN";
    for (char& c : value)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return value;
}

bool CQelLanguageModule::Load(const char* name, win::HINSTANCE fallbackHandle) {
    if (m_hResource) return true;
    // The fallback goes in first, so the module has its resources to use on each path that returns
    // early below.
    m_hResource = fallbackHandle;
    if (m_bLoadFailed) return true;
    // Set before the search and cleared only on success, so every early return counts as a failed
    // search that is not repeated.
    m_bLoadFailed = true;
    const std::string language = ReadLanguageCode();
    // Stored before the checks because a non-empty name also tells LoadInto and the two process
    // modules that Load has run, even when only the fallback is in use.
    m_moduleName = name ? name : "";
    std::string root = QelLanguageRoot();
    if (root.empty() || m_moduleName.empty() || HasFolderPart(m_moduleName)) return false;
    // Module "Common" with language "DE" asks for the library named from "Common_DE" in the folder
    // language/DE under the root.
    std::filesystem::path file =
        std::filesystem::path(root) / "language" / language / win::LibraryFileName(m_moduleName + "_" + language);
    win::HMODULE library = win::LoadLibraryExA(file.c_str(), nullptr, win::LOAD_LIBRARY_AS_DATAFILE);
    if (!library) return false;
    m_hResource = library;
    m_bLoadFailed = false;
    return true;
}

// --- CQelLanguageString ----------------------------------------------------

bool QelFormatPositional(const unsigned short* text, const QelFormatArg* args, std::size_t count, Text& out) {
    // Cleared before anything is read, so neither `text` nor an argument may point into `out`.
    out.clear();
    if (!text) return false;
    Text source;
    for (const unsigned short* p = text; *p; ++p) source.push_back(*p);

    std::vector<int> ordinals;
    if (!Ordinals(source, ordinals)) return false;
    // Only the copy is reordered; `ordinals` keeps the order of the source, which the reassembly
    // below needs.
    Text parameters = source;
    if (!ParameterString(parameters)) return false;
    Text formatted;
    if (!FormatChecked(parameters, args, count, formatted)) return false;

    if (ordinals.empty()) {
        out = std::move(formatted);
    } else {
        // The pieces after each separator; a separator in a value or in
        // the text itself would shift them, so the count must be exact.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < formatted.size(); ++i)
            if (formatted[i] == kSeparator) starts.push_back(i);
        if (starts.size() != ordinals.size()) return false;
        // The end of the text closes the last piece, so piece n always runs from starts[n - 1] + 1
        // to starts[n].
        starts.push_back(formatted.size());
        // The text before the first marker, as formatted ("%%" is one
        // percent sign there, too).
        out.assign(formatted.begin(), formatted.begin() + static_cast<std::ptrdiff_t>(starts[0]));
        // For "%2d of %1s" with the arguments "A" and 5 the pieces are "A" and "5 of ". Taking
        // them in source order, 2 and then 1, gives "5 of A".
        for (int n : ordinals) {
            std::size_t from = starts[static_cast<std::size_t>(n) - 1] + 1;
            std::size_t to = starts[static_cast<std::size_t>(n)];
            out.insert(out.end(), formatted.begin() + static_cast<std::ptrdiff_t>(from),
                       formatted.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    out.push_back(0);
    return true;
}

bool CQelLanguageString::LoadInto(unsigned int id, Text& text) const {
    text.clear();
    // An empty name means that Load was never called with a usable name.
    if (!*m_module->GetModuleName()) return false;
    std::vector<char> buffer(kLoadStep);
    int length = 0;
    for (;;) {
        length = win::LoadStringA(m_module->GetHandle(), id, buffer.data(), static_cast<int>(buffer.size()));
        // LoadStringA cuts a long text to the buffer size less one. A length of 4095 in the first
        // buffer may thus be a cut text, and it is read again with 8192 characters.
        if (length != static_cast<int>(buffer.size()) - 1) break;
        // Keeps the next size within int, the type in which LoadStringA takes it.
        if (buffer.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - kLoadStep)) return false;
        buffer.resize(buffer.size() + kLoadStep);
    }
    if (length <= 0) return false;
    if (!win::ToWide(win::CP_ACP, std::string_view(buffer.data(), static_cast<std::size_t>(length)), text) ||
        text.empty()) {
        text.clear();
        return false;
    }
    text.push_back(0);
    return true;
}

bool CQelLanguageString::LoadText(unsigned int id) { return LoadInto(id, m_text); }

bool CQelLanguageString::FormatArgs(unsigned int id, const QelFormatArg* args, std::size_t count) {
    // The pattern is loaded into a local buffer because m_text is the output that
    // QelFormatPositional clears first.
    Text resource;
    if (!LoadInto(id, resource)) {
        m_text.clear();
        return false;
    }
    if (!QelFormatPositional(resource.data(), args, count, m_text)) {
        m_text.clear();
        return false;
    }
    return true;
}

int CQelLanguageString::ShowMessage(win::HWND ownerWindow, unsigned int flags) const {
    return win::MessageBoxW(ownerWindow, GetText(), reinterpret_cast<const unsigned short*>(kCaption), flags);
}

const unsigned short* CQelLanguageString::GetText() const { return m_text.empty() ? kEmpty : m_text.data(); }

unsigned int CQelLanguageString::GetLength() const {
    // The stored terminator is not counted.
    return m_text.empty() ? 0u : static_cast<unsigned int>(m_text.size() - 1);
}

// --- the modules of the process --------------------------------------------

win::HINSTANCE QelGetInstanceHandle() {
    static const win::HINSTANCE handle = [] {
        win::HMODULE module = nullptr;
        // Finds the module by an address inside it, so the answer does not depend on the library's
        // file name. The reference count stays unchanged, so no release is owed.
        win::GetModuleHandleExA(
            win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char*>(&Anchor), &module);
        // Attached before the handle is given out, so that the library's own texts are there when
        // the handle serves as a fallback.
        win::SetModuleStringTable(module, &g_QelLibraryStrings);
        return module;
    }();
    return handle;
}

std::string QelLanguageRoot() {
    const std::string configured = win::EnvironmentValue("QEL_LANGUAGE_ROOT");
    // A relative path would depend on the current directory, so it is treated as if the variable
    // were not set.
    if (!configured.empty() && std::filesystem::path(configured).is_absolute()) return configured;
    return win::ModuleFolderOf(reinterpret_cast<const void*>(&Anchor));
}

CQelLanguageModule& QelLibraryLanguage() {
    static CQelLanguageModule module("QelIntegratorSDK");
    // The constructor sets only the display name; the module name stays empty until Load. The
    // result is not needed, since a failed search leaves the fallback in use.
    if (!*module.GetModuleName()) module.Load("QelIntegratorSDK", QelGetInstanceHandle());
    return module;
}

CQelLanguageModule& QelCommonLanguage() {
    static CQelLanguageModule module("Common");
    // The null name gives the host program's module, whose default texts g_commonDefaults has set
    // to the English ones.
    if (!*module.GetModuleName()) module.Load("Common", win::GetModuleHandleA(nullptr));
    return module;
}

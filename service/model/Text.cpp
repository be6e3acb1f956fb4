/*
 * Converts between UTF-16 text, UTF-8 and the platform's strings, and holds the rules for node
 * names, comparison without case and number parsing. A node name goes through strict UTF-8,
 * Unicode composition and a character test, and comes back composed. Comparison and lower-casing
 * use the same mapping of single UTF-16 units, so they agree with each other.
 */
#include "model/Text.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

#include "qelplat/bstr.h"
#include "qelplat/codepage.h"
#include "qelplat/textconvert.h"
#include "qelplat/wstr.h"

namespace qelsvc {

Text FromUtf8(std::string_view text) {
    Text result;
    win::ToWide(win::CP_UTF8, text, result);
    return result;
}

std::string ToUtf8(std::u16string_view text) {
    std::string result;
    win::ToNarrow(win::CP_UTF8, text, result);
    return result;
}

Text FromSys(const win::WCHAR* text) { return Text(SysView(text)); }

// The view points into the caller's string and must not outlive it; FromSys makes a copy. Null
// gives an empty view.
std::u16string_view SysView(const win::WCHAR* text) noexcept {
    if (!text) return {};
    return {reinterpret_cast<const char16_t*>(text), win::wcslen(text)};
}

win::BSTR NewSys(std::u16string_view text) {
    // The length is passed along, so zero characters inside the text are kept.
    return win::SysAllocStringLen(reinterpret_cast<const win::OLECHAR*>(text.data()),
                                  static_cast<win::UINT>(text.size()));
}

bool PutSys(win::BSTR* target, std::u16string_view text) {
    // Allocated before the old string is freed, so `text` may be a view of the target itself. If
    // allocation fails, the target ends up null and the result is false.
    win::BSTR fresh = NewSys(text);
    win::SysFreeString(*target);
    *target = fresh;
    return fresh != nullptr;
}

// sodium_memzero is not optimized away as a plain fill before destruction could be. The string
// keeps its length and then holds zeros.
void Wipe(Text& secret) { sodium_memzero(secret.data(), secret.size() * sizeof(char16_t)); }

void Wipe(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

namespace {

// The UTF-8 of `text`; nullopt for an unpaired surrogate, which no file
// name can hold.
std::optional<std::string> StrictUtf8(std::u16string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Refuses a low half that comes first, and a high half at the end or without a low
            // half after it.
            if (c > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        utf8proc_uint8_t bytes[4];
        const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), bytes);
        utf8.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    return utf8;
}

bool IsRefusedCharacter(utf8proc_int32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\'; }

} // namespace

std::optional<Text> NodeName(std::u16string_view name) {
    const std::optional<std::string> utf8 = StrictUtf8(name);
    if (!utf8 || utf8->empty()) return std::nullopt;
    utf8proc_uint8_t* composed = nullptr;
    // Makes equal-looking spellings one name: "e" followed by U+0301 becomes the single U+00E9.
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8->data()),
                                                 static_cast<utf8proc_ssize_t>(utf8->size()), &composed,
                                                 static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the result with malloc, so it must go back through free on every return
    // below; on an error it is null.
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(composed, &std::free);
    // A negative length is an error code. The limit counts UTF-8 bytes after composition, not
    // characters.
    if (length <= 0 || static_cast<std::size_t>(length) > kMaxNameBytes) return std::nullopt;
    const std::string_view normal(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
    if (normal == "." || normal == "..") return std::nullopt;
    // Tests the composed text, since that is what the caller gets.
    for (utf8proc_ssize_t at = 0; at < length;) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t step = utf8proc_iterate(composed + at, length - at, &c);
        if (step <= 0 || IsRefusedCharacter(c)) return std::nullopt;
        at += step;
    }
    return FromUtf8(normal);
}

bool IsPlainName(std::u16string_view name) {
    const std::optional<Text> normal = NodeName(name);
    // False also for a valid name that composition would change.
    return normal && *normal == name;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    // The mapping turns one unit into one unit, so texts of different length cannot match.
    if (a.size() != b.size()) return false;
    // Names mostly come in the case they are stored in: a character that
    // is the same needs no case mapping.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && win::towlower(a[i]) != win::towlower(b[i])) return false;
    }
    return true;
}

Text LowerCase(std::u16string_view text) {
    Text result(text);
    for (char16_t& c : result) c = static_cast<char16_t>(win::towlower(c));
    return result;
}

Text DecimalText(long long value) { return FromUtf8(std::to_string(value)); }

// Writes the lengths in UTF-16 units, then the joined parts: "ab", "" and "c" give "2,0,1|abc". No
// parts give an empty text without the bar.
Text StringStructure(const std::vector<Text>& parts) {
    if (parts.empty()) return {};
    Text lengths, data;
    for (const Text& part : parts) {
        if (!lengths.empty()) lengths += u',';
        lengths += DecimalText(static_cast<long long>(part.size()));
        data += part;
    }
    return lengths + u'|' + data;
}

bool ParseLong(std::u16string_view text, win::LONG& value) {
    std::string narrow = ToUtf8(text);
    if (narrow.empty()) return false;
    const char* digits = narrow.c_str();
    int base = 10;
    if (narrow.size() > 2 && narrow[0] == '0' && (narrow[1] == 'x' || narrow[1] == 'X')) {
        digits += 2;
        base = 16;
    }
    bool negative = base == 10 && *digits == '-';
    auto first = static_cast<unsigned char>(digits[negative ? 1 : 0]);
    // strtoll would skip leading blanks and accept a plus sign; asking for a digit here refuses "
    // 5", "+5" and "0x-5".
    if (!(base == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(digits, &end, base);
    // Accepts the signed and the unsigned 32-bit range. The upper half wraps: both 4294967295 and
    // 0xFFFFFFFF give -1. On failure `value` is left as it was.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > UINT32_MAX) return false;
    value = static_cast<win::LONG>(static_cast<std::uint32_t>(parsed));
    return true;
}

} // namespace qelsvc

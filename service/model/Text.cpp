#include "model/Text.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

Text FromSys(const win::WCHAR* text) {
    if (!text) return {};
    return Text(reinterpret_cast<const char16_t*>(text), win::wcslen(text));
}

win::BSTR NewSys(std::u16string_view text) {
    return win::SysAllocStringLen(reinterpret_cast<const win::OLECHAR*>(text.data()),
                                  static_cast<win::UINT>(text.size()));
}

bool PutSys(win::BSTR* target, std::u16string_view text) {
    win::BSTR fresh = NewSys(text);
    win::SysFreeString(*target);
    *target = fresh;
    return fresh != nullptr;
}

void Wipe(Text& secret) { sodium_memzero(secret.data(), secret.size() * sizeof(char16_t)); }

void Wipe(std::string& secret) { sodium_memzero(secret.data(), secret.size()); }

bool IsPlainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'\\' || c == u'/') return false;
    }
    return true;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (win::towlower(a[i]) != win::towlower(b[i])) return false;
    }
    return true;
}

Text LowerCase(std::u16string_view text) {
    Text result(text);
    for (char16_t& c : result) c = static_cast<char16_t>(win::towlower(c));
    return result;
}

Text DecimalText(long long value) { return FromUtf8(std::to_string(value)); }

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
    if (!(base == 16 ? std::isxdigit(first) : std::isdigit(first))) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(digits, &end, base);
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > UINT32_MAX) return false;
    value = static_cast<win::LONG>(static_cast<std::uint32_t>(parsed));
    return true;
}

} // namespace qelsvc

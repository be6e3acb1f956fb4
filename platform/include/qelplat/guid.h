// Globally unique identifiers and their registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <string>

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using GUID = _GUID;
using IID = _GUID;
using CLSID = _GUID;
using REFGUID = const _GUID&;
using REFIID = const _GUID&;
using REFCLSID = const _GUID&;

inline bool operator==(const _GUID& a, const _GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const _GUID& a, const _GUID& b) { return !(a == b); }

constexpr _GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Writes the 38-character braced form and its terminator into `text`
// (upper-case digits). Returns the characters written including the zero,
// or 0 when `size` is below 39.
int StringFromGUID2(const _GUID& guid, WCHAR* text, int size);
// The braced form as 8-bit text.
std::string GuidToString(const _GUID& guid);
// Parses the braced form (hex digits of either case). False on any other text.
bool GuidFromString(const WCHAR* text, _GUID* guid);
bool GuidFromString(const char* text, _GUID* guid);

} // namespace win

QEL_PLATFORM_API_END

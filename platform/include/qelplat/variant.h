// A minimal OLE Automation variant: the types the library meets, copy,
// change to a system string, clear.
#pragma once

#include "guid.h"
#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

class IUnknown;
class IDispatch;

using VARTYPE = std::uint16_t;
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        BYTE bVal;
        std::int8_t cVal;
        std::int16_t iVal;
        std::uint16_t uiVal;
        INT intVal;
        UINT uintVal;
        float fltVal;
        double dblVal;
        double date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;   // held: VariantClear releases, VariantCopy adds a reference
        IDispatch* pdispVal; // likewise
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// Deep copy: `dest` is cleared first; a system string is duplicated.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// Converts `source` to `type` into `dest` (which may be `source`), as
// locale 0 does and independent of the process locale. To VT_BSTR: numbers
// in decimal (doubles with 15, floats with 7 significant digits), VT_BOOL
// as "-1"/"0" ("True"/"False" with VARIANT_ALPHABOOL), VT_DATE as
// "M/D/YYYY h:mm:ss AM". To VT_I4, VT_R8 and VT_BOOL: from the numeric
// types and from decimal text. Others give DISP_E_TYPEMISMATCH.
constexpr WORD VARIANT_ALPHABOOL = 0x02;
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, WORD flags, VARTYPE type);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID lcid, WORD flags, VARTYPE type);

} // namespace win

QEL_PLATFORM_API_END

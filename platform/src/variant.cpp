#include "qelplat/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qelplat/bstr.h"
#include "qelplat/codepage.h"

namespace win {
namespace {

BSTR AsciiBstr(const std::string& s) {
    BSTR b = SysAllocStringLen(nullptr, UINT(s.size()));
    if (!b) return nullptr;
    for (std::size_t i = 0; i < s.size(); ++i) b[i] = static_cast<unsigned char>(s[i]);
    return b;
}

std::string NarrowAscii(BSTR b) {
    std::string s;
    for (UINT i = 0, n = SysStringLen(b); i < n; ++i) s += b[i] < 0x80 ? char(b[i]) : '?';
    return s;
}

// Up to 15 significant digits, as the automation conversion writes them.
std::string DoubleText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15G", v);
    return text;
}

bool IntegerValue(const VARIANT& v, LONGLONG* out) {
    switch (v.vt) {
    case VT_I1: *out = v.cVal; return true;
    case VT_UI1: *out = v.bVal; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_UI2: *out = v.uiVal; return true;
    case VT_I4: *out = v.lVal; return true;
    case VT_UI4: *out = v.ulVal; return true;
    case VT_INT: *out = v.intVal; return true;
    case VT_UINT: *out = v.uintVal; return true;
    case VT_I8: *out = v.llVal; return true;
    case VT_BOOL: *out = v.boolVal; return true;
    case VT_ERROR: *out = v.scode; return true;
    default: return false;
    }
}

HRESULT ToText(const VARIANT& v, WORD flags, BSTR* out) {
    LONGLONG i;
    std::string text;
    if (v.vt == VT_EMPTY) text.clear();
    else if (v.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) text = v.boolVal ? "True" : "False";
    else if (v.vt == VT_UI8) text = std::to_string(v.ullVal);
    else if (IntegerValue(v, &i)) text = std::to_string(i);
    else if (v.vt == VT_R4) text = DoubleText(v.fltVal);
    else if (v.vt == VT_R8 || v.vt == VT_DATE) text = DoubleText(v.dblVal);
    else return DISP_E_TYPEMISMATCH;
    *out = AsciiBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

void VariantInit(VARIANT* v) {
    if (v) std::memset(v, 0, sizeof *v);
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    std::memset(v, 0, sizeof *v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
    if (!dest || !source) return E_INVALIDARG;
    if (dest == source) return S_OK;
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* source, LCID, WORD flags, VARTYPE type) {
    if (!dest || !source) return E_INVALIDARG;
    VARIANT result;
    VariantInit(&result);
    result.vt = type;
    if (source->vt == type) {
        HRESULT hr = VariantCopy(&result, source);
        if (FAILED(hr)) return hr;
    } else if (type == VT_BSTR) {
        HRESULT hr = ToText(*source, flags, &result.bstrVal);
        if (FAILED(hr)) return hr;
    } else if (type == VT_I4 || type == VT_R8 || type == VT_BOOL) {
        double value;
        LONGLONG i;
        if (IntegerValue(*source, &i)) value = double(i);
        else if (source->vt == VT_R8 || source->vt == VT_DATE) value = source->dblVal;
        else if (source->vt == VT_R4) value = source->fltVal;
        else if (source->vt == VT_EMPTY) value = 0;
        else if (source->vt == VT_BSTR) {
            const std::string text = NarrowAscii(source->bstrVal);
            char* end = nullptr;
            errno = 0;
            value = std::strtod(text.c_str(), &end);
            if (text.empty() || !end || *end) return DISP_E_TYPEMISMATCH;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        if (type == VT_I4) {
            double r = std::nearbyint(value);
            if (!(r >= -2147483648.0 && r <= 2147483647.0)) return DISP_E_OVERFLOW;
            result.lVal = LONG(r);
        } else if (type == VT_R8) {
            result.dblVal = value;
        } else {
            result.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        }
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    VariantClear(dest);
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, WORD flags, VARTYPE type) {
    return VariantChangeTypeEx(dest, source, 0, flags, type);
}

} // namespace win

// Basic Windows types and result codes of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include "qelplat/export.h"

// Gives the platform layer its fixed-width Windows types, its result codes and the Win32 error
// numbers, so that code written for Windows keeps the same sizes and values here. Two error
// families live side by side: signed HRESULT values, whose sign tells success from failure, and
// unsigned DWORD error numbers, where zero is success. HRESULT_FROM_WIN32 leads from the second
// family to the first, and SUCCEEDED and FAILED apply to the first alone.
QEL_PLATFORM_API_BEGIN

namespace win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;
using WCHAR = unsigned short;
using OLECHAR = unsigned short;
using LPWSTR = unsigned short*;
using LPCWSTR = const unsigned short*;
using LPSTR = char*;
using LPCSTR = const char*;
using BSTR = unsigned short*;
using LPVOID = void*;

// Window handles are opaque; -1 and 0 are meaningful values in calls.
struct HWND__;
using HWND = HWND__*;
// The handle is only a number in pointer form: HWND__ is left incomplete here, so compare it but
// don't dereference it.
inline HWND HwndFromValue(std::intptr_t v) { return reinterpret_cast<HWND>(v); }

// Image lists of the system shell are opaque handles.
struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;

// A file time: 100-ns ticks since 1601-01-01 UTC, in two 32-bit halves.
struct _FILETIME {
    // The tick count is (high << 32) | low. Both halves are 32-bit, so the struct may be only
    // 4-byte aligned; combine the halves by shifting instead of reading it through a 64-bit
    // pointer.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using FILETIME = _FILETIME;

// Security descriptors are accepted by the calls that take them and ignored.
struct _SECURITY_ATTRIBUTES;
using SECURITY_ATTRIBUTES = _SECURITY_ATTRIBUTES;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Failure codes have the top bit set and so exceed the positive range of HRESULT; the cast makes
// them negative, 0x80004005 becoming -2147467259.
constexpr HRESULT MakeHResult(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// Positive, hence a success for SUCCEEDED; a caller that must tell it from S_OK has to compare the
// value.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
// The 0x8007 codes equal wrapped Win32 errors: HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) gives this
// very value.
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
// The low word is 30, as in ERROR_READ_FAULT, but wrapping that error gives 0x8007001E, so the two
// don't compare equal.
constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001Du);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Win32 error numbers (GetLastError values).
constexpr DWORD ERROR_SUCCESS = 0;
// These numbers are positive, so SUCCEEDED would accept them as they are; wrap them before
// returning them as an HRESULT.
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

// FACILITY_WIN32 wrapping of a Win32 error into a result code.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
    // Zero and values with the top bit set pass unchanged, so wrapping twice does no harm.
    // Otherwise the low 16 bits are kept under facility 7: 2 becomes 0x80070002.
    return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                        : static_cast<HRESULT>((e & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
}

} // namespace win

QEL_PLATFORM_API_END

// OLE Automation system strings: a 32-bit byte count in the four bytes
// before the first character, a 16-bit zero after the last one.
#pragma once

#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT byteCount);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace testing {
// The next `count` system-string allocations fail (after `skip`
// successful ones). Count 0 clears the hook.
void FailSysAllocations(int count, int skip = 0);
// System strings allocated and not yet released in this process.
long LiveSysStrings();
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END

// OLE Automation system strings: a 32-bit byte count in the four bytes
// before the first character, a 16-bit zero after the last one.
#pragma once

#include "export.h"
#include "types.h"
#include "qelplat/export.h"

QEL_PLATFORM_API_BEGIN

namespace win {

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocStringByteLen(const char* bytes, UINT byteCount);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
// Leaves the thread's last error as it is.
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// The characters before the first zero of a system string, at most its
// counted length (0 for null). Reads several characters at a time, within
// the string and its terminator.
UINT SysStringTextLen(BSTR text);
// A new system string of the characters of `source` before its first zero
// (at most its counted length), made in one pass; null for null `source`
// or when it cannot be made.
BSTR SysAllocStringText(BSTR source);

// Room to grow: a string made with room for `capacity` characters (at
// least `length`) takes later characters in place, so that appending costs
// amortised constant time. The characters of `text` are copied when it is
// not null.
BSTR SysAllocStringLenWithRoom(const OLECHAR* text, UINT length, UINT capacity);
// Lengthens `text` (not null) by `extra` characters when its block has the
// room, writing the new count and terminator: where the new characters go,
// or null when a new string must be made (the string is then unchanged).
OLECHAR* SysStringExtendInPlace(BSTR text, UINT extra);
// `text` (not null) with room for at least `capacity` characters: itself
// when its block has the room, else the same characters and count in a
// larger block, which replaces `text` (then released; a large string's
// pages move without a copy). Null when no room can be had: `text` is then
// unchanged.
BSTR SysReAllocStringRoom(BSTR text, UINT capacity);
// The bytes the block of `text` (not null) holds before its terminator:
// the byte count can grow to this in place. Read from the block's header
// (the 32-bit word before the byte count; its top bit is the allocator's).
inline UINT SysStringRoomBytes(BSTR text) noexcept {
    UINT block;
    __builtin_memcpy(&block, reinterpret_cast<const unsigned char*>(text) - 2 * sizeof(UINT), sizeof block);
    return (block & 0x7FFFFFFFu) - 2u * static_cast<UINT>(sizeof(UINT)) - static_cast<UINT>(sizeof(OLECHAR));
}

// Freed system strings of up to 123 characters, and the library's string
// bodies, are kept in per-thread caches by size and handed out again (a
// short string is wiped when freed); each thread also keeps a few freed
// blocks of longer strings whole, for strings of about their size;
// strings of 32K characters and more are mappings of their own, and each
// thread keeps its largest freed one for its next. A kept block is wiped
// when it goes back to the heap, and a string made from one shows only its
// own text, or zeros where it was made without text. Both caches are off
// from the start when the environment variable OANOCACHE is set to
// anything but "0", and from this call on (for leak checks); every block
// then goes straight to and from the heap.
QEL_PLATFORM_API void SetOaNoCache();

namespace testing {
// Turns the caches above on or off (off also empties the calling thread's
// cache; other threads empty theirs at their next free).
QEL_PLATFORM_API void SetSysStringCache(bool on);
QEL_PLATFORM_API bool SysStringCacheEnabled();
// The next `count` system-string allocations fail (after `skip`
// successful ones). Count 0 clears the hook.
void FailSysAllocations(int count, int skip = 0);
// System strings allocated and not yet released in this process.
long LiveSysStrings();
// Whether large strings are mappings of their own now (the caches on, and
// not under AddressSanitizer, which must see every block on the heap).
bool LargeSysStringsMapped();
} // namespace testing

} // namespace win

QEL_PLATFORM_API_END

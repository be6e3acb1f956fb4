// The diagnostic log the library offers its hosts: each message goes to a
// log file (important ones, level 3 and up) and, as one record, to the
// remote debugger's mailslot "QelDebugOutputMailSlot" of the machine the
// registry names (Software\Qel "RemoteDebugger", "." by default).
//
// A record: the byte '|', then little-endian 32-bit tag, level and tick
// count, then the 8-bit text "Unknown|<file>|<line>|<message>\n" and its
// terminating zero.
#pragma once

#include "foundation/QelExport.h"

// Formats `format` and its arguments as CQelString::Format does. 0 when the
// message was handled, 1 when the remote debugger was skipped (no mailslot,
// and the last attempt to open it was less than 10 s ago), 0x8007000E when
// the record could not be allocated.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the exported name hosts call
QEL_XDK_API long _QelLog_Fn(const char* file, long line, long tag, long level, const unsigned short* format, ...);

// Readable texts of result codes: the namespace service's codes
// (0x8999xxxx), standard COM results, operating-system error numbers (also
// wrapped as COM results, facility 7) and internet error numbers.
//
// Texts carry no final period or line break and are at most 127
// characters. The returned pointers point to buffers shared by all
// callers of the same function on this thread and stay valid until its
// next call.
#pragma once

#include "foundation/QelExport.h"
#include "qelplat/types.h"

// The English text (8-bit, ANSI code page). A code without a text gives
// "unknown error (0x<code in lower-case hex>)".
QEL_XDK_API const char* GetErrorText(unsigned long code);

// The text of the "Common" language module (16-bit). A code without a text
// gives that module's message 180 with the code, a code the system knows
// message 181 with the system's text.
QEL_XDK_API const unsigned short* GetErrorTextLocalized(unsigned long code);

// The internet library's text for internet error number `code` in
// `language`, into `buffer` of `size` characters; for 12003 the server's
// last response. Returns the text length, 0 on failure.
QEL_XDK_API win::DWORD GetInternetErrorText(unsigned long code, unsigned long language, char* buffer,
                                            unsigned long size);
QEL_XDK_API win::DWORD GetInternetErrorText(unsigned long code, unsigned long language, unsigned short* buffer,
                                            unsigned long size);

class CQelLanguageString;
// The localised text of `code` from the module of `text`, into `text`;
// false (and the empty text) when the module has no such message.
QEL_XDK_API bool QelLocalizedErrorText(unsigned long code, CQelLanguageString& text);

// The message id of `code` in the "Common" module, or 0 for a code that has
// none.
QEL_XDK_API unsigned int QelErrorMessageId(unsigned long code);

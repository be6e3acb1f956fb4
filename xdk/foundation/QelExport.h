// Symbol visibility of the library. The library is built with hidden
// visibility by default; every class, function and data object of a public
// header carries QEL_XDK_API, so only the promised interface is exported.
#pragma once

#define QEL_XDK_API __attribute__((visibility("default")))

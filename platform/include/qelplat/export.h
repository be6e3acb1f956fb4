// Symbol visibility of the platform layer. The shared object is built with
// hidden visibility by default; a public header opens its declarations with
// QEL_PLATFORM_API_BEGIN and closes them with QEL_PLATFORM_API_END (after
// its own #includes), so everything it declares is exported and nothing
// else is. QEL_PLATFORM_API marks a single declaration.
#pragma once

#define QEL_PLATFORM_API __attribute__((visibility("default")))
#define QEL_PLATFORM_API_BEGIN _Pragma("GCC visibility push(default)")
#define QEL_PLATFORM_API_END _Pragma("GCC visibility pop")

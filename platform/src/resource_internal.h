// What the module table (resource.cpp) and the message functions
// (message*.cpp) share: the system libraries the platform provides itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelplat/resource.h"

namespace win::detail {

// One message of a message table: UTF-8 text as the system stores it,
// with its final line break.
struct MessageEntry {
    DWORD id;
    const char* text;
};

struct MessageTable {
    const MessageEntry* entries; // ascending ids
    std::size_t count;
};

// A library served by the platform instead of a file.
struct SystemLibrary {
    const char* name; // without ".dll", lower case
    MessageTable messages;
    FARPROC (*function)(const char* name); // an export by name, or null
};

// The system library named `name` ("wininet", "WININET.DLL" ...), or null.
const SystemLibrary* FindSystemLibrary(const char* name);
// The message table of the system itself (FORMAT_MESSAGE_FROM_SYSTEM).
const MessageTable& SystemMessages();
// The internet library.
const SystemLibrary& InternetLibrary();

// The message table of a module: system libraries have one, other modules
// none (null).
const MessageTable* ModuleMessages(HMODULE module);

const MessageEntry* FindMessage(const MessageTable& table, DWORD id);

// Stored UTF-8 text as 16-bit text, and as text of the active code page.
std::vector<WCHAR> WideFromUtf8(const char* text, std::size_t bytes);
std::string AnsiFromUtf8(const char* text, std::size_t bytes);

} // namespace win::detail

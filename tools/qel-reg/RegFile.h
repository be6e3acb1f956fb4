// The text format of registry files ("Windows Registry Editor Version 5.00"):
// parsing a file into a list of operations, and writing keys with their
// values as such a file.
//
// A file starts with the header line, then holds sections:
//   [HKEY_CURRENT_USER\Software\Name]      create the key, values follow
//   [-HKEY_CURRENT_USER\Software\Name]     delete the key and all below it
// and in a key section value lines:
//   "name"="text"   @="default value"   "name"=dword:0000002a
//   "name"=hex:01,02,ff                 "name"=hex(2):.. (REG_EXPAND_SZ)
//   "name"=hex(7):.. (REG_MULTI_SZ)     "name"=hex(b):.. (REG_QWORD)
//   "name"=hex(N):.. (any type N)       "name"=-          delete the value
// Strings escape `\` and `"` with a backslash; the bytes of the hex forms are
// the value's data as kept (16-bit text little-endian). A line ending in a
// backslash continues on the next. Lines starting with `;` are comments.
//
// Files are written as UTF-16 little-endian with a byte-order mark and CRLF
// line ends; UTF-16 LE with its mark and UTF-8 (with or without a mark) are
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelplat/registry.h"

namespace qelreg {

using Bytes = std::vector<std::uint8_t>;

// A root key by any of its names (HKEY_CURRENT_USER or HKCU, any case).
struct RootKey {
    win::HKEY handle;
    const char16_t* name; // the long name
};
std::optional<RootKey> FindRoot(std::u16string_view name);

// A key named by its root and the path below it (no leading, trailing or
// doubled backslashes; empty for the root itself).
struct KeyName {
    RootKey root;
    std::u16string path;

    std::u16string FullName() const;
};
// Splits "HKCU\Software\Name" into root and path; nothing for an unknown root.
std::optional<KeyName> ParseKeyName(std::u16string_view text);

struct Value {
    std::u16string name; // empty: the key's default value
    win::DWORD type = win::REG_NONE;
    Bytes data;
};

struct Key {
    KeyName name;
    std::vector<Value> values;
    std::vector<std::u16string> subkeys; // names of the direct subkeys, when read from the registry
};

struct Operation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind;
    std::size_t line; // where it stands in the file
    KeyName key;      // the key of the section
    Value value;      // SetValue: name, type, data; DeleteValue: name
};

struct Error {
    std::size_t line = 0;
    std::string message;
};

struct ParseResult {
    std::vector<Operation> operations;
    std::optional<Error> error; // set: the file is bad and nothing is to be done
};

// Parses the bytes of a whole file.
ParseResult Parse(std::string_view fileBytes);

// The file text for `keys` in the given order, or nothing with the reason
// in `error` (a key or value name that the format cannot hold).
std::optional<std::u16string> Write(const std::vector<Key>& keys, std::string* error = nullptr);
// `text` as UTF-16 LE bytes with the byte-order mark.
std::string EncodeFile(std::u16string_view text);

// 16-bit text as string data: little-endian units and a terminator.
Bytes StringData(std::u16string_view text);

// UTF-8 to 16-bit text; nothing for bytes that are not valid UTF-8.
std::optional<std::u16string> FromUtf8Strict(std::string_view text);
std::string ToUtf8(std::u16string_view text);

} // namespace qelreg

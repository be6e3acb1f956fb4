// Text of the reference namespace service: UTF-16 strings, their UTF-8 form
// and the comparison of names ignoring case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qelcontract/QelContract.h"
#include "qelplat/types.h"

namespace qelsvc {

// The names of the contract with the library, in the service's 16-bit
// text: contract::op::kCheckOut, contract::prop::kName, contract::word::...
namespace contract = qelcontract::u16;

using Text = std::u16string;

Text FromUtf8(std::string_view text);
std::string ToUtf8(std::u16string_view text);

// The text of a system string (null gives the empty text).
Text FromSys(const win::WCHAR* text);
// The same text without a copy, for as long as `text` lives ("" for null).
std::u16string_view SysView(const win::WCHAR* text) noexcept;
// A new system string, null when memory runs out.
win::BSTR NewSys(std::u16string_view text);
// Stores `text` in an out-string: a value already there is freed first.
// False (and a null out-string) when memory runs out.
bool PutSys(win::BSTR* target, std::u16string_view text);

// Overwrites a secret's units (or bytes) with zeros where they are, so
// that no copy of it outlives its use; the length stays.
void Wipe(Text& secret);
void Wipe(std::string& secret);

// Case-insensitive comparison of names (by the C runtime's simple case
// mapping of each unit).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
Text LowerCase(std::u16string_view text);

// The most bytes a file system takes in one name (NAME_MAX), in UTF-8.
constexpr std::size_t kMaxNameBytes = 255;

// The name rule of every node, project and working copy: the name stored
// for `name` (its Unicode NFC form, so that one name has one spelling), or
// nullopt when it is refused: empty, "." or "..", an unpaired surrogate,
// "/" or "\" (another place), a control character (C0 with NUL, DEL, C1:
// a newline fakes an output line, ESC reaches a terminal), or more than
// kMaxNameBytes in UTF-8.
std::optional<Text> NodeName(std::u16string_view name);
// Whether `name` passes NodeName as it stands (already in NFC).
bool IsPlainName(std::u16string_view name);

// Decimal text of a 32-bit number, and its parse (false when `text` is
// not a whole decimal or 0x-hexadecimal number in range).
Text DecimalText(long long value);
// The parts as one string structure: their lengths (16-bit units) joined
// by ",", a "|", then the parts one after the other ("3,2|abcde"); no
// parts give "".
Text StringStructure(const std::vector<Text>& parts);
bool ParseLong(std::u16string_view text, win::LONG& value);

} // namespace qelsvc

#include "com/Logged.h"

namespace qelsvc {

std::string Arg(const win::WCHAR* text) { return ToUtf8(FromSys(text)); }

std::string Arg(win::LONG value) { return std::to_string(value); }

std::string Arg(const win::LONG* inOut) { return inOut ? std::to_string(*inOut) : std::string("null"); }

std::string ArgObject(const void* object) { return object ? "object" : "null"; }

} // namespace qelsvc

// Classes the platform serves itself, as the system's own components are
// there on every machine without a server of the program's: found by
// CoGetClassObject after the class objects registered in the process and
// before the registry.
#pragma once

#include "qelplat/com.h"

namespace win::detail {

// True when `clsid` is a class of the platform; `result` then holds the
// answer of its class object's QueryInterface.
bool BuiltinClassObject(REFCLSID clsid, REFIID riid, void** object, HRESULT& result);

} // namespace win::detail

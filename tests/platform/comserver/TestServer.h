// The class served by the test in-process server (TestServer.cpp) and the
// one interface it implements.
#pragma once

#include <qelplat/com.h>

namespace testserver {

// {5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}
constexpr win::CLSID CLSID_TestAdder = {0x5D1E0C61, 0x7A3B, 0x4C8E, {0x9F, 0x21, 0x0B, 0x6A, 0x4D, 0x3C, 0x2E, 0x10}};
// {5D1E0C62-7A3B-4C8E-9F21-0B6A4D3C2E10}
constexpr win::IID IID_ITestAdder = {0x5D1E0C62, 0x7A3B, 0x4C8E, {0x9F, 0x21, 0x0B, 0x6A, 0x4D, 0x3C, 0x2E, 0x10}};

class ITestAdder : public win::IUnknown {
public:
    // Slot 3.
    virtual win::HRESULT Add(win::LONG a, win::LONG b, win::LONG* sum) = 0;
    // Slot 4: objects of the server alive now, and how often the server was
    // loaded in this process.
    virtual win::HRESULT GetCounts(win::LONG* liveObjects, win::LONG* loads) = 0;

protected:
    ~ITestAdder() = default;
};

} // namespace testserver

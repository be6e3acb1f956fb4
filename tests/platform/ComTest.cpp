// COM: identifiers as text, initialisation, creation through registered
// in-process servers (the test server of comserver/), and registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "WideText.h"
#include "comserver/TestServer.h"
#include "qelplat/com.h"
#include "qelplat/memory.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using qeltest::U;
using qeltest::W;
using qeltest::Widen;
using testserver::CLSID_TestAdder;
using testserver::IID_ITestAdder;
using testserver::ITestAdder;

namespace {

// Exercises COM from text identifiers to living objects: a class is registered in the registry,
// created through its in-process server, and used and released by reference count. The Com fixture
// starts each of its tests with an empty registry, an initialised thread and the test server
// registered. ServerCounts asks the server itself how many objects live and how often it was
// loaded, which lets tests see leaks and unloading. The tests outside the fixture manage
// initialisation themselves, because its count and timing are what they check, or because they
// need none.
constexpr const char* kProgId = "Qel.TestAdder.1";
// {5D1E0C6F-7A3B-4C8E-9F21-0B6A4D3C2E10}: served by nobody.
constexpr CLSID kUnregistered = {0x5D1E0C6F, 0x7A3B, 0x4C8E, {0x9F, 0x21, 0x0B, 0x6A, 0x4D, 0x3C, 0x2E, 0x10}};

// The default string value of HKEY_CLASSES_ROOT\<key>, "" when missing.
std::string ClassesDefault(const std::string& key) {
    char buf[1024];
    DWORD size = sizeof buf;
    // The size goes in as bytes of room. Any non-zero status gives "", so a value too long for the
    // buffer looks the same as a missing one.
    if (RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size)) return "";
    return buf;
}

// What the test server reports about itself, through a fresh object.
struct Counts {
    // Values of -1 remain when no object could be created, so a failed query cannot pass for zero
    // live objects.
    LONG live = -1, loads = -1;
};
// Needs an initialised thread and a registered class. Asking creates an object, which loads the
// server if it is not loaded, so the call itself can raise the load count.
Counts ServerCounts() {
    Counts c;
    ITestAdder* adder = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                                   reinterpret_cast<void**>(&adder)))) {
        adder->GetCounts(&c.live, &c.loads);
        adder->Release();
        c.live -= 1; // not counting the object asked
    }
    return c;
}

class Com : public ::testing::Test {
protected:
    // The registry is wiped before registering, so keys of an earlier test cannot leak in.
    // CoInitializeEx must give S_OK, not S_FALSE: this also proves that the previous test on this
    // thread left its initialisation count at zero.
    void SetUp() override {
        std::filesystem::remove_all(QelRoot() / "registry");
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_EQ(RegisterInprocServer(CLSID_TestAdder, kProgId, QEL_TEST_COMSERVER), S_OK);
    }
    // Runs even if SetUp or the body stopped at an ASSERT. An uninitialise without a matching
    // initialise does nothing, so this is harmless after a failed start.
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Com, CreatesARegisteredClass) {
    for (DWORD context : {CLSCTX_INPROC_SERVER, DWORD(7), CLSCTX_ALL}) {
        ITestAdder* adder = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, context, IID_ITestAdder, reinterpret_cast<void**>(&adder)),
                  S_OK)
            << context;
        ASSERT_NE(adder, nullptr);
        LONG sum = 0;
        EXPECT_EQ(adder->Add(40, 2, &sum), S_OK);
        EXPECT_EQ(sum, 42);
        IUnknown* unknown = nullptr;
        EXPECT_EQ(adder->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        // Asking for IUnknown must give the object's one identity pointer, which clients compare
        // to tell objects apart.
        EXPECT_EQ(unknown, static_cast<IUnknown*>(adder));
        unknown->Release();
        adder->Release();
    }
    // Each round took two references, one from creation and one from QueryInterface, and released
    // both; a missed one would leave an object alive here.
    EXPECT_EQ(ServerCounts().live, 0);
}

TEST_F(Com, ClassObjectAndInterfaceRefusals) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The variable points to itself beforehand, so a null afterwards proves that the failing call
    // cleared it.
    void* object = &object;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();

    object = &object;
    // The outer pointer is no real object. It only has to be non-null to ask for aggregation, and
    // the call must refuse before using it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, reinterpret_cast<IUnknown*>(&object), CLSCTX_INPROC_SERVER,
                               IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder, nullptr), E_POINTER);
}

TEST_F(Com, WhatIsNotRegisteredCannotBeCreated) {
    const std::string missingServer = (QelRoot() / "no-such-server.so").string();
    // {5D1E0C70-...}: registered to servers that fail in different ways.
    CLSID notLoadable = kUnregistered, noEntry = kUnregistered, notServed = kUnregistered;
    notLoadable.Data1 = 0x5D1E0C70;
    noEntry.Data1 = 0x5D1E0C71;
    notServed.Data1 = 0x5D1E0C72;
    // Registering succeeds although the file does not exist: the path is only tried when an object
    // is created.
    ASSERT_EQ(RegisterInprocServer(notLoadable, nullptr, missingServer.c_str()), S_OK);
    // This library can be loaded but has no DllGetClassObject, so creation fails one step later
    // than with a missing file.
    ASSERT_EQ(RegisterInprocServer(noEntry, nullptr, QEL_PLATFORM_LIBRARY), S_OK);
    // Here loading and the entry point both work, and the server itself turns down a class it does
    // not know. Its own error code must reach the caller.
    ASSERT_EQ(RegisterInprocServer(notServed, nullptr, QEL_TEST_COMSERVER), S_OK);
    struct Case {
        const char* what;
        CLSID clsid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unregistered", kUnregistered, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"in-process only", CLSID_TestAdder, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {"server missing", notLoadable, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"no DllGetClassObject", noEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"server refuses the class", notServed, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
        {"no context", CLSID_TestAdder, 0, E_INVALIDARG},
    };
    // Each failure must also null the result, whichever step it came from.
    for (const Case& c : cases) {
        void* object = &object;
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.expected) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }

    // Removing the registration is enough to stop creation, even for a class that worked before.
    ASSERT_EQ(UnregisterInprocServer(CLSID_TestAdder), S_OK);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
}

TEST_F(Com, RegistrationWritesTheClassAndProgIdKeys) {
    const std::string clsid = "{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}";
    // The class key points to the program id and the program id key points back to the class, so a
    // lookup works from either side.
    EXPECT_EQ(ClassesDefault("CLSID\\" + clsid + "\\InprocServer32"), QEL_TEST_COMSERVER);
    EXPECT_EQ(ClassesDefault("CLSID\\" + clsid + "\\ProgID"), kProgId);
    EXPECT_EQ(ClassesDefault(std::string(kProgId) + "\\CLSID"), clsid);

    // A new program id replaces the old one.
    ASSERT_EQ(RegisterInprocServer(CLSID_TestAdder, "Qel.TestAdder.2", QEL_TEST_COMSERVER), S_OK);
    EXPECT_EQ(ClassesDefault(std::string(kProgId) + "\\CLSID"), "");
    EXPECT_EQ(ClassesDefault("Qel.TestAdder.2\\CLSID"), clsid);

    ASSERT_EQ(UnregisterInprocServer(CLSID_TestAdder), S_OK);
    // Both opens are expected to fail, so the handle is never filled and needs no closing.
    HKEY k;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str(), 0, KEY_READ, &k),
              LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Qel.TestAdder.2", 0, KEY_READ, &k), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(UnregisterInprocServer(CLSID_TestAdder), S_OK) << "nothing left to remove";

    // A backslash separates registry keys, so such a program id would name a nested key instead of
    // one name.
    EXPECT_EQ(RegisterInprocServer(CLSID_TestAdder, "Bad\\ProgId", QEL_TEST_COMSERVER), E_INVALIDARG);
    EXPECT_EQ(RegisterInprocServer(CLSID_TestAdder, kProgId, ""), E_INVALIDARG);
}

TEST_F(Com, ProgIdRoundTrip) {
    // The count is taken as a baseline and only differences are checked, so blocks still held from
    // earlier do not matter.
    const long liveBlocks = win::testing::LiveTaskAllocations();
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(W(Widen(kProgId)), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestAdder);
    clsid = GUID_NULL;
    // CLSIDFromString takes a program id as well as the braced form.
    ASSERT_EQ(CLSIDFromString(W(Widen("qel.testadder.1")), &clsid), S_OK) << "program ids ignore case";
    EXPECT_EQ(clsid, CLSID_TestAdder);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestAdder, &progId), S_OK);
    EXPECT_EQ(U(progId), u"Qel.TestAdder.1");
    EXPECT_EQ(win::testing::LiveTaskAllocations(), liveBlocks + 1) << "from the task allocator";
    // The text belongs to the caller and must go back through CoTaskMemFree, which returns the
    // count to the baseline.
    CoTaskMemFree(progId);
    EXPECT_EQ(win::testing::LiveTaskAllocations(), liveBlocks);

    // A non-null value that was never allocated: it must be overwritten with null, or a caller
    // that frees after a failure would free a wrong address.
    progId = reinterpret_cast<LPOLESTR>(&clsid);
    EXPECT_EQ(ProgIDFromCLSID(kUnregistered, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
    EXPECT_EQ(ProgIDFromCLSID(CLSID_TestAdder, nullptr), E_INVALIDARG);

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_TestAdder, &text), S_OK);
    EXPECT_EQ(U(text), u"{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}");
    CoTaskMemFree(text);
}

// Runs without initialising COM: turning text into identifiers does not depend on it.
TEST(ComText, IdentifiersFromText) {
    for (const char* text : {"{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}", "{5d1e0c61-7a3b-4c8e-9f21-0b6a4d3c2e10}"}) {
        CLSID clsid = CLSID_NULL;
        EXPECT_EQ(CLSIDFromString(W(Widen(text)), &clsid), S_OK) << text;
        EXPECT_EQ(clsid, CLSID_TestAdder) << text;
        IID iid = CLSID_NULL;
        EXPECT_EQ(IIDFromString(W(Widen(text)), &iid), S_OK) << text;
        EXPECT_EQ(iid, CLSID_TestAdder) << text;
    }
    // Among these are a digit too few, text after the closing brace, a wrong separator, missing
    // braces and an unknown program id. IIDFromString knows only the braced form.
    const char* const refused[] = {
        "{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E1}",
        "{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}x",
        "{5D1E0C61+7A3B-4C8E-9F21-0B6A4D3C2E10}",
        "{bad}",
        "",
        "5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10",
        "No.Such.ProgId",
        "CLSID\\{5D1E0C61-7A3B-4C8E-9F21-0B6A4D3C2E10}",
    };
    for (const char* text : refused) {
        // Starts from a valid identifier so that the reset to CLSID_NULL on failure can be seen.
        CLSID clsid = CLSID_TestAdder;
        EXPECT_EQ(CLSIDFromString(W(Widen(text)), &clsid), CO_E_CLASSSTRING) << text;
        EXPECT_EQ(clsid, CLSID_NULL) << text;
        IID iid = CLSID_TestAdder;
        EXPECT_EQ(IIDFromString(W(Widen(text)), &iid), E_INVALIDARG) << text;
    }
    CLSID clsid = CLSID_TestAdder;
    // Null text is not an error: it succeeds and gives CLSID_NULL, while a null result pointer is
    // refused.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
    EXPECT_EQ(CLSIDFromString(W(Widen("{}")), nullptr), E_INVALIDARG);
}

// Follows one thread's count: S_OK makes it 1 and S_FALSE 2, while the changed mode and the
// invalid flag are refused and add nothing. Two uninitialise calls therefore bring it back to 0.
// Whether COM is ready is read from the error: CO_E_NOTINITIALIZED when it is not,
// REGDB_E_CLASSNOTREG when the call got as far as looking for the class.
TEST(ComInit, CountsPerThreadAndKeepsTheMode) {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The extra flag is not part of the threading mode, so this counts as the same mode again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);

    // Another thread has its own count.
    HRESULT other = S_OK;
    // The thread is joined at once, so its writes to the captured variables are finished before
    // they are read.
    std::thread([&] { other = CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object); }).join();
    EXPECT_EQ(other, CO_E_NOTINITIALIZED);
    // The mode belongs to a thread: this one may choose apartment mode while the main thread is
    // multithreaded. It undoes its own initialisation before it ends.
    std::thread([&] {
        other = CoInitialize(nullptr);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK) << "apartment mode on another thread";

    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG)
        << "one initialisation left";
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    CoUninitialize(); // one too many does nothing
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK) << "a new mode after the last uninitialise";
    CoUninitialize();
}

// The load count shows whether the server's code stayed in memory. The last uninitialise unloads a
// server only if none of its objects live, so a kept object must hold it across the first one;
// after its release, the next one lets it go and a new creation loads it again.
TEST(ComServers, StayLoadedWhileTheirObjectsLive) {
    std::filesystem::remove_all(QelRoot() / "registry");
    ASSERT_EQ(RegisterInprocServer(CLSID_TestAdder, kProgId, QEL_TEST_COMSERVER), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const Counts first = ServerCounts();
    // Stops here if the server could not be asked, since later checks compare with this number.
    ASSERT_GE(first.loads, 1);
    ITestAdder* kept = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                               reinterpret_cast<void**>(&kept)),
              S_OK);
    CoUninitialize(); // the last thread leaves while an object lives

    LONG sum = 0;
    EXPECT_EQ(kept->Add(1, 2, &sum), S_OK) << "its code is still there";
    EXPECT_EQ(sum, 3);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(ServerCounts().loads, first.loads) << "not loaded again";
    // Released while COM is initialised and before the uninitialise, as that call is the moment at
    // which idle servers are unloaded.
    kept->Release();
    CoUninitialize(); // now the server may go

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const Counts later = ServerCounts();
    // The count goes on from its earlier value, so it is kept somewhere that outlasts the
    // unloading.
    EXPECT_EQ(later.loads, first.loads + 1) << "loaded anew after it was unloaded";
    EXPECT_EQ(later.live, 0);
    CoUninitialize();
}

// A class object registered by the process itself.
class LocalFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Never deletes: the factory is a local variable of the test, and the count is only there to
    // be checked.
    ULONG Release() override { return ULONG(--refs); }
    // Creates nothing new but hands out the factory itself with one more reference, so the test
    // can recognise the result by its address.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override { return QueryInterface(riid, object); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    int refs = 1;
};

TEST(ComServers, RegisteredClassObjectsAreFoundUntilRevoked) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnregistered, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.refs, 2);
    void* object = nullptr;
    // The contexts asked for must overlap those registered: in-process alone does not match a
    // local server entry, while CLSCTX_ALL does.
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG)
        << "registered for another context";
    ASSERT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory));
    // Given back before the count is read below, so that only the registration's reference is left
    // for the revoke to drop.
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1);
    // A cookie is good for one revoke.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

} // namespace

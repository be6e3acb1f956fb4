// HKEY_CLASSES_ROOT: the user's Software\Classes merged over the machine's.
// Reads see both (the user's entries win), changes go to the machine's
// keys unless a key exists only for the user, deletions take an entry out
// of the view, and COM finds classes registered for the user alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WideText.h"
#include "comserver/TestServer.h"
#include "qelplat/com.h"
#include "qelplat/registry.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// The tests act through HKEY_CLASSES_ROOT and then look at the machine's and the user's
// Software\Classes directly to see where an entry came from or went. The helpers write and read
// single string values below a given root, and the fixture seeds both sides with keys that partly
// overlap. The COM tests put the test server's class on the user's side, by hand or through the
// registration function, and check that an object can be created from it.
const char16_t* const kClasses = u"Software\\Classes\\";

// The prefix ends in a backslash, so the key must not start with one.
std::u16string Under(const char16_t* classes, const std::u16string& key) { return classes + key; }

// Creates the key if it is missing; a null name means the key's default value. The size is in
// bytes and includes the terminator: "user" gives (4 + 1) * 2 = 10. A failed ASSERT leaves this
// helper but not the test that called it.
void SetString(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, W(key.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS)
        << std::string(key.begin(), key.end());
    ASSERT_EQ(RegSetValueExW(k, name ? W(name) : nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The string `name` of `root`\`key`, or "<missing>".
std::u16string GetString(HKEY root, const std::u16string& key, const char16_t* name = nullptr) {
    unsigned short buf[256];
    // RegGetValueW counts in bytes, so this is 512 and not 256. Whatever error it returns reads as
    // "<missing>", which includes a value that is not REG_SZ or does not fit.
    DWORD bytes = sizeof buf;
    if (RegGetValueW(root, W(key.c_str()), name ? W(name) : nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes))
        return u"<missing>";
    return U(buf);
}

bool Exists(HKEY root, const std::u16string& key) {
    HKEY k = nullptr;
    // A key that can't be opened for whatever reason counts as absent.
    if (RegOpenKeyExW(root, W(key.c_str()), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Collects names in the order of enumeration, which the tests compare as well. A key that can't be
// opened gives the same empty list as one without subkeys.
std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& key) {
    HKEY k = nullptr;
    std::vector<std::u16string> names;
    if (RegOpenKeyExW(root, W(key.c_str()), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        unsigned short name[256];
        // Set again on each round, because the call replaces the buffer's size with the length of
        // the name it found.
        DWORD chars = 256;
        if (RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(U(name));
    }
    RegCloseKey(k);
    return names;
}

// Creates (and releases) an object of the test server's class.
HRESULT CreateAdder() {
    // A failed CoInitializeEx must not be balanced, so this path returns without CoUninitialize.
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr)) return hr;
    IUnknown* object = nullptr;
    const HRESULT hr = CoCreateInstance(testserver::CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&object));
    // The object is released before CoUninitialize, which may unload the server that holds its
    // code.
    if (object) object->Release();
    CoUninitialize();
    return hr;
}

// Machine: Shared (default, OnlyMachine; subkeys A, C), MachineOnly.
// User: Shared (default; subkeys b, c), UserOnly.
class ClassesRoot : public ::testing::Test {
protected:
    // The machine's C and the user's c differ only in case, so they have to appear as one key in
    // the merged view. The name A exists for the machine alone and b for the user alone.
    void SetUp() override {
        SetString(HKEY_LOCAL_MACHINE, Under(kClasses, u"Shared"), nullptr, u"machine");
        SetString(HKEY_LOCAL_MACHINE, Under(kClasses, u"Shared"), u"OnlyMachine", u"m");
        SetString(HKEY_LOCAL_MACHINE, Under(kClasses, u"Shared\\A"), nullptr, u"m");
        SetString(HKEY_LOCAL_MACHINE, Under(kClasses, u"Shared\\C"), nullptr, u"m");
        SetString(HKEY_LOCAL_MACHINE, Under(kClasses, u"MachineOnly"), nullptr, u"machine");
        SetString(HKEY_CURRENT_USER, Under(kClasses, u"Shared"), nullptr, u"user");
        SetString(HKEY_CURRENT_USER, Under(kClasses, u"Shared\\b"), nullptr, u"u");
        SetString(HKEY_CURRENT_USER, Under(kClasses, u"Shared\\c"), nullptr, u"u");
        SetString(HKEY_CURRENT_USER, Under(kClasses, u"UserOnly"), nullptr, u"user");
    }
};

} // namespace

TEST_F(ClassesRoot, ReadsMergeBothWithTheUsersEntriesWinning) {
    struct Case {
        const char16_t* key;
        const char16_t* value;
        const char16_t* expected;
    } cases[] = {
        {u"Shared", nullptr, u"user"},   {u"Shared", u"OnlyMachine", u"m"}, {u"MachineOnly", nullptr, u"machine"},
        {u"UserOnly", nullptr, u"user"}, {u"Shared\\C", nullptr, u"u"},     {u"Nowhere", nullptr, u"<missing>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, c.key, c.value), c.expected) << std::string(c.key, c.key + 4);
    EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, u"Shared"), (std::vector<std::u16string>{u"A", u"b", u"c"}));
    const std::vector<std::u16string> top = SubkeyNames(HKEY_CLASSES_ROOT, u"");
    EXPECT_EQ(top, (std::vector<std::u16string>{u"MachineOnly", u"Shared", u"UserOnly"}));

    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, W(u"Shared"), 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD subkeys = 0, values = 0;
    EXPECT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 2u);
    RegCloseKey(k);
}

TEST_F(ClassesRoot, WritesGoToTheMachineUnlessTheKeyIsTheUsersAlone) {
    struct Case {
        const char16_t* key;
        const char16_t* value;
        bool user; // the change lands in the user's key (else the machine's)
    } cases[] = {
        {u"Shared", u"Written", false},
        {u"Shared", u"OnlyMachine", false},
        {u"Shared", nullptr, true}, // the user's value would hide the machine's
        {u"MachineOnly", u"Written", false},
        {u"New", u"Written", false},
        {u"New\\Deeper", u"Written", false},
        {u"UserOnly", u"Written", true},
        {u"UserOnly\\Below", u"Written", true},
        {u"Shared\\b", u"Written", true},
        {u"Shared\\b\\Deeper", u"Written", true},
    };
    for (const Case& c : cases) {
        const std::string what(c.key, c.key + std::u16string(c.key).size());
        const std::u16string before =
            GetString(c.user ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Under(kClasses, c.key), c.value);
        SetString(HKEY_CLASSES_ROOT, c.key, c.value, u"x");
        EXPECT_EQ(GetString(c.user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Under(kClasses, c.key), c.value), u"x")
            << what;
        EXPECT_EQ(GetString(c.user ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Under(kClasses, c.key), c.value), before)
            << what << ": the other side changed";
        EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, c.key, c.value), u"x") << what;
    }
}

TEST_F(ClassesRoot, OpeningWhatExistsCreatesNothing) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, W(u"UserOnly"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, Under(kClasses, u"UserOnly")));
}

TEST_F(ClassesRoot, DeletionsTakeEntriesOutOfTheView) {
    // This handle stays open through the whole test, so that it can be tried again after its key
    // is gone.
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, W(u"Shared"), 0, KEY_ALL_ACCESS, &shared), ERROR_SUCCESS);
    // Both sides have a default value here, and this one call has to remove both. The second
    // deletion below then finds nothing.
    EXPECT_EQ(RegDeleteValueW(shared, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"Shared"), u"<missing>") << "the machine's default must not show through";
    EXPECT_EQ(RegDeleteValueW(shared, nullptr), ERROR_FILE_NOT_FOUND);
    // Takes away the machine's C together with the user's c; otherwise the remaining one would
    // still be listed.
    EXPECT_EQ(RegDeleteKeyW(shared, W(u"C")), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT, u"Shared"), (std::vector<std::u16string>{u"A", u"b"}));
    // A and b are left at this point. RegDeleteKeyW refuses a key with subkeys, so the tree call
    // is needed to remove it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, W(u"Shared")), ERROR_ACCESS_DENIED) << "it has subkeys";
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, W(u"Shared")), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, u"Shared"));
    EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, Under(kClasses, u"Shared")));
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, Under(kClasses, u"Shared")));
    // Through the old handle the key is reported as deleted, whereas by name it is simply not
    // found.
    EXPECT_EQ(RegSetValueExW(shared, W(u"v"), 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, W(u"Shared")), ERROR_FILE_NOT_FOUND);
    RegCloseKey(shared);
    EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, u"UserOnly"));
}

TEST(ClassesRootCom, ClassRegisteredForTheUserAloneIsCreated) {
    using testserver::CLSID_TestAdder;
    const std::string guid = GuidToString(CLSID_TestAdder);
    const std::u16string clsidKey = u"CLSID\\" + std::u16string(guid.begin(), guid.end());
    const std::string server = QEL_TEST_COMSERVER;
    // Creating the object needs the server's path below the CLSID, and CLSIDFromProgID needs the
    // CLSID below the ProgID. The guid and path are widened character by character, which is right
    // for ASCII only.
    SetString(HKEY_CURRENT_USER, Under(kClasses, clsidKey + u"\\InprocServer32"), nullptr,
              std::u16string(server.begin(), server.end()));
    SetString(HKEY_CURRENT_USER, Under(kClasses, clsidKey + u"\\ProgID"), nullptr, u"Qel.UserAdder.1");
    SetString(HKEY_CURRENT_USER, Under(kClasses, u"Qel.UserAdder.1\\CLSID"), nullptr,
              std::u16string(guid.begin(), guid.end()));
    EXPECT_EQ(CreateAdder(), S_OK);
    // CreateAdder has already closed its own COM initialisation, so the lookup needs a new one,
    // and S_OK shows that none was left open on this thread.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CLSID found = CLSID_NULL;
    EXPECT_EQ(CLSIDFromProgID(W(u"Qel.UserAdder.1"), &found), S_OK);
    EXPECT_EQ(found, CLSID_TestAdder);
    CoUninitialize();
}

TEST(ClassesRootCom, RegistrationForTheUserWritesOnlyTheUsersClasses) {
    using testserver::CLSID_TestAdder;
    const std::string guid = GuidToString(CLSID_TestAdder);
    const std::u16string clsidKey = u"CLSID\\" + std::u16string(guid.begin(), guid.end());
    const std::string server = QEL_TEST_COMSERVER;
    ASSERT_EQ(RegisterInprocServerForUser(CLSID_TestAdder, "Qel.UserAdder.1", server.c_str()), S_OK);
    struct Case {
        std::u16string key;
        std::u16string value;
    } cases[] = {
        {clsidKey + u"\\InprocServer32", std::u16string(server.begin(), server.end())},
        {clsidKey + u"\\ProgID", u"Qel.UserAdder.1"},
        {u"Qel.UserAdder.1\\CLSID", std::u16string(guid.begin(), guid.end())},
    };
    for (const Case& c : cases) {
        const std::string what(c.key.begin(), c.key.end());
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, Under(kClasses, c.key)), c.value) << what;
        EXPECT_FALSE(Exists(HKEY_LOCAL_MACHINE, Under(kClasses, c.key))) << what;
    }
    EXPECT_EQ(CreateAdder(), S_OK);

    EXPECT_EQ(UnregisterInprocServerForUser(CLSID_TestAdder), S_OK);
    for (const Case& c : cases)
        EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, c.key)) << std::string(c.key.begin(), c.key.end());
}

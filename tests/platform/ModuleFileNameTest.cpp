// File names through the 8-bit functions under either code page: the
// bytes of the active code page name the file whose UTF-8 name spells the
// same text, names come back in the active code page, and a name that has
// no spelling there fails clearly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comserver/TestServer.h"
#include "qelplat/codepage.h"
#include "qelplat/com.h"
#include "qelplat/lasterror.h"
#include "qelplat/resource.h"
#include "qelplat/root.h"

using namespace win;

namespace {

// A copy of the test server in the folder `folder` (UTF-8) of the root;
// returns the folder's path in 8-bit text with `folderInCodePage` for the
// folder's own name.
std::string ServerCopy(const std::string& folderUtf8, const std::string& folderInCodePage) {
    const std::filesystem::path dir = QelRoot() / folderUtf8;
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(QEL_TEST_COMSERVER, dir / "server.so",
                               std::filesystem::copy_options::overwrite_existing);
    return (QelRoot() / folderInCodePage / "server.so").string();
}

std::string FileNameOf(HMODULE module) {
    char buf[4096];
    const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    return std::string(buf, n);
}

struct CodePage {
    UINT page;
    const char* cafe; // "srv-café" in that code page
};
constexpr CodePage kCodePages[] = {{CP_UTF8, "srv-caf\xC3\xA9"}, {CP_1252, "srv-caf\xE9"}};

class ModuleFileName : public ::testing::Test {
protected:
    void TearDown() override { SetActiveCodePage(m_saved); }
    UINT m_saved = GetACP();
};

} // namespace

TEST_F(ModuleFileName, NamesGoInAndComeBackInTheActiveCodePage) {
    for (const CodePage& cp : kCodePages) {
        ASSERT_TRUE(SetActiveCodePage(cp.page));
        const std::string path = ServerCopy("srv-caf\xC3\xA9", cp.cafe);
        HMODULE module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << cp.page << ": " << GetLastError();
        const std::string name = FileNameOf(module);
        EXPECT_EQ(name, path) << cp.page;
        EXPECT_EQ(LoadLibraryA(name.c_str()), module) << cp.page;
        EXPECT_EQ(GetModuleHandleA(name.c_str()), module) << cp.page;
        FreeLibrary(module);
        FreeLibrary(module);
    }
}

TEST_F(ModuleFileName, NameWithoutASpellingInTheCodePageFails) {
    ASSERT_TRUE(SetActiveCodePage(CP_UTF8));
    const std::string path = ServerCopy("srv-\xD0\xB6", "srv-\xD0\xB6"); // a Cyrillic letter
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(SetActiveCodePage(CP_1252));
    SetLastError(0);
    char buf[4096];
    EXPECT_EQ(GetModuleFileNameA(module, buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    FreeLibrary(module);

    // Bytes that are not UTF-8 name no file while UTF-8 is active.
    ASSERT_TRUE(SetActiveCodePage(CP_UTF8));
    const std::string latin = ServerCopy("srv-caf\xC3\xA9", "srv-caf\xE9");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(latin.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(RegisterInprocServer(testserver::CLSID_TestAdder, nullptr, latin.c_str()),
              HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(ModuleFileName, ServerRegisteredUnderOneCodePageIsFoundUnderTheOther) {
    for (const CodePage& registering : kCodePages) {
        for (const CodePage& activating : kCodePages) {
            ASSERT_TRUE(SetActiveCodePage(registering.page));
            const std::string path = ServerCopy("srv-caf\xC3\xA9", registering.cafe);
            ASSERT_EQ(RegisterInprocServer(testserver::CLSID_TestAdder, nullptr, path.c_str()), S_OK);
            ASSERT_TRUE(SetActiveCodePage(activating.page));
            ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
            IUnknown* object = nullptr;
            EXPECT_EQ(CoCreateInstance(testserver::CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&object)),
                      S_OK)
                << registering.page << " -> " << activating.page;
            if (object) object->Release();
            CoUninitialize();
        }
    }
}

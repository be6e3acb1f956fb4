// Classes kept by earlier versions in a hive file of their own move into
// the machine's Software\Classes on first use of HKEY_CLASSES_ROOT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WideText.h"
#include "hive.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using qeltest::U;
using qeltest::W;

namespace {

// Writes an old classes hive straight to disk, touches HKEY_CLASSES_ROOT through the registry
// calls, then checks what became of the file and its keys. The file must be in place before a test
// first uses HKEY_CLASSES_ROOT, since that use sets off the import. StringData makes the bytes
// both for values put into hive keys directly and for those SetDefault sends through the API, so
// Default can read either kind back.
std::filesystem::path RegistryFile(const char* name) { return QelRoot() / "registry" / name; }

// Each UTF-16 unit goes in low byte first, followed by a two-byte terminator: u"old" becomes 6F 00
// 6C 00 64 00 00 00, eight bytes.
std::vector<BYTE> StringData(const std::u16string& s) {
    std::vector<BYTE> data;
    for (char16_t c : s) {
        data.push_back(BYTE(c & 0xFF));
        data.push_back(BYTE(c >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

std::u16string Default(HKEY root, const char16_t* key) {
    unsigned short buf[256];
    DWORD bytes = sizeof buf;
    // Any failure ends up as "<missing>", including a text that does not fit 256 units with its
    // terminator.
    if (RegGetValueW(root, W(key), nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes)) return u"<missing>";
    return U(buf);
}

void SetDefault(HKEY root, const char16_t* key, const std::u16string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, W(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    const std::vector<BYTE> data = StringData(value);
    ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, data.data(), DWORD(data.size())), ERROR_SUCCESS);
    RegCloseKey(k);
}

} // namespace

TEST(ClassesImport, OldClassesHiveMovesToTheMachineWithoutOverwriting) {
    // Written through HKEY_LOCAL_MACHINE, so the import has not run yet. "Kept" then exists on
    // both sides with different texts, which shows below which one wins.
    SetDefault(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Kept", u"machine");
    hive::Key old;
    hive::Key& server = old.AddSubkey(u"CLSID", 1).AddSubkey(u"{X}", 1).AddSubkey(u"InprocServer32", 1);
    server.values.push_back(hive::Value{u"", REG_SZ, StringData(u"/old/server.so")});
    old.AddSubkey(u"Kept", 1).values.push_back(hive::Value{u"", REG_SZ, StringData(u"old")});
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before the first read.
    std::ofstream(RegistryFile("HKCR.hive"), std::ios::binary) << hive::Serialize(old, 1, 1);

    EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32"), u"/old/server.so");
    EXPECT_EQ(Default(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{X}\\InprocServer32"), u"/old/server.so");
    EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"Kept"), u"machine");
    EXPECT_FALSE(std::filesystem::exists(RegistryFile("HKCR.hive")));
    EXPECT_TRUE(std::filesystem::exists(RegistryFile("HKCR.hive.imported")));
}

TEST(ClassesImport, UnreadableOldHiveStaysAndTheViewWorks) {
    std::filesystem::create_directories(RegistryFile("HKCR.hive").parent_path());
    std::ofstream(RegistryFile("HKCR.hive"), std::ios::binary) << "not a hive";
    testing::internal::CaptureStderr();
    // This create is the first use of the view here, so it meets the bad file; stderr is captured
    // around it to keep the complaint out of the test output.
    SetDefault(HKEY_CLASSES_ROOT, u"New", u"x");
    EXPECT_EQ(Default(HKEY_CLASSES_ROOT, u"New"), u"x");
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(RegistryFile("HKCR.hive")));
}

// Keys nest only as deep as a reader of the hive accepts: a create beyond
// that fails and leaves the hive readable for everyone.
#include <gtest/gtest.h>

#include <string>

#include "HiveFiles.h"
#include "WideText.h"
#include "hive.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using qeltest::HiveBytes;
using qeltest::W;

namespace {

// Creates a key chain exactly as deep as hive::kMaxDepth, then tries four creates that go past it,
// starting from different parents. PathOf builds the relative paths, so PathOf(3) gives d\d\d. The
// hive's bytes are captured once, after the legal create, and compared after each refusal, while
// FreshRead opens the file through a separate HiveFile.
std::u16string PathOf(int levels) {
    std::u16string path;
    for (int i = 0; i < levels; ++i) path += i ? u"\\d" : u"d";
    return path;
}

// What another process reading the hive afresh gets.
DWORD FreshRead() {
    hive::HiveFile other("HKCU.hive");
    return other.Read([](const hive::Key&) -> DWORD { return ERROR_SUCCESS; });
}

} // namespace

TEST(RegistryDepth, CreateBeyondTheLimitFailsAndWritesNothing) {
    HKEY deepest = nullptr;
    const std::u16string limit = PathOf(hive::kMaxDepth);
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, W(limit.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deepest, nullptr),
        ERROR_SUCCESS);
    const std::string before = HiveBytes();
    EXPECT_EQ(FreshRead(), ERROR_SUCCESS);

    // Each case ends one level too deep: "other" plus kMaxDepth levels is kMaxDepth + 1, and so is
    // kMaxDepth - 1 below the two levels of classes.
    struct Case {
        const char* what;
        HKEY parent;
        std::u16string sub;
    } cases[] = {
        {"one below the deepest key", deepest, u"x"},
        {"a whole path from the root", HKEY_CURRENT_USER, PathOf(hive::kMaxDepth + 1)},
        {"a new branch too long", HKEY_CURRENT_USER, u"other\\" + PathOf(hive::kMaxDepth)},
        {"classes, stored two levels down", HKEY_CLASSES_ROOT, PathOf(hive::kMaxDepth - 1)},
    };
    for (const Case& c : cases) {
        // Starts non-null, so the null check below proves the failed call cleared it.
        HKEY k = reinterpret_cast<HKEY>(1);
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(c.parent, W(c.sub.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition),
                  ERROR_INVALID_PARAMETER)
            << c.what;
        EXPECT_EQ(k, nullptr) << c.what;
        EXPECT_EQ(HiveBytes(), before) << c.what << ": the hive was rewritten";
        EXPECT_EQ(FreshRead(), ERROR_SUCCESS) << c.what;
    }
    RegCloseKey(deepest);
    HKEY other = nullptr;
    // The first part of the refused branch must not stay behind as a key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W(u"other"), 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
}

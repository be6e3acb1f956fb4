// Modules and string resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "WideText.h"
#include "qelplat/lasterror.h"
#include "qelplat/resource.h"

using qeltest::U;

namespace {

// "Grüße" is 7 bytes of UTF-8 and 5 characters.
const win::QEL_STRING_ENTRY kEntries[] = {
    {1u, 5u, "first"},
    {7u, 7u,
     "Gr\xc3\xbc\xc3\x9f"
     "e"},
    {300u, 0u, ""},
    {65535u, 4u, "last"},
};
// The count of 4 is written by hand and must follow kEntries. The tests below rely on ids 2 and 8
// being absent.
const win::QEL_STRING_TABLE kTable = {win::QEL_STRING_TABLE_MAGIC, 4u, kEntries};

// The table as the process's default texts for one test.
class DefaultTexts : public ::testing::Test {
protected:
    // Setting a table returns the one in force before it. It is kept so that TearDown can put it
    // back and later tests in this process don't find these texts.
    void SetUp() override { m_previous = win::SetDefaultProcessStringTable(&kTable); }
    void TearDown() override { win::SetDefaultProcessStringTable(m_previous); }
    const win::QEL_STRING_TABLE* m_previous = nullptr;
};

TEST_F(DefaultTexts, LoadStringFromTheProgram) {
    win::WCHAR wide[16];
    // The result counts characters without the terminator, so "first" gives 5.
    EXPECT_EQ(win::LoadStringW(nullptr, 1, wide, 16), 5);
    EXPECT_EQ(U(wide), u"first");
    // The program's own handle reaches the same texts as null. The 7 bytes of UTF-8 arrive as 5
    // wide characters.
    EXPECT_EQ(win::LoadStringW(win::GetModuleHandleA(nullptr), 7, wide, 16), 5);
    EXPECT_EQ(U(wide), u"Gr\u00fc\u00dfe");
    EXPECT_EQ(win::LoadStringW(nullptr, 65535, wide, 16), 4);

    // The size counts the terminator too: 4 leaves room for "fir" and returns 3, and 1 leaves room
    // for the terminator alone. A lastError of 0 means the row doesn't check it.
    struct {
        const char* name;
        unsigned id;
        int size;
        int result;
        std::u16string text;
        win::DWORD lastError = 0;
    } const cases[] = {
        {"cut to the buffer", 1, 4, 3, u"fir"},
        {"one character of room", 1, 1, 0, u""},
        {"no buffer size", 1, 0, 0, u"x", win::ERROR_INVALID_PARAMETER},
        {"missing id", 2, 16, 0, u"", win::ERROR_RESOURCE_NAME_NOT_FOUND},
        {"id above the range", 65536 + 1, 16, 0, u"", win::ERROR_RESOURCE_NAME_NOT_FOUND},
        {"empty text", 300, 16, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading 'x' tells an untouched buffer from an emptied one: size 0 leaves "x", while
        // a missing id still writes an empty string.
        win::WCHAR buffer[16] = {'x', 0};
        win::SetLastError(0);
        EXPECT_EQ(win::LoadStringW(nullptr, c.id, buffer, c.size), c.result);
        EXPECT_EQ(U(buffer), c.text);
        // A result of 0 is ambiguous, since an empty text gives it as well as a missing id; the
        // last error tells them apart.
        if (c.lastError) {
            EXPECT_EQ(win::GetLastError(), c.lastError);
        }
    }
}

TEST_F(DefaultTexts, LoadStringInTheActiveCodePage) {
    char text[16];
    EXPECT_EQ(win::LoadStringA(nullptr, 7, text, 16), 7); // UTF-8 by default
    EXPECT_STREQ(text,
                 "Gr\xc3\xbc\xc3\x9f"
                 "e");
    // Cut by bytes, as the caller's buffer counts them.
    EXPECT_EQ(win::LoadStringA(nullptr, 7, text, 4), 3);
    // Room for 4 bytes holds 3 and the terminator, so the cut falls inside the two-byte "\xc3\xbc"
    // and leaves its first byte alone.
    EXPECT_EQ(std::string(text), "Gr\xc3");
}

TEST_F(DefaultTexts, DefaultTableIsWithdrawnOnlyByItsOwner) {
    // An equal copy at another address is refused, so the owner is recognised by the table's
    // pointer and not by its contents.
    const win::QEL_STRING_TABLE other = kTable;
    EXPECT_FALSE(win::ClearDefaultProcessStringTable(&other));
    win::WCHAR wide[16];
    EXPECT_EQ(win::LoadStringW(nullptr, 1, wide, 16), 5);
    EXPECT_TRUE(win::ClearDefaultProcessStringTable(&kTable));
    EXPECT_EQ(win::LoadStringW(nullptr, 1, wide, 16), 0);
}

TEST(StringTable, FindStringResource) {
    // The result points into the caller's own array, so it is valid no longer than the table is.
    EXPECT_EQ(win::FindStringResource(&kTable, 7), &kEntries[1]);
    EXPECT_EQ(win::FindStringResource(&kTable, 8), nullptr);
    EXPECT_EQ(win::FindStringResource(nullptr, 1), nullptr);
    // The entries are sound and id 1 is among them; the wrong magic number alone makes the lookup
    // give null.
    const win::QEL_STRING_TABLE damaged = {0x1234u, 4u, kEntries};
    EXPECT_EQ(win::FindStringResource(&damaged, 1), nullptr);
}

TEST(Modules, LibrariesAreLoadedOnlyByAbsolutePath) {
    // QEL_ROOT must be set and name a writable folder, because a path can't be built from null and
    // a file is created there.
    const auto root = std::filesystem::path(std::getenv("QEL_ROOT"));
    const std::string notElf = (root / "not-a-library.so").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(notElf) << "text";
    struct {
        const char* name;
        std::string file;
        win::DWORD lastError;
    } const cases[] = {
        {"relative name", "language/EN/Common_EN.so", win::ERROR_MOD_NOT_FOUND},
        {"bare name", "libqelplatform.so.1", win::ERROR_MOD_NOT_FOUND},
        {"missing file", (root / "missing.so").string(), win::ERROR_MOD_NOT_FOUND},
        {"not a shared object", notElf, win::ERROR_BAD_EXE_FORMAT},
        {"empty", "", win::ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(win::LoadLibraryExA(c.file.c_str(), nullptr, win::LOAD_LIBRARY_AS_DATAFILE), nullptr);
        EXPECT_EQ(win::GetLastError(), c.lastError);
    }
    // The second argument must be null. The error is ERROR_INVALID_PARAMETER here, not the
    // ERROR_MOD_NOT_FOUND that a bare name gets above.
    int reserved = 0;
    EXPECT_EQ(win::LoadLibraryExA("wininet", &reserved, 0), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(Modules, TheModuleOfAnAddress) {
    win::HMODULE platform = nullptr;
    // With the address flag the second argument is a place in memory, not a name. The
    // unchanged-refcount flag takes no reference, so this handle needs no FreeLibrary and the
    // count checked further down stays exact.
    ASSERT_TRUE(win::GetModuleHandleExA(
        win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | win::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char*>(&win::LoadStringW), &platform));
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(platform, win::GetModuleHandleA(nullptr));
    char path[4096];
    ASSERT_GT(win::GetModuleFileNameA(platform, path, sizeof path), 0u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test that accepts a version suffix such as ".so.1".
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("libqelplatform.so", 0), 0u);
    EXPECT_EQ(win::GetModuleHandleA(std::filesystem::path(path).filename().c_str()), platform);
    EXPECT_EQ(win::GetModuleHandleA(path), platform);

    // String resources given to the module.
    win::WCHAR text[16];
    EXPECT_EQ(win::LoadStringW(platform, 1, text, 16), 0);
    // The same id goes from 0 to 5 characters once the module has a table. Null takes the table
    // away again, so none is left behind for other tests.
    EXPECT_TRUE(win::SetModuleStringTable(platform, &kTable));
    EXPECT_EQ(win::LoadStringW(platform, 1, text, 16), 5);
    EXPECT_TRUE(win::SetModuleStringTable(platform, nullptr));
    // The program's handle is refused here; its texts are set through
    // SetDefaultProcessStringTable, as the fixture does.
    EXPECT_FALSE(win::SetModuleStringTable(win::GetModuleHandleA(nullptr), &kTable));

    // Loading it by its path gives the same module, with a reference.
    win::HMODULE loaded = win::LoadLibraryExA(path, nullptr, 0);
    EXPECT_EQ(loaded, platform);
    EXPECT_EQ(win::GetProcAddress(loaded, "no_such_function"), nullptr);
    // The load above added one reference. The first call gives it back and the second finds none.
    EXPECT_TRUE(win::FreeLibrary(loaded));
    EXPECT_FALSE(win::FreeLibrary(loaded)); // no reference left
    // Still linked in: its texts and functions stay.
    EXPECT_GT(win::GetModuleFileNameA(platform, path, sizeof path), 0u);

    win::HMODULE program = nullptr;
    // The address of a constant works as well as that of a function; kTable lies in the test
    // program, so the program's handle comes back.
    ASSERT_TRUE(win::GetModuleHandleExA(win::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        reinterpret_cast<const char*>(&kTable), &program));
    EXPECT_EQ(program, win::GetModuleHandleA(nullptr));
    EXPECT_EQ(win::GetModuleHandleA("no-such-module.so"), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

TEST(Modules, FileNameOfTheProgramIsCutToTheBuffer) {
    char path[4096];
    win::DWORD n = win::GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform");
    char small[5];
    // When the name is cut, the result is the full buffer size, 5, although 4 characters and a
    // terminator were written. Together with the last error this tells a cut name from a whole
    // one.
    EXPECT_EQ(win::GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(path, 4));
}

} // namespace

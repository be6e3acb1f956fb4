// File-system queries: attributes and short names of paths below the
// test's root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qelplat/codepage.h"
#include "qelplat/file.h"
#include "qelplat/lasterror.h"
#include "qelplat/root.h"

namespace {

// Creates real files and folders below the platform root and asks for their attributes and short
// names through the 8-bit calls. The first test covers found, missing, empty and null paths and
// the buffer sizes of short names. The second makes a folder with an accented name and looks it up
// under two active code pages, as the page decides how the bytes of a name are read.
TEST(FileQueries, AttributesShortNamesAndBufferSizes) {
    const std::filesystem::path dir = win::QelRoot() / "filetest";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "f.txt") << "x";
    const std::string folder = dir.string();
    const std::string file = (dir / "f.txt").string();
    const std::string missing = (dir / "missing").string();

    EXPECT_EQ(win::GetFileAttributesA(folder.c_str()) & win::FILE_ATTRIBUTE_DIRECTORY, win::FILE_ATTRIBUTE_DIRECTORY);
    // A failed lookup sets every bit, the directory bit too, so it cannot pass as a plain file
    // here.
    EXPECT_EQ(win::GetFileAttributesA(file.c_str()) & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(win::GetFileAttributesA(missing.c_str()), win::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(win::GetFileAttributesA(""), win::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(win::GetFileAttributesA(nullptr), win::INVALID_FILE_ATTRIBUTES);

    char buffer[260] = {};
    // On success the length leaves out the terminator; when the buffer is too small the result
    // includes it. For a path of 30 characters that is 30 and 31.
    EXPECT_EQ(win::GetShortPathNameA(file.c_str(), buffer, sizeof buffer), file.size());
    EXPECT_EQ(std::string(buffer), file);
    // Too small: the size needed, terminator included, and nothing written.
    char small[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(win::GetShortPathNameA(file.c_str(), small, sizeof small), file.size() + 1);
    EXPECT_EQ(small[0], 'k');
    EXPECT_EQ(win::GetShortPathNameA(missing.c_str(), buffer, sizeof buffer), 0u);
}

// 8-bit names are text of the active code page; on disk they are UTF-8.
TEST(FileQueries, NamesAreTextOfTheActiveCodePage) {
    const std::filesystem::path dir = win::QelRoot() / "filetest-codepage";
    // C3 A9 is "é" in UTF-8, as stored on disk; in 1252 the same letter is the single byte E9.
    std::filesystem::create_directories(dir / "caf\xC3\xA9");
    const win::UINT active = win::GetACP();
    ASSERT_TRUE(win::SetActiveCodePage(win::CP_1252));
    const std::string name = (dir / "caf\xE9").string();
    const win::DWORD attributes = win::GetFileAttributesA(name.c_str());
    char shortName[260] = {};
    const win::DWORD shortLength = win::GetShortPathNameA(name.c_str(), shortName, sizeof shortName);
    const std::optional<std::filesystem::path> path = win::FileSystemPath(name.c_str());
    ASSERT_TRUE(win::SetActiveCodePage(win::CP_UTF8));
    // E9 at the end of a name is an unfinished UTF-8 sequence, so the name cannot be converted and
    // the disk is not searched.
    const win::DWORD noUtf8 = win::GetFileAttributesA(name.c_str());
    const win::DWORD noUtf8Error = win::GetLastError();
    // Restored before the results are checked, so a failing ASSERT below cannot leave another page
    // active. The last error was saved first, since further calls might change it.
    win::SetActiveCodePage(active);

    EXPECT_EQ(attributes, win::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(shortLength, name.size());
    EXPECT_EQ(std::string(shortName), name); // in the code page, as given
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "caf\xC3\xA9");
    EXPECT_EQ(noUtf8, win::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(noUtf8Error, win::ERROR_NO_UNICODE_TRANSLATION);
}

} // namespace

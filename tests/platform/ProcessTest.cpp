// Programs started with an argument vector: each argument arrives as one,
// whatever it holds; the exit status comes back; a missing program fails
// to start; the folder given is the program's working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qelplat/lasterror.h"
#include "qelplat/process.h"
#include "qelplat/root.h"
#include "qelplat/shell.h"

namespace {

constexpr const char* kShell = "/bin/sh";

// The status of sh -c SCRIPT with `arguments` as $1 ...
win::DWORD StatusOf(const std::string& script, std::vector<std::string> arguments, const char* folder = nullptr) {
    // sh takes the word after the script as $0, so the extra "sh" fills that place and the
    // caller's arguments start at $1.
    std::vector<std::string> argv{"-c", script, "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    win::ProcessId process = 0;
    // A shell's exit status lies between 0 and 255, so this value cannot be mistaken for one, and
    // a failed start fails a comparison with 0 or 7.
    if (!win::CreateProcessArgv(kShell, argv, folder, &process)) return 0xFFFFFFFEu;
    return win::WaitForProcess(process);
}

TEST(ProcessTest, EachArgumentArrivesAsOneAndUnchanged) {
    const std::string tricky[] = {"a b", "x; touch pwned", "$(id)", "\"quoted\"", "", "Z: /D"};
    for (const std::string& argument : tricky) {
        SCOPED_TRACE(argument);
        // Single quotes stop sh from expanding the expected text, so $(id) is compared as written;
        // a sample must therefore hold no single quote itself. For the empty sample it is the
        // count in $# that shows the argument arrived.
        EXPECT_EQ(StatusOf("[ \"$#\" = 1 ] && [ \"$1\" = '" + argument + "' ]", {argument}), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ProcessTest, StatusFolderAndMissingPrograms) {
    EXPECT_EQ(StatusOf("exit 7", {}), 7u);
    const std::filesystem::path folder = win::QelRoot() / "process-folder";
    std::filesystem::create_directories(folder);
    // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
    // too; otherwise a linked root would fail the comparison.
    EXPECT_EQ(StatusOf("[ \"$(pwd -P)\" = \"$1\" ]", {std::filesystem::canonical(folder).string()}, folder.c_str()),
              0u);
    win::ProcessId process = 0;
    EXPECT_FALSE(win::CreateProcessArgv((win::QelRoot() / "no-such-program").c_str(), {}, nullptr, &process));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    // The shell exists here, so the missing folder alone must make the start fail. The process id
    // is still 0 after both failures.
    EXPECT_FALSE(win::CreateProcessArgv(kShell, {}, (win::QelRoot() / "no-such-folder").c_str(), &process));
    EXPECT_EQ(process, 0);
}

TEST(ProcessTest, TemporaryFilesAreNewAndBelowTheRoot) {
    char folder[1024] = {};
    const win::DWORD n = win::GetTempPathA(sizeof folder, folder);
    ASSERT_GT(n, 0u);
    // The result is the length without the terminator, so a value below the buffer size means the
    // whole path fitted.
    ASSERT_LT(n, sizeof folder);
    EXPECT_EQ(std::string(folder), (win::QelRoot() / "Temp").string() + "/");
    const std::string first = win::CreateUniqueFileA(folder, "qel");
    const std::string second = win::CreateUniqueFileA(folder, "qel");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::filesystem::is_regular_file(first));
    EXPECT_EQ(std::filesystem::file_size(first), 0u);
    EXPECT_TRUE(win::CreateUniqueFileA(folder, "../qel").empty()) << "the prefix names no folder";
}

} // namespace

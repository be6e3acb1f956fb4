// The qel-reg command as a process: exit codes and where its words go,
// values through the command line, files out and in, and bad files that
// leave the registry as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;

using Result = qeltest::ToolResult;

std::string Contents(const fs::path& file) { return qeltest::FileContents(file); }

// Binary mode writes the bytes as given, and a former file is replaced. The temporary stream
// closes at the end of the statement, so the tool started next reads the complete file.
void Store(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Read anew at each call, so the answer changes once SetUp has set the variable. QEL_ROOT must be
// set.
fs::path TestRoot() { return std::getenv("QEL_ROOT"); }

// Runs the tool with `args` below `root`; stdout and stderr are kept apart.
Result RunTool(const std::vector<std::string>& args, const fs::path& root = TestRoot()) {
    // The default for `root` is evaluated at each call too, so it follows the root SetUp chose for
    // the running test.
    return qeltest::RunToolProcess(QEL_REG_TOOL, args, root, TestRoot());
}

// Each test below a root of its own, also when all run in one process.
class RegTool : public ::testing::Test {
protected:
    // The former root is saved before the variable changes, since TearDown needs it. The folder is
    // named after the test alone, so two tests of the same name under one base would share it.
    void SetUp() override {
        base_ = TestRoot();
        const fs::path own = base_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(own);
        ::setenv("QEL_ROOT", own.c_str(), 1);
    }
    // Without this the next test would nest its folder inside this one, and so on with each
    // further test.
    void TearDown() override { ::setenv("QEL_ROOT", base_.c_str(), 1); }

private:
    fs::path base_;
};

// Counts line ends, so a last line without one is left out: "a\nb" gives 1. The comparison adds 1
// or 0 for each character.
std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Status 2 stands for a command line that cannot be accepted, status 1 for an acceptable command
// that failed, and 0 for success. Each run may write to only one of the two streams.
TEST_F(RegTool, ExitCodesAndStreamsFollowTheConventions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says; // found in stdout for status 0, in stderr otherwise
    };
    // On the numbers: 4294967296 is 2 to the power of 32, one more than a REG_DWORD holds, and -1
    // lies below its range. "abc" has three hex digits, which do not make whole bytes. A bad root
    // name is an error of the command line, but a well-formed key that is missing is a failure of
    // the operation.
    const Case cases[] = {
        {{"--help"}, 0, "Usage"},
        {{"import", "--help"}, 0, "file"},
        {{"--version"}, 0, "qel-reg " QEL_EXPECTED_VERSION "\n"},
        {{}, 2, "subcommand"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"query"}, 2, "key"},
        {{"query", "HKXX\\A"}, 2, "root key"},
        {{"query", "HKCU", "-v", "a", "-e"}, 2, "excludes"},
        {{"add", "HKCU\\A", "-v", "n", "-t", "REG_DWORD", "-d", "4294967296"}, 2, "no number"},
        {{"add", "HKCU\\A", "-v", "n", "-t", "REG_DWORD", "-d", "-1"}, 2, "no number"},
        {{"add", "HKCU\\A", "-v", "n", "-t", "REG_FOO"}, 2, "unknown type"},
        {{"add", "HKCU\\A", "-v", "b", "-t", "REG_BINARY", "-d", "abc"}, 2, "odd number"},
        {{"add", "HKCU\\A", "-d", "x"}, 2, "-d needs"},
        {{"query", "HKCU\\Missing"}, 1, "HKEY_CURRENT_USER\\Missing: not found"},
        {{"query", "HKCU", "-v", "missing"}, 1, "\"missing\""},
        {{"delete", "HKCU\\Missing"}, 1, "not found"},
        {{"delete", "HKCU"}, 1, "root key cannot be deleted"},
        {{"import", "/no/such/file.reg"}, 1, "cannot read"},
        {{"export", "HKCU\\Missing", "x.reg"}, 1, "not found"},
    };
    for (const Case& c : cases) {
        std::string line;
        // Joins the arguments so that a failure names the command it belongs to.
        for (const std::string& a : c.args) line += a + ' ';
        SCOPED_TRACE(line);
        const Result r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        // A failed operation is told in a single line, ended by a line feed. Errors in the command
        // line may take more, so they are not counted.
        if (c.status == 1) {
            EXPECT_EQ(Lines(r.err), 1u) << r.err;
        }
    }
}

// Every case adds to the same key, then one query has to show them all; the names must therefore
// differ, or a later value would replace an earlier one.
TEST_F(RegTool, AddsQueriesAndDeletesValues) {
    struct Case {
        std::vector<std::string> add; // after "add HKCU\Software\Qel"
        const char* shown;            // the value's line in the query
    };
    // The name of a type is taken in either case, and numbers are shown in hex whatever their
    // input: 18446744073709551615 is the largest 64-bit number, so it shows as sixteen f. The
    // strings of a list are joined by a backslash and a 0, and a value without data still gets its
    // separator after the type.
    const Case cases[] = {
        {{"-e", "-d", "the default"}, "    (Default)    REG_SZ    the default\n"},
        {{"-v", "text", "-d", "caf\xC3\xA9"}, "    text    REG_SZ    caf\xC3\xA9\n"},
        {{"-v", "path", "-t", "REG_EXPAND_SZ", "-d", "%HOME%"}, "    path    REG_EXPAND_SZ    %HOME%\n"},
        {{"-v", "list", "-t", "REG_MULTI_SZ", "-d", "a", "-d", "b c"}, "    list    REG_MULTI_SZ    a\\0b c\n"},
        {{"-v", "n", "-t", "reg_dword", "-d", "0x2A"}, "    n    REG_DWORD    0x2a\n"},
        {{"-v", "q", "-t", "REG_QWORD", "-d", "18446744073709551615"}, "    q    REG_QWORD    0xffffffffffffffff\n"},
        {{"-v", "b", "-t", "REG_BINARY", "-d", "00,ff,10"}, "    b    REG_BINARY    00FF10\n"},
        {{"-v", "none", "-t", "REG_NONE"}, "    none    REG_NONE    \n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", "HKCU\\Software\\Qel"};
        args.insert(args.end(), c.add.begin(), c.add.end());
        const Result added = RunTool(args);
        // Fatal, since the queries below build on every value being there.
        ASSERT_EQ(added.status, 0) << c.shown << added.err;
    }
    const Result all = RunTool({"query", "HKEY_CURRENT_USER\\Software\\Qel"});
    ASSERT_EQ(all.status, 0) << all.err;
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the key's line.
    EXPECT_EQ(all.out.rfind("HKEY_CURRENT_USER\\Software\\Qel\n", 0), 0u) << all.out;
    for (const Case& c : cases) EXPECT_NE(all.out.find(c.shown), std::string::npos) << c.shown << all.out;

    // The lookup ignores case, and the answer repeats the path and the value name as typed; only
    // the root is written in full.
    const Result one = RunTool({"query", "hkcu\\software\\qel", "-v", "N"});
    EXPECT_EQ(one.out, "HKEY_CURRENT_USER\\software\\qel\n    N    REG_DWORD    0x2a\n");

    ASSERT_EQ(RunTool({"delete", "HKCU\\Software\\Qel", "-v", "n"}).status, 0);
    EXPECT_EQ(RunTool({"query", "HKCU\\Software\\Qel", "-v", "n"}).status, 1);
    // Deleting Software takes Qel and its remaining values along. The root key stays and is listed
    // alone.
    ASSERT_EQ(RunTool({"delete", "HKCU\\Software"}).status, 0);
    EXPECT_EQ(RunTool({"query", "HKCU"}).out, "HKEY_CURRENT_USER\n");
}

// What a file leaves in the registry: the export of every root.
std::string Snapshot(const fs::path& root) {
    std::string all;
    // The fixed order of the roots makes two snapshots comparable as plain strings.
    for (const char* hive : {"HKCU", "HKLM", "HKCR", "HKU"}) {
        // The same file serves each root in turn, hence the -f. It lies in the test's own root
        // even when `root` names another.
        const fs::path file = TestRoot() / "snapshot.reg";
        EXPECT_EQ(RunTool({"export", hive, file.string(), "-f"}, root).status, 0);
        all += Contents(file);
    }
    return all;
}

TEST_F(RegTool, ExportThenImportIntoAFreshRootGivesTheSameFile) {
    // Each list is copied because "add" is put in front of it. The set has a key without values,
    // which must survive as well, and a default value of 200 hex digits, 100 bytes of 0xEE.
    for (std::vector<std::string> add : std::vector<std::vector<std::string>>{
             {"HKCU\\Software\\Qel", "-v", "s", "-d", "text with \"quotes\" and \\"},
             {"HKCU\\Software\\Qel", "-v", "m", "-t", "REG_MULTI_SZ", "-d", "x", "-d", "y"},
             {"HKCU\\Software\\Qel\\Sub", "-v", "q", "-t", "REG_QWORD", "-d", "1"},
             {"HKLM\\Software\\Qel", "-e", "-t", "REG_BINARY", "-d", std::string(200, 'e')},
             {"HKCR\\.qel", "-e", "-t", "REG_EXPAND_SZ", "-d", "%X%"},
             {"HKU\\S-1\\Empty"},
         }) {
        add.insert(add.begin(), "add");
        ASSERT_EQ(RunTool(add).status, 0);
    }
    const fs::path exported = TestRoot() / "all.reg";
    // Taken before the other root exists, as the state the copy has to match.
    const std::string before = Snapshot(TestRoot());
    const fs::path fresh = TestRoot() / "fresh";
    fs::create_directories(fresh);
    // The full names are used here and the short ones in Snapshot; both have to lead to the same
    // roots.
    for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_USERS"}) {
        ASSERT_EQ(RunTool({"export", hive, exported.string(), "-f"}).status, 0);
        // FF FE is the byte order mark of little-endian UTF-16.
        EXPECT_EQ(Contents(exported).substr(0, 2), "\xFF\xFE");
        // Each import has to run before the next round, which overwrites the exported file.
        const Result imported = RunTool({"import", exported.string()}, fresh);
        ASSERT_EQ(imported.status, 0) << imported.err;
    }
    EXPECT_EQ(Snapshot(fresh), before);
}

TEST_F(RegTool, ExportKeepsAnExistingFileUnlessForced) {
    ASSERT_EQ(RunTool({"add", "HKCU\\K", "-v", "a", "-d", "1"}).status, 0);
    const fs::path file = TestRoot() / "kept.reg";
    // The content is no registry file, so any writing by the tool would show.
    Store(file, "precious");
    const Result refused = RunTool({"export", "HKCU\\K", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists"), std::string::npos);
    EXPECT_EQ(Contents(file), "precious");
    // The long form of the -f used elsewhere.
    EXPECT_EQ(RunTool({"export", "HKCU\\K", file.string(), "--force"}).status, 0);
    EXPECT_NE(Contents(file), "precious");
}

TEST_F(RegTool, ImportsAHandEditedUtf8File) {
    const fs::path file = TestRoot() / "hand.reg";
    // Gathers what a person may write: a short root name, a comment line and one after a value,
    // blanks around the equals sign, hex digits and type words in mixed case, and bytes continued
    // on an indented line after a backslash.
    Store(file,
          "Windows Registry Editor Version 5.00\n"
          "\n"
          "; settings of the tool\n"
          "[HKLM\\Software\\Hand]\n"
          "  \"Size\" = dword:0000FFFF\n"
          "\"Blob\"=hex:DE,ad,\\\n"
          "      Be,eF\n"
          "\"Big\"=HEX(B):01,00,00,00,00,00,00,80 ; a qword\n");
    const Result r = RunTool({"import", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The qword's bytes stand lowest first, 01 and then at the end 80, which gives
    // 0x8000000000000001. The dword is shown without its leading zeros. The whole output is
    // compared, so the order of the values counts.
    EXPECT_EQ(RunTool({"query", "HKLM\\Software\\Hand"}).out,
              "HKEY_LOCAL_MACHINE\\Software\\Hand\n"
              "    Size    REG_DWORD    0xffff\n"
              "    Blob    REG_BINARY    DEADBEEF\n"
              "    Big    REG_QWORD    0x8000000000000001\n");
}

// The file would first delete the value set here and then add a key. Both changes are valid, so
// only checking the whole file before applying it keeps the snapshot the same.
TEST_F(RegTool, ABadFileLeavesTheRegistryUnchanged) {
    ASSERT_EQ(RunTool({"add", "HKCU\\Software\\Qel", "-v", "kept", "-d", "as it was"}).status, 0);
    const std::string before = Snapshot(TestRoot());
    const fs::path file = TestRoot() / "bad.reg";
    // Good changes first, the fault on the last line.
    Store(file,
          "Windows Registry Editor Version 5.00\n"
          "\n"
          "[-HKEY_CURRENT_USER\\Software\\Qel]\n"
          "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
          "\"a\"=dword:1\n"
          "\"b\"=hex:00,\\\n"
          "  0x01\n");
    const Result r = RunTool({"import", file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, file.string() + ":7: expected a byte of two hex digits\n");
    EXPECT_EQ(Snapshot(TestRoot()), before);
}

// File names as 8-bit text of the active code page, as the platform's file
// functions take them: "caf\xE9" is "café" in Windows-1252.
TEST_F(RegTool, FileNamesAreTextOfTheActiveCodePage) {
    struct Case {
        const char* codePage;
        std::string argument;
        const char* onDisk; // nullptr: refused
    };
    // In code page 1252 the byte E9 is one letter, and on disk it becomes the two UTF-8 bytes C3
    // A9. In 65001, which is UTF-8, the same byte needs continuation bytes after it; a dot follows
    // instead, so the name is refused.
    const Case cases[] = {
        {"1252", "caf\xE9.reg", "caf\xC3\xA9.reg"},
        {"65001", "na\xC3\xAFve.reg", "na\xC3\xAFve.reg"},
        {"65001", "caf\xE9.reg", nullptr}, // no UTF-8
    };
    ASSERT_EQ(RunTool({"add", "HKCU\\K", "-v", "a", "-d", "1"}).status, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        ::setenv("QEL_CODEPAGE", c.codePage, 1);
        // One folder for each case, so that the listing below shows only what that case wrote.
        const fs::path folder = TestRoot() / std::to_string(i);
        fs::create_directories(folder);
        const std::string argument = (folder / c.argument).string();
        // Both runs come before the first check, so the code page is unset again even if an ASSERT
        // then leaves the test.
        const Result exported = RunTool({"export", "HKCU\\K", argument});
        const Result imported = RunTool({"import", argument}, folder / "fresh");
        ::unsetenv("QEL_CODEPAGE");
        if (!c.onDisk) {
            EXPECT_EQ(exported.status, 2);
            EXPECT_NE(exported.err.find("active code page"), std::string::npos) << exported.err;
            EXPECT_EQ(imported.status, 2);
            // Nothing at all was made: no file under some other name, nor the "fresh" root of the
            // refused import.
            EXPECT_TRUE(fs::is_empty(folder));
            continue;
        }
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(imported.status, 0) << imported.err;
        std::vector<std::string> names;
        // The "fresh" root is a folder in here as well and is passed over.
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        // Comparing the whole list shows both that the name was converted and that no second file
        // was left.
        EXPECT_EQ(names, std::vector<std::string>{c.onDisk});
        // That the value arrived shows that the import found the file by the same argument the
        // export had used.
        EXPECT_EQ(RunTool({"query", "HKCU\\K"}, folder / "fresh").out, "HKEY_CURRENT_USER\\K\n    a    REG_SZ    1\n");
    }
}

} // namespace

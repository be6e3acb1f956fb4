// The qel-service command: conventions of its command line, refusal of
// files that are not servers, status, per-user registration, load and dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "qelplat/guid.h"
#include "qelplat/registry.h"
#include "ToolProcess.h"

namespace {

namespace fs = std::filesystem;

using Outcome = qeltest::ToolResult;

// Runs the tool with its output and errors in files below QEL_ROOT.
Outcome Tool(const std::vector<std::string>& args) {
    const fs::path root = std::getenv("QEL_ROOT");
    return qeltest::RunToolProcess(QEL_SERVICE_TOOL, args, root, root);
}

// Reads the unnamed value of a key. A key that cannot be opened gives the same empty string as an
// empty value, which lets the tests use "" for "not registered".
std::string DefaultValue(win::HKEY hive, const std::string& key) {
    win::HKEY hkey = nullptr;
    if (win::RegOpenKeyExA(hive, key.c_str(), 0, win::KEY_READ, &hkey) != win::ERROR_SUCCESS) return {};
    char value[4096] = {};
    // One byte is held back, so the zeroed buffer stays terminated even when the value fills the
    // rest.
    win::DWORD size = sizeof value - 1;
    win::RegQueryValueExA(hkey, nullptr, nullptr, nullptr, reinterpret_cast<win::BYTE*>(value), &size);
    win::RegCloseKey(hkey);
    return value;
}

// Registration lives in the registry and outlasts the tool's process, so each test starts and ends
// with both the machine's and the user's entries removed.
class ServiceCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing may be registered: the results tell nothing.
        static_cast<void>(qelsvc::UnregisterServer());
        static_cast<void>(qelsvc::UnregisterServer(true));
    }
    void TearDown() override { SetUp(); }
};

TEST_F(ServiceCommand, FollowsCommandLineConventions) {
    struct ConventionCase {
        std::vector<std::string> args;
        int status;
        const char* out; // a piece of standard output, or null for none
        bool errors;     // whether standard error says something
    };
    // Status 2 is for a command line that cannot be understood, 1 for a proper command that fails,
    // as with the fixture that does not exist. Help and version texts go to standard output,
    // complaints to standard error only.
    const ConventionCase cases[] = {
        {{"--help"}, 0, "register", false},
        {{"load", "--help"}, 0, "fixture", false},
        {{"--version"}, 0, "qel-service 1.2.3", false},
        {{}, 2, nullptr, true},
        {{"frobnicate"}, 2, nullptr, true},
        {{"show"}, 2, nullptr, true},
        {{"status", "extra"}, 2, nullptr, true},
        {{"load", "/no/such/fixture"}, 1, nullptr, true},
    };
    for (const ConventionCase& c : cases) {
        Outcome outcome = Tool(c.args);
        // Only the first argument labels a failure, and the case without arguments has none to
        // take.
        std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(outcome.status, c.status) << line << "\n" << outcome.err;
        if (c.out) {
            EXPECT_NE(outcome.out.find(c.out), std::string::npos) << line << ": " << outcome.out;
        } else {
            EXPECT_EQ(outcome.out, "") << line;
        }
        // Compared both ways: a successful command must also keep standard error empty.
        EXPECT_EQ(!outcome.err.empty(), c.errors) << line << ": " << outcome.err;
    }
}

TEST_F(ServiceCommand, RegisterRefusesAFileThatIsNotAnInProcessServer) {
    fs::path root = std::getenv("QEL_ROOT");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the tool runs.
    std::ofstream(root / "not-a-library.so") << "text";
    // A library that loads but serves no classes: the platform layer.
    fs::path platform = fs::path(qelsvc::ServerPath()).parent_path() / "libqelplatform.so";
    // The two files fail at different steps: the first cannot be loaded at all, the second loads
    // but has no classes to serve. Both must give the same message and leave the registry without
    // an entry.
    for (const fs::path& file : {root / "not-a-library.so", platform}) {
        Outcome outcome = Tool({"register", file.string()});
        EXPECT_EQ(outcome.status, 1) << file;
        EXPECT_NE(outcome.err.find("not an in-process server"), std::string::npos) << outcome.err;
        EXPECT_EQ(qelsvc::RegisteredServer(), "") << file;
    }
}

TEST_F(ServiceCommand, StatusNamesTheFileAndWhetherItLoadsAndUnregisterUndoesRegister) {
    Outcome status = Tool({"status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.out.find("not registered"), std::string::npos) << status.out;

    // Without a file argument the tool registers the service's own library, the path that status
    // must then show.
    ASSERT_EQ(Tool({"register"}).status, 0);
    status = Tool({"status"});
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find(qelsvc::ServerPath()), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("loads"), std::string::npos) << status.out;

    // A registered file that has gone.
    ASSERT_EQ(qelsvc::RegisterServer("/no/such/libqelservice.so"), win::S_OK);
    status = Tool({"status"});
    // The status is 1 as for no registration at all, so only the text tells the two apart.
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.out.find("missing"), std::string::npos) << status.out;

    ASSERT_EQ(Tool({"unregister"}).status, 0);
    EXPECT_EQ(qelsvc::RegisteredServer(), "");
    const std::string progIdKey = std::string(qelsvc::kNamespaceProgId) + "\\CLSID";
    // The ProgID is a separate key from the class, so it is checked separately that unregistering
    // removed it.
    EXPECT_EQ(DefaultValue(win::HKEY_CLASSES_ROOT, progIdKey), "");
}

TEST_F(ServiceCommand, RegisterForTheUserWritesTheKeysBelowTheUsersClasses) {
    ASSERT_EQ(Tool({"register", "--user"}).status, 0);
    const std::string clsid = win::GuidToString(CLSID_QelNamespace);
    // A client gets from name to file in two steps, ProgID to CLSID and CLSID to InprocServer32,
    // so both keys must be below the user's classes.
    EXPECT_EQ(DefaultValue(win::HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32"),
              qelsvc::ServerPath());
    EXPECT_EQ(
        DefaultValue(win::HKEY_CURRENT_USER, std::string("Software\\Classes\\") + qelsvc::kNamespaceProgId + "\\CLSID"),
        clsid);
    // The machine's classes are untouched.
    EXPECT_EQ(qelsvc::RegisteredServer(), "");
    EXPECT_EQ(Tool({"status", "--user"}).status, 0);
    ASSERT_EQ(Tool({"unregister", "--user"}).status, 0);
    // Passing true asks for the user's registration; the call above without it asked for the
    // machine's.
    EXPECT_EQ(qelsvc::RegisteredServer(true), "");
}

TEST_F(ServiceCommand, LoadThenDumpGivesTheSameText) {
    fs::path root = std::getenv("QEL_ROOT");
    // Fixed handles and times are part of the text, so a load that numbered nodes anew or stamped
    // its own time would show in the dump.
    const std::string fixture =
        "user alice admin=1\n"
        "project Art @handle=3 LocalPath=/work/Art\n"
        "  file a.txt @handle=4 Comment=\"two words\"\n"
        "    version 1 user=alice comment=first time=1700000000 content=hello\n"
        "    label release version=1 user=alice comment=shipped time=1700000300\n"
        "diskfolder Scratch @handle=1073741950\n";
    std::ofstream(root / "tree.fixture") << fixture;
    Outcome load = Tool({"load", (root / "tree.fixture").string()});
    ASSERT_EQ(load.status, 0) << load.err;
    Outcome dump = Tool({"dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("content=hello"), std::string::npos) << dump.out;
    std::ofstream(root / "again.fixture") << dump.out;
    ASSERT_EQ(Tool({"load", (root / "again.fixture").string()}).status, 0);
    // Dump is compared with dump, not with the fixture, whose layout need not be the one dump
    // writes. Loading onto a filled store must replace its content; adding to it would make the
    // second dump longer.
    EXPECT_EQ(Tool({"dump"}).out, dump.out);
    // A broken fixture names its line and leaves the store as it was.
    std::ofstream(root / "broken.fixture") << "project B\n  folder x\n  file X\n";
    Outcome broken = Tool({"load", (root / "broken.fixture").string()});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("broken.fixture:3:"), std::string::npos) << broken.err;
    EXPECT_EQ(Tool({"dump"}).out, dump.out);
}

// A path argument is text of the active code page, as the platform's file
// functions take it: under 1252 the byte E9 is the "é" of the file's name.
TEST_F(ServiceCommand, AFileArgumentIsTextOfTheActiveCodePage) {
    const fs::path root = std::getenv("QEL_ROOT");
    // The name on disk is UTF-8, where "é" is the two bytes C3 A9; the argument below has the
    // single byte E9. The load succeeds only if the tool converts the one to the other.
    std::ofstream(root / "caf\xC3\xA9.fixture") << "project Caf\n";
    ::setenv("QEL_CODEPAGE", "1252", 1);
    const Outcome load = Tool({"load", (root / "caf\xE9.fixture").string()});
    ::unsetenv("QEL_CODEPAGE");
    // Checked only after the variable is cleared, because a failing ASSERT leaves the test at once
    // and would pass the code page on to later tests.
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_NE(Tool({"dump"}).out.find("project Caf"), std::string::npos);
}

} // namespace

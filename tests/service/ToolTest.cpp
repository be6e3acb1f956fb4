// The qel-service command: registration from any working folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "qelplat/com.h"
#include "qelplat/guid.h"
#include "qelplat/registry.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool with `args` in the folder `cwd`; returns its exit status.
int RunTool(const std::vector<std::string>& args, const fs::path& cwd) {
    // Changes folder in the child only; the test program stays where it is. Status 127 means that
    // the folder or the tool could not be reached, which none of the tool's expected results
    // equals.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        std::string tool = QEL_SERVICE_TOOL;
        argv.push_back(tool.data());
        // execv wants writable strings and a null at the end. The copies own the characters the
        // pointers refer to and must live until the call.
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks the server file up in the registry itself; an absent key or value gives an empty string.
std::string RegisteredServer() {
    const std::string key = "CLSID\\" + win::GuidToString(CLSID_QelNamespace) + "\\InprocServer32";
    win::HKEY hkey = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_CLASSES_ROOT, key.c_str(), 0, win::KEY_READ, &hkey) != win::ERROR_SUCCESS)
        return {};
    char value[4096] = {};
    win::DWORD size = sizeof value;
    win::RegQueryValueExA(hkey, nullptr, nullptr, nullptr, reinterpret_cast<win::BYTE*>(value), &size);
    win::RegCloseKey(hkey);
    return value;
}

class ServiceTool : public ::testing::Test {
protected:
    // Nothing may be registered: the result tells nothing.
    void SetUp() override { static_cast<void>(qelsvc::UnregisterServer()); }
    void TearDown() override { static_cast<void>(qelsvc::UnregisterServer()); }
};

TEST_F(ServiceTool, RegistersARelativeServerFileByItsAbsolutePath) {
    const fs::path server = qelsvc::ServerPath();
    // Only the bare file name is passed, which makes sense solely in the server's own folder.
    ASSERT_EQ(RunTool({"register", server.filename().string()}, server.parent_path()), 0);
    EXPECT_EQ(RegisteredServer(), server.string());
    // Asked from another folder, where a relative path in the registry would lead nowhere.
    EXPECT_EQ(RunTool({"status"}, "/"), 0);
}

TEST_F(ServiceTool, RefusesAMissingServerFileAndBadArguments) {
    EXPECT_EQ(RunTool({"register", "no-such-server.so"}, std::getenv("QEL_ROOT")), 1);
    EXPECT_EQ(RegisteredServer(), "");
    // The refused registration left nothing behind, so status fails with 1, while the bad command
    // lines below give 2.
    EXPECT_EQ(RunTool({"status"}, "/"), 1);
    EXPECT_EQ(RunTool({"frobnicate"}, "/"), 2);
    EXPECT_EQ(RunTool({}, "/"), 2);
}

} // namespace

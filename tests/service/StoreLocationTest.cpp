// Where the store of a client root lives, by QEL_ROOT, QEL_SERVER_ROOT and
// QEL_SERVER.
#include <gtest/gtest.h>

#include <cstdlib>

#include "QelService.h"

namespace qelsvc {
namespace {

// Sets each pair of variables, asks DefaultStoreLocation and compares the three places it names.
// An empty variable counts as unset, and the workspace stays below QEL_ROOT in each case. Both
// variables are unset at the end, so that later tests in the process start from the defaults.
TEST(StoreLocation, FollowsTheEnvironment) {
    struct LocationCase {
        const char* serverRoot; // null: unset
        const char* server;
        const char* expectedServerRoot; // below QEL_ROOT when relative
        const char* expectedServer;
    };
    const LocationCase cases[] = {
        {nullptr, nullptr, "servers", "local"},
        {"", "", "servers", "local"},
        {"/srv/qel", nullptr, "/srv/qel", "local"},
        {nullptr, "team", "servers", "team"},
    };
    const std::string root = std::getenv("QEL_ROOT");
    for (const LocationCase& c : cases) {
        c.serverRoot ? ::setenv("QEL_SERVER_ROOT", c.serverRoot, 1) : ::unsetenv("QEL_SERVER_ROOT");
        c.server ? ::setenv("QEL_SERVER", c.server, 1) : ::unsetenv("QEL_SERVER");
        StoreLocation location = DefaultStoreLocation();
        // With QEL_ROOT at /tmp/q, "servers" is expected as /tmp/q/servers, while "/srv/qel" is
        // absolute and stands as it is.
        std::string expected =
            c.expectedServerRoot[0] == '/' ? c.expectedServerRoot : root + "/" + c.expectedServerRoot;
        EXPECT_EQ(location.serverRoot.string(), expected) << (c.serverRoot ? c.serverRoot : "(unset)");
        EXPECT_EQ(location.server, c.expectedServer);
        EXPECT_EQ(location.workspaceDir.string(), root + "/workspace");
    }
    ::unsetenv("QEL_SERVER_ROOT");
    ::unsetenv("QEL_SERVER");
}

} // namespace
} // namespace qelsvc

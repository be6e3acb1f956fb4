// Every test process runs below a root directory of its own, so that
// registry hives, working folders and logs never touch the real system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class FreshRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
        if (char* dir = ::mkdtemp(tmpl.data())) {
            root_ = dir;
            ::setenv("QEL_ROOT", dir, 1);
        }
    }
    void TearDown() override {
        if (!root_.empty() && !std::getenv("QEL_KEEP_ROOT")) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }

private:
    std::string root_;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FreshRootEnvironment);
    return RUN_ALL_TESTS();
}

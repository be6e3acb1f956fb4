// A fixture for runs of the command-line host qel: each test gets a fresh
// QEL_ROOT of its own (made by qel's first run, with the demo workspace),
// and qel runs as a process with the user given (QEL_USER, restored after
// the test). Only for test programs that define QEL_HOST_TOOL.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace qeltest {

// Checks a run against a step of a table: its exit status, a piece of its
// standard output ("" checks none) and of its standard error ("" expects
// none at all); `line` names the step.
inline void ExpectRun(const ToolResult& r, const std::string& line, int status, const std::string& out,
                      const std::string& err) {
    EXPECT_EQ(r.status, status) << line << "\n" << r.out << r.err;
    if (!out.empty()) {
        EXPECT_NE(r.out.find(out), std::string::npos) << line << "\n" << r.out;
    }
    if (err.empty()) {
        EXPECT_EQ(r.err, "") << line;
    } else {
        EXPECT_NE(r.err.find(err), std::string::npos) << line << "\n" << r.err;
    }
}

class QelToolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::path(std::getenv("QEL_ROOT")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name() / "fresh";
        std::filesystem::remove_all(root.parent_path());
        std::filesystem::create_directories(root.parent_path());
        const char* user = std::getenv("QEL_USER");
        m_hadUser = user != nullptr;
        if (user) m_savedUser = user;
    }
    void TearDown() override {
        if (m_hadUser) {
            ::setenv("QEL_USER", m_savedUser.c_str(), 1);
        } else {
            ::unsetenv("QEL_USER");
        }
    }

    ToolResult Qel(const std::vector<std::string>& args, const char* user = "alice") {
        ::setenv("QEL_USER", user, 1);
        return RunToolProcess(QEL_HOST_TOOL, args, root, root.parent_path());
    }
    // The words of `args` joined by blanks, to name a step in a failure.
    static std::string Line(const std::vector<std::string>& args) {
        std::string line = "qel";
        for (const std::string& a : args) line += " " + a;
        return line;
    }
    static bool OneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

    std::filesystem::path root;

private:
    bool m_hadUser = false;
    std::string m_savedUser;
};

} // namespace qeltest

// qel running in the background below a client root, its output in
// files: for the verbs that wait for something to happen (watch, log).
// Only for test programs that define QEL_HOST_TOOL.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolProcess.h"

namespace qeltest {

// qel running in the background below `root`, its output in files.
class Background {
public:
    Background(const std::filesystem::path& root, const std::filesystem::path& outputs,
               const std::vector<std::string>& args)
        : m_out(outputs / "background.out"), m_err(outputs / "background.err") {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (!std::freopen(m_out.c_str(), "wb", stdout) || !std::freopen(m_err.c_str(), "wb", stderr) ||
                !std::freopen("/dev/null", "rb", stdin)) {
                ::_exit(127);
            }
            ExecTool(QEL_HOST_TOOL, args, root);
        }
    }
    ~Background() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Waits (a generous while) for `text` on standard error.
    bool WaitForError(const std::string& text) {
        for (int i = 0; i < 3000; ++i) {
            if (FileContents(m_err).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The exit status; -1 when it did not end on its own (then it is killed).
    int Wait() {
        for (int i = 0; i < 3000; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Interrupt() { ::kill(m_pid, SIGINT); }
    std::string Out() const { return FileContents(m_out); }
    std::string Err() const { return FileContents(m_err); }

private:
    std::filesystem::path m_out, m_err;
    pid_t m_pid = -1;
    bool m_done = false;
};

} // namespace qeltest

// qel running with its standard error on a terminal of the test's own (a
// pseudo-terminal), so that it draws what it draws only for a user: the
// progress bar. The test reads what reaches that terminal, and can send
// Ctrl-C once a given text has shown. Only for test programs that define
// QEL_HOST_TOOL.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace qeltest {

class OnTerminal {
public:
    // qel with `args` below `root`; `environment` holds NAME=VALUE pairs
    // for it alone; standard output goes to a file in `outputs`.
    OnTerminal(const std::filesystem::path& root, const std::filesystem::path& outputs,
               const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
        : m_out(outputs / "terminal.out") {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const std::string terminal = ::ptsname(m_master);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            const int slave = ::open(terminal.c_str(), O_RDWR);
            if (slave < 0 || ::dup2(slave, STDERR_FILENO) < 0 || !std::freopen(m_out.c_str(), "wb", stdout) ||
                !std::freopen("/dev/null", "rb", stdin)) {
                ::_exit(127);
            }
            for (const std::string& pair : environment) ::putenv(::strdup(pair.c_str()));
            ExecTool(QEL_HOST_TOOL, args, root);
        }
    }
    ~OnTerminal() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Reads the terminal until `text` has shown on it (a generous while at
    // most); false when it did not.
    bool WaitFor(const std::string& text) {
        for (int i = 0; i < 3000 && m_seen.find(text) == std::string::npos; ++i) {
            if (!ReadSome()) break;
        }
        return m_seen.find(text) != std::string::npos;
    }
    void Interrupt() const { ::kill(m_pid, SIGINT); }
    // Reads the terminal to its end and answers the exit status; -1 when
    // the tool did not end on its own.
    int Wait() {
        for (int i = 0; i < 3000 && ReadSome(); ++i) {}
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_done = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Everything that reached the terminal (standard error).
    const std::string& Seen() const { return m_seen; }
    std::string Out() const { return FileContents(m_out); }

private:
    // False at the terminal's end (the tool closed it).
    bool ReadSome() {
        pollfd ready{m_master, POLLIN, 0};
        if (::poll(&ready, 1, 10) < 0) return false;
        if (ready.revents == 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::filesystem::path m_out;
    int m_master = -1;
    pid_t m_pid = -1;
    bool m_done = false;
    std::string m_seen;
};

} // namespace qeltest

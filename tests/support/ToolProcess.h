// Runs a command-line tool as a process below a QEL_ROOT of the test's
// choosing, with its standard output and error kept apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qeltest {

struct ToolResult {
    int status = -1; // the exit status; -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

inline std::string FileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// In a child process: becomes `tool` with `args` and QEL_ROOT set to
// `root`; exit status 127 when it cannot.
[[noreturn]] inline void ExecTool(const std::string& tool, const std::vector<std::string>& args,
                                  const std::filesystem::path& root) {
    ::setenv("QEL_ROOT", root.c_str(), 1);
    std::vector<std::string> copies(args);
    std::string program = tool;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// `tool` with `args`, QEL_ROOT set to `root` (which need not exist); its
// output goes through files in the existing folder `outputs`. A tool never
// reads a terminal here: a test run from one would wait on a question.
// `input` (when not empty) is the tool's standard input.
inline ToolResult RunToolProcess(const std::string& tool, const std::vector<std::string>& args,
                                 const std::filesystem::path& root, const std::filesystem::path& outputs,
                                 const std::string& input = {}) {
    const std::filesystem::path out = outputs / "tool.out";
    const std::filesystem::path err = outputs / "tool.err";
    const std::filesystem::path in = outputs / "tool.in";
    if (!input.empty()) std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr)) ::_exit(127);
        if (!input.empty() && !std::freopen(in.c_str(), "rb", stdin)) ::_exit(127);
        if (::isatty(STDIN_FILENO) == 1 && !std::freopen("/dev/null", "rb", stdin)) ::_exit(127);
        ExecTool(tool, args, root);
    }
    ToolResult r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = FileContents(out);
    r.err = FileContents(err);
    return r;
}

} // namespace qeltest

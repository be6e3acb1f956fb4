/*
 * Starts child processes from a program path and an argument list, and collects their exit status.
 * CreateProcessArgv builds the argv array and passes it to SpawnIn, which uses posix_spawn, or
 * fork and exec when a folder is given. The process id handed out is the plain pid, so a started
 * child stays a zombie until WaitForProcess or ReleaseProcess has reaped it.
 */
#include "qelplat/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "qelplat/lasterror.h"

extern char** environ;

namespace win {

namespace {

constexpr DWORD kUnknownProcess = 0xFFFFFFFFu;
// The shell's convention for a child ended by a signal: SIGKILL, number 9, is reported as 137.
constexpr DWORD kSignalBase = 128;

// posix_spawn cannot change the child's folder portably: the child is
// forked, changes it before exec, and reports a failed exec through a
// close-on-exec pipe (a successful exec closes it unwritten).
pid_t SpawnIn(const char* program, char* const* argv, const char* directory, int& error) {
    if (directory == nullptr || *directory == '\0') {
        pid_t pid = 0;
        error = ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
        return error == 0 ? pid : -1;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t pid = ::fork();
    // Between fork and exec the child makes only async-signal-safe calls, because another thread
    // of the parent may have held a lock, such as the heap's, at the fork.
    if (pid == 0) {
        int childError = 0;
        if (::chdir(directory) != 0) {
            childError = errno;
        } else {
            ::execve(program, argv, environ);
            childError = errno;
        }
        (void)!::write(pipeFds[1], &childError, sizeof childError);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        error = errno;
        ::close(pipeFds[0]);
        return -1;
    }
    int childError = 0;
    // Blocks until the child has called exec or reported an error. The parent's own write end has
    // to be closed before this, or the end of the pipe would not be seen.
    const ssize_t n = ::read(pipeFds[0], &childError, sizeof childError);
    ::close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        error = childError;
        return -1;
    }
    error = 0;
    return pid;
}

} // namespace

BOOL CreateProcessArgv(const char* program, const std::vector<std::string>& arguments, const char* directory,
                       ProcessId* process) {
    if (process) *process = 0;
    if (program == nullptr || *program == '\0' || process == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<char*> argv;
    std::string first(program);
    argv.push_back(first.data());
    std::vector<std::string> copies(arguments);
    // argv points into these copies, so they must neither be resized nor go away before SpawnIn
    // returns.
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int error = 0;
    const pid_t pid = SpawnIn(program, argv.data(), directory, error);
    if (pid <= 0) {
        SetLastError(error == ENOENT || error == EACCES || error == ENOEXEC ? ERROR_FILE_NOT_FOUND
                                                                            : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    *process = pid;
    return TRUE;
}

DWORD WaitForProcess(ProcessId process) {
    if (process <= 0) return kUnknownProcess;
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(process, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != process) return kUnknownProcess;
    // Only the low 8 bits of the exit code survive: a child calling exit(256) reads as 0.
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return kSignalBase + static_cast<DWORD>(WTERMSIG(status));
    return kUnknownProcess;
}

void ReleaseProcess(ProcessId process) {
    if (process <= 0) return;
    // The detached thread does the blocking wait, so the caller returns at once and the child is
    // still reaped.
    std::thread([process] { (void)WaitForProcess(process); }).detach();
}

} // namespace win

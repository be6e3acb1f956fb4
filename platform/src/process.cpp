#include "qelplat/process.h"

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
constexpr DWORD kSignalBase = 128;

// The child is started as posix_spawn starts it (sharing the parent's
// memory until the exec, not copying its page tables as a fork would),
// changing to `directory` first; a failed change or exec is its result.
pid_t SpawnIn(const char* program, char* const* argv, const char* directory, int& error) {
    posix_spawn_file_actions_t actions;
    if ((error = ::posix_spawn_file_actions_init(&actions)) != 0) return -1;
    pid_t pid = 0;
    if (directory != nullptr && *directory != '\0') error = ::posix_spawn_file_actions_addchdir_np(&actions, directory);
    if (error == 0) error = ::posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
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
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return kSignalBase + static_cast<DWORD>(WTERMSIG(status));
    return kUnknownProcess;
}

void ReleaseProcess(ProcessId process) {
    if (process <= 0) return;
    std::thread([process] { (void)WaitForProcess(process); }).detach();
}

} // namespace win

// Programs started by the library: always with an argument vector, never
// through a shell, so that no argument can change what runs.
#pragma once

#include <string>
#include <vector>

#include "qelplat/export.h"
#include "qelplat/types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// A started program; 0 is none.
using ProcessId = int;

// Starts `program` (a path, not looked up on PATH) with `arguments` as its
// argv[1..] in the folder `directory` ("" keeps the caller's), with the
// caller's environment and standard streams. TRUE and `*process` on
// success; FALSE with the last error (ERROR_FILE_NOT_FOUND when the
// program does not exist or cannot be run).
BOOL CreateProcessArgv(const char* program, const std::vector<std::string>& arguments, const char* directory,
                       ProcessId* process);

// Waits for the program to end and returns its exit status (a program
// ended by a signal: 128 + the signal). 0xFFFFFFFF for an unknown process.
DWORD WaitForProcess(ProcessId process);

// The caller does not wait: the program is reaped when it ends, so that
// it never lingers as a zombie.
void ReleaseProcess(ProcessId process);

} // namespace win

QEL_PLATFORM_API_END

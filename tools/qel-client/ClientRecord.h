// What the client programs that stand in for the real installer and update
// do: they record each request, one line of their arguments and folder, in
// QEL_ROOT/client/<program>.log, and succeed.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "qelplat/root.h"

inline int RecordRequest(const char* program, int argc, char** argv) {
    const std::filesystem::path folder = win::QelRoot() / "client";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream log(folder / (std::string(program) + ".log"), std::ios::app);
    log << program << " pid=" << ::getpid() << " dir=" << std::filesystem::current_path(ec).string() << " args=";
    for (int i = 1; i < argc; ++i) log << (i > 1 ? " " : "") << '[' << argv[i] << ']';
    log << '\n';
    return log ? 0 : 1;
}

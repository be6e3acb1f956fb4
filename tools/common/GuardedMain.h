// The main of a command-line tool: what its verbs do not catch (out of
// memory while setting up, a library's exception) is one line on standard
// error and exit status 1, never an abort.
#pragma once

#include <exception>
#include <iostream>

namespace qeltool {

inline int GuardedMain(const char* tool, int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << tool << ": " << e.what() << '\n';
    } catch (...) {
        std::cerr << tool << ": failed\n";
    }
    return 1;
}

} // namespace qeltool

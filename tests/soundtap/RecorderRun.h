// What the recorder's tests share: the test's root folder, whole files as
// bytes, and shell command lines run with their output caught.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace soundtap::record::test {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline fs::path TestRoot() {
    const char* root = std::getenv("QEL_ROOT");
    return root ? fs::path(root) : fs::temp_directory_path();
}

inline Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void PutFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A word for the shell, quoted.
inline std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Recorder() { return Quoted(SOUNDTAP_RECORD_PATH); }

struct ShellResult {
    int status = -1; // the exit status of the last command of the line
    std::string out;
    std::string err;
};

// Runs a command line with /bin/sh in the test's root, standard output and
// error caught in files there.
inline ShellResult RunShell(const std::string& line) {
    static int serial = 0;
    const fs::path out = TestRoot() / ("shell" + std::to_string(serial) + ".out");
    const fs::path err = TestRoot() / ("shell" + std::to_string(serial++) + ".err");
    const std::string command =
        "cd " + Quoted(TestRoot().string()) + " && { " + line + "; } >" + Quoted(out) + " 2>" + Quoted(err);
    ShellResult result;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    const Bytes o = FileBytes(out);
    const Bytes e = FileBytes(err);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}

} // namespace soundtap::record::test

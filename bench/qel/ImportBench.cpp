// Import of a tree of 3,000 files (~70 MB, sizes spread as in a source
// tree: most a few kilobytes, some megabytes; three quarters text) through
// the library and the reference service, a fresh process per run: one
// "NewFolder" per folder and one "Import" of all the files of a folder
// (one transaction each), and again with one "Import" per file, as
// `qel import FOLDER FILE...` sends them.
// The baseline is `git add -A && git commit` with core.fsync=all on the
// same tree in the same run (left out where git is not installed); the
// ratios are qel's times over git's. Then a check-in of one large file
// (2 GiB unless --big-mb says otherwise) in a process of its own, which
// reports its peak resident memory (getrusage), beside the time of copying
// the same file once, hashed and synced, the least a check-in has to do;
// then a
// get-latest that writes it again from its object.
//
//   qel_import_bench [--files N] [--mb M] [--big-mb B] [--runs R] [--keep]
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sodium.h>

#include "QelFolder.h"
#include "QelHost.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr const char* kProject = "\\Workspace\\Import";
constexpr const char* kBigFile = "\\Workspace\\Big\\big.bin";

std::string MakeFixture() {
    return "project Import\nproject Big\n  file big.bin\n    version 1 user=bench time=1700000000 "
           "content=\"small\"\n";
}

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed | 1) {}
    std::uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    double Normal() {
        const double u = std::max(Uniform(), 1e-12);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * Uniform());
    }

private:
    std::uint64_t m_state;
};

// Text of words and lines, or bytes of every value.
std::string Content(Random& random, std::size_t size, bool text) {
    static const char* const kWords[] = {"the",   "node",  "version", "return", "int",    "const", "std::string",
                                         "if",    "else",  "for",     "while",  "folder", "file",  "project",
                                         "label", "check", "import",  "=",      "{",      "}",     "();"};
    std::string bytes;
    bytes.reserve(size);
    if (!text) {
        while (bytes.size() < size) {
            const std::uint64_t x = random.Next();
            bytes.append(reinterpret_cast<const char*>(&x), std::min<std::size_t>(8, size - bytes.size()));
        }
        return bytes;
    }
    while (bytes.size() < size) {
        const std::uint64_t x = random.Next();
        bytes += kWords[x % std::size(kWords)];
        bytes += (x >> 8) % 9 == 0 ? '\n' : ' ';
    }
    bytes.resize(size);
    return bytes;
}

struct Folder {
    std::string relative; // "" the project
    std::vector<std::string> files;
};

// Writes the tree below `top`; its folders, parents first.
std::vector<Folder> MakeTree(const fs::path& top, int files, double megabytes, double& written) {
    Random random(20270103);
    std::vector<Folder> folders{Folder{"", {}}};
    for (int a = 0; a < 12; ++a) {
        const std::string first = "module" + std::to_string(a);
        folders.push_back(Folder{first, {}});
        for (int b = 0; b < 4; ++b) {
            const std::string second = first + "/part" + std::to_string(b);
            folders.push_back(Folder{second, {}});
            if (b % 2 == 0) {
                for (int c = 0; c < 2; ++c) folders.push_back(Folder{second + "/sub" + std::to_string(c), {}});
            }
        }
    }
    // Log-normal sizes (median 6 KB), scaled to the total, none above 8 MB.
    std::vector<double> sizes(static_cast<std::size_t>(files));
    double sum = 0;
    for (double& size : sizes) sum += size = std::exp(std::log(6000.0) + 1.5 * random.Normal());
    const double scale = megabytes * 1e6 / sum;
    written = 0;
    for (int i = 0; i < files; ++i) {
        Folder& folder = folders[random.Next() % folders.size()];
        const bool text = random.Next() % 4 != 0;
        const std::string name = "f" + std::to_string(i) + (text ? ".txt" : ".bin");
        const auto size = static_cast<std::size_t>(std::min(sizes[static_cast<std::size_t>(i)] * scale, 8e6));
        const fs::path at = top / folder.relative / name;
        fs::create_directories(at.parent_path());
        std::ofstream(at, std::ios::binary) << Content(random, size, text);
        folder.files.push_back(name);
        written += static_cast<double>(size);
    }
    for (const Folder& folder : folders) fs::create_directories(top / folder.relative);
    return folders;
}

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The child that imports `tree`.
int ImportChild(const fs::path& tree, const std::vector<Folder>& folders, bool perFile) {
    qelhost::Host host;
    host.Open();
    for (const Folder& folder : folders) {
        const fs::path relative(folder.relative);
        const std::string path =
            std::string(kProject) + (folder.relative.empty() ? "" : "\\" + Backslashed(folder.relative));
        if (!folder.relative.empty()) {
            const std::string parent =
                std::string(kProject) + (relative.has_parent_path() && !relative.parent_path().empty()
                                             ? "\\" + Backslashed(relative.parent_path().string())
                                             : "");
            host.Run(parent, "NewFolder", {relative.filename().string()});
        }
        if (folder.files.empty()) continue;
        std::string sources;
        for (const std::string& file : folder.files) {
            const std::string source = (tree / folder.relative / file).string();
            if (perFile) {
                host.Run(path, "Import", {source, "imported"});
                continue;
            }
            if (!sources.empty()) sources += '|';
            sources += source;
        }
        if (!perFile) host.Run(path, "Import", {sources, "imported"});
    }
    return 0;
}

// The child that checks in `megabytes` MB as the large file's version 2.
int CheckInChild(long megabytes) {
    qelhost::Host host;
    host.Open();
    host.Run(kBigFile, "CheckOut", {});
    auto* file = dynamic_cast<CQelFile*>(host.Find(kBigFile));
    if (!file) return 2;
    const fs::path working = qelhost::Utf8(file->GetWorkingPath());
    {
        std::ofstream out(working, std::ios::binary | std::ios::trunc);
        Random random(7);
        const std::string block = Content(random, std::size_t{1} << 20, false);
        for (long i = 0; i < megabytes; ++i) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out.put(static_cast<char>(i)); // no two blocks alike
        }
    }
    const auto start = std::chrono::steady_clock::now();
    host.Run(kBigFile, "CheckIn", {"large"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("checkin_seconds %.3f\nworking %s\npeak_rss_kb %ld\n", seconds, working.c_str(), usage.ru_maxrss);
    // The working copy written again from the object.
    fs::remove(working);
    const auto again = std::chrono::steady_clock::now();
    host.Run(kBigFile, "GetLatest", {});
    const double getSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("get_seconds %.3f\nget_peak_rss_kb %ld\n", getSeconds, usage.ru_maxrss);
    return 0;
}

struct Ran {
    double seconds = 0;
    int status = -1;
    long peakKb = 0;
    std::string output;
};

// Runs `argv` with QEL_ROOT=`root` (when given), its standard output kept.
// The disk is synced first: otherwise the first sync of the run waits for
// what the runs before it (and the tree's writing) left unwritten.
Ran Run(const std::vector<std::string>& args, const std::string& root = {}) {
    ::sync();
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!root.empty()) ::setenv("QEL_ROOT", root.c_str(), 1);
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    Ran ran;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return ran;
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        ran.output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.peakKb = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

std::string Field(const std::string& output, const std::string& key) {
    const std::size_t at = output.find(key + " ");
    if (at == std::string::npos) return "";
    const std::size_t end = output.find('\n', at);
    return output.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// What a check-in of `from` has to do at least: copy it once to `to`
// through a buffer of the store's size, hashing it (BLAKE2b-256, as the
// store names objects), then sync the copy.
double CopyOnce(const fs::path& from, const fs::path& to) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!in || !out || sodium_init() < 0) return -1;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        crypto_generichash_update(&state, buffer.data(), got);
        std::fwrite(buffer.data(), 1, got, out);
    }
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_final(&state, digest, sizeof digest);
    std::fflush(out);
    ::fsync(::fileno(out));
    std::fclose(out);
    std::fclose(in);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool HasGit() { return std::system("git --version >/dev/null 2>&1") == 0; }

} // namespace

const char* const qelhost::kDemoFixture = [] {
    static const std::string text = MakeFixture();
    return text.c_str();
}();

int main(int argc, char** argv) {
    int files = 3000;
    double megabytes = 70;
    long bigMegabytes = 2048;
    int runs = 1;
    bool keep = false;
    std::string child, childTree;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--files")
            files = std::stoi(value());
        else if (arg == "--mb")
            megabytes = std::stod(value());
        else if (arg == "--big-mb")
            bigMegabytes = std::stol(value());
        else if (arg == "--runs")
            runs = std::stoi(value());
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--import-child")
            childTree = value(), child = "import";
        else if (arg == "--per-file-child")
            childTree = value(), child = "per-file";
        else if (arg == "--checkin-child")
            child = "checkin";
        else {
            std::cerr << "usage: qel_import_bench [--files N] [--mb M] [--big-mb B] [--runs R] [--keep]\n";
            return 2;
        }
    }
    try {
        if (child == "import" || child == "per-file") {
            // The folders and files as the parent wrote them down.
            std::vector<Folder> folders;
            std::ifstream list(fs::path(childTree) / ".." / "folders.txt");
            for (std::string line; std::getline(list, line);) {
                if (line.rfind("D ", 0) == 0)
                    folders.push_back(Folder{line.substr(2), {}});
                else if (line.rfind("F ", 0) == 0)
                    folders.back().files.push_back(line.substr(2));
            }
            return ImportChild(childTree, folders, child == "per-file");
        }
        if (child == "checkin") return CheckInChild(bigMegabytes);
    } catch (const std::exception& error) {
        std::cerr << "qel_import_bench: " << error.what() << "\n";
        return 1;
    }

    std::string folder = (fs::temp_directory_path() / "qel-import-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    const fs::path work = folder;
    const fs::path tree = work / "tree";
    double written = 0;
    const std::vector<Folder> folders = MakeTree(tree, files, megabytes, written);
    {
        std::ofstream list(work / "folders.txt");
        for (const Folder& f : folders) {
            list << "D " << f.relative << "\n";
            for (const std::string& file : f.files) list << "F " << file << "\n";
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const bool git = HasGit();
    std::printf("tree: %d files, %.1f MB, %zu folders; git %s\n", files, written / 1e6, folders.size(),
                git ? "found" : "not installed (its rows are left out)");
    std::printf("%-4s %14s %14s %12s %10s %10s\n", "run", "qel, per folder", "qel, per file", "git add+ci", "ratio",
                "per file");
    for (int run = 1; run <= runs; ++run) {
        const std::string name = std::to_string(run);
        const Ran perFolder = Run({self, "--import-child", tree.string()}, (work / ("qel-" + name)).string());
        const Ran perFile = Run({self, "--per-file-child", tree.string()}, (work / ("qel-file-" + name)).string());
        if (perFolder.status != 0 || perFile.status != 0) {
            std::cerr << "the import failed (" << perFolder.status << ", " << perFile.status << ")\n";
            return 1;
        }
        Ran byGit;
        if (git) {
            const fs::path repository = work / ("git-" + name);
            const std::string g = "git --git-dir=" + repository.string() + " --work-tree=" + tree.string() +
                                  " -c core.fsync=all -c user.name=bench -c user.email=bench@example.invalid";
            byGit = Run({"sh", "-c",
                         "git init -q --bare " + repository.string() + " && " + g + " add -A && " + g +
                             " commit -q -m import"});
        }
        if (git) {
            std::printf("%-4d %13.3fs %13.3fs %11.3fs %9.2fx %9.2fx\n", run, perFolder.seconds, perFile.seconds,
                        byGit.seconds, perFolder.seconds / byGit.seconds, perFile.seconds / byGit.seconds);
        } else {
            std::printf("%-4d %13.3fs %13.3fs %12s %10s %10s\n", run, perFolder.seconds, perFile.seconds, "-", "-",
                        "-");
        }
    }
    if (bigMegabytes > 0) {
        const Ran big =
            Run({self, "--checkin-child", "--big-mb", std::to_string(bigMegabytes)}, (work / "big").string());
        if (big.status != 0) {
            std::cerr << "the large check-in failed (" << big.status << ")\n";
            return 1;
        }
        const fs::path working = Field(big.output, "working");
        const double copy = CopyOnce(working, work / "copy.bin");
        const double seconds = std::stod(Field(big.output, "checkin_seconds"));
        const long checkInKb = std::stol(Field(big.output, "peak_rss_kb"));
        std::printf("check-in of %ld MB: %.3fs (copy once, hashed and synced: %.3fs, %.2fx); peak memory %.1f MB\n",
                    bigMegabytes, seconds, copy, seconds / copy, static_cast<double>(checkInKb) / 1024.0);
        std::printf("get-latest of it: %ss; peak memory of the process %.1f MB (under 64 MB: %s)\n",
                    Field(big.output, "get_seconds").c_str(), static_cast<double>(big.peakKb) / 1024.0,
                    big.peakKb < 64 * 1024 ? "yes" : "NO");
    }
    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("kept %s\n", work.c_str());
    }
    return 0;
}

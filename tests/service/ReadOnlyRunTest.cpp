// A process that only reads the store (a listing, a tree, properties)
// leaves every file of the client root and the server root as it found
// them: no row written, no log checkpointed into a database, no -wal or
// -shm file removed and made again. (The -shm file is SQLite's index of
// the log in shared memory: the first connection of each process remakes
// it in place, and every read marks itself in it.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "OneFileStore.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// What a write leaves on a file or folder: its size, modification time
// (a folder's moves when an entry is made or removed) and inode.
using Look = std::tuple<long long, long long, long long>;

std::map<std::string, Look> LookOfEverythingBelow(const fs::path& top) {
    std::map<std::string, Look> looks;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        struct stat st {};
        if (entry.path().string().ends_with("-shm") || ::lstat(entry.path().c_str(), &st) != 0) continue;
        looks[entry.path().string()] = {static_cast<long long>(st.st_size),
                                        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                                        static_cast<long long>(st.st_ino)};
    }
    return looks;
}

// Every node below `node` with the properties a tree shows of it.
void Read(const Node& node) {
    Text value;
    win::LONG flags = 0;
    for (const char16_t* name : {contract::prop::kNamespaceType, contract::prop::kWkspcFlags,
                                 contract::prop::kLockedByAll, contract::prop::kLocalPath}) {
        (void)node.GetProperty(name, value, flags);
    }
    for (const Node* child = node.FirstChild(); child; child = child->NextSibling()) Read(*child);
}

class ReadOnlyRunTest : public OneFileStore {};

TEST_F(ReadOnlyRunTest, AProcessThatOnlyReadsChangesNoFileOfTheStore) {
    // What the writes of the set-up left, once their process has closed the store.
    model.reset();
    const std::map<std::string, Look> before = LookOfEverythingBelow(base);
    Open();
    ASSERT_NE(model->Find(std::string_view(kOneFile)), nullptr);
    Read(model->Root());
    model.reset();
    const std::map<std::string, Look> after = LookOfEverythingBelow(base);
    for (const auto& [path, look] : before) {
        auto found = after.find(path);
        ASSERT_NE(found, after.end()) << path << " is gone";
        EXPECT_EQ(found->second, look) << path << " was written";
    }
    for (const auto& [path, look] : after) EXPECT_TRUE(before.count(path)) << path << " was made";
}

} // namespace
} // namespace qelsvc::test

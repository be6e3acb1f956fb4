// Where working copies may go: only into their project's folders, never
// into the store, the registry, the workspace database's folder or another
// project's folder, and never past a symbolic link. Each attack runs on a
// fresh tree; afterwards a folder outside the client root, the registry,
// the store's databases and the edited copy of another project are as
// they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "NamespaceFixture.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so the loss of a guarded file shows as a difference
// instead of stopping the test.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below `folder` with the hash of its bytes, every link with
// its target; links are not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        // Links have to be tested first: is_regular_file looks through a link, so a file swapped
        // for a link to another would be taken for a plain file.
        if (it->is_symlink()) {
            found[path.string()] = "-> " + fs::read_symlink(path).string();
        } else if (it->is_regular_file()) {
            found[path.string()] = ContentStore::Hash(Bytes(path));
        }
    }
    return found;
}

class WorkingPlaceTest : public NamespaceFixture {
protected:
    // Two projects, so that one can be aimed at the other's folder. The map lies in a subfolder,
    // which lets the tests swap that folder for a link while the project folder stays real.
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file level1.map\n"
               "      version 1 content=art-map\n"
               "  file readme.txt\n"
               "    version 1 content=readme\n"
               "project Code\n"
               "  file build.sh\n"
               "    version 1 content=build\n";
    }
    void SetUp() override {
        NamespaceFixture::SetUp();
        root = win::QelRoot();
        // A sibling of the client root, such as /x/abc-victim for /x/abc. It lies outside the
        // root, so TearDown removes it separately.
        victim = root.parent_path() / (root.filename().string() + "-victim");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(victim, ec);
        NamespaceFixture::TearDown();
    }
    fs::path Files() const { return root / "workspace" / "files"; }
    // A fresh tree with both projects' copies, Code's build.sh checked out
    // and edited, and the victim folder outside the client root.
    void Prepare() {
        std::error_code ec;
        // remove_all deletes a link itself and not what it points to, so links left by the former
        // entry are cleared without touching their targets.
        fs::remove_all(Files(), ec);
        fs::remove_all(victim, ec);
        Load(Tree());
        TheModel().SetActor(Actor{u"ann", u"m1"});
        ASSERT_EQ(Run("\\Workspace\\Art", "GetLatest").hr, win::S_OK);
        ASSERT_EQ(Run("\\Workspace\\Code\\build.sh", "CheckOut").hr, win::S_OK);
        // These bytes exist nowhere but in this copy, so any write over it would lose work and
        // shows up in Guarded.
        Write(Files() / "Code" / "build.sh", "edited, not checked in");
        // Has the same name as the map in Art, so once maps is a link to this folder, the path of
        // the working copy leads exactly to this file.
        Write(victim / "level1.map", "the victim's own map");
        Write(victim / "secret.txt", "the victim's secret");
    }
    void LinkMapsToVictim() {
        // The real folder has to go first, since creating a link over an existing path throws.
        fs::remove_all(Files() / "Art" / "maps");
        fs::create_directory_symlink(victim, Files() / "Art" / "maps");
    }
    win::HRESULT SetLocalPath(const std::string& item, const fs::path& to) {
        return TheModel().Find(item)->SetProperty(u"LocalPath", FromUtf8(to.string()), 0);
    }
    // The policy in slot 9 lifts the protection of edited copies, so what still stops a write is
    // the check of the place alone.
    win::HRESULT GetLatestAlways(const std::string& item) {
        return Run(item, "GetLatest", {{9, "VC_Overwrite_Always"}}).hr;
    }
    // Gathers what must stay the same into one map keyed by full path, so a single comparison
    // finds a file added, removed or changed, or a link put in its place.
    std::map<std::string, std::string> Guarded() const {
        std::map<std::string, std::string> all = Snapshot(victim);
        all.merge(Snapshot(root / "registry"));
        all[(Files() / "Code" / "build.sh").string()] = Bytes(Files() / "Code" / "build.sh");
        for (const fs::path& db : {root / "servers" / "local" / "server.db", root / "workspace" / "workspace.db"}) {
            // Commands write to the databases in normal work, so their full bytes may differ. Only
            // the first 16 are compared, the fixed SQLite header string, which is gone if a
            // working copy lands on the file.
            all[db.string()] = Bytes(db).substr(0, 16); // a database still
        }
        return all;
    }

    fs::path root;
    fs::path victim;
};

TEST_F(WorkingPlaceTest, NoAttackChangesAnythingOutsideTheWorkingFolders) {
    struct Attack {
        const char* what;
        std::function<void()> run;
    };
    const std::string art = "\\Workspace\\Art", readme = "\\Workspace\\Art\\readme.txt";
    const std::string level1 = "\\Workspace\\Art\\maps\\level1.map";
    const Attack attacks[] = {
        {"a file's LocalPath on the server database",
         [&] {
             // The refusal alone would not prove that nothing was stored, so a GetLatest follows
             // in this and the similar entries: a path kept in spite of the error would now be
             // written to.
             EXPECT_EQ(SetLocalPath(readme, root / "servers" / "local" / "server.db"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a project's LocalPath in the store",
         [&] {
             EXPECT_EQ(SetLocalPath(art, root / "servers" / "local"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a folder's LocalPath in the registry",
         [&] {
             EXPECT_EQ(SetLocalPath("\\Workspace\\Art\\maps", root / "registry"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a project's LocalPath on the workspace database's folder",
         [&] {
             EXPECT_EQ(SetLocalPath(art, root / "workspace"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a project's LocalPath on a folder holding the registry",
         [&] {
             fs::create_directories(root / "work");
             // The path as spelled is not in the registry; only following the link shows that it
             // is. Prepare does not clear root/work, so a second entry making this link would
             // throw.
             fs::create_directory_symlink(root / "registry", root / "work" / "keys");
             EXPECT_EQ(SetLocalPath(art, root / "work" / "keys"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a project's LocalPath on another project's folder",
         [&] {
             // This place is inside the files folder and thus within the client root, but it
             // belongs to Code.
             EXPECT_EQ(SetLocalPath(art, Files() / "Code"), kAccessDenied);
             GetLatestAlways(art);
         }},
        {"a file's WorkingPath on another project's copy",
         [&] {
             EXPECT_EQ(TheModel().Find(readme)->SetProperty(u"WorkingPath",
                                                            FromUtf8((Files() / "Code" / "build.sh").string()), 0),
                       kAccessDenied);
             GetLatestAlways(readme);
         }},
        {"VC_GetVersion onto the registry, the store and another project",
         [&] {
             for (const fs::path& target : {root / "registry" / "HKLM.hive", root / "servers" / "local" / "server.db",
                                            root / "workspace" / "workspace.db", Files() / "Code" / "build.sh"}) {
                 // The target is named in the command itself and not set as a property, so this
                 // path needs the same check of its own.
                 EXPECT_EQ(Run(readme + "\\History\\Version 1", "VC_GetVersion", {{0, target.string()}}).hr,
                           kAccessDenied)
                     << target;
             }
         }},
        {"VC_GetVersion through a link out of the working folder",
         [&] {
             LinkMapsToVictim();
             // By its text the target is in Art's own folder; it leaves only through the link at
             // maps, so comparing path prefixes would not be enough.
             EXPECT_EQ(Run(readme + "\\History\\Version 1", "VC_GetVersion",
                           {{0, (Files() / "Art" / "maps" / "level1.map").string()}})
                           .hr,
                       kAccessDenied);
         }},
        {"a get-latest through a folder linked outside",
         [&] {
             LinkMapsToVictim();
             // For the project as for the single file, S_FALSE reports that the copy was not
             // brought up to date.
             EXPECT_EQ(GetLatestAlways(art), win::S_FALSE);
             EXPECT_EQ(GetLatestAlways(level1), win::S_FALSE);
         }},
        {"a check-in of a copy behind a folder linked outside",
         [&] {
             LinkMapsToVictim();
             // The check-out is granted, but must not put its bytes through the link; the
             // comparison after the entry shows that.
             ASSERT_EQ(Run(level1, "CheckOut").hr, win::S_OK);
             // A check-in only reads the copy, which Guarded can't notice, so the result code is
             // the proof that the foreign bytes were not taken into the store.
             EXPECT_EQ(Run(level1, "CheckIn", {{0, "steal"}}).hr, kRefusedCopy);
             EXPECT_EQ(Run(level1, "UndoCheckOut").hr, kAccessDenied);
         }},
        {"removing local copies behind a folder linked outside",
         [&] {
             LinkMapsToVictim();
             // The command succeeds, yet the files behind the link must still be there afterwards.
             EXPECT_EQ(Run(art, "DeleteLocalCopy").hr, win::S_OK);
         }},
        {"a project folder linked into the store",
         [&] {
             fs::remove_all(Files() / "Art");
             // Here the project's own folder is the link, not one below it, and the answer is
             // kAccessDenied instead of S_FALSE.
             fs::create_directory_symlink(root / "servers" / "local", Files() / "Art");
             EXPECT_EQ(GetLatestAlways(readme), kAccessDenied);
         }},
        {"a rename onto a link",
         [&] {
             fs::create_directory_symlink(victim, Files() / "Art" / "elsewhere");
             // The rename itself goes through, as it concerns the item's name; it is the copy that
             // must not go to the new place, where the link already stands.
             EXPECT_EQ(Run(readme, "Rename", {{0, "elsewhere"}}).hr, win::S_OK);
             EXPECT_EQ(GetLatestAlways(art), win::S_FALSE);
         }},
        {"a name stored before the name rule",
         [&] {
             Store& store = TheModel().TheStore();
             const Node* project = TheModel().Find(art);
             // Writes the node straight into the store, past the commands. Joined to Art's folder,
             // the name leads to Art/../Code/build.sh, the edited copy of the other project.
             store.AddNode(project->Handle(), NodeKind::File, u"../Code/build.sh", DefaultTypePath(NodeKind::File));
             EXPECT_EQ(GetLatestAlways("\\Workspace\\Art\\../Code/build.sh"), kAccessDenied);
         }},
    };
    for (const Attack& attack : attacks) {
        Prepare();
        // Taken after Prepare, which writes some of these files anew, and before the entry runs,
        // so differences come from that entry alone.
        const auto before = Guarded();
        ASSERT_FALSE(before.empty());
        attack.run();
        // Compared even when an ASSERT inside the entry failed, since that returns only from its
        // lambda.
        EXPECT_EQ(Guarded(), before) << attack.what;
    }
}

} // namespace
} // namespace qelsvc::test

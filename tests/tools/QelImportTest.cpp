// qel import as a new user runs it: a folder tree in one step, its
// .qelignore applied, names that clash ignoring case named before anything
// goes in, and an import resumed with --skip-existing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QelToolFixture.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class QelImport : public QelToolFixture {
protected:
    void SetUp() override {
        QelToolFixture::SetUp();
        tree = root.parent_path() / "site";
        Write(tree / "index.html", "<html>");
        Write(tree / "css" / "main.css", "body{}");
        Write(tree / "cache" / "page.tmp", "stale");
        Write(tree / ".qelignore", "cache/\n*.log\n");
        Write(tree / "debug.log", "noise");
    }
    void Step(const std::vector<std::string>& args, int status, const std::string& out, const std::string& err = "") {
        ExpectRun(Qel(args), Line(args), status, out, err);
    }

    fs::path tree;
};

TEST_F(QelImport, AFolderTreeGoesInInOneStepAndResumesWithSkipExisting) {
    Step({"import", "/Workspace/Art", tree.string()}, 0, "imported 3 files into \\Workspace\\Art");
    Step({"status", "/Workspace/Art/site"}, 0, "site\\css\\main.css  have 1, latest 1  up to date");
    Step({"tree", "/Workspace/Art/site/cache"}, 1, "", "unknown path");
    // Again: what is there refuses it, and says how to go on.
    Step({"import", "/Workspace/Art", tree.string()}, 1, "", "--skip-existing");
    Write(tree / "js" / "app.js", "run()");
    Write(tree / "index.html", "<html> changed");
    const ToolResult resumed = Qel({"import", "--skip-existing", "/Workspace/Art", tree.string()});
    EXPECT_EQ(resumed.status, 1) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("imported 1 file into \\Workspace\\Art (2 already there passed over)"),
              std::string::npos)
        << resumed.out;
    EXPECT_NE(resumed.err.find("index.html differs from what is in the database"), std::string::npos) << resumed.err;
    Step({"cat", "/Workspace/Art/site/js/app.js"}, 0, "run()");
}

TEST_F(QelImport, NamesThatClashIgnoringCaseAreNamedBeforeAnythingGoesIn) {
    Write(tree / "css" / "Main.css", "other");
    const ToolResult r = Qel({"import", "/Workspace/Art", tree.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Main.css and"), std::string::npos) << r.err;
    Step({"tree", "/Workspace/Art/site"}, 1, "", "unknown path");
}

TEST_F(QelImport, FilesAndFoldersGoInTogether_APathWithTheSeparatorIsRefused) {
    Write(root.parent_path() / "notes.txt", "notes");
    Step({"import", "/Workspace/Art", tree.string(), (root.parent_path() / "notes.txt").string()}, 0,
         "imported 4 files");
    Step({"cat", "/Workspace/Art/notes.txt"}, 0, "notes");
    Write(root.parent_path() / "a|b.txt", "odd");
    Step({"import", "/Workspace/Art", (root.parent_path() / "a|b.txt").string()}, 1, "", "holds \"|\"");
}

} // namespace
} // namespace qeltest

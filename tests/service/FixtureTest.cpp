// The fixture format: what a text builds, what it refuses, and the way
// back from a model to its text.
#include <gtest/gtest.h>

#include "model/Fixture.h"

namespace qelsvc {
namespace {

// Checks the fixture format in both directions on one sample that uses most of its syntax.
// LoadFixture turns the text into nodes of a Model, which the tests then look up by path;
// WriteFixture turns a Model back into text. A load adds to whatever the model already holds, so
// the tests start from a new Model, and one of them loads twice on purpose.
constexpr const char* kSample = R"(# sample tree
root NamespaceVersionMajor=3 NamespaceVersionMinor=5
workspace Owner=me
project Art LocalPath="C:\work\Art" ServerPath=//srv/Art
  folder maps
    file a.tga WkspcFlags=8 Comment:0x11="first ""cut"""

  file "read me.txt" @icon=3,1,0,-2
diskfolder Scratch
  diskfile notes.txt
node Trash @type=\Workspace\Recycler\ Empty=
)";

TEST(Fixture, BuildsTheTreeItStates) {
    Model model;
    FixtureError error = LoadFixture(model, kSample);
    ASSERT_FALSE(error) << error.line << ": " << error.message;

    EXPECT_EQ(model.Root().Get("NamespaceVersionMajor"), "3");
    EXPECT_EQ(model.Workspace().Get("Owner"), "me");
    Node* file = model.Find(std::string_view("\\Workspace\\Art\\maps\\a.tga"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Kind(), NodeKind::File);
    // Another machine's local path is kept as stated but not used.
    EXPECT_EQ(file->Get("LocalPath"), (model.WorkingFolder() / "Art/maps/a.tga").string());
    // FindStored shows the value as the text stated it, while Get above gives the path below this
    // model's working folder.
    EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Art"))->FindStored(u"LocalPath")->value, u"C:\\work\\Art");
    ASSERT_NE(file->FindStored(u"Comment"), nullptr);
    EXPECT_EQ(file->Get("Comment"), "first \"cut\"");
    // The number between the colon and the equals sign in Comment:0x11 becomes the property's
    // flags.
    EXPECT_EQ(file->FindStored(u"Comment")->flags, 0x11);
    Node* readme = model.Find(std::string_view("\\Workspace\\Art\\read me.txt"));
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->Icon(), (std::array<win::LONG, 4>{3, 1, 0, -2}));
    EXPECT_EQ(model.Find(std::string_view("\\Workspace\\Scratch\\notes.txt"))->Kind(), NodeKind::DiskFile);
    Node* trash = model.Find(std::string_view("\\Workspace\\Trash"));
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(ToUtf8(trash->TypePath()), "\\Workspace\\Recycler\\");
    // Get returns an empty string here, which alone wouldn't show that the property exists; the
    // stored entry does.
    ASSERT_NE(trash->FindStored(u"Empty"), nullptr);
    EXPECT_EQ(trash->Get("Empty"), "");
    // Art, Scratch and Trash: the unindented lines other than root and workspace become children
    // of the workspace.
    EXPECT_EQ(model.Workspace().Children().size(), 3u);
}

TEST(Fixture, RefusesBrokenLinesWithTheirLineNumber) {
    struct BadCase {
        const char* text;
        int line;
    };
    const BadCase cases[] = {
        {"project A\n\tfolder b\n", 2},
        {"project A\n    folder b\n  folder c\n", 3},
        {"  project A\n", 1},
        {"shelf A\n", 1},
        {"project\n", 1},
        {"project X=1\n", 1},
        {"node A\n", 1},
        {"file a.txt Comment=\"open\n", 1},
        {"project A\n  file a.txt Comment=\"open\n\n  file b.txt\n", 2},
        {"project A Comment=\"two\nlines\"\n  file \"b\\c\"\n", 3},
        {"file a.txt Comment:x=1\n", 1},
        {"file a.txt =1\n", 1},
        {"file a.txt @colour=red\n", 1},
        {"file a.txt @icon=1,2,3\n", 1},
        {"file a.txt Name=b.txt\n", 1},
        {"root A=1\n  project B\n", 2},
        {"project A\n  root B=1\n", 2},
        {"project A\n  folder \"b\\c\"\n", 2},
        {"root @type=\\x\\\n", 1},
    };
    for (const BadCase& c : cases) {
        Model model;
        FixtureError error = LoadFixture(model, c.text);
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.message;
        EXPECT_FALSE(error.message.empty()) << c.text;
    }
}

TEST(Fixture, AddsToNodesThatExistAlready) {
    Model model;
    ASSERT_FALSE(LoadFixture(model, "project Art\n  file a.txt\n"));
    // ART finds the existing Art, because names match ignoring case. A second project would leave
    // A unset on Art and b.txt outside it.
    ASSERT_FALSE(LoadFixture(model, "project ART A=1\n  file b.txt\n"));
    Node* art = model.Find(std::string_view("\\Workspace\\Art"));
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->Get("A"), "1");
    EXPECT_EQ(art->Children().size(), 3u) << "a.txt, b.txt and the user administration";
}

TEST(Fixture, WritingAndLoadingAgainGivesTheSameText) {
    Model model;
    ASSERT_FALSE(LoadFixture(model, kSample));
    // The key contains the colon and equals sign that the format itself uses, and the file name
    // starts like an attribute, so the writer has to quote them for the reader to take them as
    // plain names.
    model.Workspace().Project("Odd name").Set("Key:with=signs", "a \"b\"", -1).File("@x");
    // The value ends in a line break, and After follows it, which shows that reading resumes
    // properly behind a value of several lines.
    model.Workspace().Project("Notes").Set("Comment", "two\nlines \"quoted\"\n").Set("After", "x");
    std::string text = WriteFixture(model);
    Model again;
    FixtureError error = LoadFixture(again, text);
    ASSERT_FALSE(error) << error.line << ": " << error.message << "\n" << text;
    EXPECT_EQ(WriteFixture(again), text);
    // Equal texts don't prove that nothing was lost, since both would lack what the writer
    // dropped. These values are therefore read from the second model.
    EXPECT_EQ(again.Find(std::string_view("\\Workspace\\Odd name"))->Get("Key:with=signs"), "a \"b\"");
    EXPECT_EQ(again.Find(std::string_view("\\Workspace\\Notes"))->Get("Comment"), "two\nlines \"quoted\"\n");
    EXPECT_EQ(again.Find(std::string_view("\\Workspace\\Notes"))->Get("After"), "x");
}

} // namespace
} // namespace qelsvc

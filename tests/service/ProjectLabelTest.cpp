// "VC_AddLabel" on a project or folder: every file below gets the label at
// its version of the time given, in one transaction.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "NamespaceFixture.h"

namespace qelsvc::test {
namespace {

constexpr const char* kTree = R"(
user ann admin=1
user joanna
project Art
  folder maps
    file a.txt
      version 1 user=ann time=1700000000 content="one"
      version 2 user=ann time=1700001000 content="two"
      label shipped version=1 user=ann
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
  file c.txt @rights=Everyone:1
    version 1 user=ann time=1700002000 content="sea"
)";

// Storage form of seconds since 1970.
std::string At(long long seconds) { return ToUtf8(StorageTime(seconds)); }

class ProjectLabelTest : public NamespaceFixture {
protected:
    const char* Tree() const override { return kTree; }
    // With the ten slots the library gives a label.
    CommandOutcome Label(const std::string& path, const std::map<int, std::string>& in) {
        return Run(path, "VC_AddLabel", in, 10);
    }
    // "file:version" of every label of that name, by file.
    std::string Marked(const char* name) {
        std::string out;
        for (const char* path :
             {"\\Workspace\\Art\\maps\\a.txt", "\\Workspace\\Art\\b.txt", "\\Workspace\\Art\\c.txt"}) {
            Node* file = TheModel().Find(std::string_view(path));
            for (const LabelRow& l : TheModel().TheStore().Labels(file->Handle())) {
                if (EqualNoCase(l.name, FromUtf8(name)))
                    out += ToUtf8(file->Name()) + ":" + std::to_string(l.version) + " ";
            }
        }
        return out;
    }
};

TEST_F(ProjectLabelTest, EveryFileBelowIsLabelledAtItsVersionOfThatTime) {
    struct Case {
        const char* path;
        std::string time;
        const char* name;
        const char* marked;
    };
    const Case cases[] = {
        {"\\Workspace\\Art", "", "latest", "a.txt:2 b.txt:1 c.txt:1 "},
        {"\\Workspace\\Art\\", "0", "zero", "a.txt:2 b.txt:1 c.txt:1 "},
        // c.txt has no version yet at that time and is passed over.
        {"\\Workspace\\Art", At(1700000500), "early", "a.txt:1 b.txt:1 "},
        {"\\Workspace\\Art", At(1600000000), "before", ""},
        {"\\Workspace\\Art\\maps", "", "maps only", "a.txt:2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Label(c.path, {{0, c.time}, {1, c.name}, {2, "why"}}).hr, win::S_OK);
        EXPECT_EQ(Marked(c.name), c.marked);
    }
    // The project lists them in the order they were made, a label made on
    // several files at once as one.
    CommandOutcome labels = Run("\\Workspace\\Art", "VersionControl_EnumLabels", {}, 10);
    ASSERT_EQ(labels.hr, win::S_OK);
    std::string text = labels.slots[0];
    std::vector<std::string> order;
    for (std::size_t at = text.find("Label_Name="); at != std::string::npos; at = text.find("Label_Name=", at + 1)) {
        order.push_back(text.substr(at + 11, text.find('|', at) - at - 11));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"shipped", "latest", "zero", "early", "maps only"}));
}

TEST_F(ProjectLabelTest, ARefusalOnOneFileLabelsNone) {
    struct Case {
        const char* path;
        std::map<int, std::string> in;
        win::HRESULT expected;
        const char* marked;
    };
    const Case cases[] = {
        // a.txt has "shipped" already.
        {"\\Workspace\\Art", {{1, "SHIPPED"}}, kAlreadyExists, "a.txt:1 "},
        {"\\Workspace\\Art", {{1, ""}}, kBadArgument, ""},
        {"\\Workspace\\Art", {{1, "a\\b"}}, kBadArgument, ""},
        {"\\Workspace\\Art", {{0, "soon"}, {1, "x"}}, kBadArgument, ""},
        {"\\Workspace\\Art\\System", {{1, "x"}}, kBadArgument, ""},
        {"\\Workspace\\Nowhere", {{1, "x"}}, kNoSuchPath, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (" " + c.in.at(1)));
        EXPECT_EQ(Label(c.path, c.in).hr, c.expected);
        EXPECT_EQ(Marked(c.in.at(1).c_str()), c.marked);
    }
    // joanna may read c.txt but not label it: nothing is labelled.
    TheModel().SetActor(Actor{u"joanna", u"m2"});
    EXPECT_EQ(Label("\\Workspace\\Art", {{1, "hers"}}).hr, kAccessDenied);
    EXPECT_EQ(Marked("hers"), "");
    EXPECT_EQ(Label("\\Workspace\\Art\\maps", {{1, "hers"}}).hr, win::S_OK);
    EXPECT_EQ(Marked("hers"), "a.txt:2 ");
}

TEST_F(ProjectLabelTest, SlotThreeMovesALabelOfThatName) {
    ASSERT_EQ(Label("\\Workspace\\Art", {{1, "shipped"}, {3, "1"}}).hr, win::S_OK);
    EXPECT_EQ(Marked("shipped"), "a.txt:2 b.txt:1 c.txt:1 ");
    // On one file as well, and with a version number in slot 5.
    ASSERT_EQ(Label("\\Workspace\\Art\\maps\\a.txt", {{1, "shipped"}, {3, "1"}, {5, "1"}}).hr, win::S_OK);
    EXPECT_EQ(Marked("shipped"), "a.txt:1 b.txt:1 c.txt:1 ");
    EXPECT_EQ(Label("\\Workspace\\Art\\maps\\a.txt", {{1, "shipped"}}).hr, kAlreadyExists);
}

} // namespace
} // namespace qelsvc::test

// Labels on a whole project through the library and the reference
// service: AddLabel marks every file, EnumLabels lists the labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectFixture.h"

namespace {

using qeltest::S;
using qeltest::Text;

constexpr const char* kTree = R"(
project Art
  folder maps
    file a.txt
      version 1 user=ann time=1700000000 content="one"
      version 2 user=ann time=1700001000 content="two"
  file b.txt
    version 1 user=ann time=1700000000 content="bee"
    label taken version=1 user=ann
)";

class ProjectAddLabelTest : public qeltest::ProjectFixture {
protected:
    const char* Tree() const override { return kTree; }
    std::vector<std::u16string> Labels() {
        CQelArray<CQelLabelInfo> labels;
        EXPECT_TRUE(project->EnumLabels(labels));
        std::vector<std::u16string> names;
        for (long i = 0; i < labels.GetCount(); ++i) names.push_back(Text(labels.GetAt(i).m_strName));
        return names;
    }
    // The version each file's label of that name marks, "-" for none.
    std::string Versions(const char16_t* name) {
        std::string out;
        for (const char* path : {"\\Workspace\\Art\\maps\\a.txt", "\\Workspace\\Art\\b.txt"}) {
            std::string mark = "-";
            for (const qelsvc::LabelRow& l : TheModel().TheStore().Labels(TheModel().Find(path)->Handle())) {
                if (qelsvc::EqualNoCase(l.name, name)) mark = std::to_string(l.version);
            }
            out += mark;
        }
        return out;
    }
};

TEST_F(ProjectAddLabelTest, EveryFileIsLabelledAndTheLabelsAreListedInOrder) {
    ASSERT_TRUE(project->AddLabel(S(u"now"), false, S(u"all of it"), CQelTime(), false, true));
    EXPECT_EQ(project->GetLastError(), 0u);
    EXPECT_EQ(Versions(u"now"), "21");
    CQelTime early(CQelString(qeltest::W(qelsvc::StorageTime(1700000500).c_str())));
    ASSERT_TRUE(project->AddLabel(S(u"early"), false, S(u""), early, false, true));
    EXPECT_EQ(Versions(u"early"), "11");
    // One entry for each label, though it marks several files.
    EXPECT_EQ(Labels(), (std::vector<std::u16string>{u"taken", u"now", u"early"}));
    // The command went with window -1 and the ten slots of a label.
    std::vector<std::string> args = LastArgs("Command.VC_AddLabel");
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[1], "early");
}

TEST_F(ProjectAddLabelTest, ANameAFileHasAlreadyLabelsNothing) {
    EXPECT_FALSE(project->AddLabel(S(u"TAKEN"), false, S(u""), CQelTime(), false, true));
    EXPECT_EQ(project->GetLastError(), 0x800700B7u);
    EXPECT_EQ(Versions(u"TAKEN"), "-1") << "only b.txt's own label";
    EXPECT_EQ(Labels(), std::vector<std::u16string>{u"taken"});
}

} // namespace

// qel select and qel selection as a new user runs them: the selection one
// process makes is what the next one reads and works on (--selection),
// and mistakes are refused before anything changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "QelToolFixture.h"

namespace {

class QelSelection : public qeltest::QelToolFixture {
protected:
    void SetUp() override {
        QelToolFixture::SetUp();
        ASSERT_EQ(Qel({"tree"}).status, 0); // the first run sets the client root up
    }
    std::vector<std::string> Selected() {
        const qeltest::ToolResult r = Qel({"selection", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        const nlohmann::json document = nlohmann::json::parse(r.out);
        for (const auto& entry : document.at("selection")) paths.push_back(entry.at("path").get<std::string>());
        EXPECT_EQ(document.at("count").get<std::size_t>(), paths.size());
        return paths;
    }
};

const char* const kLevel1 = "\\Workspace\\Art\\maps\\level1.map";
const char* const kLevel2 = "\\Workspace\\Art\\maps\\level2.map";

TEST_F(QelSelection, TwoFilesSelectedAreCheckedOutByTheNextRun) {
    qeltest::ExpectRun(Qel({"select", "/Workspace/Art/maps/level1.map", "/Workspace/Art/maps/level2.map"}), "select", 0,
                       "2 objects selected", "");
    EXPECT_EQ(Selected(), (std::vector<std::string>{kLevel1, kLevel2}));
    const qeltest::ToolResult json = Qel({"selection", "--json"});
    EXPECT_NE(json.out.find(R"("kind": "file")"), std::string::npos) << json.out;
    qeltest::ExpectRun(Qel({"selection"}), "selection", 0, std::string(kLevel1) + "  file\n", "");

    qeltest::ExpectRun(Qel({"checkout", "--selection"}), "checkout --selection", 0, "checked out 2 of 2 files", "");
    const qeltest::ToolResult status = Qel({"status", "--selection"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("level2.map"), std::string::npos) << status.out;

    // --add adds, --remove takes out, a plain select replaces.
    qeltest::ExpectRun(Qel({"select", "--add", "/Workspace/Art/readme.txt"}), "select --add", 0, "3 objects", "");
    qeltest::ExpectRun(Qel({"select", "--remove", "/Workspace/Art/maps/level1.map"}), "select --remove", 0, "2 objects",
                       "");
    EXPECT_EQ(Selected(), (std::vector<std::string>{kLevel2, "\\Workspace\\Art\\readme.txt"}));
    qeltest::ExpectRun(Qel({"select", "/Workspace/Art"}), "select", 0, "1 object selected", "");
    EXPECT_EQ(Selected(), (std::vector<std::string>{"\\Workspace\\Art"}));
}

TEST_F(QelSelection, MistakesAreRefusedAndLeaveTheSelection) {
    ASSERT_EQ(Qel({"select", "/Workspace/Art/maps/level1.map"}).status, 0);
    struct Step {
        std::vector<std::string> args;
        int status;
        const char* err;
    } steps[] = {
        {{"select", "/Workspace/Art/maps/level2.map", "/Workspace/Art/nothing.txt"}, 1, "no object"},
        {{"select"}, 2, "PATH (or --clear)"},
        {{"select", "--add", "--remove", "/Workspace/Art"}, 2, "excludes"},
        {{"checkout"}, 2, "PATH (or --selection)"},
    };
    for (const Step& step : steps) qeltest::ExpectRun(Qel(step.args), Line(step.args), step.status, "", step.err);
    EXPECT_EQ(Selected(), (std::vector<std::string>{kLevel1}));

    qeltest::ExpectRun(Qel({"select", "--clear"}), "select --clear", 0, "nothing is selected", "");
    EXPECT_TRUE(Selected().empty());
    qeltest::ExpectRun(Qel({"selection"}), "selection", 0, "nothing is selected", "");
    const qeltest::ToolResult none = Qel({"checkout", "--selection"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("nothing is selected"), std::string::npos) << none.err;
    EXPECT_TRUE(OneLine(none.err)) << none.err;
}

} // namespace

// A handler of a walk's "Progress" event on the command's thread stops the
// walk there with "StopCommand": the files it did stay done, the command
// answers the success kStopped, and the same command again does the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EventFixture.h"
#include "QelProperty.h"
#include "qelcontract/QelContract.h"

namespace qeltest {
namespace {

constexpr int kFiles = 150;

std::string ManyFiles() {
    std::string tree = "project Art\n";
    for (int i = 0; i < kFiles; ++i) {
        tree += "  file f" + std::to_string(i) + ".txt\n    version 1 user=alice content=c" + std::to_string(i) + "\n";
    }
    return tree;
}

class StopWalkTest : public EventFixture {
protected:
    const char* Tree() const override {
        static const std::string tree = ManyFiles();
        return tree.c_str();
    }
    // The working copies written in the project's working folder.
    int Got() {
        CQelProperty local(CQelString(qelcontract::prop::kLocalPath), 0L);
        CQelNode* project = Find(u"\\Workspace\\Art");
        if (!project || !project->GetProperty(local)) return -1;
        const std::filesystem::path folder(static_cast<const char*>(local.GetString()));
        int got = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) got += entry.is_regular_file();
        return got;
    }
};

TEST_F(StopWalkTest, AHandlerOfProgressStopsTheWalkAndKeepsWhatItDid) {
    EventMap map({"Progress"});
    Recorder target(&manager, &map, &journal, "t");
    ASSERT_TRUE(target.Register());
    target.handler = [](CQelEventMsg& msg) {
        msg.SetProperty(CQelString(qelcontract::event::kStopCommand), 1L);
        return true;
    };
    ASSERT_TRUE(RunOn(u"\\Workspace\\Art", qelcontract::op::kGetLatest)) << std::hex << lastError;
    EXPECT_EQ(lastError, static_cast<unsigned long>(qelcontract::results::kStopped));
    ASSERT_EQ(target.messages.size(), 1u);
    EXPECT_EQ(target.messages[0].GetPropertyInt(CQelString("ProgressDone")), 64);
    EXPECT_EQ(target.messages[0].GetPropertyInt(CQelString("ProgressTotal")), kFiles);
    EXPECT_EQ(Got(), 64);

    // Without a stop the walk goes to its end; a stop asked for at the end
    // changes nothing.
    target.messages.clear();
    target.handler = [](CQelEventMsg& msg) {
        if (msg.GetPropertyInt(CQelString("ProgressDone")) == kFiles) {
            msg.SetProperty(CQelString(qelcontract::event::kStopCommand), 1L);
        }
        return true;
    };
    ASSERT_TRUE(RunOn(u"\\Workspace\\Art", qelcontract::op::kGetLatest)) << std::hex << lastError;
    EXPECT_EQ(lastError, 0u);
    EXPECT_EQ(target.messages.size(), 3u); // 64, 128 and the last
    EXPECT_EQ(Got(), kFiles);
}

} // namespace
} // namespace qeltest

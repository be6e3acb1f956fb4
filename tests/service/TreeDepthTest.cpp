// How deep a tree may be: one limit below a project for every way a node
// comes in (a fixture, the model, a command), and a fixture writer that
// follows a store of any depth without running out of stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "ServiceTesting.h"
#include "model/Fixture.h"
#include "model/Sqlite.h"

namespace qelsvc::test {
namespace {

// A project with a chain of `levels` folders below it, one line each.
std::string Chain(int levels) {
    std::string text = "project A\n";
    for (int level = 1; level <= levels; ++level) {
        text += std::string(static_cast<std::size_t>(level) * 2, ' ') + "folder f" + std::to_string(level) + "\n";
    }
    return text;
}

std::string PathOfLevel(int levels) {
    std::string path = "\\Workspace\\A";
    for (int level = 1; level <= levels; ++level) path += "\\f" + std::to_string(level);
    return path;
}

TEST(TreeDepth, AFixtureAtTheLimitLoadsAndDumpsOneDeeperIsRefusedAtItsLine) {
    {
        Model model;
        const std::string text = Chain(kMaxDepthBelowProject);
        FixtureError error = LoadFixture(model, text);
        ASSERT_FALSE(error) << error.line << ": " << error.message;
        Model again;
        ASSERT_FALSE(LoadFixture(again, WriteFixture(model)));
        EXPECT_EQ(WriteFixture(again), WriteFixture(model));
    }
    Model model;
    FixtureError error = LoadFixture(model, Chain(kMaxDepthBelowProject + 1));
    EXPECT_EQ(error.line, kMaxDepthBelowProject + 2);
    EXPECT_NE(error.message.find("deeper than 256 levels"), std::string::npos) << error.message;
}

TEST(TreeDepth, ANewFolderPastTheLimitIsRefused) {
    Model model;
    ASSERT_FALSE(LoadFixture(model, Chain(kMaxDepthBelowProject - 1)));
    const std::string last = PathOfLevel(kMaxDepthBelowProject - 1);
    EXPECT_EQ(RunOn(model, last, "NewFolder", {{0, "at"}}).hr, win::S_OK);
    EXPECT_EQ(RunOn(model, last + "\\at", "NewFolder", {{0, "below"}}).hr, kTooDeep);
    EXPECT_THROW(model.Find(last + "\\at")->Folder("below"), StoreError);
    EXPECT_EQ(model.Find(last + "\\at\\below"), nullptr);
}

// A store deeper than the limit (made before it) is still written, on a
// stack far smaller than the recursion would need.
TEST(TreeDepth, TheWriterFollowsAStoreOfAnyDepthOnASmallStack) {
    constexpr int kLevels = 3000;
    Model model;
    Store& store = model.TheStore();
    win::LONG parent =
        store.AddNode(store.WorkspaceHandle(), NodeKind::Project, u"A", DefaultTypePath(NodeKind::Project));
    for (int level = 1; level <= kLevels; ++level) {
        parent = store.AddNode(parent, NodeKind::Folder, FromUtf8("f" + std::to_string(level)),
                               DefaultTypePath(NodeKind::Folder));
    }
    struct Job {
        Model* model;
        std::string text;
    } job{&model, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      auto* j = static_cast<Job*>(argument);
                      j->text = WriteFixture(*j->model);
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const std::string deepest = std::string(kLevels * 2, ' ') + "folder f" + std::to_string(kLevels) + " ";
    EXPECT_NE(job.text.find(deepest), std::string::npos);
}

} // namespace
} // namespace qelsvc::test

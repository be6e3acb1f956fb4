// The command engine: op-code table, parameters, the built-in batch read.
#include <gtest/gtest.h>

#include "model/CommandEngine.h"

namespace qelsvc {
namespace {

// Tests drive a real engine against a small in-memory tree rather than through the service.
// Context builds the call record that Run and the handlers work on: it carries the op code, the
// path and the node found there, and handlers write their results back into its parameters.
// GoogleTest makes a new fixture per test, so handlers registered in one test do not reach the
// next.
class CommandEngineTest : public ::testing::Test {
protected:
    void SetUp() override { model.Workspace().Project("Art").File("a.txt").Set("Comment", "hi"); }

    CommandContext Context(const char* opCode, const char* path, win::LONG maxParams) {
        CommandContext context(model);
        context.opCode = FromUtf8(opCode);
        context.path = FromUtf8(path);
        // The lookup happens once, here, so a test must add its nodes to the model before it calls
        // Context.
        context.node = model.Find(context.path);
        context.maxParams = maxParams;
        return context;
    }

    Model model;
    CommandEngine engine;
};

TEST_F(CommandEngineTest, UnknownOpCodesFailClearly) {
    CommandContext context = Context("NoSuchCommand", "\\Workspace", 0);
    EXPECT_EQ(engine.Run(context), kUnknownCommand);
    EXPECT_FALSE(engine.Has(u"NoSuchCommand"));
}

TEST_F(CommandEngineTest, HandlersAreFoundIgnoringCaseAndCanBeReplacedAndRemoved) {
    int calls = 0;
    engine.Register("Publish", [&](CommandContext&) { return ++calls, win::S_OK; });
    // The two handlers change the counter by different amounts, so 10 proves replacement: the
    // first alone would give 1, both together 11. The comma expression returns its right-hand side
    // as the handler's result.
    engine.Register("PUBLISH", [&](CommandContext&) { return calls += 10, win::S_FALSE; });
    CommandContext context = Context("publish", "\\Workspace\\Art", 0);
    EXPECT_EQ(engine.Run(context), win::S_FALSE);
    EXPECT_EQ(calls, 10);
    EXPECT_TRUE(engine.Unregister(u"Publish"));
    EXPECT_EQ(engine.Run(context), kUnknownCommand);
    engine.Register("Publish", [](CommandContext&) { return win::S_OK; });
    engine.Reset();
    EXPECT_FALSE(engine.Has(u"Publish"));
    EXPECT_TRUE(engine.Has(u"GetProperties"));
}

TEST_F(CommandEngineTest, SetParamStaysInsideTheSlotsAndRaisesTheCount) {
    CommandContext context = Context("Any", "\\Workspace", 5);
    // With maxParams 5 the valid slots are 0 to 4, so 5 is the first index past the end.
    EXPECT_FALSE(context.SetParam(5, u"x"));
    EXPECT_FALSE(context.SetParam(-1, u"x"));
    EXPECT_TRUE(context.SetParam(3, u"x"));
    // The count is the highest slot written plus one: slot 3 gives 4, and the skipped slots 0 to 2
    // read as empty text.
    EXPECT_EQ(context.actualParams, 4);
    EXPECT_EQ(ToUtf8(context.Param(3)), "x");
    EXPECT_EQ(ToUtf8(context.Param(0)), "");
    EXPECT_EQ(ToUtf8(context.Param(4)), "");
}

TEST_F(CommandEngineTest, GetPropertiesReplacesNamesByValues) {
    CommandContext context = Context("GetProperties", "\\Workspace\\Art\\a.txt", 3);
    // Each slot carries a name in and its value out. An unknown name becomes empty text without
    // failing the batch, and DbPath comes back without the leading \Workspace\.
    context.params = {Text(u"Comment"), Text(u"Missing"), Text(u"DbPath")};
    context.actualParams = 3;
    EXPECT_EQ(engine.Run(context), win::S_OK);
    EXPECT_EQ(ToUtf8(context.Param(0)), "hi");
    EXPECT_EQ(ToUtf8(context.Param(1)), "");
    EXPECT_EQ(ToUtf8(context.Param(2)), "Art\\a.txt");

    CommandContext nowhere = Context("GetProperties", "\\Workspace\\Gone", 1);
    EXPECT_EQ(engine.Run(nowhere), kNoSuchPath);
}

} // namespace
} // namespace qelsvc

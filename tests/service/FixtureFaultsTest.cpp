// The fixture parser's refusals of texts it once took wrongly, and the round
// trip of a store with the records of version control.
#include <gtest/gtest.h>

#include "model/Fixture.h"

namespace qelsvc {
namespace {

// Gives texts to LoadFixture and checks the FixtureError it returns, which carries a line and a
// message and tests false after a good load. The faulty texts are matched by line number and a
// piece of the message. The good ones are checked through the nodes they build, and the last test
// also writes the model out, loads that text into a second model and writes it again. Loads get a
// fresh model so that no node of an earlier text can cause or hide an error.
TEST(FixtureFaults, EachFaultIsRefusedWithItsLineAndReason) {
    struct FaultCase {
        const char* text;
        int line;
        const char* reason; // a piece of the message
    };
    const FaultCase cases[] = {
        {"project A\n  file a.txt Comment=it\"s\n  file b.txt\n", 2, "quote inside a word"},
        {"project A\n  file x\n  folder x\n", 3, "already a file"},
        {"project A\n  folder x\n  file X\n", 3, "already a folder"},
        {"project A\n  folder f\n    project B\n", 3, "cannot stand below"},
        {"diskfolder D\n  file a.txt\n", 2, "cannot stand below"},
        {"project A\n  file a.txt\n    file b.txt\n", 3, "cannot stand below"},
        {"  project A\n", 1, "left margin"},
        {"project A\n  file a.txt\n    version x\n", 3, "number"},
        {"project A\n  version 1\n", 2, "below a file"},
        {"user bob password=hunter2\n", 1, "in the clear"},
        {"user bob passwordhash=plain\n", 1, "Argon2id"},
        {"project A\n  user bob\n", 2, "left margin"},
        {"project A @handle=0x50000000\n", 1, "out of range"},
        {"diskfolder D @rights=bob:1\n", 1, "@rights"},
        {"project A\n  folder ..\n", 2, "'.' or '..'"},
        // What the store itself refuses is an error of its line, not an
        // exception out of the loader.
        {"project A\n  file a.txt\n    version 1 content=x\n    label r version=1\n    label r version=1\n", 5,
         "refuses"},
    };
    for (const FaultCase& c : cases) {
        Model model;
        FixtureError error = LoadFixture(model, c.text);
        EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.message;
        // The table holds a piece of the message, so the rest of the wording may change without
        // breaking the test.
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << c.text << " -> " << error.message;
    }
}

// The reader looks at each character once: a long text after an open
// quote is refused at its end, naming the line the quote opened on.
TEST(FixtureFaults, AQuoteNeverClosedIsRefusedNamingTheLineItOpensOn) {
    std::string text = "project A\n  file a.txt\n  file b.txt Comment=\"open\n";
    // These lines all fall inside the open quote. There are enough of them that a reader which
    // went back to the quote for each line would be plainly slow.
    for (int line = 0; line < 20000; ++line) text += "  folder f" + std::to_string(line) + "\n";
    Model model;
    FixtureError error = LoadFixture(model, text);
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.message.find("opened on line 3 is never closed"), std::string::npos) << error.message;
}

TEST(FixtureFaults, AByteOrderMarkIsSkippedAndAQuoteOpensOnlyAWord) {
    Model model;
    // The last hex escape ends at the p of project, since p is no hex digit; a text starting with
    // a to f would be swallowed into it. In the value of Tag the first equals sign ends the key
    // and the second belongs to the value, which gives a=b.
    FixtureError error = LoadFixture(model, "\xEF\xBB\xBFproject Art Comment=\"it's\" Tag=a=\"b\"\n  file x\n");
    ASSERT_FALSE(error) << error.line << ": " << error.message;
    Node* art = model.Find(std::string_view("\\Workspace\\Art"));
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->Get("Comment"), "it's");
    EXPECT_EQ(art->Get("Tag"), "a=b");
    EXPECT_NE(model.Find(std::string_view("\\Workspace\\Art\\x")), nullptr);
}

// Inside a quoted value a doubled quote stands for one. The content of version 2 is written as hex
// because its bytes, 00, ff and 10, are not plain text; three pairs of digits make the file size
// of 3 checked below.
constexpr const char* kStateful =
    R"(user alice admin=1 passwordhash="$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g"
user bob
group artists members=alice|bob
project Art @handle=7 @rights=bob:1,artists:15 LocalPath=/work/Art
  folder maps @handle=9
    file a.tga @handle=11 Comment="two words"
      version 1 user=alice comment=first time=1700000000 content="hello"
      version 2 user=bob comment="with ""quotes""" time=1700000100 hex=00ff10
      checkout bob machine=m2 workspace=ws-1 exclusive=1 time=1700000200
      label release version=1 user=alice comment=shipped time=1700000300
diskfolder Scratch @handle=1073741900
)";

TEST(FixtureFaults, ARoundTripKeepsVersionsCheckOutsLabelsUsersAndHandles) {
    Model model;
    FixtureError error = LoadFixture(model, kStateful);
    ASSERT_FALSE(error) << error.line << ": " << error.message;
    // Finds the file by the number stated in the text, which shows that the loader kept it instead
    // of handing out a new one.
    Node* file = model.FindByHandle(11);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ToUtf8(file->Path()), "\\Workspace\\Art\\maps\\a.tga");
    EXPECT_EQ(file->Get("History_NumVersions"), "2");
    EXPECT_EQ(file->Get("Locked By_All"), "bob");
    Node* v2 = model.Find(std::string_view("\\Workspace\\Art\\maps\\a.tga\\History\\Version 2"));
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(v2->Get("Version_FileSize"), "3");
    EXPECT_EQ(v2->Get("VersionControl_Comment"), "with \"quotes\"");
    std::string text = WriteFixture(model);
    Model again;
    error = LoadFixture(again, text);
    ASSERT_FALSE(error) << error.line << ": " << error.message << "\n" << text;
    // Compares the written text with its own second writing, not with the sample, whose layout the
    // writer need not reproduce. The searches below are needed as well, because something dropped
    // by the first writing would be missing from both texts.
    EXPECT_EQ(WriteFixture(again), text);
    EXPECT_EQ(text.find("hunter"), std::string::npos);
    EXPECT_NE(text.find("hex=00ff10"), std::string::npos) << text;
    EXPECT_NE(text.find("@rights=bob:1,artists:15"), std::string::npos) << text;
}

} // namespace
} // namespace qelsvc

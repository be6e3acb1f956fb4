// The patterns of ".qelignore", as ".gitignore" reads them.
#include "model/IgnoreRules.h"

#include <gtest/gtest.h>

namespace qelsvc {
namespace {

// Feeds pattern text to IgnoreRules and asks whether a path is ignored. The table tries one
// pattern text at a time from the top folder, with paths written relative to it and a flag that
// tells a folder from a file. The second test adds rules from two folders to one object, where
// both the folder and the order of adding decide the answer.
struct IgnoreCase {
    const char* patterns;
    const char* path; // below the top
    bool folder;
    bool ignored;
};

TEST(IgnoreRulesTest, PatternsLeaveOutWhatGitWould) {
    const IgnoreCase cases[] = {
        {"*.o\n", "a.o", false, true},
        {"*.o\n", "src/deep/a.o", false, true},
        {"*.o\n", "a.obj", false, false},
        {"build/\n", "build", true, true},
        {"build/\n", "build", false, false}, // a file of that name stays
        {"build/\n", "src/build", true, true},
        {"/build\n", "src/build", true, false}, // anchored at the file's folder
        {"/build\n", "build", true, true},
        {"doc/*.html\n", "doc/a.html", false, true},
        {"doc/*.html\n", "doc/x/a.html", false, false}, // "*" stays within a name
        {"doc/*.html\n", "src/doc/a.html", false, false},
        {"**/logs\n", "a/b/logs", true, true},
        {"**/logs\n", "logs", true, true},
        {"logs/**\n", "logs/a/b.txt", false, true},
        {"a/**/b\n", "a/b", false, true},
        {"a/**/b\n", "a/x/y/b", false, true},
        {"a/**/b\n", "a/xb", false, false},
        {"*.log\n!keep.log\n", "keep.log", false, false},
        {"*.log\n!keep.log\n", "other.log", false, true},
        {"!keep.log\n*.log\n", "keep.log", false, true}, // the last match decides
        {"# a comment\n\n", "# a comment", false, false},
        {"\\#hash\n", "#hash", false, true},
        {"\\!bang\n", "!bang", false, true},
        {"file?.txt\n", "file1.txt", false, true},
        {"file?.txt\n", "file10.txt", false, false},
        {"[abc].c\n", "b.c", false, true},
        {"[abc].c\n", "d.c", false, false},
        {"[!abc].c\n", "d.c", false, true},
        {"[a-c]x\n", "bx", false, true},
        {"trailing   \n", "trailing", false, true},
        {"crlf\r\n", "crlf", false, true},
        {"[unclosed\n", "[unclosed", false, true},
        {"*a*a*a*a*a*a*a*a*a*a*a*b\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
    };
    for (const IgnoreCase& c : cases) {
        // New rules for each row, since patterns added earlier would otherwise still count.
        IgnoreRules rules;
        rules.Add(c.patterns, "");
        EXPECT_EQ(rules.Ignores(c.path, c.folder), c.ignored) << c.patterns << " on " << c.path;
    }
}

TEST(IgnoreRulesTest, PatternsOfAFolderApplyBelowItOnly) {
    IgnoreRules rules;
    rules.Add("*.tmp\n", "");
    // Added after the top folder's rules, so that its "!keep.tmp" comes later than "*.tmp" and
    // wins for "sub/keep.tmp".
    rules.Add("/out\n!keep.tmp\n", "sub");
    EXPECT_TRUE(rules.Ignores("a.tmp", false));
    EXPECT_TRUE(rules.Ignores("sub/out", true));
    EXPECT_FALSE(rules.Ignores("out", true));
    EXPECT_FALSE(rules.Ignores("sub/keep.tmp", false));
    EXPECT_TRUE(rules.Ignores("keep.tmp", false));
    // "subway" starts with "sub" but is another folder: the folder's name has to end at a slash.
    EXPECT_FALSE(rules.Ignores("subway/out", true));
}

} // namespace
} // namespace qelsvc

// The finder against the reference service's "Find".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodeTreeFixture.h"
#include "xml/QelFinder.h"

namespace {

using qeltest::S;
using qeltest::Text;

class FinderTest : public qeltest::NodeTreeFixture {
protected:
    // Indentation gives the nesting. The project is reached as \Workspace\Art, and the paths read
    // back from folders end in a backslash while those of files and of the project do not.
    const char* Tree() const override {
        return "project Art\n"
               "  folder maps\n"
               "    file a.tga\n"
               "    file b.tga\n"
               "    file c.map\n"
               "  folder other\n";
    }
    // Sets the property in the service's model, not through a CQelNode. The ASSERTs leave only the
    // lambda, so after a failure the test itself goes on.
    void SetComment(const char16_t* path, const char16_t* comment) {
        TheModel().Transaction([&] {
            qelsvc::Node* node = TheModel().Find(path);
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(node->SetProperty(u"Comment", comment, 0), win::S_OK);
        });
    }
    // Walks from the first node until null and so leaves the finder at its end. Nodes listed twice
    // are kept twice, in the order of the answer.
    std::vector<std::u16string> Found(CQelFinder& finder) {
        std::vector<std::u16string> paths;
        for (CQelNode* node = finder.GetFirstFoundNode(); node; node = finder.GetNextFoundNode()) {
            paths.push_back(Text(node->GetNamespacePath()));
        }
        return paths;
    }
    // "Find" answers `paths` (below "\Workspace\") whatever it is asked.
    void Answer(std::vector<std::u16string> paths) {
        // Parameter 0 carries the number of paths as decimal text and the paths follow from 1: for
        // two paths, "2" and then parameters 1 and 2. The list is captured by value because the
        // handler outlives this call. Registering again replaces the earlier answer.
        TheService().GetCommands().Register("Find", [paths](qelsvc::CommandContext& context) {
            context.SetParam(0, qelsvc::DecimalText(static_cast<long long>(paths.size())));
            for (std::size_t i = 0; i < paths.size(); ++i) context.SetParam(static_cast<win::LONG>(i + 1), paths[i]);
            return win::S_OK;
        });
    }
};

TEST_F(FinderTest, AnExpressionWithMarkupCharactersFindsExactlyItsMatches) {
    SetComment(u"\\Workspace\\Art\\maps\\a.tga", u"a<b & \"c\" 'd'");
    SetComment(u"\\Workspace\\Art\\maps\\b.tga", u"a<b");
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    // Inside the quoted text a doubled quote stands for a single one, so this asks for the comment
    // of a.tga. The comment of b.tga is just the beginning of it and must not match.
    CQelFinder finder(art, S(u"Comment = \"a<b & \"\"c\"\" 'd'\""));
    ASSERT_TRUE(finder.StartSearch()) << std::hex << finder.GetLastError();
    EXPECT_EQ(Found(finder), std::vector<std::u16string>{u"\\Workspace\\Art\\maps\\a.tga"});
}

TEST_F(FinderTest, NamesTypesAndPropertiesCombine) {
    SetComment(u"\\Workspace\\Art\\maps\\c.map", u"level one");
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    // In the third case a.tga drops out by its name and c.map by its comment, as "level one"
    // contains ONE when case is ignored; only b.tga is left. A search without matches still
    // succeeds, with an empty list.
    struct Case {
        const char16_t* expression;
        std::vector<std::u16string> found;
    } cases[] = {
        {u"name = *.tga", {u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art\\maps\\b.tga"}},
        {u"type = folder", {u"\\Workspace\\Art\\maps\\", u"\\Workspace\\Art\\other\\"}},
        {u"type = file and not (name = a* or comment ~ ONE)", {u"\\Workspace\\Art\\maps\\b.tga"}},
        {u"name = nothing*", {}},
    };
    for (const Case& c : cases) {
        CQelFinder finder(art, S(c.expression));
        ASSERT_TRUE(finder.StartSearch()) << static_cast<const char*>(S(c.expression));
        EXPECT_EQ(Found(finder), c.found) << static_cast<const char*>(S(c.expression));
    }
    CQelFinder bad(art, S(u"name = ("));
    EXPECT_FALSE(bad.StartSearch());
    // The value of E_INVALIDARG, for the parenthesis that is never closed.
    EXPECT_EQ(bad.GetLastError(), 0x80070057u);
}

TEST_F(FinderTest, WithoutStartNodeNothingIsAsked) {
    CQelFinder finder(nullptr, S(u"name = *"));
    EXPECT_FALSE(finder.StartSearch());
    EXPECT_EQ(finder.GetLastError(), QEL_E_NOSEARCHROOT);
    // The missing start node is noticed before any call goes to the service.
    EXPECT_EQ(Calls(), 0u);
}

TEST_F(FinderTest, NodesListedTwiceOrInsideAFoundFolderAreDeletedOnceAndTheStartNodeNever) {
    // A folder, a file inside it twice, and the start node itself, to cover each way in which
    // entries can overlap.
    Answer({u"Art\\maps", u"Art\\maps\\a.tga", u"Art\\maps\\a.tga", u"Art"});
    CQelNode* art = Find(u"\\Workspace\\Art");
    ASSERT_NE(art, nullptr);
    {
        // The inner block ends both finders before the start node is used again. The lines after
        // it need that node and the tree below it to be still usable.
        CQelFinder finder(art, S(u"x"));
        ASSERT_TRUE(finder.StartSearch());
        EXPECT_EQ(Found(finder),
                  (std::vector<std::u16string>{u"\\Workspace\\Art\\maps\\", u"\\Workspace\\Art\\maps\\a.tga",
                                               u"\\Workspace\\Art\\maps\\a.tga", u"\\Workspace\\Art"}));
        CQelFinder copy(finder);
        ASSERT_TRUE(finder.StartSearch()); // the copy still lists the first results
        EXPECT_EQ(Found(copy).size(), 4u);
    }
    EXPECT_EQ(Text(art->GetNamespacePath()), u"\\Workspace\\Art");
    EXPECT_NE(Find(u"\\Workspace\\Art\\maps\\a.tga"), nullptr);
}

TEST_F(FinderTest, PathsOutsideTheStartNodeAndAFailedSearchLeaveWhatWasFound) {
    CQelNode* maps = Find(u"\\Workspace\\Art\\maps");
    ASSERT_NE(maps, nullptr);
    // The folder other is a sibling of maps, so the search succeeds but its path is not listed.
    Answer({u"Art\\other"});
    CQelFinder finder(maps, S(u"x"));
    ASSERT_TRUE(finder.StartSearch());
    EXPECT_EQ(finder.GetFirstFoundNode(), nullptr);

    Answer({u"Art\\maps\\a.tga"});
    ASSERT_TRUE(finder.StartSearch());
    // The next Find fails with E_FAIL, the 0x80004005 checked below. The results of the search
    // before it stay readable.
    Controls().Inject("Command.Find", win::E_FAIL);
    EXPECT_FALSE(finder.StartSearch());
    EXPECT_EQ(finder.GetLastError(), 0x80004005u);
    EXPECT_EQ(Found(finder), std::vector<std::u16string>{u"\\Workspace\\Art\\maps\\a.tga"});
    // Going on past the end keeps giving null, so a caller may ask again.
    EXPECT_EQ(finder.GetNextFoundNode(), nullptr);
    EXPECT_EQ(finder.GetNextFoundNode(), nullptr);
}

TEST_F(FinderTest, TheExpressionStandsEscapedOnALineOfItsOwn) {
    const std::u16string request = Text(CQelFinder::RequestText(S(u"a<b & \"c\"")));
    // The markup characters are replaced by entities, so they cannot end the element or start
    // another. Line breaks and indentation surround the expression and are part of the parameter's
    // text.
    EXPECT_NE(request.find(u"\r\n                a&lt;b &amp; &quot;c&quot;\r\n            </Parameter>\r\n"),
              std::u16string::npos);
}

} // namespace

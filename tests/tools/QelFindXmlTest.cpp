// qel find and qel xml on the demo workspace, as a new user runs them.
#ifdef QEL_HOST_TOOL

#include <fstream>

#include "QelToolFixture.h"

namespace {

using qeltest::ExpectRun;

class QelFindXml : public qeltest::QelToolFixture {};

TEST_F(QelFindXml, FindListsWhatTheExpressionSelects) {
    struct Step {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } steps[] = {
        {{"find", "/Workspace", "type = file and name = *.tga"},
         0,
         "\\Workspace\\Art\\textures\\wall.tga\n\\Workspace\\Art\\textures\\floor.tga\n",
         ""},
        {{"find", "/Workspace/Art", "name = nothing*"}, 0, "", "nothing below \\Workspace\\Art matches"},
        {{"find", "/Workspace", "name = ("}, 1, "", "does not read"},
        {{"find", "/Workspace/Nope", "name = *"}, 1, "", "unknown path"},
        {{"find", "/Workspace", "name = level1.map", "--json"},
         0,
         "\"found\": [\n    \"\\\\Workspace\\\\Art\\\\maps\\\\level1.map\"",
         ""},
    };
    for (const Step& step : steps) ExpectRun(Qel(step.args), Line(step.args), step.status, step.out, step.err);
}

TEST_F(QelFindXml, XmlRunsADocumentAndPrintsWhatCameBack) {
    const std::string document =
        "<!-- check out with a comment -->\n<XML><Command Name=\"CheckOut\"><InParameters>"
        "<Parameter Name=\"Comment\">retouch &amp; test</Parameter><Parameter Name=\"VerboseLevel\">2</Parameter>"
        "</InParameters></Command></XML>\n";
    const std::filesystem::path file = root.parent_path() / "checkout.xml";
    std::ofstream(file) << document;
    ExpectRun(Qel({"xml", "/Workspace/Art/maps/level1.map", file.string()}), "xml file", 0,
              "<Event Severity=\"Notification\" Code=\"0\" Path=\"\\maps\\level1.map\">CheckOut done.</Event>", "");
    // Checked out by bob: an error event, exit status 1, one line on standard error.
    const qeltest::ToolResult refused = Qel({"xml", "/Workspace/Art/textures/wall.tga", file.string(), "--json"});
    ExpectRun(refused, "xml --json", 1, "\"severity\": \"Error\"", "(0x80070020)");
    EXPECT_NE(refused.out.find("\"path\": \"\\\\textures\\\\wall.tga\""), std::string::npos) << refused.out;
    EXPECT_TRUE(OneLine(refused.err)) << refused.err;

    ::setenv("QEL_USER", "alice", 1);
    const qeltest::ToolResult piped = qeltest::RunToolProcess(
        QEL_HOST_TOOL, {"xml", "/Workspace/Art/maps/level2.map", "-"}, root, root.parent_path(), document);
    ExpectRun(piped, "xml -", 0, "CheckOut done.", "");
    ExpectRun(Qel({"xml", "/Workspace/Art", (root.parent_path() / "missing.xml").string()}), "xml missing", 1, "",
              "cannot read");
    std::ofstream(file) << "<XML><Command>";
    ExpectRun(Qel({"xml", "/Workspace/Art", file.string()}), "xml broken", 1, "", "is no XML document");
}

} // namespace

#endif

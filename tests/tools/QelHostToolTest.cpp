// qel as a new user runs it: a QEL_ROOT it makes itself, the demo
// workspace loaded the first time, changes kept between runs, the JSON
// of the reading verbs, and bad input in one line with a non-zero exit.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using qeltest::ToolResult;

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each test below a QEL_ROOT of its own that does not exist yet, as alice,
// who administers the demo's servers.
using QelHostTool = qeltest::QelToolFixture;

TEST_F(QelHostTool, AFreshRootShowsTheDemoWorkspace) {
    ASSERT_FALSE(fs::exists(root));
    const ToolResult tree = Qel({"tree", "Workspace"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(tree.err, "");
    // A match at position 0 pins the start of the output. Each level adds two blanks, so
    // level1.map, three levels down, has six.
    EXPECT_EQ(tree.out.rfind("Workspace  workspace\n  Art  project\n    maps  folder\n      level1.map  file\n", 0), 0u)
        << tree.out;
    // These may appear anywhere in the output. Leading blanks set a minimum depth, eight for
    // History; the wall.tga entry has none and matches at any depth.
    for (const char* line : {"  Code  project\n", "        History  history\n", "          Version 3  version\n",
                             "          Label release  label\n", "wall.tga  file  [checked out (bob), exclusive]\n"}) {
        EXPECT_NE(tree.out.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(fs::exists(root / "registry")) << "the service is registered below the root";
    EXPECT_EQ(tree.out.find("\033["), std::string::npos) << "no colour when the output is not a terminal";
}

TEST_F(QelHostTool, ASetIsSeenByTheNextRunUntilAReset) {
    struct Step {
        std::vector<std::string> args;
        std::string out;
    };
    const Step steps[] = {
        {{"get", "/Workspace/Art/maps/level1.map", "Comment"}, "the first level\n"},
        {{"set", "/Workspace/Art/maps/level1.map", "Comment", "changed by a test"}, ""},
        {{"get", "\\Workspace\\Art\\maps\\level1.map\\", "Comment"}, "changed by a test\n"},
        {{"set", "/Workspace/Code", "Reviewer", "bob"}, ""},
        {{"get", "/workspace/code", "reviewer"}, "bob\n"},
        {{"reset", "--yes"}, "the demo workspace is back below " + root.string()},
        {{"get", "/Workspace/Art/maps/level1.map", "Comment"}, "the first level\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[0] + " " + (step.args.size() > 1 ? step.args[1] : ""));
        const ToolResult r = Qel(step.args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (step.args[0] == "reset") {
            EXPECT_NE(r.out.find(step.out), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out, step.out);
        }
        EXPECT_EQ(r.err, "");
    }
    const ToolResult gone = Qel({"get", "/Workspace/Code", "Reviewer"});
    EXPECT_EQ(gone.status, 1) << "the reset dropped the new property";
}

TEST_F(QelHostTool, ReadingVerbsGiveOneJsonDocument) {
    const ToolResult tree = Qel({"tree", "--json", "/Workspace/Code"});
    ASSERT_EQ(tree.status, 0) << tree.err;
    // Parsing throws on text after the document, so stray output fails the test as well.
    const nlohmann::json t = nlohmann::json::parse(tree.out);
    EXPECT_EQ(t["path"], "\\Workspace\\Code");
    EXPECT_EQ(t["kind"], "project");
    EXPECT_EQ(t["type"], "\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\");
    // Must stop here on a wrong size: indexing a const JSON array is not range-checked.
    ASSERT_EQ(t["children"].size(), 3u) << "two items and the user administration";
    EXPECT_EQ(t["children"][0]["name"], "src");
    EXPECT_EQ(t["children"][0]["children"][0]["path"], "\\Workspace\\Code\\src\\main.cpp");
    EXPECT_TRUE(t["status"].is_array());

    const ToolResult props = Qel({"props", "/Workspace/Art/maps/level1.map", "--json"});
    ASSERT_EQ(props.status, 0) << props.err;
    const nlohmann::json p = nlohmann::json::parse(props.out);
    EXPECT_EQ(p["path"], "\\Workspace\\Art\\maps\\level1.map");
    std::vector<std::string> names;
    for (const auto& property : p["properties"]) {
        names.push_back(property["name"]);
        EXPECT_TRUE(property["value"].is_string());
        EXPECT_TRUE(property["flags"].is_number());
        if (property["name"] == "History_NumVersions") {
            // Even a count is delivered as text, "3" and not the number 3.
            EXPECT_EQ(property["value"], "3");
        }
    }
    for (const char* name : {"Name", "NamespaceType", "DbPath", "WkspcFlags", "Comment"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }

    const ToolResult get = Qel({"get", "--json", "/Workspace/Art", "Comment"});
    ASSERT_EQ(get.status, 0) << get.err;
    // Comparing parsed documents ignores key order and spacing, but an extra or missing key still
    // fails. In the raw literals a double backslash is JSON's escape for one.
    EXPECT_EQ(nlohmann::json::parse(get.out),
              nlohmann::json::parse(R"({"path":"\\Workspace\\Art","name":"Comment",)"
                                    R"("value":"textures and maps of the demo game","flags":0})"));
}

TEST_F(QelHostTool, CommandsShowTheirParametersAndResults) {
    const ToolResult run = Qel({"run", "/Workspace/Art", "GetProperties", "Comment", "DbPath"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole output is compared: slots count from 0 in the order the parameters were given.
    EXPECT_EQ(run.out,
              "GetProperties on \\Workspace\\Art: done\n"
              "  [0] Comment -> textures and maps of the demo game\n"
              "  [1] DbPath -> Art\n");
}

TEST_F(QelHostTool, BadInputGivesOneLineAndANonZeroExit) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* errContains;
    };
    const Case cases[] = {
        {{"frob"}, 2, "frob"},
        {{"get"}, 2, "PATH is required"},
        {{"get", "/Workspace/Art"}, 2, "NAME is required"},
        {{"set", "/Workspace/Art", "Comment"}, 2, "VALUE is required"},
        {{"props"}, 2, "PATH is required"},
        {{"run", "/Workspace/Art"}, 2, "OPCODE is required"},
        {{"tree", "--bogus"}, 2, "--bogus"},
        {{"reset", "now"}, 2, "now"},
        {{"help", "nope"}, 2, "no verb nope"},
        {{"tree", "/Workspace/Nope"}, 1, "unknown path \\Workspace\\Nope: Could not find the object"},
        {{"props", "/Workspace/Art/nothing.txt"}, 1, "(0x1000003A)"},
        {{"get", "/Workspace/Art", "NoSuchProperty"}, 1, "property NoSuchProperty of \\Workspace\\Art"},
        {{"get", "/Workspace/Art", "NoSuchProperty"}, 1, "(0x80070490)"},
        {{"set", "/Workspace/Nope", "Comment", "x"}, 1, "unknown path \\Workspace\\Nope"},
        {{"set", "/Workspace/Art", "Name", "Paint"}, 1, "(0x80070005)"},
        {{"run", "/Workspace/Art", "NoSuchCommand"}, 1, "NoSuchCommand on \\Workspace\\Art: "},
        {{"run", "/Workspace/Nope", "GetProperties"}, 1, "unknown path"},
        // A control character someone typed is shown, never sent to the terminal.
        {{"tree", "/Workspace/\x1B[31mred"}, 1, "\\x1B[31mred"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ToolResult r = Qel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("qel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << "no escape reaches the terminal";
    }
}

TEST_F(QelHostTool, HelpAndVersionAnswerWithoutAWorkspace) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outContains;
    };
    // A call without arguments is the one row with a non-zero status, yet its usage text is
    // expected on standard output.
    const Case cases[] = {
        {{"--version"}, 0, "qel 1.2.3\n"},
        {{"--help"}, 0, "Subcommands:"},
        {{"help"}, 0, "demo"},
        {{"help", "run"}, 0, "qel run [OPTIONS] PATH OPCODE"},
        {{"get", "--help"}, 0, "NAME"},
        {{}, 2, "Usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const ToolResult r = Qel(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.outContains), std::string::npos) << r.out;
        // Checked after every run, because the rows share one root and the first failure then
        // points to the run that created it.
        EXPECT_FALSE(fs::exists(root)) << "nothing was set up";
    }
}

TEST_F(QelHostTool, TheDemoTourRunsEveryVerb) {
    const ToolResult demo = Qel({"demo"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.err, "");
    // Each text is searched from the start, so the order of the steps is not checked.
    for (const char* step : {"$ qel tree /Workspace", "$ qel props /Workspace/Art/maps/level1.map",
                             "$ qel get /Workspace/Art/maps/level1.map Comment", "$ qel set ", "$ qel get --json",
                             "$ qel run /Workspace/Art GetProperties", "qel reset"}) {
        EXPECT_NE(demo.out.find(step), std::string::npos) << step;
    }
    EXPECT_NE(demo.out.find("reviewed in the qel demo"), std::string::npos);
}

TEST_F(QelHostTool, AWrongLibraryVersionStopsTheStartInOneLine) {
    // A copy of the library file in the Windows folder below the root,
    // whose record says 1.2.2.
    std::ifstream in(QEL_XDK_LIBRARY, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration. Stream buffer
    // iterators keep every byte, whitespace included.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Gives each ASCII character a zero high byte, as in little-endian 16-bit text: "1," becomes
    // 31 00 2C 00.
    auto wide = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += {c, '\0'};
        return out;
    };
    const std::size_t at = bytes.find(wide("1, 2, 3, 0"));
    ASSERT_NE(at, std::string::npos);
    // Ten characters take 20 bytes in both texts, so nothing after them moves within the library
    // file.
    bytes.replace(at, 20, wide("1, 2, 2, 0"));
    // Here the root exists before the first run, holding just this folder.
    fs::create_directories(root / "Windows");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool starts.
    std::ofstream(root / "Windows" / "libQel_korvane_XDK_123.so", std::ios::binary) << bytes;

    const ToolResult r = Qel({"tree"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("The version found is 1.2.2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(0x10000009)"), std::string::npos) << r.err;
}

} // namespace

#endif

// Every verb's --json is one valid JSON document with the keys docs/cli.md
// lists, in that order, whether the verb made something, nothing, or failed.
#ifdef QEL_HOST_TOOL

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "QelToolFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kMap = "/Workspace/Art/maps/level1.map";

struct JsonCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> keys; // of the document, in order
    std::string input = {};        // standard input
    bool noService = false;        // a QEL_ROOT that cannot be made
};

// "2027-01-03T15:16:13+01:00": digits where the form has `d`.
bool IsoTimeWithZone(const std::string& text) {
    const std::string form = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char c = text[i];
        const bool ok = form[i] == 'd' ? c >= '0' && c <= '9' : form[i] == '+' ? c == '+' || c == '-' : c == form[i];
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> Generic(std::vector<std::string> made) {
    std::vector<std::string> keys{"verb", "ok"};
    keys.insert(keys.end(), made.begin(), made.end());
    keys.push_back("errors");
    keys.push_back("lines");
    return keys;
}

class QelJson : public qeltest::QelToolFixture {
protected:
    json Document(const JsonCase& c) {
        ::setenv("QEL_USER", "alice", 1);
        const fs::path blocked = root.parent_path() / "a-file";
        if (c.noService) std::ofstream(blocked) << "not a folder";
        const qeltest::ToolResult r = qeltest::RunToolProcess(
            QEL_HOST_TOOL, c.args, c.noService ? blocked / "root" : root, root.parent_path(), c.input);
        EXPECT_EQ(r.status, c.status) << Line(c.args) << "\n" << r.out << r.err;
        json doc = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << Line(c.args) << " is no JSON:\n" << r.out;
        if (doc.is_discarded()) return doc;
        std::vector<std::string> keys;
        if (doc.is_object()) {
            const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
            for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
        }
        EXPECT_EQ(keys, c.keys) << Line(c.args) << "\n" << r.out;
        return doc;
    }
};

TEST_F(QelJson, EveryVerbGivesOneDocumentWithItsKeys) {
    const fs::path local = root.parent_path() / "notes.txt";
    std::ofstream(local) << "notes";
    const std::string at1 = std::string(kMap) + "@1";
    const std::vector<std::string> failed{"verb", "ok", "errors", "lines"};
    const std::vector<JsonCase> cases{
        {{"tree", "--json", "/Workspace/Art"}, 0, {"path", "name", "kind", "type", "status", "children"}},
        {{"props", "--json", kMap}, 0, {"path", "properties"}},
        {{"get", "--json", kMap, "Comment"}, 0, {"path", "name", "value", "flags"}},
        {{"set", "--json", kMap, "Comment", "seen"}, 0, Generic({"property"})},
        {{"run", "--json", "/Workspace/Art", "GetProperties", "Comment"},
         0,
         {"path", "opcode", "parameters", "results"}},
        {{"history", "--json", kMap}, 0, {"path", "versions", "labels"}},
        {{"label", "list", "--json", kMap}, 0, {"path", "labels"}},
        {{"find", "--json", "/Workspace/Art", "name = *.map"}, 0, {"path", "expression", "found"}},
        {{"xml", "--json", "/Workspace/Art/readme.txt", "-"},
         0,
         {"path", "opcode", "result", "out", "events"},
         "<XML><Command Name=\"CheckOut\"><InParameters/></Command></XML>\n"},
        {{"checkout", "--json", kMap}, 0, Generic({"checked_out"})},
        {{"diff", "--json", kMap}, 0, {"from", "to", "differ", "binary", "added", "removed", "diff"}},
        {{"checkin", "--json", kMap}, 0, Generic({"checked_in", "unchanged"})},
        {{"undo", "--json", kMap}, 1, Generic({"undone"})},
        {{"latest", "--json", kMap}, 0, Generic({"got", "kept", "kept_copies", "removed_copies", "moved_copies"})},
        {{"latest", "--json", "-r", "/Workspace/Art"},
         0,
         Generic({"got", "kept", "kept_copies", "removed_copies", "moved_copies"})},
        {{"cat", "--json", at1}, 0, Generic({"content"})},
        {{"mkdir", "--json", "/Workspace/Art", "sounds"}, 0, Generic({"made"})},
        {{"rename", "--json", "/Workspace/Art/sounds", "noises"}, 0, Generic({"renamed"})},
        {{"delete", "--json", "/Workspace/Art/noises"}, 0, Generic({"deleted"})},
        {{"undelete", "--json", "/Workspace/Art/noises"}, 0, {"undeleted"}},
        {{"rollback", "--json", at1}, 0, Generic({"rolled_back"})},
        {{"label", "add", "--json", kMap, "beta"}, 0, Generic({"labelled"})},
        {{"label", "remove", "--json", kMap, "beta"}, 0, Generic({"removed_label"})},
        {{"import", "--json", "/Workspace/Code", local.string()}, 0, Generic({"imported"})},
        {{"project", "new", "--json", "Plans"}, 0, Generic({"made_project"})},
        {{"project", "unload", "--json", "Plans"}, 0, Generic({"unloaded"})},
        {{"project", "load", "--json", "Plans"}, 0, Generic({"loaded"})},
        {{"project", "remove", "--json", "Plans"}, 0, Generic({"removed"})},
        {{"project", "insert", "--json", "Plans"}, 0, Generic({"inserted"})},
        {{"project", "list", "--json"}, 0, Generic({"projects"})},
        {{"labels", "--json", "Art"}, 0, Generic({"labels"})},
        {{"users", "--json", "Art"}, 0, Generic({"groups", "users"})},
        {{"demo", "--json"}, 0, Generic({"steps"})},
        // Before a server with users of its own, which only they may reset.
        {{"reset", "--json", "--yes"}, 0, Generic({"reset"})},
        {{"server", "add", "--json", "team", "--user", "dana", "--password-stdin"},
         0,
         Generic({"made_server"}),
         "Pw-of-dana\n"},
        {{"server", "list", "--json"}, 0, Generic({"server_root", "servers"})},
        {{"login", "--json", "--server", "team", "--user", "dana", "--password-stdin"},
         0,
         Generic({"logged_on"}),
         "Pw-of-dana\n"},
        {{"logout", "--json", "--server", "team", "--user", "dana"}, 0, Generic({"logged_off"})},
        {{"settings", "--json"}, 0, Generic({"settings"})},
        {{"settings", "--json", "--drive", "Q"}, 0, Generic({"settings"})},
        {{"select", "--json", kMap}, 0, Generic({"selected"})},
        {{"selection", "--json"}, 0, {"count", "selection"}},
        {{"menu", "--json", kMap}, 0, Generic({"entries", "ran"})},
        {{"menu", "--json", "/Workspace/Code/build.sh", "checkout"}, 0, Generic({"entries", "ran"})},
        // Failures before or outside the verb's own document.
        {{"tree", "--json", "/Workspace/Nowhere"}, 1, failed},
        {{"checkin", "--json"}, 2, Generic({"checked_in", "unchanged"})},
        {{"frob", "--json"}, 2, failed},
        {{"tree", "--json"}, 1, failed, {}, true},
    };
    for (const JsonCase& c : cases) Document(c);
}

// What a verb made comes back as numbers, times and paths a script can use.
TEST_F(QelJson, VerbsThatChangeThingsReturnWhatTheyMade) {
    ASSERT_EQ(Qel({"checkout", kMap}).status, 0);
    std::ofstream(root / "workspace" / "files" / "Art" / "maps" / "level1.map", std::ios::trunc) << "edited";
    const json checkin = Document({{"checkin", "--json", kMap}, 0, Generic({"checked_in", "unchanged"})});
    EXPECT_EQ(checkin["checked_in"][0]["version"], 4);
    EXPECT_EQ(checkin["checked_in"][0]["path"], "\\Workspace\\Art\\maps\\level1.map");
    const json label = Document({{"label", "add", "--json", kMap, "beta"}, 0, Generic({"labelled"})});
    EXPECT_EQ(label["labelled"]["version"], 4);
    const json deleted = Document({{"delete", "--json", "/Workspace/Art/readme.txt"}, 0, Generic({"deleted"})});
    EXPECT_TRUE(deleted["deleted"][0]["handle"].is_number_integer()) << deleted.dump();
    const json back = Document({{"undelete", "--json", "/Workspace/Art/readme.txt"}, 0, {"undeleted"}});
    EXPECT_EQ(back["undeleted"][0]["handle"], deleted["deleted"][0]["handle"]);
    const json labels = Document({{"labels", "--json", "Art"}, 0, Generic({"labels"})});
    EXPECT_TRUE(IsoTimeWithZone(labels["labels"][0]["time"].get<std::string>())) << labels.dump();
    const json servers = Document({{"server", "list", "--json"}, 0, Generic({"server_root", "servers"})});
    EXPECT_EQ(servers["servers"][0]["projects"], 2) << servers.dump();
    const json cat = Document({{"cat", "--json", std::string(kMap) + "@2"}, 0, Generic({"content"})});
    EXPECT_EQ(cat["content"]["text"], "level 1, with rooms");
    EXPECT_EQ(cat["content"]["size"], 19);
    EXPECT_EQ(cat["lines"], json::array());
    const json failed = Document({{"checkin", "--json", kMap}, 1, Generic({"checked_in", "unchanged"})});
    EXPECT_EQ(failed["ok"], false);
    EXPECT_NE(failed["errors"][0].get<std::string>().find("(0x8007009E)"), std::string::npos) << failed.dump();
}

// Status in words a script tests: each file's keys in the order
// docs/cli.md lists them, versions as numbers (null without a copy), the
// holders' times in ISO 8601 with the zone, untracked files as entries of
// their own; -q leaves out what needs nothing.
TEST_F(QelJson, StatusGivesEachFileInWordsScriptsTest) {
    const std::vector<std::string> keys{"path",
                                        "version",
                                        "have",
                                        "latest",
                                        "checked_out_by",
                                        "check_outs",
                                        "checked_out_by_me",
                                        "exclusive",
                                        "changed_locally",
                                        "newer_on_server",
                                        "missing_locally",
                                        "untracked",
                                        "local_path"};
    ASSERT_EQ(Qel({"latest", "-r", "/Workspace/Art"}).status, 0);
    ASSERT_EQ(Qel({"checkout", "-m", "lighting pass", kMap}).status, 0);
    const fs::path extra = root / "workspace" / "files" / "Art" / "maps" / "extra.txt";
    std::ofstream(extra) << "not in the namespace";
    struct Expected {
        const char* path;
        std::function<void(const nlohmann::ordered_json&)> check;
    };
    const std::vector<Expected> expected{
        {"\\Workspace\\Art\\maps\\level1.map",
         [](const nlohmann::ordered_json& f) {
             EXPECT_EQ(f["have"], 3);
             EXPECT_EQ(f["latest"], 3);
             EXPECT_EQ(f["checked_out_by"], json::array({"alice"}));
             EXPECT_EQ(f["checked_out_by_me"], true);
             ASSERT_EQ(f["check_outs"].size(), 1u);
             EXPECT_EQ(f["check_outs"][0]["user"], "alice");
             EXPECT_EQ(f["check_outs"][0]["comment"], "lighting pass");
             EXPECT_TRUE(std::regex_match(f["check_outs"][0]["since"].get<std::string>(),
                                          std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
                 << f.dump();
         }},
        {"\\Workspace\\Art\\maps\\level2.map",
         [](const nlohmann::ordered_json& f) {
             EXPECT_EQ(f["have"], 1);
             EXPECT_EQ(f["check_outs"], json::array());
             EXPECT_EQ(f["untracked"], false);
         }},
        {"\\Workspace\\Art\\maps\\extra.txt",
         [&](const nlohmann::ordered_json& f) {
             EXPECT_EQ(f["untracked"], true);
             EXPECT_TRUE(f["have"].is_null() && f["latest"].is_null()) << f.dump();
             EXPECT_EQ(f["local_path"], extra.string());
         }},
    };
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args{"status", "--json", "/Workspace/Art/maps"};
        if (quiet) args.push_back("-q");
        const qeltest::ToolResult r = Qel(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
        ASSERT_TRUE(doc.is_array()) << r.out;
        std::map<std::string, nlohmann::ordered_json> byPath;
        for (const auto& file : doc) {
            std::vector<std::string> seen;
            for (auto it = file.begin(); it != file.end(); ++it) seen.push_back(it.key());
            EXPECT_EQ(seen, keys) << file.dump();
            byPath[file["path"].get<std::string>()] = file;
        }
        for (const Expected& e : expected) {
            const bool needsAttention = e.path != std::string("\\Workspace\\Art\\maps\\level2.map");
            ASSERT_EQ(byPath.count(e.path), quiet && !needsAttention ? 0u : 1u) << e.path << "\n" << r.out;
            if (byPath.count(e.path)) e.check(byPath[e.path]);
        }
    }
}

} // namespace

#endif

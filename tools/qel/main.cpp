// qel: the korvane namespace from the command line.
//
// Every run sets itself up as a host plug-in does: it makes QEL_ROOT,
// registers the reference namespace service there, loads the demo
// workspace the first time, starts a CQelIntegrator and opens the
// workspace; then it runs one verb. Paths take "/" or "\" ("/Workspace/Art"
// needs no quoting in a shell).
//
// Exit status: 0 done, 1 failed (one line on standard error with the
// library's text and code), 2 bad usage.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GuardedMain.h"
#include "JsonOutput.h"
#include "LocalPaths.h"
#include "Revisions.h"
#include "Usage.h"
#include "QelHost.h"
#include "EnvironmentVerbs.h"
#include "DiffVerb.h"
#include "UndeleteVerb.h"
#include "EventVerbs.h"
#include "ProjectVerbs.h"
#include "XmlVerbs.h"
#include "SelectionVerbs.h"
#include "VersionVerbs.h"
#include "QelVersion.h"
#include "qelcontract/QelContract.h"

namespace {

using nlohmann::ordered_json;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// --- output -----------------------------------------------------------------------

bool UseColour(int fd) {
    // Colour needs a terminal behind fd, no NO_COLOR in the environment (its mere presence counts,
    // even with an empty value) and a TERM other than dumb. An unset TERM does not stop it: getenv
    // gives null then, which is why term is tested before a string is built from it. Output piped
    // into another program comes out plain.
    const char* term = std::getenv("TERM");
    return ::isatty(fd) == 1 && !std::getenv("NO_COLOR") && !(term && std::string(term) == "dumb");
}

// Wraps text in a terminal colour sequence, or hands it back unchanged when off, so the printing
// code is the same for a terminal and a pipe. The escape bytes count in the string's size, so
// padding has to be worked out from the unpainted text.
class Painter {
public:
    explicit Painter(bool on) : m_on(on) {}
    std::string operator()(const std::string& text, const char* code) const {
        return m_on ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    }

private:
    bool m_on;
};

// A kind not listed here falls through to the last return and is drawn faint, so an unknown kind
// still prints.
const char* KindColour(const std::string& kind) {
    if (kind == "project") return "1;34";
    if (kind == "folder" || kind == "diskfolder" || kind == "workspace") return "34";
    if (kind == "file" || kind == "diskfile") return "0";
    return "2";
}

// Prints the node before its children and goes one level deeper for each generation, two spaces a
// level: a node at depth 3 starts after six spaces.
void PrintTreeText(const qelhost::TreeNode& node, int depth, const Painter& paint) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    // A node without a name is shown as a backslash, since painting an empty string would leave a
    // gap where the name belongs.
    line += paint(node.name.empty() ? std::string("\\") : node.name, KindColour(node.kind));
    line += "  " + paint(node.kind, "2");
    if (!node.status.empty()) {
        std::string status;
        for (const std::string& s : node.status) status += (status.empty() ? "" : ", ") + s;
        line += "  " + paint("[" + status + "]", "33");
    }
    std::cout << line << '\n';
    for (const qelhost::TreeNode& child : node.children) PrintTreeText(child, depth + 1, paint);
}

// Copies the node and, by recursion, everything below it. ordered_json writes keys in the order
// they are added, so the order of these lines is the order in the output.
ordered_json TreeJson(const qelhost::TreeNode& node) {
    ordered_json j;
    j["path"] = node.path;
    j["name"] = node.name;
    j["kind"] = node.kind;
    j["type"] = node.type;
    j["status"] = node.status;
    // Starting from an array rather than a default value makes a leaf's children [] and not null,
    // so a script can loop over them without a check.
    ordered_json children = ordered_json::array();
    for (const qelhost::TreeNode& child : node.children) children.push_back(TreeJson(child));
    j["children"] = children;
    return j;
}

ordered_json PropertyJson(const qelhost::PropertyValue& p) {
    return ordered_json{{"name", p.name}, {"value", p.value}, {"flags", p.flags}};
}

// dump throws on text that is not valid UTF-8; main's handler for std::exception turns that into
// one error line and exit status 1.
void PrintJson(const ordered_json& j) { std::cout << j.dump(2) << '\n'; }

// --- verbs ------------------------------------------------------------------------

int Tree(qelhost::Host& host, const std::string& path, bool json) {
    // The whole tree is read before the first line goes out, so a failed read leaves standard
    // output empty.
    const qelhost::TreeNode tree = host.Tree(path);
    if (json) {
        PrintJson(TreeJson(tree));
    } else {
        PrintTreeText(tree, 0, Painter(UseColour(STDOUT_FILENO)));
    }
    return 0;
}

int Props(qelhost::Host& host, const std::string& path, bool json) {
    const std::string standard = host.StandardPath(path);
    const std::vector<qelhost::PropertyValue> props = host.Properties(path);
    if (json) {
        ordered_json list = ordered_json::array();
        for (const qelhost::PropertyValue& p : props) list.push_back(PropertyJson(p));
        // The path given back is the host's standard form, not the text the user typed.
        PrintJson(ordered_json{{"path", standard}, {"properties", list}});
        return 0;
    }
    const Painter paint(UseColour(STDOUT_FILENO));
    // The longest name sets the column where values start, two spaces after it. With Name (4) and
    // LocalPath (9) the width is 9, so Name is followed by 7 spaces and LocalPath by 2. The
    // padding stands outside paint so that colour codes do not upset the count.
    std::size_t width = 0;
    for (const qelhost::PropertyValue& p : props) width = std::max(width, p.name.size());
    for (const qelhost::PropertyValue& p : props) {
        std::cout << paint(p.name, "1") << std::string(width - p.name.size() + 2, ' ') << p.value;
        if (p.flags) std::cout << paint("  (flags " + std::to_string(p.flags) + ")", "2");
        std::cout << '\n';
    }
    return 0;
}

int Get(qelhost::Host& host, const std::string& path, const std::string& name, bool json) {
    const qelhost::PropertyValue p = host.Get(path, name);
    if (json) {
        ordered_json j = PropertyJson(p);
        // Builds the object anew to put the path ahead of the property's own fields.
        j = ordered_json{{"path", host.StandardPath(path)}, {"name", p.name}, {"value", p.value}, {"flags", p.flags}};
        PrintJson(j);
    } else {
        // The bare value and a newline, with no label or colour, so a shell script can capture it
        // directly.
        std::cout << p.value << '\n';
    }
    return 0;
}

int Set(qelhost::Host& host, const std::string& path, const std::string& name, const std::string& value) {
    host.Set(path, name, value);
    qelhost::JsonReport::Get().Set(
        "property",
        ordered_json{{"path", host.StandardPath(path)}, {"name", name}, {"value", host.Get(path, name).value}});
    return 0;
}

int Run(qelhost::Host& host, const std::string& path, const std::string& opCode, const std::vector<std::string>& params,
        bool json) {
    const qelhost::CommandResult result = host.Run(path, opCode, params);
    if (json) {
        PrintJson(ordered_json{{"path", host.StandardPath(path)},
                               {"opcode", opCode},
                               {"parameters", params},
                               {"results", result.results}});
        return 0;
    }
    std::cout << opCode << " on " << host.StandardPath(path) << ": done\n";
    for (std::size_t i = 0; i < result.results.size(); ++i) {
        std::cout << "  [" << i << "] " << (i < params.size() ? params[i] : std::string()) << " -> "
                  << result.results[i] << '\n';
    }
    return 0;
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Drops every server's projects and versions below the server root, after
// saying what goes and asking on a terminal (`yes`: without asking). A
// server with users is reset only by one of its administrators.
int Reset(qelhost::Host& host, bool yes) {
    const qelhost::ResetPlan plan = host.PlanReset();
    std::string refusals;
    for (const qelhost::ResetPlan::Server& server : plan.servers) {
        if (!server.refusal.empty()) refusals += (refusals.empty() ? "" : "; ") + server.refusal;
    }
    if (!refusals.empty()) throw qelhost::Failure("cannot reset: " + refusals);
    ordered_json servers = ordered_json::array();
    for (const qelhost::ResetPlan::Server& server : plan.servers) {
        servers.push_back(
            ordered_json{{"name", server.name}, {"projects", server.projects}, {"versions", server.versions}});
    }
    auto report = [&](bool done) {
        qelhost::JsonReport::Get().Set("reset", ordered_json{{"server_root", plan.serverRoot},
                                                             {"servers", servers},
                                                             {"working_folder", plan.workingFolder},
                                                             {"working_copies", plan.workingCopies},
                                                             {"done", done}});
    };
    std::cout << "qel reset drops, below the server root " << plan.serverRoot << ":\n";
    for (const qelhost::ResetPlan::Server& server : plan.servers) {
        std::cout << "  server " << server.name << ": " << Counted(server.projects, "project", "projects") << " with "
                  << Counted(server.versions, "version", "versions") << "\n";
    }
    std::cout << "and the working copies below " << plan.workingFolder << " ("
              << Counted(plan.workingCopies, "file", "files") << ", local edits too).\n"
              << "Every client root on this server root loses these projects; the demo workspace takes their place.\n";
    if (!yes) {
        if (::isatty(STDIN_FILENO) != 1) {
            throw qelhost::Failure("nothing was reset: there is no terminal to ask on; run `qel reset --yes` to reset");
        }
        std::cerr << "Reset? [y/N] " << std::flush;
        std::string answer;
        std::getline(std::cin, answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            std::cout << "nothing was reset\n";
            report(false);
            return 0;
        }
    }
    host.ResetToDemo(plan);
    report(true);
    std::cout << "the demo workspace is back below " << host.Root() << "; its working copies are in "
              << plan.workingFolder << "\n";
    return 0;
}

// The property the tour reads and changes.
constexpr const char* kComment = qelcontract::prop::kComment;

// The tour: each step says what it shows, then shows it.
int Demo(qelhost::Host& host) {
    const Painter paint(UseColour(STDOUT_FILENO));
    auto step = [&](const std::string& command, const std::string& what) {
        std::cout << '\n' << paint("$ " + command, "1;32") << '\n' << paint("# " + what, "2") << '\n';
        // The text goes on over lines that start with "# ".
        std::string said = what;
        for (std::size_t at = said.find("\n# "); at != std::string::npos; at = said.find("\n# ", at)) {
            said.replace(at, 3, " ");
        }
        qelhost::JsonReport::Get().Add("steps", ordered_json{{"command", command}, {"what", said}});
    };
    std::cout << "A short tour of qel on the demo workspace below " << host.Root() << ".\n"
              << "Each step shows the command you would type, what it shows, and its output.\n";

    step("qel tree /Workspace",
         "The workspace: projects of two servers (Art and Code on local, Sketches on studio); a file's History\n"
         "# holds its versions and labels, a project's System\\Users the users and groups of its server.");
    Tree(host, "/Workspace", false);

    step("qel props /Workspace/Art/maps/level1.map",
         "Every property the namespace service keeps for one file (its type, paths, flags, comment, versions).");
    Props(host, "/Workspace/Art/maps/level1.map", false);

    step("qel props \"/Workspace/Art/maps/level1.map/History/Version 2\"",
         "A version of that file: who checked it in, when, with which comment (two users work here, alice and bob).");
    Props(host, "/Workspace/Art/maps/level1.map/History/Version 2", false);

    step("qel get /Workspace/Art/maps/level1.map Comment", "One property's value, as a script would read it.");
    Get(host, "/Workspace/Art/maps/level1.map", kComment, false);

    const std::string note = "reviewed in the qel demo";
    step("qel set /Workspace/Art/maps/level1.map Comment \"" + note + "\"",
         "Changes a property; the service's store keeps it, so the next run of qel sees it.");
    host.Set("/Workspace/Art/maps/level1.map", kComment, note);
    step("qel get /Workspace/Art/maps/level1.map Comment", "Read back: the new value.");
    Get(host, "/Workspace/Art/maps/level1.map", kComment, false);

    step("qel get --json /Workspace/Art/maps/level1.map Comment",
         "Every reading verb (tree, props, get) gives one JSON document with --json, for scripts.");
    Get(host, "/Workspace/Art/maps/level1.map", kComment, true);

    step("qel run /Workspace/Art GetProperties Comment LocalPath",
         "Runs a command of the service on a node: its parameters go in, its results come back.");
    try {
        Run(host, "/Workspace/Art", qelcontract::op::kGetProperties, {kComment, qelcontract::prop::kLocalPath}, false);
    } catch (const qelhost::Failure& failure) {
        std::cout << failure.what() << '\n';
    }

    std::cout << '\n'
              << "That is all: `qel help` lists the verbs, `qel reset` brings the demo workspace back,\n"
              << "and a path or name qel does not know gives one line on standard error and exit status 1.\n";
    return 0;
}

// One line for the terminal: line breaks become blanks, and any other
// control character (an ESC of a name someone typed) is shown as \xNN, so
// that no text reaching standard error can drive the user's terminal.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            out += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Set when --json is among the words: a failure outside a verb's own
// document is then a document too.
const CLI::App* g_jsonFailures = nullptr;

int Failed(const std::string& message, int status) {
    std::cerr << "qel: " << message << '\n';
    if (g_jsonFailures) qelhost::JsonOutput::PrintFailure(*g_jsonFailures, message);
    return status;
}

int UsageError(const std::string& message) {
    const bool namesHelp = message.find("`qel help") != std::string::npos;
    return Failed(OneLine(message) + (namesHelp ? "" : " (see qel --help)"), kExitUsage);
}

// A command line the parser refused: --help and --version answered, a
// word it does not know named with the nearest verb or flag.
int ParseFailure(CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    if (e.get_exit_code() == 0) return app.exit(e); // --help, --version
    if (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e)) {
        // The words not taken, in the order they were typed.
        std::vector<std::string> extras;
        const std::vector<std::string> left = app.remaining(true);
        for (int i = 1; i < argc; ++i) {
            if (std::find(left.begin(), left.end(), argv[i]) != left.end()) extras.emplace_back(argv[i]);
        }
        const std::string message = qelhost::UnknownWordMessage(app, extras);
        if (!message.empty()) return UsageError(message);
    }
    return UsageError(std::string(e.what()) + " (" + qelhost::HelpHint(app) + ")");
}

// `qel help VERB [SUBVERB]`; `qel help` and `qel` alone the verbs.
int HelpOn(CLI::App& app, const std::vector<std::string>& words) {
    if (words.empty()) {
        // The formatter directly: App::help() would describe the verb "help".
        std::cout << app.get_formatter()->make_help(&app, "qel", CLI::AppFormatMode::Normal);
        return app.get_subcommands().empty() ? kExitUsage : 0;
    }
    const std::string text = qelhost::HelpText(app, words);
    if (text.empty()) {
        std::string typed;
        for (const std::string& w : words) typed += (typed.empty() ? "" : " ") + w;
        return UsageError("no verb " + typed + " (`qel help` lists the verbs)");
    }
    std::cout << text;
    return 0;
}

} // namespace

// The verbs; main adds a last line for what escapes them.
static int Run(int argc, char** argv) {
    CLI::App app{"qel: the korvane namespace from the command line (demo workspace below QEL_ROOT)", "qel"};
    app.set_version_flag("--version", std::string("qel ") + Qel::LibraryVersionText());
    app.require_subcommand(0, 1);
    qelhost::UseVerbFormatter(app);
    if (qelhost::JsonOutput::Requested(argc, argv)) g_jsonFailures = &app;

    std::string path = "/Workspace";
    std::string name, value, opCode;
    std::vector<std::string> params;
    std::vector<std::string> helpVerb;
    bool json = false;

    CLI::App* tree = app.add_subcommand("tree", "the tree below PATH (default /Workspace) with types and status");
    tree->add_option("PATH", path, "a namespace path");
    tree->add_flag("--json", json, "one JSON document");

    CLI::App* props = app.add_subcommand("props", "every property of PATH");
    props->add_option("PATH", path, "a namespace path")->required();
    props->add_flag("--json", json, "one JSON document");

    CLI::App* get = app.add_subcommand("get", "the value of property NAME of PATH");
    get->add_option("PATH", path, "a namespace path")->required();
    get->add_option("NAME", name, "a property name")->required();
    get->add_flag("--json", json, "one JSON document");

    CLI::App* set = app.add_subcommand("set", "sets property NAME of PATH to VALUE (kept between runs)");
    set->add_option("PATH", path, "a namespace path")->required();
    set->add_option("NAME", name, "a property name")->required();
    set->add_option("VALUE", value, "the new value")->required();

    CLI::App* run = app.add_subcommand("run", "runs command OPCODE on PATH and shows its parameters and results");
    run->add_option("PATH", path, "a namespace path")->required();
    run->add_option("OPCODE", opCode, "the command's op-code")->required();
    run->add_option("PARAM", params, "the command's parameters, in order");
    run->add_flag("--json", json, "one JSON document");

    bool yes = false;
    CLI::App* reset = app.add_subcommand(
        "reset", "puts the demo workspace back on every server below the server root, dropping every change (asks)");
    reset->add_flag("-y,--yes", yes, "resets without asking");
    CLI::App* demo = app.add_subcommand("demo", "a short tour of the verbs on the demo workspace");
    qelhost::VersionVerbs versionVerbs(app);
    qelhost::ProjectVerbs projectVerbs(app);
    qelhost::XmlVerbs xmlVerbs(app);
    qelhost::EventVerbs eventVerbs(app);
    qelhost::MapVerb mapVerb(app);
    qelhost::DiffVerb diffVerb(app);
    qelhost::UndeleteVerb undeleteVerb(app);
    qelhost::EnvironmentVerbs environmentVerbs(app);
    qelhost::SelectionVerbs selectionVerbs(app); // after the verbs it gives --selection
    const qelhost::JsonOutput jsonOutput(app);   // after every verb: gives the others --json
    CLI::App* help = app.add_subcommand("help", "help on one verb (qel help VERB [SUBVERB]), or on all");
    help->add_option("VERB", helpVerb, "a verb, and a verb of its group");

    try {
        app.parse(argc, argv);
        // After "--" a path that holds "@" is a name, not PATH@REVISION.
        qelhost::MarkPlainNames(app, argc, argv);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(app, e, argc, argv);
    }

    if (*help || app.get_subcommands().empty()) return HelpOn(app, helpVerb);

    std::vector<qelhost::Verb> table{
        {tree, [&](qelhost::Host& host) { return Tree(host, path, json); }},
        {props, [&](qelhost::Host& host) { return Props(host, path, json); }},
        {get, [&](qelhost::Host& host) { return Get(host, path, name, json); }},
        {set, [&](qelhost::Host& host) { return Set(host, path, name, value); }},
        {run, [&](qelhost::Host& host) { return Run(host, path, opCode, params, json); }},
        {reset, [&](qelhost::Host& host) { return Reset(host, yes); }},
        {demo, [&](qelhost::Host& host) { return Demo(host); }},
    };
    for (std::vector<qelhost::Verb> more :
         {versionVerbs.Table(), projectVerbs.Table(), xmlVerbs.Table(), eventVerbs.Table(), environmentVerbs.Table(),
          selectionVerbs.Table(), diffVerb.Table(), undeleteVerb.Table()}) {
        table.insert(table.end(), more.begin(), more.end());
    }
    try {
        if (mapVerb.Command()->parsed()) return mapVerb.Run(); // offline: no service
        if (environmentVerbs.LogCommand()->parsed()) return environmentVerbs.Log();
        // Local paths become namespace paths here, for every verb.
        qelhost::TranslateLocalPaths(app);
        for (const qelhost::Verb& verb : table) {
            if (!verb.command->parsed()) continue;
            qelhost::Host host;
            host.Open();
            qelhost::ExpandSelection(app, host);
            return jsonOutput.Wants(verb.command) ? jsonOutput.Run(verb, host) : verb.run(host);
        }
    } catch (const std::exception& e) {
        return Failed(OneLine(e.what()), kExitFailure);
    }
    return UsageError("no verb");
}

int main(int argc, char** argv) { return qeltool::GuardedMain("qel", &Run, argc, argv); }

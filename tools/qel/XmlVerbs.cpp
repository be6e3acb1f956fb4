#include "XmlVerbs.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "namespace/QelNode.h"
#include "qelcontract/QelContract.h"
#include "xml/QelCommandEvent.h"
#include "xml/QelFinder.h"
#include "xml/QelVarCommand.h"
#include "xml/QelXmlDocument.h"

namespace qelhost {

namespace {

using nlohmann::ordered_json;

// The window that stands for the host's own (dialogs go through the
// platform's user interface).
const win::HWND kCallerWindow = reinterpret_cast<win::HWND>(static_cast<std::intptr_t>(-2));

std::string ReadDocument(const std::string& file) {
    if (file == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure("cannot read " + file + ": no such file or no right to read it");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The op-code the document's Command names.
std::string OpCodeOf(const std::string& text, const std::string& file) {
    CQelXmlDocument document;
    if (document.LoadText(Q(text)) != 0) {
        throw Failure(file + " is no XML document (write <XML><Command Name=\"OPCODE\">...</Command></XML>)");
    }
    win::ComPtr<win::IXMLDOMNode> command;
    CQelString name;
    if (document.SelectNode(nullptr, CQelString("./Command"), command.ReleaseAndGetAddressOf()) != 0 ||
        CQelXmlDocument::GetAttribute(command.Get(), CQelString(qelcontract::xml::kName), name) != 0 ||
        name.IsEmpty()) {
        throw Failure(file + " holds no <Command Name=\"OPCODE\"> below its <XML> element");
    }
    return Utf8(name);
}

} // namespace

XmlVerbs::XmlVerbs(CLI::App& app) {
    m_xml = app.add_subcommand("xml",
                               "runs the XML command document FILE (- for standard input) on PATH and "
                               "prints the document the service returns");
    m_xml->add_option("PATH", m_path, "a namespace path")->required();
    m_xml->add_option("FILE", m_file, "the command document, or - for standard input")->required();
    m_xml->add_flag("--json", m_json, "the out-parameters and events as one JSON document");
    m_find = app.add_subcommand(
        "find", "lists the objects below PATH that EXPRESSION selects, e.g. 'type = file and name = *.map'");
    m_find->add_option("PATH", m_path, "a namespace path")->required();
    m_find
        ->add_option("EXPRESSION", m_expression,
                     "tests FIELD OP VALUE (fields name, type, path or a property; = != with * and ?, "
                     "~ contains, < <= > >=) joined by and, or, not and parentheses")
        ->required();
    m_find->add_flag("--json", m_json, "one JSON document");
}

std::vector<CLI::App*> XmlVerbs::Verbs() const { return {m_xml, m_find}; }

std::vector<Verb> XmlVerbs::Table() {
    return {Bound(m_xml, this, &XmlVerbs::Xml), Bound(m_find, this, &XmlVerbs::Find)};
}

int XmlVerbs::Xml(Host& host) {
    const std::string text = ReadDocument(m_file);
    const std::string opCode = OpCodeOf(text, m_file == "-" ? "standard input" : m_file);
    CQelNode* node = host.Find(m_path);
    // The host's document becomes the command's: a read of a result
    // replaces what the command built.
    CQelVarCommand command(Q(opCode), 0, CQelString(""));
    command.SetResult(Q(text));
    (void)command.GetOutCount();
    const bool ran = node->RunCommand(command, kCallerWindow);
    const unsigned long code = node->GetLastError();
    const CQelString message = node->GetLastErrorMessage();
    if (m_json) {
        char result[16];
        std::snprintf(result, sizeof result, "0x%08lX", code);
        ordered_json out = {{"path", Host::StandardPath(m_path)}, {"opcode", opCode}, {"result", result}};
        ordered_json outs = ordered_json::array();
        const int count = command.GetOutCount();
        for (int i = 0; i < count; ++i) {
            CQelString name, value;
            if (command.GetOutAt(i, name, value)) outs.push_back({{"name", Utf8(name)}, {"value", Utf8(value)}});
        }
        ordered_json events = ordered_json::array();
        const int eventCount = command.GetEventCount();
        for (int i = 0; i < eventCount; ++i) {
            CQelCommandEvent event;
            if (!command.GetEventAt(i, event)) continue;
            events.push_back({{"severity", Utf8(event.GetSeverity())},
                              {"code", event.GetCode()},
                              {"path", Utf8(event.GetPath())},
                              {"message", Utf8(event.GetMessageA())}});
        }
        out["out"] = outs;
        out["events"] = events;
        std::cout << out.dump(2) << '\n';
    } else {
        (void)command.GetOutCount();
        std::cout << Utf8(command.GetParams()) << '\n';
    }
    if (!ran) Fail(opCode + " on " + Host::StandardPath(m_path), code, message);
    return command.WasSuccessful() ? 0 : 1;
}

int XmlVerbs::Find(Host& host) {
    CQelNode* node = host.Find(m_path);
    CQelFinder finder(node, Q(m_expression));
    if (!finder.StartSearch()) {
        if (finder.GetLastError() == 0x80070057u) {
            throw Failure("the expression \"" + m_expression +
                          "\" does not read: write tests FIELD OP VALUE joined by and, or, not (qel help find)");
        }
        Fail("find below " + Host::StandardPath(m_path), finder.GetLastError(), finder.GetLastErrorMessage());
    }
    std::vector<std::string> found;
    for (CQelNode* hit = finder.GetFirstFoundNode(); hit; hit = finder.GetNextFoundNode()) {
        found.push_back(Utf8(hit->GetNamespacePath()));
    }
    if (m_json) {
        ordered_json out = {{"path", Host::StandardPath(m_path)}, {"expression", m_expression}, {"found", found}};
        std::cout << out.dump(2) << '\n';
        return 0;
    }
    for (const std::string& path : found) std::cout << path << '\n';
    if (found.empty()) std::cerr << "nothing below " << Host::StandardPath(m_path) << " matches\n";
    return 0;
}

} // namespace qelhost

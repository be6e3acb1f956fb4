#include "model/Fixture.h"

#include <algorithm>
#include <vector>

namespace qelsvc {

namespace {

constexpr std::size_t kNone = std::string::npos;

// One blank-separated token of a line; quoted pieces are unquoted into
// `text`, and the positions of the first '=' and of the last ':' before it
// are those outside quotes.
struct Token {
    std::string text;
    std::size_t equals = kNone;
    std::size_t colon = kNone;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) return true;
        Token token;
        while (i < line.size() && !IsBlank(line[i])) {
            char c = line[i];
            if (c == '"') {
                ++i;
                while (true) {
                    if (i >= line.size()) {
                        error = "unterminated quoted text";
                        return false;
                    }
                    if (line[i] == '"') {
                        if (i + 1 < line.size() && line[i + 1] == '"') {
                            token.text += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    token.text += line[i++];
                }
                continue;
            }
            if (c == '=' && token.equals == kNone) token.equals = token.text.size();
            if (c == ':' && token.equals == kNone) token.colon = token.text.size();
            token.text += c;
            ++i;
        }
        tokens.push_back(std::move(token));
    }
}

bool ParseIcon(std::string_view text, std::array<win::LONG, 4>& icon) {
    std::size_t index = 0;
    while (true) {
        std::size_t cut = text.find(',');
        if (index >= icon.size() || !ParseLong(FromUtf8(text.substr(0, cut)), icon[index])) return false;
        ++index;
        if (cut == std::string_view::npos) return index == icon.size();
        text.remove_prefix(cut + 1);
    }
}

struct Attributes {
    std::vector<Property> properties;
    Text typePath;
    bool hasIcon = false;
    std::array<win::LONG, 4> icon{};
};

bool ParseAttribute(const Token& token, Attributes& attributes, std::string& error) {
    if (token.equals == kNone || token.equals == 0) {
        error = "expected Name=Value, found '" + token.text + "'";
        return false;
    }
    std::string_view key(token.text.data(), token.equals);
    std::string_view value = std::string_view(token.text).substr(token.equals + 1);
    if (key == "@type") {
        attributes.typePath = FromUtf8(value);
        return true;
    }
    if (key == "@icon") {
        if (!ParseIcon(value, attributes.icon)) {
            error = "@icon wants four numbers a,b,c,d";
            return false;
        }
        attributes.hasIcon = true;
        return true;
    }
    if (key.front() == '@') {
        error = "unknown attribute '" + std::string(key) + "'";
        return false;
    }
    Property property;
    if (token.colon != kNone) {
        if (!ParseLong(FromUtf8(key.substr(token.colon + 1)), property.flags)) {
            error = "bad flags in '" + std::string(key) + "'";
            return false;
        }
        key = key.substr(0, token.colon);
    }
    if (key.empty()) {
        error = "empty property name";
        return false;
    }
    property.name = FromUtf8(key);
    property.value = FromUtf8(value);
    attributes.properties.push_back(std::move(property));
    return true;
}

struct Kind {
    const char* word;
    NodeKind kind;
};

constexpr Kind kKinds[] = {
    {"project", NodeKind::Project},       {"folder", NodeKind::Folder},     {"file", NodeKind::File},
    {"diskfolder", NodeKind::DiskFolder}, {"diskfile", NodeKind::DiskFile}, {"node", NodeKind::Other},
};

const Kind* FindKind(std::string_view word) {
    for (const Kind& kind : kKinds) {
        if (word == kind.word) return &kind;
    }
    return nullptr;
}

const char* KindWord(NodeKind kind) {
    for (const Kind& entry : kKinds) {
        if (entry.kind == kind) return entry.word;
    }
    if (kind == NodeKind::Workspace) return "workspace";
    return "node";
}

// Where quoted texts open and close in an entry. A quote opens a text only
// at the start of a word or right after '='; one inside a word is an error
// (it would otherwise open a text that swallows the lines below).
enum class QuoteScan { Closed, Open, Stray };

QuoteScan ScanQuotes(std::string_view body) {
    bool inside = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (inside) {
            if (c != '"') continue;
            if (i + 1 < body.size() && body[i + 1] == '"') {
                ++i;
                continue;
            }
            inside = false;
            continue;
        }
        if (c != '"') continue;
        bool wordStart = i == 0 || IsBlank(body[i - 1]) || body[i - 1] == '\n' || body[i - 1] == '=';
        if (!wordStart) return QuoteScan::Stray;
        inside = true;
    }
    return inside ? QuoteScan::Open : QuoteScan::Closed;
}

// Which kinds may stand below which: projects only below "\Workspace",
// folders and files only in projects and folders, nothing below a file
// or disk file but its own kinds of nodes.
bool MayHold(NodeKind parent, NodeKind child) {
    switch (child) {
    case NodeKind::Project: return parent == NodeKind::Workspace;
    case NodeKind::Folder:
    case NodeKind::File: return parent == NodeKind::Project || parent == NodeKind::Folder;
    case NodeKind::DiskFolder:
    case NodeKind::DiskFile:
        return parent == NodeKind::Workspace || parent == NodeKind::Project || parent == NodeKind::Folder ||
               parent == NodeKind::DiskFolder || parent == NodeKind::Other;
    default: return parent != NodeKind::File && parent != NodeKind::DiskFile;
    }
}

// An open entry of the indentation stack.
struct Level {
    int indent;
    Node* node;
    int childIndent;  // -1 until its first child
    bool takesChildren;
};

} // namespace

FixtureError LoadFixture(Model& model, std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::vector<Level> stack{{-1, &model.Workspace(), 0, true}};
    int lineNumber = 0;
    auto takeLine = [&text]() {
        std::size_t cut = text.find('\n');
        std::string_view line = text.substr(0, cut);
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
        return line;
    };
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const int entryLine = lineNumber;  // errors name the line an entry starts on
        std::string_view line = takeLine();
        auto fail = [&](std::string message) { return FixtureError{entryLine, std::move(message)}; };

        std::size_t indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) {
            if (line[indent] == '\t') return fail("indent with spaces, not tabs");
            ++indent;
        }
        std::string_view body = line.substr(indent);
        while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
        if (body.empty() || body.front() == '#') continue;
        // A quoted text may hold line breaks: the entry goes on while a
        // quote is open.
        if (ScanQuotes(body) == QuoteScan::Stray) return fail("a quote inside a word (quote the whole text)");
        while (ScanQuotes(body) == QuoteScan::Open && !text.empty()) {
            std::string_view next = takeLine();
            ++lineNumber;
            body = std::string_view(body.data(), static_cast<std::size_t>(next.data() + next.size() - body.data()));
            while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
            if (ScanQuotes(body) == QuoteScan::Stray) return fail("a quote inside a word (quote the whole text)");
        }

        std::vector<Token> tokens;
        std::string error;
        if (!Tokenize(body, tokens, error)) return fail(error);

        int depth = static_cast<int>(indent);
        while (stack.back().indent >= depth) stack.pop_back();
        Level& parent = stack.back();
        if (!parent.takesChildren) return fail("a root or workspace line has no children");
        if (stack.size() == 1 && depth != 0) return fail("an entry below \\Workspace starts at the left margin");
        if (parent.childIndent == -1) parent.childIndent = depth;
        if (parent.childIndent != depth) return fail("indentation does not match the lines above");

        const std::string& word = tokens[0].text;
        bool special = word == "root" || word == "workspace";
        const Kind* kind = special ? nullptr : FindKind(word);
        if (!special && !kind) return fail("unknown kind '" + word + "'");
        if (special && stack.size() != 1) return fail("'" + word + "' belongs at the left margin");

        std::size_t first = special ? 1 : 2;
        if (!special && (tokens.size() < 2 || tokens[1].equals != kNone)) return fail("'" + word + "' needs a name");
        Attributes attributes;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            if (!ParseAttribute(tokens[i], attributes, error)) return fail(error);
        }

        Node* node = nullptr;
        if (special) {
            if (!attributes.typePath.empty() || attributes.hasIcon) return fail("'" + word + "' takes properties only");
            node = word == "root" ? &model.Root() : &model.Workspace();
        } else {
            if (tokens[1].text.empty()) return fail("empty name");
            if (tokens[1].text.find('\\') != std::string::npos) return fail("a name cannot hold '\\'");
            if (kind->kind == NodeKind::Other && attributes.typePath.empty()) return fail("'node' needs @type=");
            Text name = FromUtf8(tokens[1].text);
            if (!MayHold(parent.node->Kind(), kind->kind)) {
                return fail("a " + word + " cannot stand below a " + KindWord(parent.node->Kind()));
            }
            if (Node* existing = parent.node->FindChild(name); existing && existing->Kind() != kind->kind) {
                return fail("'" + tokens[1].text + "' is already a " + KindWord(existing->Kind()));
            }
            node = &parent.node->AddChild(kind->kind, name, attributes.typePath);
            if (!attributes.typePath.empty()) node->SetTypePath(attributes.typePath);
            if (attributes.hasIcon) node->SetIcon(attributes.icon);
        }
        for (const Property& property : attributes.properties) {
            if (node->SetProperty(property.name, property.value, property.flags) < 0) {
                return fail("property '" + ToUtf8(property.name) + "' cannot be set");
            }
        }
        stack.push_back(Level{depth, node, -1, !special});
    }
    return {};
}

namespace {

std::string Quoted(const std::string& text, bool isKey) {
    bool plain = !text.empty();
    for (char c : text) {
        if (IsBlank(c) || c == '"' || c == '\n' || (isKey && (c == '=' || c == ':'))) plain = false;
    }
    if (isKey && !text.empty() && text.front() == '@') plain = false;
    if (plain) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void WriteProperties(const Node& node, std::string& out) {
    for (const Property& property : node.Properties()) {
        out += ' ';
        out += Quoted(ToUtf8(property.name), true);
        if (property.flags != 0) out += ':' + std::to_string(property.flags);
        out += '=';
        std::string value = ToUtf8(property.value);
        out += value.empty() ? std::string("\"\"") : Quoted(value, false);
    }
}

void WriteNode(const Node& node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += KindWord(node.Kind());
    out += ' ';
    out += Quoted(ToUtf8(node.Name()), true);
    bool generic = std::string_view(KindWord(node.Kind())) == "node";
    if (generic || node.TypePath() != DefaultTypePath(node.Kind())) {
        out += " @type=" + Quoted(ToUtf8(node.TypePath()), false);
    }
    if (node.HasIcon()) {
        auto icon = node.Icon();
        out += " @icon=" + std::to_string(icon[0]) + ',' + std::to_string(icon[1]) + ',' + std::to_string(icon[2]) +
               ',' + std::to_string(icon[3]);
    }
    WriteProperties(node, out);
    out += '\n';
    for (const Node* child : node.Children()) {
        if (!IsVirtualKind(child->Kind())) WriteNode(*child, depth + 1, out);
    }
}

} // namespace

std::string WriteFixture(const Model& model) {
    std::string out;
    if (!model.Root().Properties().empty()) {
        out += "root";
        WriteProperties(model.Root(), out);
        out += '\n';
    }
    const Node* workspace = model.Find(std::u16string_view(u"\\Workspace"));
    if (!workspace) return out;
    if (!workspace->Properties().empty()) {
        out += "workspace";
        WriteProperties(*workspace, out);
        out += '\n';
    }
    for (const Node* child : workspace->Children()) WriteNode(*child, 0, out);
    return out;
}

} // namespace qelsvc

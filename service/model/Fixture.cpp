/*
 * Loads a model from an indented text and writes a model out as such a text. EntryReader cuts the
 * text into entries, Tokenize splits an entry into tokens and ParseAttribute sorts them into
 * Attributes; LoadLines finds each entry's parent on a stack of indents and passes the entry to
 * UseFixtureServer, LoadRecord or PlaceNode. The server chosen last applies to the users, groups
 * and projects after it. LoadFixture builds the user trees once the lines are in. WriteFixture
 * goes the other way, and its quoting and attribute names must stay in step with what the loading
 * half accepts.
 */
#include "model/Fixture.h"

#include <algorithm>
#include <vector>

#include "model/Sqlite.h"
#include "model/UserTree.h"

namespace qelsvc {

namespace {

constexpr std::size_t kNone = std::string::npos;

// One blank-separated token of a line; quoted pieces are unquoted into
// `text`, and the positions of the first '=' and of the last ':' before it
// are those outside quotes.
struct Token {
    std::string text;
    // The offsets count in the unquoted text, not in the line: "a b":2="x y" gives a b:2=x y, with
    // colon 3 and equals 5.
    std::size_t equals = kNone;
    std::size_t colon = kNone;
};

// The carriage return counts as blank, so lines may end in CR LF. The line feed does not: trimming
// an entry that runs over several lines therefore never goes back past its last line break.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A token ends at a blank outside quotes, so bare and quoted pieces that touch join into one:
// comment="two words" is a single token. A lone "" gives a token with empty text. On false, the
// error says why and the tokens found so far stay in the vector.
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
                        // A doubled quote stands for one quote in the text: "a""b" gives a"b. Only
                        // a single quote ends the piece.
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
        // The index is tested before it is used to write, so a fifth number is refused rather than
        // stored past the end. With 1,2,3 the text ends at index 3 and the result is false.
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
    win::LONG handle = 0;
    std::vector<std::pair<Text, win::LONG>> rights;

    // The value of a field of a record line, "" when it is not given.
    Text Field(std::u16string_view name) const {
        // The first of several fields of one name wins, whatever its case. A field given as empty
        // cannot be told from one left out.
        for (const Property& property : properties) {
            if (EqualNoCase(property.name, name)) return property.value;
        }
        return {};
    }
};

// "principal:mask,principal:mask"
bool ParseRights(std::string_view text, std::vector<std::pair<Text, win::LONG>>& rights) {
    while (!text.empty()) {
        std::size_t cut = text.find(',');
        std::string_view entry = text.substr(0, cut);
        // The last colon separates the mask, so a principal may hold colons itself: a:b:7 gives
        // a:b the mask 7. A comma ends the entry. An empty text gives no rights and succeeds.
        std::size_t colon = entry.rfind(':');
        win::LONG mask = 0;
        if (colon == std::string_view::npos || colon == 0 || !ParseLong(FromUtf8(entry.substr(colon + 1)), mask)) {
            return false;
        }
        rights.emplace_back(FromUtf8(entry.substr(0, colon)), mask);
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return true;
}

bool ParseAttribute(const Token& token, Attributes& attributes, std::string& error) {
    // A token such as =x has its sign at 0 and thus no name. Past this test the key is not empty,
    // which key.front() below relies on.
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
    if (key == "@handle") {
        if (!ParseLong(FromUtf8(value), attributes.handle) || attributes.handle <= 0) {
            error = "@handle wants a number above 0";
            return false;
        }
        return true;
    }
    if (key == "@rights") {
        if (!ParseRights(value, attributes.rights)) {
            error = "@rights wants principal:mask,...";
            return false;
        }
        return true;
    }
    if (key.front() == '@') {
        error = "unknown attribute '" + std::string(key) + "'";
        return false;
    }
    Property property;
    // The colon lies before the equals sign, so its offset holds for the key as well. For
    // size:3=10 the flags 3 are read first, then the key shrinks to size. The test for an empty
    // name comes after that, to catch :3=x too.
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

// Read in both directions, by FindKind when loading and by KindWord when writing: a word changed
// here changes the dumps as well as the accepted input.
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
    // Not in the table because no line may create these nodes; the words serve the error messages
    // of PlaceNode.
    if (kind == NodeKind::Workspace) return "workspace";
    if (kind == NodeKind::UserManagement) return "user-management node";
    return "node";
}

// Where quoted texts open and close in an entry, read as its lines come
// in: each character is looked at once, however many lines a text spans.
// A quote opens a text only at the start of a word or right after '='; one
// inside a word is an error (it would otherwise open a text that swallows
// the lines below).
enum class QuoteScan { Closed, Open, Stray };

class QuoteScanner {
public:
    // Scans `body` on from where the last call stopped (`body` holds what
    // it held then and more); `line` is the line `body` starts on.
    QuoteScan Scan(std::string_view body, int line) {
        // Scan is called again with a longer body for each further line a text spans. It goes on
        // at m_next with m_inside and m_line carried over, so each entry needs a new scanner.
        if (m_next == 0) m_line = line;
        for (std::size_t i = m_next; i < body.size(); ++i) {
            char c = body[i];
            if (c == '\n') ++m_line;
            if (m_inside) {
                if (c != '"') continue;
                // Both quotes of a doubled pair are stepped over, as in Tokenize; the two must
                // agree on where a text closes, or an entry would end in the middle of one.
                if (i + 1 < body.size() && body[i + 1] == '"') {
                    ++i;
                    continue;
                }
                m_inside = false;
                continue;
            }
            if (c != '"') continue;
            // So name="x" and "a b"="c" open texts, while the quote in ab"c" is Stray.
            bool wordStart = i == 0 || IsBlank(body[i - 1]) || body[i - 1] == '\n' || body[i - 1] == '=';
            if (!wordStart) return QuoteScan::Stray;
            m_inside = true;
            m_openedOn = m_line;
        }
        m_next = body.size();
        return m_inside ? QuoteScan::Open : QuoteScan::Closed;
    }
    // The line the open text began on.
    int OpenedOn() const { return m_openedOn; }

private:
    std::size_t m_next = 0;
    bool m_inside = false;
    int m_line = 0;
    int m_openedOn = 0;
};

// Which kinds may stand below which: projects only below "\Workspace",
// folders and files only in projects and folders, nothing below a file
// or disk file but its own kinds of nodes.
bool MayHold(NodeKind parent, NodeKind child) {
    // The user administration follows from the user and group lines.
    if (parent == NodeKind::UserManagement) return false;
    switch (child) {
        case NodeKind::Project:
            return parent == NodeKind::Workspace;
        case NodeKind::Folder:
        case NodeKind::File:
            return parent == NodeKind::Project || parent == NodeKind::Folder;
        case NodeKind::DiskFolder:
        case NodeKind::DiskFile:
            return parent == NodeKind::Workspace || parent == NodeKind::Project || parent == NodeKind::Folder ||
                   parent == NodeKind::DiskFolder || parent == NodeKind::Other;
        // Of the kinds a line can name, only Other ends up here: it may stand below the workspace,
        // projects, folders, disk folders and its own kind.
        default:
            return parent != NodeKind::File && parent != NodeKind::DiskFile;
    }
}

// Lines that state records rather than nodes: below a file its versions,
// check-outs and labels; at the left margin users and groups.
bool IsRecordWord(std::string_view word) {
    return word == "version" || word == "checkout" || word == "label" || word == "user" || word == "group";
}

long long NumberField(const Attributes& attributes, std::u16string_view name, long long fallback) {
    // More lenient than the fields read with ParseLong: a text that does not start with a number,
    // or holds one too large for long long, gives the fallback instead of an error.
    Text text = attributes.Field(name);
    if (text.empty()) return fallback;
    try {
        return std::stoll(ToUtf8(text));
    } catch (...) {
        return fallback;
    }
}

bool FromHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // strtol needs a terminated text, so each pair is copied with a zero after it. If a digit
        // is bad, as in 0g, the end pointer stops on it and not on the zero.
        char pair[3] = {hex[i], hex[i + 1], 0};
        char* end = nullptr;
        long value = std::strtol(pair, &end, 16);
        if (*end != '\0') return false;
        bytes += static_cast<char>(value);
    }
    return true;
}

// Adds the record of one line; "" or what is wrong.
std::string LoadRecord(Model& model, ServerId server, const std::string& word, const Text& name, Node& parent,
                       bool atMargin, const Attributes& attributes) {
    Store& store = model.TheStore();
    if (word == "user" || word == "group") {
        if (!atMargin) return "'" + word + "' belongs at the left margin";
        if (word == "group") {
            Text members = attributes.Field(u"members");
            std::size_t start = 0;
            // Empty pieces between the bars are skipped: a||b adds a and b. A group without
            // members makes no call to the store at all, so it leaves no record.
            while (start <= members.size()) {
                std::size_t cut = members.find(u'|', start);
                Text member = members.substr(start, cut == Text::npos ? Text::npos : cut - start);
                if (!member.empty()) store.AddToGroup(server, name, member);
                if (cut == Text::npos) break;
                start = cut + 1;
            }
            return {};
        }
        if (!attributes.Field(u"password").empty()) {
            return "passwords are not stated in the clear; give passwordhash= (an Argon2id string)";
        }
        std::string hash = ToUtf8(attributes.Field(u"passwordhash"));
        if (!hash.empty() && hash.rfind("$argon2id$", 0) != 0) return "passwordhash wants an Argon2id string";
        store.PutUser(server, UserRow{name, hash, attributes.Field(u"admin") == u"1"});
        return {};
    }
    if (parent.Kind() != NodeKind::File) return "a " + word + " belongs below a file";
    const long long time = NumberField(attributes, u"time", 0);
    if (word == "version") {
        win::LONG number = 0;
        if (!ParseLong(name, number) || number <= 0) return "a version needs its number";
        std::string bytes = ToUtf8(attributes.Field(u"content"));
        // Read after content=, so hex= wins when a line gives both. FromHex fails on an odd count
        // of digits, and the entry with it.
        if (Text hex = attributes.Field(u"hex"); !hex.empty() && !FromHex(ToUtf8(hex), bytes)) return "bad hex=";
        // The tests stand before Put, so that a version refused by them leaves no content behind.
        if (!model.Contents(parent.Handle()).Available()) return "this store keeps no file contents";
        for (const auto& v : store.Versions(parent.Handle())) {
            if (v.number == number) return "version " + ToUtf8(name) + " is there already";
        }
        // The content goes in first, because the row names it by the object that Put returns.
        std::string object = model.Contents(parent.Handle()).Put(bytes);
        store.AddVersion(VersionRow{0, parent.Handle(), number, time, attributes.Field(u"user"),
                                    attributes.Field(u"comment"), static_cast<long long>(bytes.size()), object});
        return {};
    }
    if (word == "checkout") {
        std::string workspace = ToUtf8(attributes.Field(u"workspace"));
        // Without workspace= the check-out belongs to the workspace of the store itself. Below,
        // exclusive counts as set unless the field is "0", so leaving it out means exclusive.
        if (workspace.empty()) workspace = store.WorkspaceId();
        store.AddCheckOut(CheckOutRow{parent.Handle(), name, attributes.Field(u"machine"), workspace,
                                      attributes.Field(u"exclusive") != u"0", time, attributes.Field(u"comment")});
        return {};
    }
    store.AddLabel(LabelRow{0, parent.Handle(), name, static_cast<win::LONG>(NumberField(attributes, u"version", 0)),
                            time, attributes.Field(u"user"), attributes.Field(u"comment")});
    return {};
}

bool HandleFits(NodeKind kind, win::LONG handle) {
    // The two ranges keep handles apart by kind: database kinds lie below kHistoryHandleBase, all
    // others start at kLocalHandleBase.
    return IsDatabaseKind(kind) ? handle < kHistoryHandleBase : handle >= kLocalHandleBase;
}

// An open entry of the indentation stack.
struct Level {
    // The bottom level has -1, less than the indent of any line, so it is never popped.
    int indent;
    Node* node;
    int childIndent; // -1 until its first child
    // False for server, record, root and workspace lines; their level goes on the stack only so
    // that a line indented below them is caught.
    bool takesChildren;
};

} // namespace

namespace {

// The entries of a fixture text one after the other: an entry is a line
// without its indent and trailing blanks, with the lines that follow while
// a quoted text is open. Blank lines and comments are skipped.
class EntryReader {
public:
    explicit EntryReader(std::string_view text) : m_text(text) {
        // A byte order mark would otherwise become part of the first word and make its kind
        // unknown.
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (m_text.substr(0, kByteOrderMark.size()) == kByteOrderMark) m_text.remove_prefix(kByteOrderMark.size());
    }

    // The next entry; false at the end or on an error (then `error` says
    // what and `line` where).
    bool Next(int& line, std::size_t& indent, std::string_view& body, std::string& error) {
        while (!m_text.empty() || m_lineNumber == 0) {
            line = ++m_lineNumber; // errors name the line an entry starts on
            std::string_view text = TakeLine();
            indent = 0;
            while (indent < text.size() && (text[indent] == ' ' || text[indent] == '\t')) {
                // Depth is the count of characters, so a tab would weigh as much as one space.
                if (text[indent] == '\t') {
                    error = "indent with spaces, not tabs";
                    return false;
                }
                ++indent;
            }
            body = text.substr(indent);
            while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
            if (body.empty() || body.front() == '#') continue;
            // A quoted text may hold line breaks: the entry goes on while a
            // quote is open.
            QuoteScanner quotes;
            while (true) {
                QuoteScan scan = quotes.Scan(body, line);
                if (scan == QuoteScan::Stray) {
                    error = "a quote inside a word (quote the whole text)";
                    return false;
                }
                if (scan == QuoteScan::Closed) break;
                if (m_text.empty()) {
                    // The quote may have opened on a later line than the entry began, so the error
                    // names that line instead.
                    line = quotes.OpenedOn();
                    error = "the quoted text opened on line " + std::to_string(line) + " is never closed";
                    return false;
                }
                std::string_view next = TakeLine();
                // The counter moves on for each line taken in, while the entry keeps the number of
                // its first one. The next entry thus still gets its true number.
                ++m_lineNumber;
                // Both views lie in the same text, so the body is stretched to the end of the next
                // line. This takes in the line break and the trailing blanks trimmed before, which
                // belong to the quoted text. The body stays a view: the caller's text must outlive
                // it.
                body = std::string_view(body.data(), static_cast<std::size_t>(next.data() + next.size() - body.data()));
                while (!body.empty() && IsBlank(body.back())) body.remove_suffix(1);
            }
            return true;
        }
        return false;
    }

private:
    std::string_view TakeLine() {
        std::size_t cut = m_text.find('\n');
        std::string_view line = m_text.substr(0, cut);
        m_text = cut == std::string_view::npos ? std::string_view() : m_text.substr(cut + 1);
        return line;
    }

    std::string_view m_text;
    int m_lineNumber = 0;
};

// The server a "server" line names, made when it is not there.
std::string UseFixtureServer(Model& model, const Text& name, ServerId& server) {
    auto id = model.TheStore().UseServer(name, true);
    if (!id) return "no server " + ToUtf8(name);
    server = *id;
    return {};
}

// The node of a line that names one below `parent`: the child of that
// name, or a new one (with the handle the line gives); why not otherwise.
std::string PlaceNode(Model& model, ServerId server, Node* parent, const Kind& kind, const std::string& word,
                      const std::string& nameText, const Attributes& attributes, Node*& node) {
    const std::optional<Text> normal = NodeName(FromUtf8(nameText));
    if (!normal) {
        // Not echoed: a control character in it would reach the terminal.
        return "no name a node may have (empty, '.' or '..', a '/', '\\' or control character, or over " +
               std::to_string(kMaxNameBytes) + " bytes)";
    }
    if (kind.kind == NodeKind::Other && attributes.typePath.empty()) return "'node' needs @type=";
    const Text& name = *normal;
    if (!MayHold(parent->Kind(), kind.kind)) {
        return "a " + word + " cannot stand below a " + KindWord(parent->Kind());
    }
    // A child of the same kind is not an error: it is used again, so a fixture can add to a tree
    // that is already there. Only a clash of kinds is refused.
    if (Node* existing = parent->FindChild(name); existing && existing->Kind() != kind.kind) {
        return "'" + nameText + "' is already a " + KindWord(existing->Kind());
    }
    node = parent->FindChild(name);
    const bool project = kind.kind == NodeKind::Project;
    // Projects of all servers stand side by side below \Workspace, so the name may find one of
    // another server. Without this test the entry would change that server's project.
    if (node && project && model.TheStore().ServerOf(node->Handle()) != server) {
        return "'" + nameText + "' is a project of server " +
               ToUtf8(model.TheStore().ServerName(model.TheStore().ServerOf(node->Handle())));
    }
    // @handle counts only for a node that is made now; one that exists keeps the handle it has.
    if (!node && attributes.handle != 0) {
        if (!HandleFits(kind.kind, attributes.handle) || model.TheStore().Node(attributes.handle)) {
            return "handle " + std::to_string(attributes.handle) + " is taken or out of range";
        }
        // A new project is not stored yet, so its server is the one in force; anything else takes
        // its server from the parent. Kinds outside the database skip the range test.
        const ServerId itsServer = project ? server : model.TheStore().ServerOf(parent->Handle());
        if (IsDatabaseKind(kind.kind) && ServerOfHandle(attributes.handle) != itsServer) {
            return "handle " + std::to_string(attributes.handle) + " is not in the range of this server";
        }
        Text type(attributes.typePath.empty() ? DefaultTypePath(kind.kind) : attributes.typePath);
        model.TheStore().AddNode(parent->Handle(), kind.kind, name, type, attributes.handle, server);
        node = model.FindByHandle(attributes.handle);
    } else if (!node && project) {
        Text type(attributes.typePath.empty() ? DefaultTypePath(kind.kind) : attributes.typePath);
        node = model.FindByHandle(model.TheStore().AddNode(parent->Handle(), kind.kind, name, type, 0, server));
    } else if (!node) {
        node = &parent->AddChild(kind.kind, name, attributes.typePath);
    }
    if (!attributes.typePath.empty()) node->SetTypePath(attributes.typePath);
    if (!attributes.rights.empty() && !IsDatabaseKind(kind.kind)) return "@rights belongs to items";
    for (const auto& [principal, mask] : attributes.rights) {
        model.TheStore().SetRights(node->Handle(), principal, mask);
    }
    if (attributes.hasIcon) node->SetIcon(attributes.icon);
    return {};
}

FixtureError LoadLines(Model& model, std::string_view text, int& currentEntry) {
    std::vector<Level> stack{{-1, &model.Workspace(), 0, true}};
    // The server of the users, groups and projects that follow.
    ServerId server = model.TheStore().DefaultServer();
    EntryReader entries(text);
    int entryLine = 0;
    std::size_t indent = 0;
    std::string_view body;
    std::string readError;
    while (true) {
        if (!entries.Next(entryLine, indent, body, readError)) {
            if (!readError.empty()) return FixtureError{entryLine, readError};
            break;
        }
        // LoadFixture reads this when the store throws, to name the line of the entry.
        currentEntry = entryLine;
        auto fail = [&](std::string message) { return FixtureError{entryLine, std::move(message)}; };

        std::vector<Token> tokens;
        std::string error;
        if (!Tokenize(body, tokens, error)) return fail(error);

        // Levels as deep as the new line or deeper are closed: with -1, 0, 2 and 4 open, a line at
        // 2 closes 4 and 2 and becomes a child of the level at 0.
        int depth = static_cast<int>(indent);
        while (stack.back().indent >= depth) stack.pop_back();
        // A reference into the stack: the push_back that ends a turn may move the levels, so
        // parent must not be used after it.
        Level& parent = stack.back();
        if (!parent.takesChildren) return fail("a root or workspace line has no children");
        if (stack.size() == 1 && depth != 0) return fail("an entry below \\Workspace starts at the left margin");
        // The first child sets the indent of its siblings. After a child at 4 below a parent at 0,
        // a line at 2 has that parent too but does not match, and is refused.
        if (parent.childIndent == -1) parent.childIndent = depth;
        if (parent.childIndent != depth) return fail("indentation does not match the lines above");

        const std::string& word = tokens[0].text;
        // The bottom level is \Workspace's, the next a project's.
        if (stack.size() - 1 > static_cast<std::size_t>(kMaxDepthBelowProject)) {
            // The stack size less 1 is 0 for a project and 1 for its children, so an entry exactly
            // kMaxDepthBelowProject levels below a project still passes.
            return fail("nested deeper than " + std::to_string(kMaxDepthBelowProject) + " levels below a project");
        }
        if (word == "server") {
            if (stack.size() != 1) return fail("'server' belongs at the left margin");
            if (tokens.size() != 2 || tokens[1].equals != kNone) return fail("'server' takes a name only");
            if (std::string wrong = UseFixtureServer(model, FromUtf8(tokens[1].text), server); !wrong.empty()) {
                return fail(wrong);
            }
            stack.push_back(Level{depth, parent.node, -1, false});
            continue;
        }
        if (IsRecordWord(word)) {
            // An = outside quotes makes the second token an attribute instead of a name, so a name
            // that holds one must be quoted, as Quoted does for keys.
            if (tokens.size() < 2 || tokens[1].equals != kNone) return fail("'" + word + "' needs a name");
            Attributes attributes;
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                if (!ParseAttribute(tokens[i], attributes, error)) return fail(error);
            }
            std::string wrong =
                LoadRecord(model, server, word, FromUtf8(tokens[1].text), *parent.node, stack.size() == 1, attributes);
            if (!wrong.empty()) return fail(wrong);
            stack.push_back(Level{depth, parent.node, -1, false});
            continue;
        }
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
            if (!attributes.typePath.empty() || attributes.hasIcon || attributes.handle || !attributes.rights.empty()) {
                return fail("'" + word + "' takes properties only");
            }
            node = word == "root" ? &model.Root() : &model.Workspace();
        } else {
            if (std::string wrong =
                    PlaceNode(model, server, parent.node, *kind, word, tokens[1].text, attributes, node);
                !wrong.empty()) {
                return fail(wrong);
            }
        }
        for (const Property& property : attributes.properties) {
            const win::HRESULT hr = node->StateProperty(property.name, property.value, property.flags);
            if (hr < 0) return fail("property '" + ToUtf8(property.name) + "' cannot be set");
        }
        stack.push_back(Level{depth, node, -1, !special});
    }
    return {};
}

} // namespace

FixtureError LoadFixture(Model& model, std::string_view text) {
    int currentEntry = 0;
    // Only StoreError is turned into a FixtureError; other exceptions go on to the caller. Entries
    // loaded before an error are not taken back here.
    try {
        FixtureError error = LoadLines(model, text, currentEntry);
        // The user administration of the projects, after all user, group
        // and project lines (so that the nodes of the fixture keep the
        // handles it gives).
        currentEntry = 0;
        SyncUserTrees(model);
        return error;
    } catch (const StoreError& refused) {
        // What the store refuses (a second label of one name, a clash of
        // handles ...) is an error of the line that asked for it.
        return FixtureError{currentEntry > 0 ? currentEntry : 1,
                            std::string("the store refuses this entry: ") + refused.what()};
    }
}

namespace {

// The reverse of Tokenize. Blanks, quotes and line breaks force quoting, and in a key = and : do
// too, because they would be taken for separators. A value may hold them bare, as only the first =
// of a token counts. An empty text becomes "".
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
        // The flags stand outside the quotes, as in "a b":2=x, or Tokenize would take the colon
        // for part of the name.
        if (property.flags != 0) out += ':' + std::to_string(property.flags);
        out += '=';
        std::string value = ToUtf8(property.value);
        out += value.empty() ? std::string("\"\"") : Quoted(value, false);
    }
}

void WriteField(const char* name, const std::string& value, std::string& out) {
    if (value.empty()) return;
    out += ' ';
    out += name;
    out += '=';
    out += Quoted(value, false);
}

bool IsPlainText(const std::string& bytes) {
    // The loader takes content= through the same conversions, so only bytes that survive the round
    // trip may be written as text; the rest go out as hex.
    if (ToUtf8(FromUtf8(bytes)) != bytes) return false;
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0' || c == '\r'; });
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, since where char is signed a byte above 127 would give a negative index. The byte
    // 0xA7 gives index 10 and then 7, hence a7.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The versions, check-outs and labels of a file, one level below it.
void WriteRecords(Model& model, const Node& file, int depth, std::string& out) {
    Store& store = model.TheStore();
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    for (const VersionRow& v : store.Versions(file.Handle())) {
        out += indent + "version " + std::to_string(v.number);
        WriteField("user", ToUtf8(v.user), out);
        WriteField("comment", ToUtf8(v.comment), out);
        WriteField("time", std::to_string(v.time), out);
        // A damaged object fails the dump: its text would state other bytes.
        const std::string bytes = model.Contents(v.id).Read(v.checksum);
        if (IsPlainText(bytes)) {
            out += " content=" + (bytes.empty() ? std::string("\"\"") : Quoted(bytes, false));
        } else {
            out += " hex=" + Hex(bytes);
        }
        out += '\n';
    }
    for (const CheckOutRow& c : store.CheckOuts(file.Handle())) {
        out += indent + "checkout " + Quoted(ToUtf8(c.user), true);
        WriteField("machine", ToUtf8(c.machine), out);
        WriteField("workspace", c.workspace, out);
        // Written in both cases, because LoadRecord takes a missing field for exclusive.
        out += c.exclusive ? " exclusive=1" : " exclusive=0";
        WriteField("time", std::to_string(c.time), out);
        WriteField("comment", ToUtf8(c.comment), out);
        out += '\n';
    }
    for (const LabelRow& l : store.Labels(file.Handle())) {
        out += indent + "label " + Quoted(ToUtf8(l.name), true);
        WriteField("version", std::to_string(l.version), out);
        WriteField("user", ToUtf8(l.user), out);
        WriteField("comment", ToUtf8(l.comment), out);
        WriteField("time", std::to_string(l.time), out);
        out += '\n';
    }
}

// One node's line and, for a file, its records.
void WriteNodeLine(Model& model, const Node& node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += KindWord(node.Kind());
    out += ' ';
    out += Quoted(ToUtf8(node.Name()), true);
    // Stating the handle lets PlaceNode make the node again under the same one.
    out += " @handle=" + std::to_string(node.Handle());
    if (IsDatabaseKind(node.Kind())) {
        std::string rights;
        for (const auto& [principal, mask] : model.TheStore().Rights(node.Handle())) {
            if (!rights.empty()) rights += ',';
            rights += ToUtf8(principal) + ':' + std::to_string(mask);
        }
        if (!rights.empty()) out += " @rights=" + Quoted(rights, false);
    }
    // PlaceNode refuses a node line without @type=, so it is written there even when it equals the
    // default. For the other kinds the default is left out.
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
    if (node.Kind() == NodeKind::File) WriteRecords(model, node, depth + 1, out);
}

// A node and the tree below it, depth first without recursion: a tree of
// any depth a store holds is written.
void WriteNode(Model& model, const Node& top, int depth, std::string& out) {
    std::vector<std::pair<const Node*, int>> pending{{&top, depth}};
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        WriteNodeLine(model, *node, level, out);
        const std::vector<Node*> children = node->Children();
        // Pushed in reverse so that children are written in their own order, each with its whole
        // subtree before the next; the loader needs that, as it takes the parent from the indent.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            // Histories follow from the versions, the user administration
            // from the user and group lines.
            if (!IsVirtualKind((*child)->Kind()) && (*child)->Kind() != NodeKind::UserManagement) {
                pending.emplace_back(*child, level + 1);
            }
        }
    }
}

// The users and groups of a server, at the left margin.
void WriteAccounts(Store& store, ServerId server, std::string& out) {
    for (const UserRow& user : store.Users(server)) {
        out += "user " + Quoted(ToUtf8(user.name), true);
        if (user.admin) out += " admin=1";
        WriteField("passwordhash", user.passwordHash, out);
        out += '\n';
    }
    for (const auto& [group, members] : store.Groups(server)) {
        std::string list;
        for (const Text& member : members) {
            if (!list.empty()) list += '|';
            list += ToUtf8(member);
        }
        out += "group " + Quoted(ToUtf8(group), true);
        WriteField("members", list, out);
        out += '\n';
    }
}

} // namespace

// Makes the servers a fixture names and does nothing else with it. Lines of another form are
// passed over, malformed ones too, and a reading error just ends the loop; LoadFixture reports
// such errors when it is given the same text.
void OpenFixtureServers(Model& model, std::string_view text) {
    EntryReader entries(text);
    int line = 0;
    std::size_t indent = 0;
    std::string_view body;
    std::string error;
    while (entries.Next(line, indent, body, error)) {
        std::vector<Token> tokens;
        if (indent != 0 || !Tokenize(body, tokens, error) || tokens.size() != 2 || tokens[0].text != "server" ||
            tokens[1].equals != kNone) {
            continue;
        }
        model.TheStore().UseServer(FromUtf8(tokens[1].text), true);
    }
}

std::string WriteFixture(Model& model) {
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
    // The default server's users, groups and projects, then those of each
    // other server after its "server" line, then the local nodes.
    Store& store = model.TheStore();
    const std::vector<Node*> children = workspace->Children();
    auto writeServer = [&](ServerId server) {
        WriteAccounts(store, server, out);
        for (const Node* child : children) {
            if (child->Kind() == NodeKind::Project && store.ServerOf(child->Handle()) == server) {
                WriteNode(model, *child, 0, out);
            }
        }
    };
    // No server line comes first: LoadLines starts with the default server in force, so this
    // section must stay ahead of the others.
    writeServer(store.DefaultServer());
    for (const ServerInfo& other : store.OpenServers()) {
        if (other.id == store.DefaultServer()) continue;
        // The swaps point writeServer at an empty text. After the second one, section holds what
        // that server gave and out is as before, so a server without accounts and projects gets no
        // line.
        std::string section;
        std::swap(out, section);
        writeServer(other.id);
        std::swap(out, section);
        if (!section.empty()) out += "server " + Quoted(ToUtf8(other.name), true) + "\n" + section;
    }
    for (const Node* child : children) {
        if (child->Kind() != NodeKind::Project) WriteNode(model, *child, 0, out);
    }
    return out;
}

} // namespace qelsvc

#include "RegFile.h"

#include <array>
#include <cstdio>

#include "qelplat/codepage.h"

namespace qelreg {

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kLineEnd = u"\r\n";
// Hex data lines of a written file stay within this many characters.
constexpr std::size_t kLineWidth = 80;
// Eight hex digits fill 32 bits, so HexNumber never shifts a digit out.
constexpr std::size_t kMaxHexDigits = 8;

struct RootEntry {
    win::HKEY handle;
    // A view of a whole literal, so data() ends in a zero; FindRoot hands that pointer out as the
    // root's name.
    std::u16string_view name;
    std::u16string_view shortName;
};

const std::array<RootEntry, 4>& Roots() {
    static const std::array<RootEntry, 4> roots{{
        {win::HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT", u"HKCR"},
        {win::HKEY_CURRENT_USER, u"HKEY_CURRENT_USER", u"HKCU"},
        {win::HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE", u"HKLM"},
        {win::HKEY_USERS, u"HKEY_USERS", u"HKU"},
    }};
    return roots;
}

// ASCII only, which is enough for the root names and keywords compared here. Other letters, such
// as é, match just themselves.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimLeft(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A printable form of one character for messages.
std::string Shown(char16_t c) { return ToUtf8(std::u16string_view(&c, 1)); }

// ---------------------------------------------------------------- decoding

struct PhysicalLine {
    std::size_t number;
    std::u16string text;
};

std::string_view WithoutCarriageReturn(std::string_view line) {
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// A file that ends in a line break has no line after it.
void DropFinalEmptyLine(std::vector<PhysicalLine>& lines) {
    // An empty file keeps its one empty line, so the list is never empty after decoding and Parse
    // may use back(). "a\n" decodes to "a" and "", and the second is dropped.
    if (lines.size() > 1 && lines.back().text.empty()) lines.pop_back();
}

// Splits the file into lines of 16-bit text.
std::optional<Error> DecodeLines(std::string_view bytes, std::vector<PhysicalLine>& lines) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return Error{1, "UTF-16 big-endian files are not read; save the file as UTF-16 LE or UTF-8"};
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string line;
        std::size_t number = 1;
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            if (i + 1 == bytes.size()) return Error{number, "the file ends in the middle of a UTF-16 character"};
            const char16_t unit =
                char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == u'\n') {
                if (!line.empty() && line.back() == u'\r') line.pop_back();
                lines.push_back({number++, std::move(line)});
                line.clear();
            } else {
                line.push_back(unit);
            }
        }
        lines.push_back({number, std::move(line)});
        DropFinalEmptyLine(lines);
        return std::nullopt;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::size_t number = 1;
    for (;;) {
        const std::size_t end = bytes.find('\n');
        std::optional<std::u16string> text = FromUtf8Strict(WithoutCarriageReturn(bytes.substr(0, end)));
        if (!text) return Error{number, "the line is not valid UTF-8"};
        lines.push_back({number++, std::move(*text)});
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    DropFinalEmptyLine(lines);
    return std::nullopt;
}

// ------------------------------------------------------------------ parsing

// A line of the format with its continuations joined; remembers which file
// line each part came from.
struct LogicalLine {
    std::u16string text;
    std::vector<std::pair<std::size_t, std::size_t>> parts; // (offset in text, file line)

    std::size_t LineAt(std::size_t offset) const {
        std::size_t line = parts.front().second;
        for (const auto& [start, number] : parts)
            if (start <= offset) line = number;
        return line;
    }
};

// The offset counts in the joined text of a LogicalLine; Parse turns it into a file line through
// LineAt.
struct Failure {
    std::size_t offset;
    std::string message;
};

// A cursor over one joined line. It does not own the text, so the line must outlive it. Fail
// reports the cursor's position, so methods leave it where the message should point.
class LineParser {
public:
    explicit LineParser(std::u16string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    // NUL can stand for the end because Parse refuses lines that hold one.
    char16_t Peek() const { return AtEnd() ? u'\0' : text_[pos_]; }
    std::size_t Pos() const { return pos_; }
    void Skip(std::size_t n) { pos_ += n; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }
    bool Take(char16_t c) {
        if (Peek() != c) return false;
        ++pos_;
        return true;
    }
    bool TakeWord(std::u16string_view word) {
        if (!StartsWithIgnoringCase(text_.substr(pos_), word)) return false;
        pos_ += word.size();
        return true;
    }
    // Blanks and an optional comment up to the end of the line.
    bool AtLineEnd() {
        // The blanks stay consumed even if more text follows, so a failure then points at that
        // text, and HexBytes finds the comma in "00 , ff".
        SkipBlanks();
        return AtEnd() || Peek() == u';';
    }
    Failure Fail(std::string message) const { return {pos_, std::move(message)}; }

    // After the opening quote: the text up to the closing quote.
    std::optional<Failure> QuotedText(std::u16string& out) {
        // Blanks and ';' are plain text in here. Just two escapes exist, the ones Escaped writes:
        // a\"b gives a"b.
        for (;;) {
            if (AtEnd()) return Fail("the closing quote is missing");
            const char16_t c = text_[pos_++];
            if (c == u'"') return std::nullopt;
            if (c == u'\\') {
                if (AtEnd()) return Fail("the closing quote is missing");
                const char16_t escaped = text_[pos_];
                if (escaped != u'\\' && escaped != u'"')
                    return Fail("unknown escape \\" + Shown(escaped) + " (write \\\\ for a backslash)");
                ++pos_;
                out.push_back(escaped);
            } else {
                out.push_back(c);
            }
        }
    }

    // Hex digits up to `maxDigits` of them, at least one.
    std::optional<std::uint32_t> HexNumber(std::size_t maxDigits) {
        std::uint32_t n = 0;
        std::size_t digits = 0;
        while (digits < maxDigits && HexDigit(Peek()) >= 0) {
            n = n << 4 | std::uint32_t(HexDigit(Peek()));
            ++pos_;
            ++digits;
        }
        // A digit past the limit refuses the number instead of splitting it: with a limit of 2,
        // "100" gives nothing rather than 10.
        if (digits == 0 || HexDigit(Peek()) >= 0) return std::nullopt;
        return n;
    }

    // Comma-separated bytes, possibly none, up to the end of the line.
    std::optional<Failure> HexBytes(Bytes& out) {
        // "hex:" with nothing after it is valid and means empty data; WriteHex leaves a value
        // without bytes in that form.
        if (AtLineEnd()) return std::nullopt;
        for (;;) {
            SkipBlanks();
            const std::size_t start = pos_;
            std::optional<std::uint32_t> byte = HexNumber(2);
            // What follows the digits is checked as well: "0x01" would otherwise read as the byte
            // 0 and stop at x. The cursor goes back so that the failure names the place where the
            // byte starts.
            if (!byte || !(AtEnd() || IsBlank(Peek()) || Peek() == u',' || Peek() == u';')) {
                pos_ = start;
                return Fail("expected a byte of two hex digits");
            }
            out.push_back(static_cast<std::uint8_t>(*byte));
            if (AtLineEnd()) return std::nullopt;
            if (!Take(u',')) return Fail("expected ',' between bytes");
            if (AtLineEnd()) return Fail("a byte is missing after the last ','");
        }
    }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
};

// The data after "=": fills `op` as SetValue or DeleteValue.
std::optional<Failure> ParseData(LineParser& p, Operation& op) {
    if (p.Take(u'-')) {
        op.kind = Operation::Kind::DeleteValue;
        return p.AtLineEnd() ? std::nullopt : std::optional<Failure>(p.Fail("unexpected text after '-'"));
    }
    op.kind = Operation::Kind::SetValue;
    if (p.Take(u'"')) {
        std::u16string text;
        if (auto failure = p.QuotedText(text)) return failure;
        op.value.type = win::REG_SZ;
        // StringData adds the terminator that the quoted form leaves out.
        op.value.data = StringData(text);
    } else if (p.TakeWord(u"dword:")) {
        p.SkipBlanks();
        std::optional<std::uint32_t> n = p.HexNumber(kMaxHexDigits);
        if (!n) return p.Fail("dword: needs 1 to 8 hex digits");
        op.value.type = win::REG_DWORD;
        // Low byte first: dword:1 becomes 01 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) op.value.data.push_back(static_cast<std::uint8_t>(*n >> shift));
    } else if (p.TakeWord(u"hex:")) {
        op.value.type = win::REG_BINARY;
        if (auto failure = p.HexBytes(op.value.data)) return failure;
    } else if (p.TakeWord(u"hex(")) {
        std::optional<std::uint32_t> type = p.HexNumber(kMaxHexDigits);
        if (!type) return p.Fail("hex( needs a type of 1 to 8 hex digits");
        if (!p.TakeWord(u"):")) return p.Fail("expected '):' after the type");
        // The number is kept as the type whether it has a name or not. The bytes after it are
        // taken in storage order, without a terminator being added.
        op.value.type = *type;
        if (auto failure = p.HexBytes(op.value.data)) return failure;
    } else {
        return p.Fail("unknown value data; expected \"text\", dword:, hex:, hex(N): or -");
    }
    return p.AtLineEnd() ? std::nullopt : std::optional<Failure>(p.Fail("unexpected text after the value"));
}

std::optional<Failure> ParseSection(std::u16string_view line, Operation& op) {
    const std::size_t close = line.rfind(u']');
    if (close == std::u16string_view::npos) return Failure{line.size(), "the closing ']' is missing"};
    LineParser rest(line.substr(close + 1));
    if (!rest.AtLineEnd()) return Failure{close + 1 + rest.Pos(), "unexpected text after ']'"};
    std::u16string_view name = line.substr(1, close - 1);
    op.kind = Operation::Kind::CreateKey;
    if (!name.empty() && name.front() == u'-') {
        op.kind = Operation::Kind::DeleteKey;
        name.remove_prefix(1);
    }
    std::optional<KeyName> key = ParseKeyName(name);
    if (!key) {
        const std::u16string_view root = name.substr(0, name.find(u'\\'));
        return Failure{1, "unknown root key '" + ToUtf8(root) + "'"};
    }
    if (op.kind == Operation::Kind::DeleteKey && key->path.empty()) return Failure{1, "a root key cannot be deleted"};
    op.key = std::move(*key);
    return std::nullopt;
}

bool IsValueLine(std::u16string_view line) { return !line.empty() && (line[0] == u'"' || line[0] == u'@'); }

// Joins continuation lines of value lines; leaves blank and comment lines out.
std::optional<Error> LogicalLines(const std::vector<PhysicalLine>& physical, std::vector<LogicalLine>& out) {
    for (std::size_t i = 0; i < physical.size(); ++i) {
        std::u16string_view text = TrimRight(TrimLeft(physical[i].text));
        // Applies only where a logical line starts; a comment or blank line right after a
        // continued line is joined like any other.
        if (text.empty() || text.front() == u';') continue;
        LogicalLine line;
        line.parts.emplace_back(0, physical[i].number);
        if (IsValueLine(text)) {
            while (!text.empty() && text.back() == u'\\') {
                line.text += text.substr(0, text.size() - 1);
                // Advances the outer loop's index too, so a joined line is not read again as a
                // line of its own.
                if (++i == physical.size())
                    return Error{physical.back().number, "the file ends after a line continued with '\\'"};
                // Must come before the next text is appended: the current length is where this
                // part starts. Indentation is trimmed off below, so it does not count in the
                // offsets.
                line.parts.emplace_back(line.text.size(), physical[i].number);
                text = TrimRight(TrimLeft(physical[i].text));
            }
        }
        line.text += text;
        out.push_back(std::move(line));
    }
    return std::nullopt;
}

} // namespace

// ------------------------------------------------------------------ names

std::optional<RootKey> FindRoot(std::u16string_view name) {
    for (const RootEntry& r : Roots())
        if (EqualsIgnoringCase(name, r.name) || EqualsIgnoringCase(name, r.shortName))
            return RootKey{r.handle, r.name.data()};
    return std::nullopt;
}

std::u16string KeyName::FullName() const {
    std::u16string full = root.name;
    if (!path.empty()) full += u'\\' + path;
    return full;
}

std::optional<KeyName> ParseKeyName(std::u16string_view text) {
    const std::size_t slash = text.find(u'\\');
    std::optional<RootKey> root = FindRoot(TrimRight(TrimLeft(text.substr(0, slash))));
    if (!root) return std::nullopt;
    KeyName key{*root, {}};
    if (slash == std::u16string_view::npos) return key;
    text.remove_prefix(slash + 1);
    while (!text.empty()) {
        const std::size_t next = text.find(u'\\');
        const std::u16string_view part = text.substr(0, next);
        if (!part.empty()) {
            if (!key.path.empty()) key.path += u'\\';
            key.path += part;
        }
        if (next == std::u16string_view::npos) break;
        text.remove_prefix(next + 1);
    }
    return key;
}

// ---------------------------------------------------------------- parsing

ParseResult Parse(std::string_view fileBytes) {
    ParseResult result;
    std::vector<PhysicalLine> physical;
    if (auto error = DecodeLines(fileBytes, physical)) {
        result.error = std::move(error);
        return result;
    }
    for (const PhysicalLine& line : physical) {
        if (line.text.find(u'\0') != std::u16string::npos) {
            result.error = Error{line.number, "the line holds a NUL character"};
            return result;
        }
    }
    std::vector<LogicalLine> lines;
    if (auto error = LogicalLines(physical, lines)) {
        result.error = std::move(error);
        return result;
    }
    auto fail = [&](const LogicalLine& line, const Failure& failure) {
        result.operations.clear();
        result.error = Error{line.LineAt(failure.offset), failure.message};
        return std::move(result);
    };
    if (lines.empty()) {
        result.error = Error{physical.back().number, "the header line is missing"};
        return result;
    }
    if (lines.front().text != kHeader)
        return fail(lines.front(), {0, "expected the header line '" + ToUtf8(kHeader) + "'"});

    std::optional<std::size_t> section; // index of the current section's operation
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const LogicalLine& line = lines[i];
        Operation op{Operation::Kind::CreateKey, line.parts.front().second, {}, {}};
        if (line.text.front() == u'[') {
            if (auto failure = ParseSection(line.text, op)) return fail(line, *failure);
            section = result.operations.size();
            result.operations.push_back(std::move(op));
            continue;
        }
        if (!IsValueLine(line.text)) return fail(line, {0, "expected a [key] section or a value line"});
        if (!section) return fail(line, {0, "a value before the first [key] section"});
        const Operation& sectionOp = result.operations[*section];
        if (sectionOp.kind == Operation::Kind::DeleteKey)
            return fail(line, {0, "a value in a section that deletes its key"});
        LineParser p(line.text);
        if (!p.Take(u'@')) {
            p.Skip(1);
            if (auto failure = p.QuotedText(op.value.name)) return fail(line, *failure);
        }
        p.SkipBlanks();
        if (!p.Take(u'=')) return fail(line, p.Fail("expected '=' after the value name"));
        p.SkipBlanks();
        op.key = sectionOp.key;
        if (auto failure = ParseData(p, op)) return fail(line, *failure);
        result.operations.push_back(std::move(op));
    }
    return result;
}

// ---------------------------------------------------------------- writing

namespace {

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// The inverse of QuotedText: c:\x goes out as c:\\x.
std::u16string Escaped(std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    return out;
}

char16_t Unit(const Bytes& data, std::size_t i) { return char16_t(data[2 * i] | data[2 * i + 1] << 8); }

// REG_SZ data that a quoted string gives back exactly: one terminator at
// the end, no other zero and no line break.
std::optional<std::u16string> PlainString(const Value& v) {
    if (v.type != win::REG_SZ || v.data.size() < 2 || v.data.size() % 2) return std::nullopt;
    // Units before the terminator: "ab" is 6 bytes, so 6 / 2 - 1 = 2, and unit 2 must be zero. A
    // size of 2 is the empty string.
    const std::size_t units = v.data.size() / 2 - 1;
    if (Unit(v.data, units) != 0) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = Unit(v.data, i);
        if (c == 0) return std::nullopt;
        text += c;
    }
    if (HasLineBreak(text)) return std::nullopt;
    return text;
}

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// `line` comes in with the name and '='. Full lines go to `out` and the rest stays in `line`,
// which the caller must append. Breaks fall after the tag or a comma, where the parser joins the
// parts again.
void WriteHex(const Value& v, std::u16string& line, std::u16string& out) {
    char tag[24];
    if (v.type == win::REG_BINARY)
        std::snprintf(tag, sizeof tag, "hex:");
    else
        std::snprintf(tag, sizeof tag, "hex(%x):", unsigned(v.type));
    line += Ascii(tag);
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        const bool last = i + 1 == v.data.size();
        // Two digits, the comma and the continuation mark must fit.
        if (line.size() + 2 + (last ? 0 : 1) + 1 > kLineWidth) {
            // A continuation line starts with 2 blanks and takes 25 bytes of 3 characters each:
            // 77, or 78 with the backslash. A 26th would need 81, unless it is the last byte,
            // which has no comma and ends the line at 79. A long value name can pass the width by
            // itself, as names are not broken.
            out += line + u'\\' + std::u16string(kLineEnd);
            line = u"  ";
        }
        char byte[4];
        // The last byte has no comma because HexBytes refuses one with nothing after it.
        std::snprintf(byte, sizeof byte, last ? "%02x" : "%02x,", unsigned(v.data[i]));
        line += Ascii(byte);
    }
}

} // namespace

std::optional<std::u16string> Write(const std::vector<Key>& keys, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<std::u16string> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    std::u16string out(kHeader);
    out += kLineEnd;
    for (const Key& key : keys) {
        const std::u16string full = key.name.FullName();
        // Names have no escape for a line break in this format, so the whole call fails and no
        // partial text is returned.
        if (HasLineBreak(full)) return fail("the key name '" + ToUtf8(full) + "' holds a line break");
        out += kLineEnd;
        out += u'[' + full + u']';
        out += kLineEnd;
        for (const Value& v : key.values) {
            if (HasLineBreak(v.name))
                return fail("the value name '" + ToUtf8(v.name) + "' in " + ToUtf8(full) + " holds a line break");
            std::u16string line = v.name.empty() ? u"@=" : u'"' + Escaped(v.name) + u"\"=";
            // The short forms are used only when reading them back gives the same bytes; a
            // REG_DWORD that is not 4 bytes long goes out as hex(4):.
            if (std::optional<std::u16string> text = PlainString(v)) {
                line += u'"' + Escaped(*text) + u'"';
            } else if (v.type == win::REG_DWORD && v.data.size() == 4) {
                char number[16];
                // The top byte is made unsigned before the shift, as from 0x80 up it would reach
                // the sign bit of int.
                std::snprintf(number, sizeof number, "dword:%08x",
                              unsigned(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | unsigned(v.data[3]) << 24));
                line += Ascii(number);
            } else {
                WriteHex(v, line, out);
            }
            out += line;
            out += kLineEnd;
        }
    }
    out += kLineEnd;
    return out;
}

std::string EncodeFile(std::u16string_view text) {
    // The mark by which DecodeLines knows UTF-16 LE; units follow low byte first, 'A' as 41 00.
    std::string bytes("\xFF\xFE");
    bytes.reserve(2 + 2 * text.size());
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// ---------------------------------------------------------- conversions

Bytes StringData(std::u16string_view text) {
    Bytes data;
    data.reserve(2 * (text.size() + 1));
    for (char16_t c : text) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // Empty text gives two zero bytes, not none; PlainString turns those back into an empty
    // string.
    data.insert(data.end(), {0, 0});
    return data;
}

std::optional<std::u16string> FromUtf8Strict(std::string_view text) {
    if (text.empty()) return std::u16string();
    const int n =
        win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::u16string out(std::size_t(n), u'\0');
    win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                             reinterpret_cast<win::WCHAR*>(out.data()), n);
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    if (text.empty()) return {};
    const auto* units = reinterpret_cast<const win::WCHAR*>(text.data());
    const int n = win::WideCharToMultiByte(win::CP_UTF8, 0, units, int(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed conversion gives empty text; in this file the result is used for messages only.
    if (n <= 0) return {};
    std::string out(std::size_t(n), '\0');
    win::WideCharToMultiByte(win::CP_UTF8, 0, units, int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace qelreg

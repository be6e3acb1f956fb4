// Registry files: what the writer writes is read back to the same values,
// hand-edited files are read, and bad lines are named by their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegFile.h"

namespace {

using namespace std::string_literals;
using qelreg::Bytes;
using qelreg::Operation;
using Kind = qelreg::Operation::Kind;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n";

// Gives the UTF-16 little-endian bytes of the text, as registry strings are stored: u"A" becomes
// 41 00. No terminator is added, so callers write \0 themselves and use the s suffix, because a
// plain literal would be cut at its first zero when turned into a view.
Bytes Units(std::u16string_view text) {
    Bytes data;
    for (char16_t c : text) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return data;
}

// For names known to parse only: the result is dereferenced without a test.
qelreg::KeyName Key(const char16_t* name) { return *qelreg::ParseKeyName(name); }

std::string Utf8(const std::u16string& text) { return qelreg::ToUtf8(text); }

// --------------------------------------------------------------- round trip

struct RoundTripCase {
    const char* what;
    qelreg::Value value;
};

// Besides plain values, these rows hold data that does not fit the usual form of its type, such as
// a string without its terminator, a string with an inner zero or a dword of three bytes. Such
// data must come back byte for byte with its type unchanged, neither repaired nor padded.
const RoundTripCase kRoundTrips[] = {
    {"plain string", {u"s", win::REG_SZ, Units(u"C:\\Program Files\\\"Q\"\u00e9\u20ac\0"s)}},
    {"empty string", {u"e", win::REG_SZ, Units(u"\0"s)}},
    {"string with a line break", {u"nl", win::REG_SZ, Units(u"two\r\nlines\0"s)}},
    {"string with an inner zero", {u"z", win::REG_SZ, Units(u"a\0b\0"s)}},
    {"string without terminator", {u"t", win::REG_SZ, Units(u"open"s)}},
    {"string beyond 16 bits and a lone surrogate", {u"u", win::REG_SZ, Units(u"\U0001F600 \xD800!\0"s)}},
    {"expandable string", {u"x", win::REG_EXPAND_SZ, Units(u"%HOME%\\bin\0"s)}},
    {"multi-string", {u"m", win::REG_MULTI_SZ, Units(u"one\0two\0\0"s)}},
    {"empty multi-string", {u"m0", win::REG_MULTI_SZ, Units(u"\0"s)}},
    {"dword", {u"d", win::REG_DWORD, {0x78, 0x56, 0x34, 0x12}}},
    {"dword of three bytes", {u"d3", win::REG_DWORD, {1, 2, 3}}},
    {"big-endian dword", {u"db", win::REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}}},
    {"qword", {u"q", win::REG_QWORD, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}}},
    {"binary", {u"b", win::REG_BINARY, {0x00, 0xFF, 0x10}}},
    {"empty binary", {u"b0", win::REG_BINARY, {}}},
    {"long binary over continuation lines", {u"long", win::REG_BINARY, Bytes(300, 0xA5)}},
    {"none", {u"n", win::REG_NONE, {1, 2}}},
    {"type of eight hex digits", {u"big", 0xFEDCBA98u, {7}}},
    {"default value", {u"", win::REG_SZ, Units(u"default\0"s)}},
    {"name with quotes, backslashes and '='", {u"a \"b\"\\c=d", win::REG_DWORD, {1, 0, 0, 0}}},
};

// Sends each value through Write, EncodeFile and Parse, so the file's encoding is tested along
// with its text.
TEST(RegFileRoundTrip, EveryValueTypeReadsBackAsWritten) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        // The key name itself contains brackets, so the parser must not take the first ']' as the
        // end of the section line.
        const qelreg::Key key{Key(u"HKEY_CURRENT_USER\\Software\\Round [trip]"), {c.value}, {}};
        const std::optional<std::u16string> text = qelreg::Write({key});
        ASSERT_TRUE(text);
        const qelreg::ParseResult parsed = qelreg::Parse(qelreg::EncodeFile(*text));
        ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
        // The section line gives one operation and the value line another. The assertion stops the
        // test before the indexing below could run past the end.
        ASSERT_EQ(parsed.operations.size(), 2u) << Utf8(*text);
        EXPECT_EQ(parsed.operations[0].kind, Kind::CreateKey);
        EXPECT_EQ(parsed.operations[0].key.FullName(), key.name.FullName());
        const Operation& set = parsed.operations[1];
        EXPECT_EQ(set.kind, Kind::SetValue);
        EXPECT_EQ(set.value.name, c.value.name);
        EXPECT_EQ(set.value.type, c.value.type);
        EXPECT_EQ(set.value.data, c.value.data) << Utf8(*text);
    }
}

// Fixes the exact text. Short root names are written long, the unnamed value becomes @, and the
// bytes 2A 00 00 00 become dword:0000002a. A quoted string loses its terminator, while the hex
// form keeps it: "%A%" ends in 00,00. A key without values still gets its section and blank line.
TEST(RegFileWriter, WritesTheEditorsLayout) {
    const std::vector<qelreg::Key> keys{
        {Key(u"HKCU\\Software\\Qel"),
         {{u"", win::REG_SZ, Units(u"x\0"s)},
          {u"n", win::REG_DWORD, {0x2A, 0, 0, 0}},
          {u"p", win::REG_EXPAND_SZ, Units(u"%A%\0"s)},
          {u"q", win::REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}},
         {}},
        {Key(u"HKLM\\Empty"), {}, {}},
    };
    EXPECT_EQ(Utf8(*qelreg::Write(keys)),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Qel]\r\n"
              "@=\"x\"\r\n"
              "\"n\"=dword:0000002a\r\n"
              "\"p\"=hex(2):25,00,41,00,25,00,00,00\r\n"
              "\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Empty]\r\n"
              "\r\n");
    // A byte order mark FF FE and two code units make six bytes. The length is given because the
    // text contains zeros, and the literal is split because the A would otherwise be read as a
    // further digit of \xFE.
    EXPECT_EQ(qelreg::EncodeFile(u"A\u00e9"), std::string("\xFF\xFE"
                                                          "A\0\xE9\0",
                                                          6));
}

// 200 bytes need 599 characters of digits and commas, so the value has to be spread over several
// lines.
TEST(RegFileWriter, KeepsHexLinesWithinEightyColumns) {
    const std::vector<qelreg::Key> keys{{Key(u"HKCU\\W"), {{u"long name", win::REG_BINARY, Bytes(200, 1)}}, {}}};
    const std::string text = Utf8(*qelreg::Write(keys));
    // Visits each line ended by CRLF and measures it without the break. The text is plain ASCII
    // here, so bytes equal columns.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
}

// A line break in a key or value name would split its line in the file, so Write returns nothing
// and gives the reason through the pointer. Breaks in string data are a different matter and
// survive the round trip above.
TEST(RegFileWriter, RefusesNamesWithLineBreaks) {
    std::string why;
    EXPECT_FALSE(qelreg::Write({{Key(u"HKCU\\a\nb"), {}, {}}}, &why));
    EXPECT_NE(why.find("line break"), std::string::npos);
    EXPECT_FALSE(qelreg::Write({{Key(u"HKCU\\a"), {{u"x\ry", win::REG_NONE, {}}}, {}}}, &why));
}

// -------------------------------------------------------------- hand-edited

TEST(RegFileParser, ReadsAHandEditedFile) {
    // Mixes what an editor or a person may leave behind: a UTF-8 byte order mark, CRLF and LF,
    // comments, odd spacing, upper-case type words, a doubled and a trailing backslash in a key.
    // The line numbers expected below count every line, including comments and blank ones.
    const std::string file =
        "\xEF\xBB\xBF"
        "; written by hand\r\n"
        "Windows Registry Editor Version 5.00  \r\n"
        "\n"
        "   ; a comment before the first key\n"
        "[hkcu\\Software\\\\Hand\\]\n"
        "  \"Text\" = \"caf\xC3\xA9\"   ; trailing comment\n"
        "@=\"dflt\"\n"
        "\"Num\"=DWORD:FF\n"
        "\"Bin\"=HEX:0A, 0b ,Cc,\\\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\X]\n"
        "\"Multi\"=hex(7):61,00,00,00,\\\n"
        "     62,00,00,00,\t\\\n"
        "\t00,00\n"
        "\"Gone\"=-\n"
        "[-HKU\\Old]\n";
    // The blank line after "Cc,\" is the continuation: the data ends in a
    // comma there, which is an error; a file edited like that is refused.
    const qelreg::ParseResult bad = qelreg::Parse(file);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->line, 10u);

    std::string good = file;
    good.replace(good.find(",\\\n\n"), 4, "\n\n");
    const qelreg::ParseResult parsed = qelreg::Parse(good);
    ASSERT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    struct Expected {
        Kind kind;
        std::size_t line;
        const char16_t* key;
        const char16_t* name;
        // Type and data are compared for SetValue only; the other rows just fill them in.
        win::DWORD type;
        Bytes data;
    };
    // In file order, one row for each operation. DWORD:FF fills up to the four bytes FF 00 00 00,
    // and the ten bytes of "Multi" are the units a, 0, b, 0, 0.
    const Expected expected[] = {
        {Kind::CreateKey, 5, u"HKEY_CURRENT_USER\\Software\\Hand", u"", 0, {}},
        {Kind::SetValue, 6, u"HKEY_CURRENT_USER\\Software\\Hand", u"Text", win::REG_SZ, Units(u"caf\u00e9\0"s)},
        {Kind::SetValue, 7, u"HKEY_CURRENT_USER\\Software\\Hand", u"", win::REG_SZ, Units(u"dflt\0"s)},
        {Kind::SetValue, 8, u"HKEY_CURRENT_USER\\Software\\Hand", u"Num", win::REG_DWORD, {0xFF, 0, 0, 0}},
        {Kind::SetValue, 9, u"HKEY_CURRENT_USER\\Software\\Hand", u"Bin", win::REG_BINARY, {0x0A, 0x0B, 0xCC}},
        {Kind::CreateKey, 11, u"HKEY_LOCAL_MACHINE\\X", u"", 0, {}},
        {Kind::SetValue, 12, u"HKEY_LOCAL_MACHINE\\X", u"Multi", win::REG_MULTI_SZ, Units(u"a\0b\0\0"s)},
        {Kind::DeleteValue, 15, u"HKEY_LOCAL_MACHINE\\X", u"Gone", 0, {}},
        {Kind::DeleteKey, 16, u"HKEY_USERS\\Old", u"", 0, {}},
    };
    // Stops on a wrong count, as the loop below indexes both lists together.
    ASSERT_EQ(parsed.operations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Operation& op = parsed.operations[i];
        EXPECT_EQ(op.kind, expected[i].kind);
        EXPECT_EQ(op.line, expected[i].line);
        EXPECT_EQ(op.key.FullName(), expected[i].key);
        EXPECT_EQ(op.value.name, expected[i].name);
        if (op.kind == Kind::SetValue) {
            EXPECT_EQ(op.value.type, expected[i].type);
            EXPECT_EQ(op.value.data, expected[i].data);
        }
    }
}

// Both kinds of line ending must give the same result. The character lies beyond 16 bits, so it
// takes two code units and, with the terminator, six bytes of data.
TEST(RegFileParser, ReadsUtf16WithLfOrCrlfLines) {
    for (const char16_t* text : {u"Windows Registry Editor Version 5.00\n[HKCR\\.x]\n@=\"\U0001F600\"\n",
                                 u"Windows Registry Editor Version 5.00\r\n[HKCR\\.x]\r\n@=\"\U0001F600\"\r\n"}) {
        const qelreg::ParseResult parsed = qelreg::Parse(qelreg::EncodeFile(text));
        ASSERT_FALSE(parsed.error) << parsed.error->message;
        ASSERT_EQ(parsed.operations.size(), 2u);
        EXPECT_EQ(parsed.operations[1].value.data, Units(u"\U0001F600\0"s));
    }
}

TEST(RegFileNames, RootsByLongAndShortNamesInAnyCase) {
    struct Case {
        const char16_t* text;
        win::HKEY root;
        // The part below the root, with doubled backslashes joined and a trailing one dropped;
        // empty when the root stands alone.
        const char16_t* path;
    };
    const Case cases[] = {
        {u"HKEY_CURRENT_USER", win::HKEY_CURRENT_USER, u""},
        {u"hkcu\\A\\\\B\\", win::HKEY_CURRENT_USER, u"A\\B"},
        {u"HKLM\\Software", win::HKEY_LOCAL_MACHINE, u"Software"},
        {u"Hkey_Classes_Root\\.txt", win::HKEY_CLASSES_ROOT, u".txt"},
        {u"HKU\\S-1", win::HKEY_USERS, u"S-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        const std::optional<qelreg::KeyName> key = qelreg::ParseKeyName(c.text);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->root.handle, c.root);
        EXPECT_EQ(key->path, c.path);
    }
    // A root must match a whole first component: neither the beginning of a long name
    // (HKEY_CURRENT) nor a short name with more letters (HKCUX) will do, and nothing may come
    // before it.
    for (const char16_t* bad : {u"", u"HKEY_CURRENT", u"HKCUX\\A", u"\\HKCU\\A", u"Software\\A"})
        EXPECT_FALSE(qelreg::ParseKeyName(bad)) << Utf8(bad);
}

// ---------------------------------------------------------------- bad lines

struct BadCase {
    std::string body; // after the header line, unless it starts with '!'
    // Counted from 1 over the whole file, so the first body line after the header is 2.
    std::size_t line;
    // Only a part of the message, so the wording around it may change without breaking the test.
    const char* message;
};

// Some rows need a second look. In "a="b" the name is a= and the letter b stands where '=' should.
// C:\temp with a single backslash is an escape \t, which is unknown. The byte C3 starts a two-byte
// UTF-8 character that 28 cannot finish. The last row gives its length, 19, because the text
// contains a zero.
const BadCase kBadFiles[] = {
    {"!", 1, "header line is missing"},
    {"!REGEDIT4\n[HKCU\\A]\n", 1, "expected the header line"},
    {"!Windows Registry Editor Version 5.0\n", 1, "expected the header line"},
    {"\"a\"=\"b\"\n", 2, "before the first [key]"},
    {"[HKCU\\A]\nplain text\n", 3, "expected a [key] section or a value line"},
    {"[HKEY_CURRENT\\A]\n", 2, "unknown root key 'HKEY_CURRENT'"},
    {"[-HKLM]\n", 2, "root key cannot be deleted"},
    {"[HKCU\\A\n", 2, "closing ']'"},
    {"[HKCU\\A] x\n", 2, "after ']'"},
    {"[-HKCU\\A]\n\"a\"=dword:1\n", 3, "deletes its key"},
    {"[HKCU\\A]\n\"a\"\n", 3, "expected '='"},
    {"[HKCU\\A]\n\"a=\"b\"\n", 3, "expected '='"},
    {"[HKCU\\A]\n\"a\"=\"b\n", 3, "closing quote"},
    {"[HKCU\\A]\n\"a\"=\"C:\\temp\"\n", 3, "unknown escape \\t"},
    {"[HKCU\\A]\n\"a\"=\"b\" c\n", 3, "after the value"},
    {"[HKCU\\A]\n\"a\"=string\n", 3, "unknown value data"},
    {"[HKCU\\A]\n\"a\"=dword:123456789\n", 3, "1 to 8 hex digits"},
    {"[HKCU\\A]\n\"a\"=dword:\n", 3, "1 to 8 hex digits"},
    {"[HKCU\\A]\n\"a\"=dword:-1\n", 3, "1 to 8 hex digits"},
    {"[HKCU\\A]\n\"a\"=hex:1,2,300\n", 3, "two hex digits"},
    {"[HKCU\\A]\n\"a\"=hex:01 02\n", 3, "expected ','"},
    {"[HKCU\\A]\n\"a\"=hex:01,\n", 3, "missing after the last ','"},
    {"[HKCU\\A]\n\"a\"=hex(7:00\n", 3, "expected '):'"},
    {"[HKCU\\A]\n\"a\"=hex(123456789):00\n", 3, "type of 1 to 8 hex digits"},
    {"[HKCU\\A]\n\"a\"=hex():00\n", 3, "type of 1 to 8 hex digits"},
    {"[HKCU\\A]\n\"a\"=- x\n", 3, "after '-'"},
    // A fault on a continuation line is named by that line.
    {"[HKCU\\A]\n\"a\"=hex:00,01,\\\n  02,03,\\\n  04,zz\n", 5, "two hex digits"},
    {"[HKCU\\A]\n\"a\"=hex:00,\\\n", 3, "ends after a line continued"},
    {"[HKCU\\A]\n\"a\"=\"b\"\n\"c\"=\"\xC3\x28\"\n", 4, "not valid UTF-8"},
    {std::string("[HKCU\\A]\n\"a\"=\"b\0c\"\n", 19), 3, "NUL character"},
};

TEST(RegFileParser, NamesTheBadLineAndGivesNoOperations) {
    for (const BadCase& c : kBadFiles) {
        // Looks for '!' at position 0 only. Such a body, without the mark, is the whole file, so
        // "!" alone tests an empty one.
        const std::string file = c.body.rfind('!', 0) == 0 ? c.body.substr(1) : kHeader + c.body;
        SCOPED_TRACE(file);
        const qelreg::ParseResult parsed = qelreg::Parse(file);
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->line, c.line);
        EXPECT_NE(parsed.error->message.find(c.message), std::string::npos) << parsed.error->message;
        // Many of these files have a good section before the bad line. Even so nothing is
        // returned, so a caller cannot apply half a file.
        EXPECT_TRUE(parsed.operations.empty());
    }
}

TEST(RegFileParser, RefusesBadUtf16Files) {
    std::string odd = qelreg::EncodeFile(u"Windows Registry Editor Version 5.00\r\n[HKCU\\A]\r\n");
    odd.push_back('x');
    const qelreg::ParseResult truncated = qelreg::Parse(odd);
    ASSERT_TRUE(truncated.error);
    EXPECT_EQ(truncated.error->line, 3u);

    // FE FF is the big-endian byte order mark and 00 57 a W in that order. The length 4 is needed
    // because of the zero byte.
    const qelreg::ParseResult bigEndian = qelreg::Parse(std::string("\xFE\xFF\0W", 4));
    ASSERT_TRUE(bigEndian.error);
    EXPECT_NE(bigEndian.error->message.find("big-endian"), std::string::npos);
}

// Every cut-off file either parses or fails with a line inside the file;
// never partly.
TEST(RegFileParser, EveryTruncationParsesOrFailsWhole) {
    // Nine lines, the value "b" taking two of them, and six operations: a key made, three values
    // set, one value deleted and one key deleted.
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\A]\r\n"
        u"@=\"\u00e9\\\\\U0001F600\"\r\n"
        u"\"b\"=hex(7):61,00,00,00,\\\r\n  00,00\r\n"
        u"\"d\"=dword:0000002a\r\n"
        u"\"gone\"=-\r\n"
        u"[-HKEY_CURRENT_USER\\B]\r\n";
    for (const std::string& file : {qelreg::EncodeFile(text), "\xEF\xBB\xBF" + Utf8(text)}) {
        // Goes from the empty file to the whole one, byte by byte, so cuts also fall inside a code
        // unit, a surrogate pair, a UTF-8 character and between CR and LF.
        for (std::size_t size = 0; size <= file.size(); ++size) {
            const qelreg::ParseResult parsed = qelreg::Parse(file.substr(0, size));
            if (parsed.error) {
                EXPECT_TRUE(parsed.operations.empty()) << size;
                EXPECT_GE(parsed.error->line, 1u) << size;
                EXPECT_LE(parsed.error->line, 9u) << size;
            }
        }
        // A cut may parse with fewer operations, so the full count is checked on the uncut file
        // only.
        const qelreg::ParseResult whole = qelreg::Parse(file);
        ASSERT_FALSE(whole.error);
        EXPECT_EQ(whole.operations.size(), 6u);
    }
}

} // namespace

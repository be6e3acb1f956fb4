// The resource compiler of the build: turns a string resource file into a
// C++ source that defines one win::QEL_STRING_TABLE.
//
//   qel_rc2cpp <input.rc> <output.cpp> <symbol> [--export]
//
// The input holds one string per entry:
//   <id> "<text>"
// with <id> a decimal number 0 - 65535 and <text> a C string literal
// (escapes \n \r \t \a \b \f \v \\ \" \' \?, octal \ooo, hexadecimal \xhh
// with at most two digits; no zero character) in UTF-8. A line that holds
// only a further literal continues the entry above it. Empty lines and
// lines starting with "//" are skipped. Each id may appear once; the
// table is sorted by id.
//
// With --export the table is the exported resource table of a module
// (the symbol must then be QelStringTable); otherwise it is an ordinary
// global of that name.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Failure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
    throw Failure{file + ":" + std::to_string(line) + ": " + what};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the literals of `rest` (blanks between them) and appends their
// bytes to `out`.
void ParseLiterals(const std::string& rest, std::string& out, const std::string& file, int line) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r')) ++i;
    };
    skipBlanks();
    if (i >= rest.size() || rest[i] != '"') Fail(file, line, "a string literal is expected");
    while (i < rest.size()) {
        if (rest[i] != '"') {
            if (rest.compare(i, 2, "//") == 0) return; // trailing comment
            Fail(file, line, "unexpected text after the string literal");
        }
        ++i;
        for (;;) {
            if (i >= rest.size()) Fail(file, line, "unterminated string literal");
            char c = rest[i++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= rest.size()) Fail(file, line, "unterminated escape");
            char e = rest[i++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case '\'':
                    out += '\'';
                    break;
                case '?':
                    out += '?';
                    break;
                case 'x': {
                    int v = 0, digits = 0;
                    while (digits < 2 && i < rest.size() && HexValue(rest[i]) >= 0)
                        v = v * 16 + HexValue(rest[i++]), ++digits;
                    if (digits == 0) Fail(file, line, "\\x without hexadecimal digits");
                    if (v == 0) Fail(file, line, "zero character in a text");
                    out += static_cast<char>(v);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0', digits = 1;
                        while (digits < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '7')
                            v = v * 8 + (rest[i++] - '0'), ++digits;
                        if (v == 0 || v > 255) Fail(file, line, "bad octal escape");
                        out += static_cast<char>(v);
                        break;
                    }
                    Fail(file, line, std::string("unknown escape \\") + e);
            }
        }
        skipBlanks();
    }
}

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0) return false;
        for (int k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(n) + 1;
    }
    return true;
}

std::string CppLiteral(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--export")) {
        std::cerr << "usage: qel_rc2cpp <input.rc> <output.cpp> <symbol> [--export]\n";
        return 2;
    }
    const std::string input = argv[1], output = argv[2], symbol = argv[3];
    const bool exported = argc == 5;
    try {
        if (exported && symbol != "QelStringTable") throw Failure{"an exported table must be named QelStringTable"};
        std::ifstream in(input, std::ios::binary);
        if (!in) throw Failure{input + ": cannot be read"};
        std::map<unsigned, std::string> texts;
        std::map<unsigned, int> lines;
        std::string text;
        int lineNo = 0;
        long current = -1;
        for (std::string line; std::getline(in, line);) {
            ++lineNo;
            std::size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line.compare(first, 2, "//") == 0) continue;
            if (line[first] == '"') {
                if (current < 0) Fail(input, lineNo, "a continuation without an entry above it");
                ParseLiterals(line.substr(first), texts[static_cast<unsigned>(current)], input, lineNo);
                continue;
            }
            std::size_t end = first;
            while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
            if (end == first || end - first > 5) Fail(input, lineNo, "an id (0 - 65535) is expected");
            unsigned long id = std::strtoul(line.substr(first, end - first).c_str(), nullptr, 10);
            if (id > 0xFFFF) Fail(input, lineNo, "id above 65535");
            if (texts.count(static_cast<unsigned>(id)))
                Fail(input, lineNo,
                     "id " + std::to_string(id) + " already defined in line " +
                         std::to_string(lines[static_cast<unsigned>(id)]));
            current = static_cast<long>(id);
            lines[static_cast<unsigned>(id)] = lineNo;
            ParseLiterals(line.substr(end), texts[static_cast<unsigned>(id)], input, lineNo);
        }
        for (const auto& [id, t] : texts)
            if (!ValidUtf8(t)) Fail(input, lines[id], "the text is not valid UTF-8");

        std::ostringstream cpp;
        cpp << "// Generated by qel_rc2cpp from " << input << "; do not edit.\n"
            << "#include \"qelplat/resource.h\"\n\nnamespace {\n"
            << "const win::QEL_STRING_ENTRY kEntries[] = {\n";
        for (const auto& [id, t] : texts) cpp << "    {" << id << "u, " << t.size() << "u, " << CppLiteral(t) << "},\n";
        if (texts.empty()) cpp << "    {0u, 0u, nullptr},\n";
        cpp << "};\n} // namespace\n\n";
        if (exported)
            cpp << "QEL_STRING_TABLE_EXPORT const win::QEL_STRING_TABLE " << symbol << ";\n";
        else
            cpp << "extern const win::QEL_STRING_TABLE " << symbol << ";\n";
        cpp << "const win::QEL_STRING_TABLE " << symbol << " = {win::QEL_STRING_TABLE_MAGIC, " << texts.size()
            << "u, kEntries};\n";

        // Rewrite only on change, so that dependants are not rebuilt needlessly.
        std::string generated = cpp.str();
        std::ifstream old(output, std::ios::binary);
        std::stringstream oldText;
        if (old) oldText << old.rdbuf();
        if (!old || oldText.str() != generated) {
            old.close();
            std::ofstream out(output, std::ios::binary | std::ios::trunc);
            out << generated;
            if (!out) throw Failure{output + ": cannot be written"};
        }
    } catch (const Failure& f) {
        std::cerr << "qel_rc2cpp: " << f.message << "\n";
        return 1;
    }
    return 0;
}

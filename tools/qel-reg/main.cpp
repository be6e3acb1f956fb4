// qel-reg: queries and changes the registry below QEL_ROOT, and exports and
// imports keys as registry files (see RegFile.h).
//
//   qel-reg query  KEY [-v NAME | -e] [-s]
//   qel-reg add    KEY [-v NAME | -e] [-t TYPE] [-d DATA]...
//   qel-reg delete KEY [-v NAME | -e]
//   qel-reg export KEY FILE [-f]
//   qel-reg import FILE
//
// KEY starts with a root key: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_CLASSES_ROOT, HKEY_USERS or HKCU, HKLM, HKCR, HKU. FILE is 8-bit text
// of the active code page, as the platform's file functions take it.
#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "GuardedMain.h"
#include "RegFile.h"
#include "RegStore.h"
#include "qelplat/file.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef QEL_VERSION
// Stands in when the build sets no version. Run appends it to a string, so a definition from the
// build has to include the quotes.
#define QEL_VERSION "0.0.0"
#endif

namespace {

using namespace qelreg;

// For a command that was understood but could not be carried out, a registry file that does not
// parse included.
constexpr int kFailed = 1;
// For arguments that make no valid command, whether the option parser or UsageError turns them
// down.
constexpr int kUsage = 2;

// A failure that ends the program with its exit code and one line on stderr.
struct Exit {
    int code;
    // Without the program's name, which Run puts in front unless `located` is set.
    std::string message;
    bool located = false; // starts with file:line: and stands alone
};

// Throws up to Run, so raw handles must be closed before the call. As neither function returns,
// callers can use an optional right after checking it.
[[noreturn]] void Fail(std::string message) { throw Exit{kFailed, std::move(message)}; }
[[noreturn]] void UsageError(std::string message) { throw Exit{kUsage, std::move(message)}; }

// `what` names the argument at the start of the message, as in "the key is not valid UTF-8".
std::u16string Text(const std::string& argument, const char* what) {
    std::optional<std::u16string> text = FromUtf8Strict(argument);
    if (!text) UsageError(std::string(what) + " is not valid UTF-8");
    return *text;
}

KeyName KeyArgument(const std::string& argument) {
    std::optional<KeyName> key = ParseKeyName(Text(argument, "the key"));
    if (!key)
        UsageError("'" + argument +
                   "' does not start with a root key (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, "
                   "HKEY_USERS or HKCU, HKLM, HKCR, HKU)");
    return *key;
}

std::filesystem::path FileArgument(const std::string& argument) {
    // The argument is handed over as its raw bytes and does not pass through Text, since file
    // names follow the active code page and not UTF-8.
    std::optional<std::filesystem::path> path = win::FileSystemPath(argument.c_str());
    if (!path) UsageError("the file name '" + argument + "' cannot be spelled in the active code page");
    return *path;
}

// The value named by -v or -e; nothing when neither was given.
struct ValueChoice {
    std::string name;
    bool isDefault = false;
    // Kept to tell `-v ""` from no -v at all, as both leave `name` empty.
    CLI::Option* nameOption = nullptr;

    // The parser keeps references to the members, so this object must stay in place until parsing
    // is done. Each command needs an object of its own: a second call would replace `nameOption`,
    // and Chosen would then ask the wrong command. -v and -e together fail in the parser.
    void AddTo(CLI::App& command) {
        nameOption = command.add_option("-v,--value", name, "the value's name");
        command.add_flag("-e,--default", isDefault, "the key's default value")->excludes(nameOption);
    }
    // Needs AddTo and the parse to have run. An empty string stands for the default value, as it
    // does in Value, while an empty optional means that the command is about the key as a whole.
    std::optional<std::u16string> Chosen() const {
        if (isDefault) return std::u16string();
        if (nameOption->count() == 0) return std::nullopt;
        if (name.empty()) UsageError("an empty value name; use -e for the default value");
        return Text(name, "the value name");
    }
};

// ------------------------------------------------------------------ query

struct TypeName {
    win::DWORD type;
    const char* name;
};
// Read both ways: TypeText looks up names for output, ValueFromArguments types for -t. The names
// must be in upper case, because the latter raises its input before comparing. A type added here
// takes hex bytes as data unless the switch in ValueFromArguments gets a case for it.
constexpr TypeName kTypes[] = {
    {win::REG_NONE, "REG_NONE"},           {win::REG_SZ, "REG_SZ"},
    {win::REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {win::REG_BINARY, "REG_BINARY"},
    {win::REG_DWORD, "REG_DWORD"},         {win::REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {win::REG_LINK, "REG_LINK"},           {win::REG_MULTI_SZ, "REG_MULTI_SZ"},
    {win::REG_QWORD, "REG_QWORD"},
};

std::string TypeText(win::DWORD type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return t.name;
    char text[24];
    // Types outside the table are shown in the manner of registry files: type 8 becomes `hex(8)`.
    std::snprintf(text, sizeof text, "hex(%x)", unsigned(type));
    return text;
}

std::uint64_t LittleEndian(const Bytes& data) {
    std::uint64_t n = 0;
    // Goes from the last byte to the first, so the last ends up highest: 02 01 gives 1, then 1 <<
    // 8 | 2 = 258. More than eight bytes would push the high ones out; DataText passes four or
    // eight.
    for (std::size_t i = data.size(); i-- > 0;) n = n << 8 | data[i];
    return n;
}

// The 16-bit strings of string data, split at zero units (the terminators
// left out).
std::vector<std::u16string> Strings(const Bytes& data) {
    // One empty string to begin with, so that back() is valid from the first unit on.
    std::vector<std::u16string> strings(1);
    // Stops short of an odd last byte, which makes no unit.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        // A zero closes the current string by opening the next. The data of "a" and "b" with its
        // final terminator thus yields "a", "b" and two empty strings, which are dropped at the
        // end; an empty string between two others stays.
        if (c == 0)
            strings.emplace_back();
        else
            strings.back() += c;
    }
    while (!strings.empty() && strings.back().empty()) strings.pop_back();
    return strings;
}

// Picks the form by type and size: text for the string types, a number for a REG_DWORD of four
// bytes or a REG_QWORD of eight, and plain hex for the rest. A REG_DWORD of another length is
// therefore shown byte by byte, as is REG_DWORD_BIG_ENDIAN, whose 42 reads 0000002A.
std::string DataText(const Value& v) {
    std::string text;
    // The longest content is 0x with 16 digits, 18 characters and the terminator.
    char part[24];
    if (v.type == win::REG_SZ || v.type == win::REG_EXPAND_SZ || v.type == win::REG_MULTI_SZ) {
        const std::vector<std::u16string> strings = Strings(v.data);
        for (std::size_t i = 0; i < strings.size(); ++i) {
            // A backslash and a zero as two visible characters: "a" and "b" print as a\0b.
            if (i) text += "\\0";
            text += ToUtf8(strings[i]);
            // A single string ends at its first zero unit; what the data holds after it is not
            // shown.
            if (v.type != win::REG_MULTI_SZ) break;
        }
    } else if ((v.type == win::REG_DWORD && v.data.size() == 4) || (v.type == win::REG_QWORD && v.data.size() == 8)) {
        std::snprintf(part, sizeof part, "0x%" PRIx64, LittleEndian(v.data));
        text = part;
    } else {
        for (std::uint8_t b : v.data) {
            std::snprintf(part, sizeof part, "%02X", unsigned(b));
            text += part;
        }
    }
    return text;
}

void PrintValue(const Value& v) {
    std::cout << "    " << (v.name.empty() ? "(Default)" : ToUtf8(v.name)) << "    " << TypeText(v.type) << "    "
              << DataText(v) << '\n';
}

// A failure anywhere below the key discards all that was read, so Query prints either the whole
// result or only the error.
std::vector<Key> ReadOrFail(const KeyName& key, bool recursive) {
    std::vector<Key> keys;
    if (win::LSTATUS rc = Read(key, recursive, keys)) Fail(ToUtf8(key.FullName()) + ": " + ErrorText(rc));
    return keys;
}

// One value, found as the registry finds names (ignoring case).
Value ReadValue(const KeyName& key, const std::u16string& name) {
    const std::string where = ValueLabel(name) + " in " + ToUtf8(key.FullName());
    win::HKEY handle = nullptr;
    win::LSTATUS rc = win::RegOpenKeyExW(key.root.handle, reinterpret_cast<const win::WCHAR*>(key.path.c_str()), 0,
                                         win::KEY_QUERY_VALUE, &handle);
    if (rc) Fail(ToUtf8(key.FullName()) + ": " + ErrorText(rc));
    // Carries the name as typed on the command line, which may differ in case from the one stored.
    Value v{name, win::REG_NONE, {}};
    const auto* valueName = reinterpret_cast<const win::WCHAR*>(name.c_str());
    win::DWORD bytes = 0;
    // With no buffer this asks for the size alone. A missing value already fails here, and the
    // loop is not entered.
    rc = win::RegQueryValueExW(handle, valueName, nullptr, &v.type, nullptr, &bytes);
    while (rc == win::ERROR_SUCCESS) {
        // `bytes` is the room offered on the way in and the size used or needed on the way out,
        // which is why a further round has the right size.
        v.data.resize(bytes);
        rc = win::RegQueryValueExW(handle, valueName, nullptr, &v.type, v.data.data(), &bytes);
        if (rc == win::ERROR_SUCCESS) {
            // Cuts the buffer back in case the value shrank between the two calls.
            v.data.resize(bytes);
            break;
        }
        if (rc == win::ERROR_MORE_DATA) rc = win::ERROR_SUCCESS; // it grew meanwhile: once more
    }
    // Closed before the check, since Fail throws and would leave the handle open.
    win::RegCloseKey(handle);
    if (rc) Fail(where + ": " + ErrorText(rc));
    return v;
}

void Query(const KeyName& key, const std::optional<std::u16string>& valueName, bool recursive) {
    // A single value is looked up in this key alone; `recursive` plays no part then.
    if (valueName) {
        const Value v = ReadValue(key, *valueName);
        std::cout << ToUtf8(key.FullName()) << '\n';
        PrintValue(v);
        return;
    }
    const std::vector<Key> keys = ReadOrFail(key, recursive);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) std::cout << '\n';
        const Key& k = keys[i];
        std::cout << ToUtf8(k.name.FullName()) << '\n';
        for (const Value& v : k.values) PrintValue(v);
        // Without recursion the subkeys are listed by full name, ready to be given to the next
        // query. With it they need no list, as each has a block of its own.
        if (!recursive) {
            // The blank line parts values from subkeys, so it is left out when either is absent.
            if (!k.values.empty() && !k.subkeys.empty()) std::cout << '\n';
            for (const std::u16string& sub : k.subkeys)
                std::cout << ToUtf8(k.name.FullName()) << '\\' << ToUtf8(sub) << '\n';
        }
    }
}

// -------------------------------------------------------------------- add

std::optional<std::uint64_t> Number(const std::string& text, std::uint64_t max) {
    // strtoull would read an empty text as 0, and turn -1 into the largest 64-bit number instead
    // of failing.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix decide: 42 and 0x2a give the same number.
    const unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    // Refuses numbers beyond 64 bits, text left after the digits as in 12x, and numbers too large
    // for the type, such as 4294967296 for a REG_DWORD.
    if (errno || *end || n > max) return std::nullopt;
    return n;
}

Bytes HexData(const std::string& text) {
    Bytes data;
    // The first digit of a byte while it waits for its second; -1 when none is waiting.
    int high = -1;
    for (char c : text) {
        // Skipped wherever they stand, so `01,ff`, `01 ff` and `01ff` all give the same two bytes.
        if (c == ',' || c == ' ') continue;
        // The cast matters because the ctype functions are not defined for negative char values,
        // which bytes above 7F can be.
        const int digit = std::isxdigit(static_cast<unsigned char>(c))
                              ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10))
                              : -1;
        if (digit < 0) UsageError("'" + text + "' is not hex bytes (for example 01ff3c)");
        if (high < 0) {
            high = digit;
        } else {
            // For 1f: 1 << 4 | 15 = 31.
            data.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) UsageError("'" + text + "' has an odd number of hex digits");
    return data;
}

// Turns -t and the -d arguments into a value, ending the program with a usage error for an unknown
// type or unfit data. It touches no registry, so Add can call it before anything is changed.
Value ValueFromArguments(std::u16string name, const std::string& typeName, const std::vector<std::string>& data) {
    Value v{std::move(name), win::REG_SZ, {}};
    bool known = false;
    std::string upper = typeName;
    // Makes -t ignore case: reg_dword is found as REG_DWORD.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const TypeName& t : kTypes) {
        if (upper == t.name) {
            v.type = t.type;
            known = true;
        }
    }
    if (!known) UsageError("unknown type '" + typeName + "'");
    if (v.type == win::REG_MULTI_SZ) {
        for (const std::string& item : data) {
            // An empty string would be a lone terminator, which in a multi-string marks the end of
            // the list.
            if (item.empty()) UsageError("a REG_MULTI_SZ cannot hold an empty string");
            // StringData ends each string with its terminator, and the extra zero unit after the
            // loop ends the list: "a" and "b" become 61 00 00 00 62 00 00 00 00 00.
            const Bytes units = StringData(Text(item, "the data"));
            v.data.insert(v.data.end(), units.begin(), units.end());
        }
        v.data.insert(v.data.end(), {0, 0});
        if (data.empty()) v.data = {0, 0}; // an empty multi-string: its final terminator only
        return v;
    }
    if (data.size() > 1) UsageError(TypeText(v.type) + " takes one -d");
    // No -d counts as empty text: a string type then holds its terminator alone, a byte type no
    // data, and a number type is refused because Number rejects empty text.
    const std::string one = data.empty() ? std::string() : data.front();
    switch (v.type) {
        case win::REG_SZ:
        case win::REG_EXPAND_SZ:
        case win::REG_LINK:
            v.data = StringData(Text(one, "the data"));
            break;
        case win::REG_DWORD:
        case win::REG_DWORD_BIG_ENDIAN:
        case win::REG_QWORD: {
            const bool qword = v.type == win::REG_QWORD;
            std::optional<std::uint64_t> n = Number(one, qword ? UINT64_MAX : UINT32_MAX);
            if (!n) UsageError("'" + one + "' is no number for " + TypeText(v.type));
            const int bytes = qword ? 8 : 4;
            for (int i = 0; i < bytes; ++i) {
                // Decides which byte of the number comes next. For 42 the shifts 0, 8, 16, 24 give
                // 2A 00 00 00, and the big-endian order 24, 16, 8, 0 gives 00 00 00 2A.
                const int shift = v.type == win::REG_DWORD_BIG_ENDIAN ? 8 * (bytes - 1 - i) : 8 * i;
                v.data.push_back(static_cast<std::uint8_t>(*n >> shift));
            }
            break;
        }
        // The types whose data is given as hex bytes, REG_BINARY and REG_NONE.
        default:
            v.data = HexData(one);
            break;
    }
    return v;
}

void Add(const KeyName& key, const std::optional<std::u16string>& valueName, const std::string& typeName,
         const std::vector<std::string>& data) {
    std::vector<Operation> ops{{Operation::Kind::CreateKey, 0, key, {}}};
    if (valueName) {
        // Bad data ends the program here, before Apply runs, so it does not leave a newly made key
        // behind.
        ops.push_back({Operation::Kind::SetValue, 0, key, ValueFromArguments(*valueName, typeName, data)});
    } else if (!data.empty()) {
        UsageError("-d needs -v or -e");
    }
    if (std::optional<Error> error = Apply(ops)) Fail(error->message);
}

// ----------------------------------------------------------------- delete

void Delete(const KeyName& key, const std::optional<std::u16string>& valueName) {
    const std::u16string full = key.FullName();
    if (valueName) {
        win::HKEY handle = nullptr;
        win::LSTATUS rc = win::RegOpenKeyExW(key.root.handle, reinterpret_cast<const win::WCHAR*>(key.path.c_str()), 0,
                                             win::KEY_SET_VALUE, &handle);
        if (rc) Fail(ToUtf8(full) + ": " + ErrorText(rc));
        rc = win::RegDeleteValueW(handle, reinterpret_cast<const win::WCHAR*>(valueName->c_str()));
        win::RegCloseKey(handle);
        // A missing value is an error here, while the same deletion in an imported file passes
        // silently.
        if (rc) Fail(ValueLabel(*valueName) + " in " + ToUtf8(full) + ": " + ErrorText(rc));
        return;
    }
    // An empty path means the root itself, which is turned down before the tree deletion is
    // called.
    if (key.path.empty()) Fail("a root key cannot be deleted");
    if (win::LSTATUS rc = win::RegDeleteTreeW(key.root.handle, reinterpret_cast<const win::WCHAR*>(key.path.c_str())))
        Fail(ToUtf8(full) + ": " + ErrorText(rc));
}

// ------------------------------------------------------- export and import

void Export(const KeyName& key, const std::filesystem::path& path, bool force) {
    namespace fs = std::filesystem;
    const std::string file = path.string();
    std::error_code ec;
    // Checked before the registry is read, to fail early. A check that itself fails counts as
    // "does not exist", and the writing further down then has to report the trouble.
    if (!force && fs::exists(file, ec)) Fail(file + " exists (use -f to replace it)");
    std::string why;
    // Reading and formatting are finished before the temporary file is made, so their failures
    // leave nothing to remove.
    const std::optional<std::u16string> text = Write(ReadOrFail(key, true), &why);
    if (!text) Fail("cannot export " + ToUtf8(key.FullName()) + ": " + why);
    // Written to a new file of its own beside the target and renamed over
    // it, so that a failure leaves no half-written file.
    std::string temporary = file + ".XXXXXX";
    // mkstemp replaces the X's in `temporary` itself, so from here on it holds the real name.
    // Being in the target's directory keeps the rename within one file system, which rename
    // requires.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) Fail("cannot write " + file + ": " + std::strerror(errno));
    // The mask can only be read by setting it, so the next line puts it back. With a mask of 022
    // the file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask); // as a file made by open(2), not mkstemp's 0600
    const std::string bytes = EncodeFile(*text);
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        // write may take only a part of the bytes, so `done` moves on by what it took.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; otherwise the loop could go on without progress.
        written = n > 0;
        if (written) done += std::size_t(n);
    }
    // close stands first so that it runs even after a failed write; it can also be the call that
    // reports a write error.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        // Saved because unlink may overwrite errno before the message is made.
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail("cannot write " + file + ": " + std::strerror(error));
    }
}

void Import(const std::filesystem::path& path) {
    const std::string file = path.string();
    // Opened as binary since Parse wants the bytes untouched, with the byte-order mark that tells
    // the encoding.
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + file);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) Fail("cannot read " + file);
    const ParseResult parsed = Parse(bytes.str());
    // Apply runs only when the whole file parsed, so a mistake in the last line also keeps the
    // first from being carried out.
    const std::optional<Error> error = parsed.error ? parsed.error : Apply(parsed.operations);
    if (!error) return;
    const std::string where = error->line ? file + ':' + std::to_string(error->line) : file;
    throw Exit{kFailed, where + ": " + error->message, true};
}

int Run(int argc, char** argv) {
    CLI::App app{"Queries and changes the registry below QEL_ROOT; exports and imports registry files.", "qel-reg"};
    app.set_version_flag("--version", std::string("qel-reg ") + QEL_VERSION);
    // Exactly one command per run, so at most one of the calls at the end is made.
    app.require_subcommand(1);
    const char* keyHelp =
        "the key, starting with HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, "
        "HKEY_USERS or HKCU, HKLM, HKCR, HKU";

    // Shared by the commands, as only one of them is parsed. The ValueChoice objects are separate
    // because each remembers the -v option of its own command.
    std::string key;
    std::string file;
    ValueChoice value;
    bool recursive = false;
    bool force = false;
    std::string type = "REG_SZ";
    std::vector<std::string> data;

    CLI::App* query = app.add_subcommand("query", "Lists a key's values and subkeys, or one value.");
    query->add_option("key", key, keyHelp)->required();
    value.AddTo(*query);
    query->add_flag("-s,--recursive", recursive, "every key below as well");

    CLI::App* add = app.add_subcommand("add", "Creates a key, and sets a value in it.");
    add->add_option("key", key, keyHelp)->required();
    ValueChoice addValue;
    addValue.AddTo(*add);
    add->add_option("-t,--type", type,
                    "REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE, ...");
    add->add_option("-d,--data", data,
                    "the data: text, a number (decimal or 0x hex), or hex bytes; for REG_MULTI_SZ one -d a string");

    CLI::App* remove = app.add_subcommand("delete", "Deletes a key with everything below it, or one value.");
    remove->add_option("key", key, keyHelp)->required();
    ValueChoice removeValue;
    removeValue.AddTo(*remove);

    CLI::App* exportCommand = app.add_subcommand("export", "Writes a key and everything below it to a registry file.");
    exportCommand->add_option("key", key, keyHelp)->required();
    exportCommand->add_option("file", file, "the registry file to write (UTF-16)")->required();
    exportCommand->add_flag("-f,--force", force, "replace an existing file");

    CLI::App* importCommand = app.add_subcommand("import", "Carries out a registry file, all of it or nothing.");
    importCommand->add_option("file", file, "the registry file to read (UTF-16 or UTF-8)")->required();

    const auto isCommand = [&](const std::string& word) {
        // The empty filter asks for the defined commands; without an argument the call would
        // return only those already parsed, none at this point.
        for (const CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == word) return true;
        return false;
    };
    // Looks at the first word ahead of the parser to name it in the message. Words with a dash
    // pass, so --help and --version reach the parser.
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        std::cerr << "qel-reg: unknown command '" << argv[1] << "'\nRun with --help for more information.\n";
        return kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive as exceptions as well, with exit code 0; app.exit
        // prints their text.
        if (e.get_exit_code() == 0) return app.exit(e);
        // Prints the parser's message; its own exit code is dropped in favour of kUsage.
        app.exit(e);
        return kUsage;
    }

    try {
        // A command converts to true when it was the one given. The arguments are converted inside
        // this try block because KeyArgument, FileArgument and Chosen throw Exit too.
        if (*query) Query(KeyArgument(key), value.Chosen(), recursive);
        if (*add) Add(KeyArgument(key), addValue.Chosen(), type, data);
        if (*remove) Delete(KeyArgument(key), removeValue.Chosen());
        if (*exportCommand) Export(KeyArgument(key), FileArgument(file), force);
        if (*importCommand) Import(FileArgument(file));
    } catch (const Exit& e) {
        // Only Exit becomes a message and a code here; other exceptions leave Run.
        std::cerr << (e.located ? "" : "qel-reg: ") << e.message << '\n';
        return e.code;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return qeltool::GuardedMain("qel-reg", &Run, argc, argv); }

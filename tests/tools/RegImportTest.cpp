// Registry files against the registry: keys read out and written come back
// the same in a fresh root; deletions and failures of a file's operations;
// a file applies whole or not at all.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RegFile.h"
#include "RegStore.h"
#include "WideText.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using qeltest::W;

// The parse result is dereferenced unchecked, so `name` must be a key name that parses. Both the
// full and the short root names are used below.
qelreg::KeyName Key(const char16_t* name) { return *qelreg::ParseKeyName(name); }

// Creates the key, with any parents it lacks, and stores one value. A failing ASSERT leaves only
// this helper, not the calling test, which then runs on without the value.
void Set(const char16_t* key, const char16_t* name, win::DWORD type, const std::u16string& units) {
    win::HKEY h = nullptr;
    const qelreg::KeyName k = Key(key);
    ASSERT_EQ(win::RegCreateKeyExW(k.root.handle, W(k.path.c_str()), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &h,
                                   nullptr),
              0);
    // The size counts bytes, two for each unit, and no closing zero is added: u"default" is stored
    // as 7 units, 14 bytes. Data of an odd number of bytes cannot be written this way.
    ASSERT_EQ(win::RegSetValueExW(h, W(name), 0, type, reinterpret_cast<const win::BYTE*>(units.data()),
                                  win::DWORD(units.size() * 2)),
              0);
    win::RegCloseKey(h);
}

// The named key comes first in the result and the keys below it follow, which is why the tests may
// index the list or take its front. A failed read marks the test as failed but still returns what
// was gathered.
std::vector<qelreg::Key> ReadAll(const char16_t* key) {
    std::vector<qelreg::Key> keys;
    EXPECT_EQ(qelreg::Read(Key(key), true, keys), 0);
    return keys;
}

// EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. After a
// parse error the caller therefore goes on with whatever operations were parsed.
qelreg::ParseResult ParseOrFail(const std::string& text) {
    qelreg::ParseResult parsed = qelreg::Parse(text);
    EXPECT_FALSE(parsed.error) << parsed.error->line << ": " << parsed.error->message;
    return parsed;
}

// Runs each test below the process's root, and lets it move to a fresh one.
class RegImport : public ::testing::Test {
protected:
    // Keeps a copy, since the pointer from getenv need not outlive the setenv in UseFreshRoot.
    // QEL_ROOT must be set before the tests start, as a null pointer cannot become a string.
    void SetUp() override { root_ = std::getenv("QEL_ROOT"); }
    // Without this, a test that moved to a fresh root would leave the next one working in that
    // folder.
    void TearDown() override { ::setenv("QEL_ROOT", root_.c_str(), 1); }

    // The folder is made below the root of the process, not below the current one, so repeated
    // calls give siblings. An existing folder is taken with all it holds, so each caller needs a
    // name of its own for the root to be empty.
    void UseFreshRoot(const char* name) {
        const fs::path fresh = fs::path(root_) / name;
        fs::create_directories(fresh);
        ::setenv("QEL_ROOT", fresh.c_str(), 1);
    }

    std::string root_;
};

// Values go from the registry through Read, Write, EncodeFile, Parse and Apply into a second root,
// and are read back there. The lists are compared by position, so the order of keys and values has
// to survive as well.
TEST_F(RegImport, ExportedKeysImportIntoAFreshRootWithTheSameValues) {
    const char16_t* top = u"HKEY_CURRENT_USER\\Software\\Qel";
    const char16_t* sub = u"HKEY_CURRENT_USER\\Software\\Qel\\Sub key\\Deeper";
    // Data as 16-bit units; number types through their bytes.
    Set(top, u"", win::REG_SZ, u"default"s);
    // Holds the two characters that need escaping inside quotes, and one beyond 16 bits: U+1F600
    // takes two units.
    Set(top, u"text", win::REG_SZ, u"quote \" and backslash \\ and \u00e9\u20ac\U0001F600"s);
    Set(top, u"lines", win::REG_SZ, u"one\r\ntwo"s);
    Set(top, u"expand", win::REG_EXPAND_SZ, u"%HOME%\\x"s);
    // The s suffix keeps the zeros inside the literal: six units, being "a", "bb" and the empty
    // string that ends the list.
    Set(top, u"multi", win::REG_MULTI_SZ, u"a\0bb\0\0"s);
    // The low unit comes first: in little-endian memory the bytes are 78 56 34 12, which is the
    // number 0x12345678.
    Set(top, u"dword", win::REG_DWORD, u"\x5678\x1234"s);
    // By the same order this is 0x0004000300020001, with a different value in each unit so that
    // swapped halves would show.
    Set(top, u"qword", win::REG_QWORD, u"\x0001\x0002\x0003\x0004"s);
    Set(top, u"binary", win::REG_BINARY, std::u16string(100, u'\xA55A'));
    Set(top, u"none", win::REG_NONE, u""s);
    Set(sub, u"big-endian", win::REG_DWORD_BIG_ENDIAN, u"\x1234\x5678"s);
    // A type number without a REG_ name here; it has to come back unchanged together with its two
    // bytes.
    Set(sub, u"odd type", 0x00ABCDEF, u"\x0101"s);
    const std::vector<qelreg::Key> before = ReadAll(u"HKCU\\Software");
    // Software, Qel, Sub key and Deeper: the keys in between count too, though no value was set in
    // Software or Sub key.
    ASSERT_EQ(before.size(), 4u);

    const std::optional<std::u16string> text = qelreg::Write(before);
    ASSERT_TRUE(text);
    const qelreg::ParseResult parsed = ParseOrFail(qelreg::EncodeFile(*text));
    UseFreshRoot("fresh");
    // The new root has to start empty, or values already there could make the comparison pass.
    ASSERT_TRUE(ReadAll(u"HKCU").front().subkeys.empty());
    // Apply returns an error if there is one, so an empty result is success.
    ASSERT_FALSE(qelreg::Apply(parsed.operations));

    const std::vector<qelreg::Key> after = ReadAll(u"HKCU\\Software");
    // Fatal, because the loop indexes `after` by the size of `before`; the check on the number of
    // values guards the inner loop likewise.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(qelreg::ToUtf8(before[k].name.FullName()));
        EXPECT_EQ(after[k].name.FullName(), before[k].name.FullName());
        EXPECT_EQ(after[k].subkeys, before[k].subkeys);
        ASSERT_EQ(after[k].values.size(), before[k].values.size());
        for (std::size_t v = 0; v < before[k].values.size(); ++v) {
            SCOPED_TRACE(qelreg::ToUtf8(before[k].values[v].name));
            EXPECT_EQ(after[k].values[v].name, before[k].values[v].name);
            EXPECT_EQ(after[k].values[v].type, before[k].values[v].type);
            EXPECT_EQ(after[k].values[v].data, before[k].values[v].data);
        }
    }
}

// Deleting a key or value that does not exist is no error, and a section may name a root key
// itself. The test works directly in the root of the process and counts all keys of HKLM, so
// another test that writes to HKLM there would break the count.
TEST_F(RegImport, DeletesKeysWithTheirTreesAndValues) {
    Set(u"HKLM\\Software\\Old\\Child", u"v", win::REG_SZ, u"x"s);
    Set(u"HKLM\\Software\\Keep", u"gone", win::REG_SZ, u"x"s);
    Set(u"HKLM\\Software\\Keep", u"stays", win::REG_SZ, u"x"s);
    const qelreg::ParseResult parsed = ParseOrFail(
        "Windows Registry Editor Version 5.00\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Never there]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Keep]\n"
        "\"gone\"=-\n"
        "\"never there\"=-\n"
        "[HKEY_LOCAL_MACHINE]\n"
        "\"on the root\"=dword:1\n");
    ASSERT_FALSE(qelreg::Apply(parsed.operations));
    const std::vector<qelreg::Key> keys = ReadAll(u"HKLM");
    ASSERT_EQ(keys.size(), 3u); // the root, Software, Keep
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(keys[0].values[0].name, u"on the root");
    // Old is gone together with its Child, while its parent and its sibling remain.
    EXPECT_EQ(keys[1].subkeys, std::vector<std::u16string>{u"Keep"});
    ASSERT_EQ(keys[2].values.size(), 1u);
    EXPECT_EQ(keys[2].values[0].name, u"stays");
}

TEST_F(RegImport, ADamagedHiveStopsTheFileBeforeAnyChange) {
    const qelreg::ParseResult parsed = ParseOrFail(
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Before]\n"
        "\"a\"=dword:1\n"
        "[HKEY_USERS\\Damaged]\n");
    // A hive file that cannot be read makes every call on that hive fail.
    UseFreshRoot("damaged");
    // The environment is read again because UseFreshRoot has just changed it. The bad hive is put
    // in place before the first registry call in this root.
    const fs::path registry = fs::path(std::getenv("QEL_ROOT")) / "registry";
    fs::create_directories(registry);
    std::ofstream(registry / "HKU.hive") << "not a hive";
    const std::optional<qelreg::Error> error = qelreg::Apply(parsed.operations);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 5u);
    EXPECT_NE(error->message.find("HKEY_USERS"), std::string::npos) << error->message;
    // The section for HKCU stands earlier in the file and its hive is sound, yet nothing of it may
    // be there.
    EXPECT_TRUE(ReadAll(u"HKCU").front().subkeys.empty());
}

// A file of `count` values of 100 characters in HKLM\Software\Bulk, after
// a small key of HKCU: the user's hive is written first and fits.
std::string BulkFile(int count) {
    std::string text = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Small]\n\"s\"=\"x\"\n";
    text += "[HKEY_LOCAL_MACHINE\\Software\\Bulk]\n";
    // 100 characters are 200 bytes as 16-bit units, so 1000 values carry about 200,000 bytes of
    // text, well over the limit of 102,400 bytes set in the test below.
    for (int i = 0; i < count; ++i) text += "\"value " + std::to_string(i) + "\"=\"" + std::string(100, 'v') + "\"\n";
    return text;
}

// Any failure to open counts as absent, an unreadable hive included. A check that a key is missing
// therefore says more next to one that another key of the same hive is present.
bool Exists(const char16_t* key) {
    win::HKEY h = nullptr;
    const qelreg::KeyName k = Key(key);
    if (win::RegOpenKeyExW(k.root.handle, W(k.path.c_str()), 0, win::KEY_READ, &h)) return false;
    win::RegCloseKey(h);
    return true;
}

// Applies the file in a child process that may not write files beyond a set size, once with the
// signal ignored and once with its default action, and then looks at the registry from the parent.
TEST_F(RegImport, AFileSizeLimitHitWhileWritingLeavesEveryHiveAsItWas) {
    struct Case {
        const char* name;
        void (*onLimit)(int); // what SIGXFSZ does
    };
    const Case cases[] = {
        {"the write fails", SIG_IGN},
        {"the process is killed mid-write", SIG_DFL},
    };
    const qelreg::ParseResult parsed = ParseOrFail(BulkFile(1000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFreshRoot(c.name);
        // Both hives get a key first, so that a hive left as it was can be told from one that was
        // emptied or damaged.
        Set(u"HKLM\\Software\\Kept", u"k", win::REG_SZ, u"as it was"s);
        Set(u"HKCU\\Software\\Kept", u"k", win::REG_SZ, u"as it was"s);
        // The limit and the signal action belong to the process, and lowering the hard limit
        // cannot be undone without privilege. In a child, neither can disturb the test process or
        // the tests after it.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit, which skips the exit handlers and the flushing of
            // buffers it inherited from the parent.
            const rlimit limit{100 * 1024, 100 * 1024}; // ulimit -f 100; the hive grows to ~220 KiB
            ::signal(SIGXFSZ, c.onLimit);
            ::_exit(::setrlimit(RLIMIT_FSIZE, &limit) == 0 && !qelreg::Apply(parsed.operations) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // With the signal ignored the write beyond the limit returns an error, Apply reports it
        // and the child exits with 1. With the default action the signal ends the child inside the
        // write, so no cleanup code of its own can run.
        if (c.onLimit == SIG_IGN)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_FALSE(Exists(u"HKLM\\Software\\Bulk"));
        // This key's hive was small enough to be written, but it must not appear without the other
        // one.
        EXPECT_FALSE(Exists(u"HKCU\\Software\\Small"));
        EXPECT_TRUE(Exists(u"HKLM\\Software\\Kept"));
        EXPECT_TRUE(Exists(u"HKCU\\Software\\Kept"));
    }
    // Without the limit the same file applies whole.
    ASSERT_FALSE(qelreg::Apply(parsed.operations));
    // This is still the root of the last case, where the child was killed: what it left behind
    // does not hinder a later import.
    std::vector<qelreg::Key> bulk = ReadAll(u"HKLM\\Software\\Bulk");
    ASSERT_EQ(bulk.size(), 1u);
    EXPECT_EQ(bulk[0].values.size(), 1000u);
    EXPECT_TRUE(Exists(u"HKCU\\Software\\Small"));
}

// The operations before the failing one are valid and touch two hives, a deletion in HKCU and a
// new key in HKLM. Neither may remain once the last section fails.
TEST_F(RegImport, AFailingOperationLeavesTheChangesBeforeItUndone) {
    UseFreshRoot("failing");
    Set(u"HKCU\\Software\\Kept", u"k", win::REG_SZ, u"as it was"s);
    // Keys nest at most 512 levels: the last section cannot be created.
    std::string deep = "HKEY_CURRENT_USER";
    // 520 levels below the root key, eight more than the limit.
    for (int i = 0; i < 520; ++i) deep += "\\k";
    const qelreg::ParseResult parsed = ParseOrFail(
        "Windows Registry Editor Version 5.00\n"
        "[-HKEY_CURRENT_USER\\Software\\Kept]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
        "\"a\"=dword:1\n"
        "[" +
        deep + "]\n");
    const std::optional<qelreg::Error> error = qelreg::Apply(parsed.operations);
    ASSERT_TRUE(error);
    // The reported line is that of the section that could not be created: header, deletion,
    // section, value, then this one.
    EXPECT_EQ(error->line, 5u);
    EXPECT_TRUE(Exists(u"HKCU\\Software\\Kept"));
    EXPECT_FALSE(Exists(u"HKLM\\Software\\New"));
}

} // namespace

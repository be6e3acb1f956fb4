// Language modules, language strings and their positional parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QelLanguage.h"
#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/registry.h"
#include "qelplat/resource.h"
#include "qelplat/ui.h"

using qeltest::U;
using qeltest::W;

// The host program's own texts: the "host process's resources".
QEL_STRING_TABLE_EXPORT const win::QEL_STRING_TABLE QelProgramStringTable;
namespace {
// Two tests depend on id 60001: HostProcessResourcesComeBeforeTheDefaultCommonTexts has to find it
// through the program's module, and ResourceLibraryAsAModule has to miss it in a loaded language
// library. Choose an id that the language library lacks if this one has to change.
const win::QEL_STRING_ENTRY kHostEntries[] = {{60001u, 9u, "host text"}};
} // namespace
// Stands outside the unnamed namespaces because the name must be visible beyond this source file.
// A const at namespace scope is local to its file by default, so the exported declaration further
// up has to come before this definition.
const win::QEL_STRING_TABLE QelProgramStringTable = {win::QEL_STRING_TABLE_MAGIC, 1u, kHostEntries};

namespace {

// The same path is used below both hives, HKEY_CURRENT_USER for the user's value and
// HKEY_LOCAL_MACHINE for the machine's.
constexpr const char* kLanguageKey = "Software\\Qel\\Korvane_Client\\Language";

// Sets "Language" in `hive` to `bytes` (with `type`); an empty `bytes`
// with REG_NONE removes the key.
void SetLanguageValue(win::HKEY hive, win::DWORD type, const std::string& bytes) {
    win::HKEY key = nullptr;
    // An ASSERT macro leaves just this function, not the test that called it. If the key cannot be
    // created, the test is marked as failed but runs on without the setting.
    ASSERT_EQ(win::RegCreateKeyExA(hive, kLanguageKey, 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              win::ERROR_SUCCESS);
    // The bytes are stored exactly as passed and no terminator is added here. Text callers
    // therefore append it themselves, through Sz or SetLanguage. Removing the key is the work of
    // ClearLanguage.
    ASSERT_EQ(win::RegSetValueExA(key, "Language", 0, type, reinterpret_cast<const win::BYTE*>(bytes.data()),
                                  static_cast<win::DWORD>(bytes.size())),
              win::ERROR_SUCCESS);
    win::RegCloseKey(key);
}

// Adding '\0' to the std::string makes the terminator a counted character, so "DE" is written as
// three bytes. Passing the bare literal's text would store two.
void SetLanguage(const char* code) { SetLanguageValue(win::HKEY_CURRENT_USER, win::REG_SZ, std::string(code) + '\0'); }

// Every test starts without a language setting and with the test's own
// language root; both are put back afterwards.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value left in the registry by an earlier run would change which library the modules
        // load, so the key goes before the test body starts.
        ClearLanguage();
        ::setenv("QEL_LANGUAGE_ROOT", QEL_TEST_LANGUAGE_ROOT, 1);
        // SetUserInterface hands back the interface that was active until now. It is kept because
        // TearDown has to reinstall it.
        m_previousUi = win::SetUserInterface(&m_ui);
        // Turns a complaint of the scripted interface into a non-fatal failure of the running
        // test, with the complaint's text as the message.
        m_ui.SetFailureHandler([](const std::string& d) { ADD_FAILURE() << d; });
    }
    void TearDown() override {
        // Has to happen before the fixture is destroyed: m_ui is a member, and the program would
        // otherwise keep a pointer to an object that no longer exists.
        win::SetUserInterface(m_previousUi);
        ::unsetenv("QEL_LANGUAGE_ROOT");
        ClearLanguage();
    }
    // Static and without use of the fixture's state, so a test can also call it between two table
    // rows. The results of the deletions are ignored, which makes a key that is not there no
    // error.
    static void ClearLanguage() {
        win::RegDeleteTreeA(win::HKEY_CURRENT_USER, kLanguageKey);
        win::RegDeleteTreeA(win::HKEY_LOCAL_MACHINE, kLanguageKey);
    }

    win::ScriptedUserInterface m_ui;
    win::IUserInterface* m_previousUi = nullptr;
};

// --- the language code -------------------------------------------------------

// A REG_SZ value as stored: the text and its terminator.
std::string Sz(const std::string& text) { return text + '\0'; }

// One registry state and the code it must give. The defaults at the end let a row for a plain user
// string stop after `expected`; a row names the later fields just when it departs from that.
struct CodeCase {
    const char* name;
    std::string bytes; // the user's value as stored
    const char* expected;
    win::DWORD type = win::REG_SZ;
    // With null the user's value is not written at all, and `bytes` and `type` of the row go
    // unused.
    win::HKEY hive = win::HKEY_CURRENT_USER; // null: no such value
    std::string machineBytes = "";           // a value of the machine's, when not empty
};

TEST_F(LanguageTest, LanguageCodeFromTheRegistry) {
    // Two letters are accepted and returned in upper case; the other values fall back to EN. The
    // rows ".." and "/x" are two characters long like a valid code, so a length check alone would
    // let them through, and the code is part of a folder name such as language/DE. The binary row
    // stores the same bytes as the first row and differs just in its type.
    const CodeCase cases[] = {
        {"two letters", Sz("DE"), "DE"},
        {"lower case", Sz("fr"), "FR"},
        {"one letter", Sz("D"), "EN"},
        {"three letters", Sz("DEU"), "EN"},
        {"empty", Sz(""), "EN"},
        {"a folder step", Sz(".."), "EN"},
        {"a separator", Sz("/x"), "EN"},
        {"a long path", Sz(std::string(300, 'A')), "EN"},
        {"not a string", Sz("DE"), "EN", win::REG_BINARY},
        {"no value", "", "EN", win::REG_SZ, nullptr},
        {"machine only", "", "IT", win::REG_SZ, nullptr, Sz("IT")},
        {"user before machine", Sz("DE"), "DE", win::REG_SZ, win::HKEY_CURRENT_USER, Sz("IT")},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with a null hive write no user value, so what an earlier row stored has to be
        // removed first. Without this, "machine only" would run with the user's value of a
        // previous row still present.
        ClearLanguage();
        if (c.hive) SetLanguageValue(c.hive, c.type, c.bytes);
        // Written in addition to the user's value, not instead of it. That is how "user before
        // machine" gets DE and IT at the same time and shows which one wins.
        if (!c.machineBytes.empty()) SetLanguageValue(win::HKEY_LOCAL_MACHINE, win::REG_SZ, c.machineBytes);
        EXPECT_EQ(CQelLanguageModule::ReadLanguageCode(), c.expected);
    }
}

// --- loading -----------------------------------------------------------------

TEST_F(LanguageTest, DisplayNameIsSetAtConstruction) {
    // Each temporary module lives until the comparison is finished, so the pointer that
    // GetDisplayName returns is still valid while it is read.
    EXPECT_STREQ(CQelLanguageModule("Common").GetDisplayName(), "Common");
    EXPECT_STREQ(CQelLanguageModule().GetDisplayName(), "- not set -");
    // An empty name counts as no name and gives the same placeholder as the default constructor.
    EXPECT_STREQ(CQelLanguageModule("").GetDisplayName(), "- not set -");
    CQelLanguageModule module("Common");
    // The constructor's argument sets the display name alone. The module name stays empty until
    // Load is called with one, as the next test shows.
    EXPECT_STREQ(module.GetModuleName(), "");
    EXPECT_EQ(module.GetHandle(), nullptr);
    EXPECT_EQ(module.GetLanguageId(), 0x400ul);
}

// With no language set the code is EN. Load then returns false, yet the module remains usable,
// because it takes the handle passed as second argument and reads its texts from there.
TEST_F(LanguageTest, MissingLibraryKeepsTheFallbackAndIsNotRetried) {
    // No English library exists below the test root.
    CQelLanguageModule module("QelIntegratorSDK");
    const win::HINSTANCE own = QelGetInstanceHandle();
    // If this were null, the handle comparison after Load could not tell a fallback that was taken
    // over from a handle that was never set.
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(module.Load("QelIntegratorSDK", own));
    EXPECT_EQ(module.GetHandle(), own);
    EXPECT_TRUE(module.HasLoadFailed());
    EXPECT_STREQ(module.GetModuleName(), "QelIntegratorSDK");
    // Id 53 comes from the fallback's own English table, which proves that the handle is used for
    // texts and not just stored.
    CQelLanguageString text(module, 53);
    EXPECT_EQ(U(text), u"Could not create a child object using class factory methods.");

    // The German library becomes available: the module keeps its choice.
    SetLanguage("DE");
    // True here although the first call returned false: a repeated Load reports success without
    // searching again, so its result does not tell whether a language library is in use.
    // HasLoadFailed gives that answer.
    EXPECT_TRUE(module.Load("QelIntegratorSDK", own));
    EXPECT_EQ(module.GetHandle(), own);
}

TEST_F(LanguageTest, FailedLoadWithoutFallbackIsNotRetriedEither) {
    CQelLanguageModule module("QelIntegratorSDK");
    // XX is made of two letters and so passes the check of the code. The load fails because no
    // such library exists, not because the code was replaced by EN.
    SetLanguage("XX");
    EXPECT_FALSE(module.Load("QelIntegratorSDK", nullptr));
    EXPECT_EQ(module.GetHandle(), nullptr);
    SetLanguage("DE");
    // The second call returns true even though the handle is still null. What ends the search is
    // that a load was tried before, not that a handle is present.
    EXPECT_TRUE(module.Load("QelIntegratorSDK", nullptr));
    EXPECT_EQ(module.GetHandle(), nullptr);
}

TEST_F(LanguageTest, ExistingLanguageLibraryIsUsed) {
    // Lower case on purpose: the folder and the file name carry DE, so on a file system that
    // distinguishes case the library is found just when the code has been converted.
    SetLanguage("de");
    CQelLanguageModule module("QelIntegratorSDK");
    const win::HINSTANCE own = QelGetInstanceHandle();
    EXPECT_TRUE(module.Load("QelIntegratorSDK", own));
    // A handle other than the fallback shows that a separate library was chosen; the German texts
    // that follow show that it can be read.
    EXPECT_NE(module.GetHandle(), own);
    EXPECT_FALSE(module.HasLoadFailed());
    // The argument replaces the marker inside the German text, so loading and formatting are both
    // covered by this one constructor call.
    EXPECT_EQ(U(CQelLanguageString(module, 973, W(u"Zeitüberschreitung"))),
              u"Kein Zugriff auf den Namensraum.\nFehler: Zeitüberschreitung.");
    EXPECT_EQ(U(CQelLanguageString(module, 960, W(u"korvane"))), u"Laufwerk für korvane verbinden");
    // A text the translation lacks is missing, not English.
    EXPECT_TRUE(CQelLanguageString(module, 1).IsEmpty());
    // Loaded once: a second Load changes nothing.
    win::HINSTANCE loaded = module.GetHandle();
    // The fallback is passed once more and must not replace the library that is already loaded.
    EXPECT_TRUE(module.Load("QelIntegratorSDK", own));
    EXPECT_EQ(module.GetHandle(), loaded);
}

TEST_F(LanguageTest, ResourceLibraryAsAModule) {
    // A copy of its own, so that no other test holds it.
    const auto copy = std::filesystem::path(std::getenv("QEL_ROOT")) / "QelModuleTest_DE.so";
    // Overwriting is allowed, so a copy left by an earlier run does not make copy_file throw.
    std::filesystem::copy_file(std::filesystem::path(QEL_TEST_LANGUAGE_ROOT) / "language/DE/QelIntegratorSDK_DE.so",
                               copy, std::filesystem::copy_options::overwrite_existing);
    const std::string path = copy.string();
    win::HMODULE library = win::LoadLibraryExA(path.c_str(), nullptr, win::LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library, nullptr);
    // Loading the same path again gives the same handle and adds a reference. Two FreeLibrary
    // calls are therefore needed at the end of the test, one for each load, whatever flags were
    // used.
    EXPECT_EQ(win::LoadLibraryExA(path.c_str(), nullptr, 0), library);
    unsigned short text[64];
    // Fatal on purpose: `text` is not initialised, and a failed load would leave nothing valid to
    // compare. The 64 counts characters, not bytes.
    ASSERT_GT(win::LoadStringW(library, 960, text, 64), 0);
    // LoadStringW returns the stored text with its marker %1s still in it. Replacing markers is
    // left to the formatting code.
    EXPECT_EQ(U(text), u"Laufwerk für %1s verbinden");
    // Its own table, not the one of the program or of the library.
    EXPECT_EQ(win::LoadStringW(library, 60001, text, 64), 0);
    EXPECT_EQ(win::LoadStringW(library, 4002, text, 64), 0);
    // The string table is an exported symbol of the library, so it can also be found by name as
    // long as the library is loaded.
    EXPECT_NE(win::GetProcAddress(library, QEL_STRING_TABLE_SYMBOL), nullptr);
    EXPECT_EQ(win::GetModuleHandleA("QelModuleTest_DE.so"), library);
    EXPECT_TRUE(win::FreeLibrary(library));
    // Checks the first of the two releases: the texts must survive until the last reference is
    // gone.
    EXPECT_GT(win::LoadStringW(library, 960, text, 64), 0); // one reference is left
    EXPECT_TRUE(win::FreeLibrary(library));
    // Unloaded: the handle finds nothing any more.
    EXPECT_EQ(win::LoadStringW(library, 960, text, 64), 0);
    EXPECT_EQ(win::GetProcAddress(library, QEL_STRING_TABLE_SYMBOL), nullptr);
    EXPECT_EQ(win::GetModuleHandleA("QelModuleTest_DE.so"), nullptr);
}

TEST_F(LanguageTest, LibrariesAreNeverLookedForInTheCurrentDirectory) {
    // A German library in the current directory, and a root naming it
    // relatively: neither is used.
    auto dir = std::filesystem::path(std::getenv("QEL_ROOT")) / "cwd";
    std::filesystem::create_directories(dir / "language" / "DE");
    // No overwrite option here, so copy_file throws if the target exists. The test needs a
    // QEL_ROOT in which this file has not been created yet.
    std::filesystem::copy_file(std::filesystem::path(QEL_TEST_LANGUAGE_ROOT) / "language/DE/QelIntegratorSDK_DE.so",
                               dir / "language/DE/QelIntegratorSDK_DE.so");
    auto previous = std::filesystem::current_path();
    // From here on "./language/DE/QelIntegratorSDK_DE.so" names a real file. With the root set to
    // ".", a plain path join would find it, so a failing Load shows that the relative root was
    // refused.
    std::filesystem::current_path(dir);
    ::setenv("QEL_LANGUAGE_ROOT", ".", 1);
    SetLanguage("DE");
    CQelLanguageModule module("QelIntegratorSDK");
    // The checks between the two changes of directory are non-fatal. An ASSERT that returned early
    // would leave the whole process, and with it the following tests, in this directory.
    EXPECT_FALSE(module.Load("QelIntegratorSDK", QelGetInstanceHandle()));
    EXPECT_EQ(module.GetHandle(), QelGetInstanceHandle());
    std::filesystem::current_path(previous);
}

// Naming a module in its constructor loads nothing. Id 53 does have a text in the library, so the
// two false results come from the missing Load and not from an unknown id.
TEST_F(LanguageTest, NeverLoadedModuleGivesNoTexts) {
    CQelLanguageModule module("QelIntegratorSDK");
    CQelLanguageString text(module);
    EXPECT_FALSE(text.LoadText(53));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(text.Format(53));
}

TEST_F(LanguageTest, LibraryModuleHasTheLibrarysTexts) {
    // Ids and texts form a fixed pair that hosts see through error codes: id 53 is 0x35 and
    // appears as 0x10000035. A changed id or wording here is a change of the library's visible
    // behaviour.
    struct {
        unsigned id;
        const char16_t* text;
    } const cases[] = {
        // The texts of the library's error codes 0x10000000 + id, as hosts
        // have always shown them (typing errors included).
        {1, u"There is no Qel application to instantiate installed."},
        {5, u"There's still a workspace opened. Only one instance of a workspace is allowed, so close this one first."},
        {6, u"No workspace has been opened or created."},
        {7, u"The internal intergrator object has already been initialized previously."},
        {8, u"The internal intergrator object has not been initialized previously."},
        {9, u"You have got a wrong version of the QelIntegratorSDK.dll installed!"},
        {10, u"The user dependent program settings could not be restored."},
        {50,
         u"No internal current child exists. This can happen if the user forgot to call GetFirstChild() and called "
         u"GetNextChild() instead."},
        {53, u"Could not create a child object using class factory methods."},
        {58, u"Could not find the object in the internal tree using the specified namespace path."},
        {59, u"Could not add an object to the internal child list."},
        {61, u"Could not create internal child object."},
        {62, u"This node contains invalid data."},
        {100, u"Could not retrieve the project's name."},
        {101, u"Could not create a project object. There might be a problem using class factory methods.\n"},
        {102, u"Could not find the project below the workspace."},
        {103, u"The found node below the workspace is not a project!"},
        {150, u"Could not get local path property."},
        {151, u"Could not get server path property."},
        {152, u"Could not get dbpath property."},
        {153, u"Could not get keywords property."},
        {154, u"Could not get working path property."},
        {155, u"Could not get comment property."},
        {156, u"Could not get mime type property."},
        {157, u"Could not get handle property."},
        {158, u"Could not set working path property."},
        {160, u"This node has got an invalid name."},
        {161,
         u"This object has got no parent. In order to make this method run properly this object needs to have a "
         u"parent."},
        {200, u"Could not get log on property (contains the user name)."},
        {201, u"Could not get server name (= host name) property."},
        {204, u"Could not find a project as one of the parent nodes.\n"},
        {205, u"Could not find subfolder."},
        {250, u"Could not add a CQelDbNode object to the internal list."},
        {251, u"Could not remove a CQelDbNode object from the inernal list."},
        {252, u"The specified array index is out of range. Use GetSize() to determine the size of the array list."},
        {253, u"Could not find the specifiec CQelDbNode object in the internal list."},
        {254, u"Could not set property for complete dbnode list."},
        {255, u"Could not flush all object in dbnode list."},
        {256, u"Dbnode list contains invalid objects."},
        {257, u"Could not flush properties of all objects in dbnode list."},
        {450, u"The specified  node is not of type folder."},
        {451, u"The specified node is not of type file."},
        {452, u"Could not create the folder."},
        {454, u"Could not find file."},
        {500, u"Internal parameter array is missing!"},
        {650, u"The specified filter command already exists in filter list."},
        {652, u"The specified index is out of the browsefitler's array range."},
        {900, u"Could not initialize the xml parser."},
        {901, u"No root node was specified."},
        {902, u"Could not parse xml output."},
        {950, u"Could not add a CQelNode object to the internal list."},
        {951, u"Could not remove a CQelNode object from the inernal list."},
        {952, u"The specified array index is out of range. Use GetSize() to determine the size of the array list."},
        {953, u"Could not find the specifiec CQelNode object in the internal list."},
        {954, u"Could not set property for complete node list."},
        {955, u"Could not flush all object in node list."},
        {957, u"Could not flush properties of all objects in node list."},
        {4000, u"This method is not implemented!"},
        {4001,
         u"The internal data storage structure pointer is NULL! It may possible that you ran out of memory resources."},
        {4002, u"One of the specified parameters is invalid. Check them for validity."},
        {11, nullptr}, // an id without a text
        {63, nullptr},
        {162, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CQelLanguageString text(QelLibraryLanguage(), c.id);
        // A null text stands for an id that the table lacks; the string object is then expected to
        // be empty.
        EXPECT_EQ(U(text), c.text ? c.text : u"");
    }
    EXPECT_STREQ(QelLibraryLanguage().GetModuleName(), "QelIntegratorSDK");
    // Checked apart from the table because this text has a marker and needs an argument, while the
    // rows above are loaded without any.
    EXPECT_EQ(U(CQelLanguageString(QelLibraryLanguage(), 973, W(u"general failure"))),
              u"Cannot get access to the namespace.\nError was: general failure.");
}

// The library's other messages with the arguments their callers pass.
TEST_F(LanguageTest, LibraryMessagesWithTheirArguments) {
    const unsigned short* file = W(u"Qel_korvane_XDK_123.dll");
    const unsigned short* product = W(u"korvane");
    const unsigned short* root = W(u"C:\\korvaneWork\\");
    // Rows 962 to 964 pass the required version first, then the file name, then the version found.
    // The texts mention the file before either version, so the ordinals in the markers, not the
    // order of the arguments, decide the place. In 962 the arguments 1, 2, 3 end up last, as
    // 1.2.3. Row 975 passes the product name three times because an ordinal may occur just once in
    // a text.
    struct {
        unsigned id;
        std::vector<QelFormatArg> args;
        const char16_t* expected;
    } const cases[] = {
        {959, {}, u"not set"},
        {960, {product}, u"Map Drive for korvane"},
        {961,
         {file},
         u"Could not detect the version number of the Qel_korvane_XDK_123.dll!\nThe file might be damaged! Please get "
         u"a new version of it."},
        {962,
         {1, 2, 3, file, 1, 1, 9},
         u"You have got a wrong version of the Qel_korvane_XDK_123.dll installed!\nThe version found is 1.1.9, but at "
         u"least version 1.2.3 is required.\nPlease install a newer version."},
        {963,
         {1, 2, 3, file, 2, 0, 0},
         u"The installed Qel_korvane_XDK_123.dll has the version 2.0.0, which is newer than the version 1.2.3 this "
         u"program was made for.\nThe program might not work properly with it.\nDo you want to continue anyway?"},
        {964,
         {1, 2, 3, file, 0, 9, 9},
         u"You have got a wrong version of the Qel_korvane_XDK_123.dll installed!\nThe version found, 0.9.9, is not "
         u"valid; version 1.2.3 is required.\nPlease get a new version of it."},
        {968, {}, u"Select a subfolder"},
        {969, {}, u"Select a file"},
        {972, {}, u"Select a project"},
        {974, {W(u"general failure")}, u"Cannot create a response object.\nError was: general failure."},
        {975,
         {product, product, product},
         u"Welcome to QEL korvane!\n\nThis is the first time you are starting QEL korvane on this computer. You need "
         u"to provide some user-dependent settings to run QEL korvane properly.\n\nNote: If you cancel this wizard, "
         u"the program will not run properly and you will be asked again when you start the program again."},
        {976, {root}, u"The directory 'C:\\korvaneWork\\' does not exist!\nDo you want to create it?"},
        {977,
         {root},
         u"The directory 'C:\\korvaneWork\\' could not be created!\nEither the path is invalid, or you do not have "
         u"the\nright to save files there. Please enter a valid directory\nwith suitable user rights."},
        {978,
         {root},
         u"You do not have the right to save files in the \ndirectory 'C:\\korvaneWork\\'. \nPlease enter another "
         u"directory with suitable user rights."},
        {979, {}, u"Please select the team server which should be used to upload / download your customizations."},
        {980, {product}, u"korvane User Settings"},
        {981, {}, u"Working Folder"},
        {982, {}, u"Drive Mapping"},
        {983, {}, u"Team Server"},
        {4003, {}, u"Failed to run the Qel package installer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CQelLanguageString text(QelLibraryLanguage());
        // Takes the arguments as pointer and count, which suits a table whose rows differ in
        // length. A row without arguments passes a count of zero and must succeed as well.
        EXPECT_TRUE(text.FormatArgs(c.id, c.args.data(), c.args.size()));
        EXPECT_EQ(U(text), c.expected);
    }
}

TEST_F(LanguageTest, HostProcessResourcesComeBeforeTheDefaultCommonTexts) {
    unsigned short buffer[64];
    // A null name asks for the module of the running program, whose table is QelProgramStringTable
    // from the top of this file.
    ASSERT_GT(win::LoadStringW(win::GetModuleHandleA(nullptr), 60001, buffer, 64), 0);
    EXPECT_EQ(U(buffer), u"host text");
    // The program's table has no id 8, so a null instance must also reach texts outside it. The
    // library has a different text under the same id, which shows that its table is not the one
    // consulted.
    ASSERT_GT(win::LoadStringW(nullptr, 8, buffer, 64), 0);
    EXPECT_EQ(U(buffer), u"general failure");
    EXPECT_STREQ(QelCommonLanguage().GetModuleName(), "Common");
}

// --- positional parameters ---------------------------------------------------

struct FormatCase {
    // Goes to SCOPED_TRACE, so that a failure names its row.
    const char* name;
    const char16_t* text;
    // Argument n belongs to the marker with ordinal n, except that a star width takes an argument
    // of its own.
    std::vector<QelFormatArg> args;
    const char16_t* expected; // null: formatting fails
};

// Calls QelFormatPositional directly and needs neither registry nor language library, hence a
// plain TEST without the fixture.
TEST(LanguageFormat, PositionalParameters) {
    const unsigned short* ann = W(u"Ann");
    const unsigned short* file = W(u"a.txt");
    // The escape \x01 ends at z because z is no hexadecimal digit. A letter from a to f in its
    // place would be read as part of the escape and give a different character.
    const unsigned short* withSeparator = W(u"a\x01z");
    // Ordinals may come in any order but must run from 1 without gaps or repeats. The digit after
    // % is the ordinal and the rest is the usual conversion: %205x is argument 2 with 05x, so 255
    // gives 000ff, and %19999999d is argument 1 with a huge width. In %1*d the star takes 4 as
    // width and 42 as value, giving two spaces and 42. The gap row passes three arguments, so it
    // fails for its ordinals and not for a shortage.
    const FormatCase cases[] = {
        {"two texts swapped", u"%2s owns %1s", {file, ann}, u"Ann owns a.txt"},
        {"in order", u"%1s owns %2s", {ann, file}, u"Ann owns a.txt"},
        {"reverse order", u"%3d %2d %1d", {1, 2, 3}, u"3 2 1"},
        {"middle first", u"<%2d|%3d|%1d>", {1, 2, 3}, u"<2|3|1>"},
        {"percent between markers", u"%1s %% %2s", {ann, file}, u"Ann % a.txt"},
        {"percent before the first marker", u"100%% for %1s", {ann}, u"100% for Ann"},
        {"no markers", u"plain 50%% text", {}, u"plain 50% text"},
        {"no markers, arguments ignored", u"plain", {ann}, u"plain"},
        {"empty text", u"", {}, u""},
        {"conversion flags", u"[%1-5d|%205x|%3.2f]", {7, 255, 3.14159}, u"[7    |000ff|3.14]"},
        {"star width", u"%1*d!", {4, 42}, u"  42!"},
        {"64-bit", u"%1I64d", {-5000000000LL}, u"-5000000000"},
        {"code in hex", u"0x%1x", {0x89990237u}, u"0x89990237"},
        {"8-bit text", u"%1hs and %2s", {"abc", "def"}, u"abc and def"},
        {"a character", u"%1c", {'Q'}, u"Q"},
        {"a literal after the last marker", u"%1s.", {ann}, u"Ann."},
        {"ordinals with a gap", u"%1s %3s", {ann, file, ann}, nullptr},
        {"ordinal twice", u"%1s and %1s", {ann, ann}, nullptr},
        {"ordinal zero", u"%0s", {ann}, nullptr},
        {"not a marker", u"%s", {ann}, nullptr},
        {"lone percent at the end", u"%1s 100%", {ann}, nullptr},
        {"marker without conversion", u"%1", {ann}, nullptr},
        {"number for a text", u"%1s", {5}, nullptr},
        {"text for a number", u"%1d", {ann}, nullptr},
        {"floating for a number", u"%1d", {2.5}, nullptr},
        {"more conversions than arguments", u"%1s %2s", {ann}, nullptr},
        {"two conversions in one segment", u"%1s%s", {ann}, nullptr},
        {"no arguments at all", u"%1s", {}, nullptr},
        {"writing through an argument", u"%1n", {5}, nullptr},
        {"long double", u"%1Lf", {2.5}, nullptr},
        {"unknown conversion", u"%1y", {5}, nullptr},
        {"huge width", u"%19999999d", {5}, nullptr},
        {"huge star width", u"%1*d", {100000000, 5}, nullptr},
        {"separator in a value", u"%2s-%1s", {withSeparator, ann}, nullptr},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so a result from the previous row cannot hide a call that wrote
        // nothing.
        std::vector<unsigned short> out;
        bool ok = QelFormatPositional(W(c.text), c.args.data(), c.args.size(), out);
        if (!c.expected) {
            EXPECT_FALSE(ok);
            // A refused text must leave no partial output behind, even if the mistake comes after
            // a valid marker, as in "%1s 100%".
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_TRUE(ok);
        // U gets a pointer without a length, so the output has to contain its own terminator.
        EXPECT_EQ(U(out.data()), c.expected);
    }
}

TEST(LanguageFormat, TextLongerThanOneBufferFormatsCompletely) {
    // The markers are in reverse order, so a long text has to be rearranged and not just copied.
    // The result has 5000 characters for the value, 1 for the colon, 6000 for the filler and 2 for
    // "77", 11003 in all.
    std::u16string text = u"%2s:";
    text += std::u16string(6000, u'x');
    text += u"%1d";
    std::u16string value(5000, u'v');
    std::vector<QelFormatArg> args = {77, W(value.c_str())};
    std::vector<unsigned short> out;
    ASSERT_TRUE(QelFormatPositional(W(text.c_str()), args.data(), args.size(), out));
    EXPECT_EQ(U(out.data()), value + u":" + std::u16string(6000, u'x') + u"77");
}

// A translation is data that can disagree with the arguments the program passes. Such a text must
// come out empty instead of being formatted with the wrong arguments.
TEST_F(LanguageTest, TranslatedTextsAreCheckedAgainstTheArguments) {
    SetLanguage("DE");
    CQelLanguageModule module("QelIntegratorSDK");
    ASSERT_TRUE(module.Load("QelIntegratorSDK", QelGetInstanceHandle()));
    const unsigned short* path = W(u"C:\\korvaneWork\\");
    struct {
        const char* name;
        // Formatted while the table is being built, which is why the module has to be loaded
        // before it. A missing id also gives an empty string, so the rows that expect one are
        // meaningful just as long as the German library contains their ids.
        CQelLanguageString text;
        const char16_t* expected;
    } const cases[] = {
        {"number for the file name", CQelLanguageString(module, 961, W(u"Qel_korvane_XDK_123.dll")), u""},
        {"more markers than arguments", CQelLanguageString(module, 976, path), u""},
        {"writing through an argument", CQelLanguageString(module, 977, path), u""},
        {"ordinals with a gap", CQelLanguageString(module, 978, path, path, path), u""},
        {"reverse order", CQelLanguageString(module, 9001, 1, 2, 3), u"3 2 1"},
        {"swapped texts", CQelLanguageString(module, 9002, W(u"Ann"), W(u"a.txt")), u"a.txt gehört Ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U(c.text), c.expected);
    }
}

TEST_F(LanguageTest, ResourceTextLongerThanOneLoadBuffer) {
    SetLanguage("DE");
    CQelLanguageModule module("QelIntegratorSDK");
    ASSERT_TRUE(module.Load("QelIntegratorSDK", QelGetInstanceHandle()));
    CQelLanguageString raw(module);
    // LoadText gives the stored text with its markers unreplaced, so this step checks the loading
    // alone, before formatting is involved.
    ASSERT_TRUE(raw.LoadText(9000));
    std::u16string longText;
    // 1250 times four characters makes 5000. Together with the 11 before and the 9 after it, the
    // raw text is 5020 characters long.
    for (int i = 0; i < 1250; ++i) longText += u"lang";
    EXPECT_EQ(U(raw), u"Anfang %1s " + longText + u" Ende %2d");
    // The same long text now goes through loading and formatting in one call; with "A" and 12
    // filled in it has 5017 characters.
    CQelLanguageString text(module, 9000, W(u"A"), 12);
    EXPECT_EQ(U(text), u"Anfang A " + longText + u" Ende 12");
}

TEST_F(LanguageTest, ShowMessageUsesTheProductCaption) {
    // Must be set up before the box is shown, since it also supplies the answer that ShowMessage
    // returns. The expected text is just the end of the full message, which is compared completely
    // further down.
    m_ui.Expect(win::IDOK, "Error was: out of memory.", "QEL korvane");
    CQelLanguageString text(QelLibraryLanguage(), 973, W(u"out of memory"));
    // The window handle is an arbitrary value, used to check that the owner reaches the message
    // box unchanged. The caption is not passed here; ShowMessage supplies it.
    EXPECT_EQ(text.ShowMessage(win::HwndFromValue(0x1234), win::MB_ICONHAND), win::IDOK);
    auto shown = m_ui.Shown();
    // Fatal because the following lines read shown[0], which does not exist if no box was
    // recorded.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot get access to the namespace.\nError was: out of memory.");
    EXPECT_EQ(shown[0].caption, "QEL korvane");
    EXPECT_EQ(shown[0].type, win::MB_ICONHAND);
    EXPECT_EQ(shown[0].owner, win::HwndFromValue(0x1234));
}

} // namespace

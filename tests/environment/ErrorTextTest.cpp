// Readable texts of result codes: the English table, the localised texts
// of the "Common" module, and the texts of the system and the internet
// library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "QelErrorText.h"
#include "QelLanguage.h"
#include "WideText.h"
#include "qelplat/codepage.h"
#include "qelplat/message.h"
#include "qelplat/registry.h"

using qeltest::Utf8;

namespace {

// Pairs a code with the exact text expected for it. Both lookups are compared character by
// character, so wording, spelling and the missing full stop all count.
struct Row {
    std::uint32_t code;
    const char* text;
};

// The English table, as hosts have always shown it.
const Row kEnglish[] = {
    {0x00000020u, "The process cannot access the file because it is being used by another process or by the preview"},
    {0x00000021u,
     "The process cannot access the file because another process or the preview has locked a portion of the file"},
    {0x80004001u, "not implemented"},
    {0x80004005u, "general failure"},
    {0x80040154u, "Class not registered. Please call Qel technical support"},
    {0x80070006u, "invalid handle"},
    {0x8007000eu, "out of memory"},
    {0x89990010u, "out of range"},
    {0x89990011u, "nesting too deep"},
    {0x89990012u, "the operation was only partially successful"},
    {0x89990013u, "operation was canceled"},
    {0x89990020u, "database not initialized"},
    {0x89990021u, "database already initialized"},
    {0x89990022u, "database not available"},
    {0x89990023u, "database not found"},
    {0x89990024u, "database not open"},
    {0x89990025u, "database already exists"},
    {0x89990026u, "cannot load database initialization file"},
    {0x89990030u, "invalid path"},
    {0x89990031u, "invalid name"},
    {0x89990032u, "invalid handle"},
    {0x89990033u, "invalid destination"},
    {0x89990034u, "invalid property"},
    {0x89990035u, "invalid parameter"},
    {0x89990036u, "invalid filename"},
    {0x89990037u, "invalid object"},
    {0x89990038u, "invalid hostname"},
    {0x89990039u, "invalid macro string or tool installation file"},
    {0x89990040u, "object not found"},
    {0x89990041u, "parent not found"},
    {0x89990042u, "the template for the object could not be found"},
    {0x89990050u, "property not found"},
    {0x89990051u, "property not set"},
    {0x89990052u, "cannot set property"},
    {0x89990053u, "cannot modify the property"},
    {0x89990054u, "the property is read-only"},
    {0x89990055u, "the object's style sheet was not found"},
    {0x89990060u, "folder not empty"},
    {0x89990061u, "object is not a folder"},
    {0x89990062u, "an item with that name already exists"},
    {0x89990064u, "invalid destination in one of the branches that this action takes place in"},
    {0x89990065u, "a child with that name already exists in one of the branches that this actions takes place in"},
    {0x89990070u, "cannot delete the root object"},
    {0x89990071u, "tree is not mounted inot file system"},
    {0x89990072u, "root object has no parent"},
    {0x89990073u, "invalid operation for root object"},
    {0x89990080u, "cannot open file"},
    {0x89990081u, "cannot write to file"},
    {0x89990082u, "cannot read from file"},
    {0x89990083u, "the file does not exist"},
    {0x89990084u, "file system operation failed"},
    {0x89990085u, "access to file denied"},
    {0x89990086u, "sharing violation"},
    {0x89990087u, "corrupt file"},
    {0x89990090u, "cannot set mount point"},
    {0x89990091u, "object not mounted into file system"},
    {0x89990092u, "cannot create directory"},
    {0x89990093u, "cannot move directory or file"},
    {0x89990094u, "cannot copy file"},
    {0x89990095u, "cannot delete directory or file"},
    {0x89990096u, "cannot create a link to a link"},
    {0x89990097u, "folder does not exist"},
    {0x89990100u, "project not found"},
    {0x89990101u, "project with that name already exists"},
    {0x89990102u, "default project location not set"},
    {0x89990110u, "workspace not initialized"},
    {0x89990111u, "workspace already initialized"},
    {0x89990120u, "already connected to a server"},
    {0x89990121u, "not connected to a server"},
    {0x89990122u, "cannot connect to server"},
    {0x89990123u, "cannot disconnect from server"},
    {0x89990124u, "share not accessible"},
    {0x89990130u, "client connection was refused"},
    {0x89990131u, "username or password are invalid"},
    {0x89990132u, "client is not logged on"},
    {0x89990140u, "cannot lock folders, only files"},
    {0x89990141u, "cannot lock system items"},
    {0x89990142u, "the object could not be checked out"},
    {0x89990143u, "not authorized for this operation"},
    {0x89990144u, "the item is already checked out"},
    {0x89990145u, "the item is not checked out"},
    {0x89990146u, "the item is checked out by someone else"},
    {0x89990147u, "the object could not be checked in"},
    {0x89990148u, "the working path for the item is not set"},
    {0x89990149u, "error during reversal of transaction, file still pending, you must recover manually"},
    {0x8999014au, "the item is already checked out to you"},
    {0x8999014bu, "the item is checked out exclusively by someone else"},
    {0x8999014cu, "multiple check out is not possible for this item"},
    {0x8999014du, "another check-in operation was performed before yours, retry to merge against the correct version"},
    {0x89990164u, "the server and client versions are not compatible"},
    {0x89990165u, "the server could not be instantiated (is the server installed on this machine?)"},
    {0x89990166u, "the server is locked by the Administrator"},
    {0x89990167u, "the server is low on virtual memory"},
    {0x89990168u, "the server is low on disk space"},
    {0x89990169u, "the server is out of disk space"},
    {0x89990170u, "the specified search expression is invalid"},
    {0x89990190u, "the object must be branched off before changing it in the active branches"},
    {0x89990191u, "the current user is not allowed to branch off the object for the active branches"},
    {0x89990192u, "the object or one of its sub objects is locked. It is not possible to do changes to this object"},
    {0x89990194u,
     "the file that you want to change must be branched off for the active branches but the file is currently checked "
     "out"},
    {0x89990195u, "the project was created with a newer version and cannot be opened with this server"},
    {0x89990200u, "object not initialized"},
    {0x89990201u, "object not found"},
    {0x89990202u, "object already exists"},
    {0x89990220u, "CopyFile command failed"},
    {0x89990221u, "file already exists"},
    {0x89990222u, "file does not exist"},
    {0x89990223u, "requested bucket is offline"},
    {0x89990224u, "cookie file does not exist"},
    {0x89990225u, "can not create cookie file"},
    {0x89990226u, "can not read cookie file"},
    {0x89990227u, "cookie file is corrupt"},
    {0x89990228u, "found cookie does not match wanted cookie"},
    {0x89990229u, "the bucket folder does already exist"},
    {0x89990230u, "object must support IQelPersistDatabase"},
    {0x89990231u, "object must support IQelPersistDatabaseObj"},
    {0x89990232u, "object must support IQelVersionControlProperty"},
    {0x89990233u, "object must support IQelHandleStore"},
    {0x89990234u, "object must support IQelHandleStoreObj"},
    {0x89990235u, "unknown command passed to RunCommand"},
    {0x89990236u, "requested version was not found"},
    {0x89990237u, "versions are identica"},
    {0x89990238u, "not enough free disk space for new version"},
    {0x89990239u, "can't rollback to latest version"},
    {0x89990240u, "user is not correctly logged on"},
    {0x89990250u, "incorrect cookie"},
    {0x89990251u, "incorrect username"},
    {0x89990252u, "incorrect password"},
    {0x89990253u, "VC database not found"},
    {0x89990260u, "lookup for vital creation properties failed"},
    {0x89990261u, "version control is disabled for this object"},
    {0x89990262u, "Connect to Version Control server failed"},
    {0x89990280u, "copying file from server location to local destination failed"},
    {0x89990281u, "version is offline, please move bucket online 1st !"},
    {0x89990290u, "archive is corrupted"},
    {0x89990291u, "file is not of correct type"},
    {0x89990300u, "login as user 'UserManagement' is not allowed"},
    {0x89990301u, "execution of command denied by user management"},
    {0x89990302u, "user/user group exists already"},
    {0x89990303u, "command exists already"},
    {0x89990304u, "user does not exists"},
    {0x89990305u, "user is invalid"},
    {0x89990306u, "execution of command denied by user management in system folder"},
    {0x89990307u, "execution of command denied by user management in leve"},
    {0x89990308u, "execution of command denied by user management (no ownership)"},
    {0x89990401u, "no handler was found"},
    {0x89990500u, "cannot convert variant to given type"},
    {0x89990600u, "HTTP request error"},
    {0x89990601u, "continue"},
    {0x89990602u, "switching protocols"},
    {0x89990603u, "OK"},
    {0x89990604u, "created"},
    {0x89990605u, "accepted"},
    {0x89990606u, "non-authoritative information"},
    {0x89990607u, "no content"},
    {0x89990608u, "reset content"},
    {0x89990609u, "partial content"},
    {0x89990610u, "multiple choices"},
    {0x89990611u, "moved permantently"},
    {0x89990612u, "moved temporarily"},
    {0x89990613u, "see other"},
    {0x89990614u, "not modified"},
    {0x89990615u, "use proxy"},
    {0x89990620u, "bad request"},
    {0x89990621u, "unauthorized"},
    {0x89990622u, "payment required"},
    {0x89990623u, "forbidden"},
    {0x89990624u, "not found"},
    {0x89990625u, "method not allowed"},
    {0x89990626u, "not acceptable"},
    {0x89990627u, "proxy authentication required"},
    {0x89990628u, "request timeout"},
    {0x89990629u, "conflict"},
    {0x8999062au, "gone"},
    {0x8999062bu, "length required"},
    {0x8999062cu, "precondition failed"},
    {0x8999062du, "request entity too large"},
    {0x8999062eu, "request URI too long"},
    {0x8999062fu, "unsupported media type"},
    {0x89990630u, "internal server error"},
    {0x89990631u, "not implemented"},
    {0x89990632u, "bad gateway"},
    {0x89990633u, "service unavailable"},
    {0x89990634u, "gateway timeout"},
    {0x89990635u, "HTTP version not supported"},
};

// Runs the table through both lookups. Some rows are also wrapped Win32 numbers, such as
// 0x8007000e; they must keep the table's wording and not turn into the system's text for the
// number inside.
TEST(ErrorText, EveryRowOfTheEnglishTable) {
    for (const Row& row : kEnglish) {
        // Names the code in hexadecimal when a check fails, since the texts alone can be
        // ambiguous: "invalid handle" and "object not found" each stand in two rows.
        SCOPED_TRACE(testing::Message() << std::hex << row.code);
        EXPECT_STREQ(GetErrorText(row.code), row.text);
        // The English "Common" texts are the same.
        EXPECT_EQ(Utf8(GetErrorTextLocalized(row.code)), row.text);
    }
}

// Picks out single rows, the message numbers behind them and codes that exist only in the
// localised texts. In the sign-extended case a 64-bit long holds 0xFFFFFFFF80004005, so the lookup
// has to go by the low 32 bits.
TEST(ErrorText, TellingRows) {
    EXPECT_STREQ(GetErrorText(0x80004005u), "general failure");
    EXPECT_STREQ(GetErrorText(0x8007000eu), "out of memory");
    EXPECT_STREQ(GetErrorText(0x89990237u), "versions are identica");
    // A code given as a sign-extended long is the same code.
    EXPECT_STREQ(GetErrorText(static_cast<unsigned long>(static_cast<long>(static_cast<std::int32_t>(0x80004005u)))),
                 "general failure");
    // The message numbers do not follow from the codes by one formula: 0x89990010 and 0x89990011
    // are 9 and 10, but 0x89990064 is 269. The ten service codes do form a run, from 254 for
    // 0x89990700 to 263 for 0x89990709. A code without a message has number 0.
    struct {
        std::uint32_t code;
        unsigned id;
    } const ids[] = {{0x8007000eu, 6},   {0x80004001u, 7},   {0x80004005u, 8},   {0x89990010u, 9},
                     {0x89990011u, 10},  {0x89990064u, 269}, {0x00000020u, 177}, {0x00000021u, 178},
                     {0x80040154u, 179}, {0x89990700u, 254}, {0x89990709u, 263}, {0x12345678u, 0}};
    for (const auto& c : ids) EXPECT_EQ(QelErrorMessageId(c.code), c.id) << std::hex << c.code;
    // The ten further service codes have localised texts only; in English
    // they are codes like any other.
    for (std::uint32_t code : {0x89990700u, 0x89990705u, 0x89990709u}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        // The longest result, with eight hexadecimal digits, takes 26 characters and the
        // terminator, so 40 is ample.
        char unknown[40];
        std::snprintf(unknown, sizeof unknown, "unknown error (0x%x)", code);
        EXPECT_STREQ(GetErrorText(code), unknown);
        // The expected text is loaded from the "Common" module by its message number. The check
        // thus proves that code and number belong together without repeating the wording here.
        CQelLanguageString expected(QelCommonLanguage());
        ASSERT_TRUE(expected.LoadText(QelErrorMessageId(code)));
        EXPECT_EQ(Utf8(GetErrorTextLocalized(code)), Utf8(expected));
    }
}

// Each thread has its own result buffers: a lookup on one thread leaves
// the text another thread holds alone.
TEST(ErrorText, ResultsOfOtherThreadsStayIntact) {
    // The pointers are kept, not the texts, so a later lookup that reused the buffers would show.
    // The second call on this thread must not disturb the first either: narrow and wide results
    // need separate buffers.
    const char* english = GetErrorText(2);
    const unsigned short* localised = GetErrorTextLocalized(0x80004005u);
    // The other thread asks for different codes through both lookups, so a shared buffer would now
    // hold "Access is denied" or "out of memory".
    std::thread other([] {
        EXPECT_STREQ(GetErrorText(5), "Access is denied");
        EXPECT_EQ(Utf8(GetErrorTextLocalized(0x8007000eu)), "out of memory");
    });
    // Joining first makes sure that the other lookups have happened; comparing earlier could pass
    // without proving anything.
    other.join();
    EXPECT_STREQ(english, "The system cannot find the file specified");
    EXPECT_EQ(Utf8(localised), "general failure");
}

// The name says which rule a case stands for and appears in the trace when it fails.
struct SystemCase {
    const char* name;
    std::uint32_t code;
    const char* text;
};

// A code counts as a wrapped Win32 error when bits 16 to 28 hold exactly 7; the top three bits are
// ignored. So 0x60070002 is reduced to 2, while 0x90070005, with bit 28 set, and 0x80170002 stay
// whole. The low 16 bits are then looked up: 0x80072ee7 gives 0x2ee7, which is 12007, an internet
// number. If the reduced number is unknown too, the message shows that number: 0x8007fffe becomes
// 0xfffe.
TEST(ErrorText, CodesExplainedByTheSystem) {
    const SystemCase cases[] = {
        {"success", 0, "The operation completed successfully"},
        {"a Win32 number", 2, "The system cannot find the file specified"},
        {"a wrapped Win32 error", 0x80070002u, "The system cannot find the file specified"},
        {"wrapped, other severity bits", 0x00070005u, "Access is denied"},
        {"wrapped, bits 29 and 30 set", 0x60070002u, "The system cannot find the file specified"},
        {"bit 28 set: not wrapped", 0x90070005u, "unknown error (0x90070005)"},
        {"another facility: not wrapped", 0x80170002u, "unknown error (0x80170002)"},
        {"a COM result", 0x80004002u, "No such interface supported"},
        {"cut at the carriage return", 0x80040110u, "Class does not support aggregation (or class object is remote)"},
        {"inserts stand as they are", 193, "%1 is not a valid Win32 application"},
        {"unknown", 0x89990999u, "unknown error (0x89990999)"},
        {"unknown after reduction", 0x8007fffeu, "unknown error (0xfffe)"},
        {"an internet number", 12007, "The server name or address could not be resolved"},
        {"a wrapped internet number", 0x80072ee7u, "The server name or address could not be resolved"},
        {"an unused internet number", 12100, "unknown error (0x2f44)"},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(GetErrorText(c.code), c.text);
        // With the English module the localised lookup has to give the same sentence, the form for
        // unknown codes included.
        EXPECT_EQ(Utf8(GetErrorTextLocalized(c.code)), c.text);
    }
}

// A result holds at most 127 characters. Taking the first sentence comes before applying that
// limit: the 113 characters for 1203 survive whole although the full system text is too long.
TEST(ErrorText, LongSystemTextsAreExplainedAndCutToTheLimit) {
    // The system's text of 1203 is longer than a text may be; its first
    // sentence is not.
    const char* first =
        "The network path was either typed incorrectly, does not exist, or the network provider is not currently "
        "available";
    EXPECT_STREQ(GetErrorText(1203), first);
    // 0x4b3 is 1203, so the wrapped form must lead to the same sentence.
    EXPECT_EQ(Utf8(GetErrorTextLocalized(0x800704b3u)), first);
    // A first sentence longer than that is cut.
    const std::string response = std::string(300, 'r') + ". Bye";
    // For 12003 the text is the server's last response, which makes it a handy source of a
    // sentence of any length.
    win::SetInternetLastResponseInfo(0, response.c_str());
    EXPECT_EQ(std::string(GetErrorText(12003)), std::string(127, 'r'));
    EXPECT_EQ(Utf8(GetErrorTextLocalized(12003)), std::string(127, 'r'));
    // The last response outlives the test, so it is cleared here lest a later lookup of 12003
    // finds it.
    win::SetInternetLastResponseInfo(0, "");
}

// The system's texts are not to be had in German here. The localised lookup tries again without a
// language and still finds the sentence, while the English one gives up and reports the bare code.
TEST(ErrorText, UnavailableLanguageIsAskedAgainWithoutOne) {
    win::testing::SetUserDefaultUILanguage(win::MAKELANGID(win::LANG_GERMAN, win::SUBLANG_DEFAULT));
    EXPECT_EQ(Utf8(GetErrorTextLocalized(2)), "The system cannot find the file specified");
    EXPECT_STREQ(GetErrorText(2), "unknown error (0x2)"); // the English lookup does not ask again
    // Sets the language back to 0, as the setting would otherwise carry over into the tests that
    // follow.
    win::testing::SetUserDefaultUILanguage(0);
}

// The two layers treat a response differently. GetErrorText trims it to its first sentence,
// whereas GetInternetErrorText hands it over raw, with "Bye" and the line end.
TEST(ErrorText, LastResponseOfTheServer) {
    char buffer[128];
    win::SetInternetLastResponseInfo(0, "550 Access denied. Bye\r\n");
    EXPECT_STREQ(GetErrorText(12003), "550 Access denied");
    // 0x2ee3 is 12003, so a wrapped code reaches the server's response as well.
    EXPECT_EQ(Utf8(GetErrorTextLocalized(0x80072ee3u)), "550 Access denied");
    // The result is the length without the terminator: 22 visible characters, blanks included,
    // plus carriage return and line feed make 24.
    EXPECT_EQ(GetInternetErrorText(12003, 0x400, buffer, sizeof buffer), 24u);
    EXPECT_STREQ(buffer, "550 Access denied. Bye\r\n");
    unsigned short wide[128];
    // The wide overload takes its size in characters, hence 128; sizeof would give the bytes,
    // twice as many.
    EXPECT_EQ(GetInternetErrorText(12003, 0x400, wide, 128), 24u);
    EXPECT_EQ(Utf8(wide), "550 Access denied. Bye\r\n");
    // A response that does not fit gives nothing.
    EXPECT_EQ(GetInternetErrorText(12003, 0x400, buffer, 10), 0u);
    // The 24 characters do not fit into 10, and the result is 0 rather than a shortened text.
    // Callers can thus take a result above 0 to mean the complete response.
    EXPECT_EQ(GetInternetErrorText(12003, 0x400, wide, 10), 0u);
    // No response at all.
    win::SetInternetLastResponseInfo(0, "");
    // Without a response there is no other text for 12003, so the lookup ends in the unknown form
    // with 0x2ee3, the same number in hexadecimal.
    EXPECT_STREQ(GetErrorText(12003), "unknown error (0x2ee3)");
}

TEST(ErrorText, LastResponseFunctionThatFailsOrThrows) {
    // A response is available throughout, so the zeros in the loop come from the failing function
    // and not from a lack of text.
    win::SetInternetLastResponseInfo(0, "220 ready");
    char buffer[128];
    // In both modes the failure must end in the same quiet result: length 0, and the unknown form
    // one level up. An exception thrown by the library must not reach the caller.
    for (auto mode : {win::testing::LastResponseMode::Fail, win::testing::LastResponseMode::Throw}) {
        win::testing::SetInternetLastResponseMode(mode);
        EXPECT_EQ(GetInternetErrorText(12003, 0x400, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(GetErrorText(12003), "unknown error (0x2ee3)");
    }
    // Needed for the check that follows and for later tests, since the mode stays set. The
    // response is readable again at once, so a failed call is not remembered, unlike a function
    // that was not found.
    win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Normal);
    EXPECT_STREQ(GetErrorText(12003), "220 ready");
}

// The library looks the last-response function up once; a library without
// it gives no text. Run in a process of its own, where nothing has looked
// it up yet.
TEST(ErrorTextDeathTest, MissingLastResponseFunction) {
    // In this style the child starts the test program afresh and runs only this test. A plain fork
    // would inherit a function address already looked up by an earlier test, and the Missing mode
    // would come too late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child would not count in the parent, so the checks are gathered
    // in one flag that becomes the exit code. The mode is set before the first lookup, because its
    // outcome is kept. 12002 still has its text: only the last response needs the missing
    // function. The empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            win::testing::SetInternetLastResponseMode(win::testing::LastResponseMode::Missing);
            win::SetInternetLastResponseInfo(0, "220 ready");
            char buffer[128];
            const bool ok = GetInternetErrorText(12003, 0x400, buffer, sizeof buffer) == 0 &&
                            std::strcmp(GetErrorText(12003), "unknown error (0x2ee3)") == 0 &&
                            std::strcmp(GetErrorText(12002), "The operation timed out") == 0;
            // The process ends here, before the root of its own is removed.
            std::error_code ec;
            if (const char* root = std::getenv("QEL_ROOT")) std::filesystem::remove_all(root, ec);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Here the function for internet texts is called directly, so nothing falls back to another
// language as the localised lookup does.
TEST(ErrorText, InternetTextsInOtherLanguagesAreNotAvailable) {
    char buffer[128];
    // Only a length above zero is asked for, as the following comparison settles the text. It
    // still ends in the line end that GetErrorText cuts off.
    EXPECT_GT(GetInternetErrorText(12002, 0x400, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "The operation timed out\r\n");
    // 0x407 is the language number for German, the same that MAKELANGID forms from LANG_GERMAN and
    // SUBLANG_DEFAULT.
    EXPECT_EQ(GetInternetErrorText(12002, 0x407, buffer, sizeof buffer), 0u);
    // 2 is a system error and no internet number, so this function has no text for it, although
    // GetErrorText explains it.
    EXPECT_EQ(GetInternetErrorText(2, 0x400, buffer, sizeof buffer), 0u);
}

// The "Common" module in another language formats the system's and the
// unknown codes with its own messages 180 and 181.
TEST(ErrorText, LocalisedCommonModule) {
    ::setenv("QEL_LANGUAGE_ROOT", QEL_TEST_LANGUAGE_ROOT, 1);
    win::HKEY key = nullptr;
    // The language choice has to be in the registry, and the language root in the environment,
    // before the module is loaded further down.
    ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_CURRENT_USER, "Software\\Qel\\Korvane_Client\\Language", 0, nullptr, 0,
                                   win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              win::ERROR_SUCCESS);
    // The 3 counts the two letters and the terminating null.
    win::RegSetValueExA(key, "Language", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>("DE"), 3);
    win::RegCloseKey(key);

    // A module object of the test's own, so the German texts do not get into the one behind
    // QelCommonLanguage(), on which the other tests rely.
    CQelLanguageModule common("Common");
    ASSERT_TRUE(common.Load("Common", win::GetModuleHandleA(nullptr)));
    // One string serves all cases in turn, so what a case leaves in it is there when the next one
    // starts.
    CQelLanguageString text(common);
    // In the second case the German message only frames the system's sentence, which stays
    // English. The third shows the unknown form taken from the module too, with the full code in
    // it.
    struct {
        std::uint32_t code;
        const char* text;
    } const cases[] = {
        {0x80004005u, "allgemeiner Fehler"},
        {0x80070002u, "Systemfehler: The system cannot find the file specified"},
        {0x89990999u, "unbekannter Fehler (0x89990999)"},
        {0x8007000eu, ""}, // not translated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The result tells whether there is a text. For the untranslated 0x8007000e it must be
        // false, and the string must end up empty and not keep the text of the case before.
        EXPECT_EQ(QelLocalizedErrorText(c.code, text), *c.text != '\0');
        EXPECT_EQ(Utf8(text), c.text);
    }
    // Removes the whole language key, and the variable after it, so that modules loaded later do
    // not come up in German.
    win::RegDeleteTreeA(win::HKEY_CURRENT_USER, "Software\\Qel\\Korvane_Client\\Language");
    ::unsetenv("QEL_LANGUAGE_ROOT");
}

} // namespace

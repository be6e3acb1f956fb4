// CQelPath: component ranges of the four kinds of path, names, parents,
// separators, comparison; CQelPathCollection and its handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "QelPath.h"
#include "WideText.h"
#include "qelplat/root.h"
#include "qelplat/types.h"

namespace {

using qeltest::U;
using qeltest::W;
using Range = CQelPath::Range;

// Both overloads turn the 16-bit text into a std::u16string, so comparisons go by content and not
// by pointer.
std::u16string Text(const CQelString& s) { return U(static_cast<const unsigned short*>(s)); }
std::u16string Text(const CQelPath& p) { return U(static_cast<const unsigned short*>(p)); }

constexpr long kFail = win::E_FAIL;
constexpr long kInvalidArg = win::E_INVALIDARG;

// The angle bracket is refused by Scan, so this marker cannot be mistaken for a component of the
// valid paths in the table.
constexpr char16_t kAbsent[] = u"<absent>";

// Get's text, or kAbsent when the range resolves to nothing (Delete fails).
std::u16string RangeText(const char16_t* path, Range range) {
    // Delete is used as a probe because its result separates a missing range from one that exists
    // but is empty. It changes the path, so the text is then read from a fresh one.
    CQelPath probe(W(path));
    if (probe.Delete(range) != 0) return kAbsent;
    return Text(CQelPath(W(path)).Get(range));
}

struct RangeCase {
    const char* name;
    Range range;
    const char16_t* local;   // c:\dir\sub\file.ext
    const char16_t* url;     // proto://server/dir/file.ext
    const char16_t* nspace;  // \Workspace\Project\file.txt
    const char16_t* network; // \\server\share\dir\file.ext
    const char16_t* bare;    // file.txt
    const char* has;         // HasA per column: "Hxx.."
};

constexpr const char16_t* kPaths[] = {u"c:\\dir\\sub\\file.ext", u"proto://server/dir/file.ext",
                                      u"\\Workspace\\Project\\file.txt", u"\\\\server\\share\\dir\\file.ext",
                                      u"file.txt"};

const RangeCase kRanges[] = {
    {"PROTOCOL", CQelPath::PROTOCOL, kAbsent, u"proto:", kAbsent, kAbsent, kAbsent, ".H..."},
    {"PROTOCOL_NAME", CQelPath::PROTOCOL_NAME, kAbsent, u"proto", kAbsent, kAbsent, kAbsent, ".H..."},
    {"COMPUTERNAME", CQelPath::COMPUTERNAME, kAbsent, u"server", kAbsent, u"server", kAbsent, ".H.H."},
    {"UNC_COMPUTERNAME", CQelPath::UNC_COMPUTERNAME, u"", u"//server", kAbsent, u"server", kAbsent, ".H..."},
    {"DRIVE", CQelPath::DRIVE, u"c:", u"", u"", u"", kAbsent, "H...."},
    {"DRIVE_NAME", CQelPath::DRIVE_NAME, u"c", kAbsent, kAbsent, kAbsent, kAbsent, "H...."},
    {"DIRECTORY", CQelPath::DIRECTORY, u"c:\\dir\\sub\\", u"/dir/", u"\\Workspace\\Project\\", u"\\share\\dir\\", u"",
     "H...."},
    {"DIRECTORY_NAME", CQelPath::DIRECTORY_NAME, u"\\dir\\sub\\", u"/dir/", u"\\Workspace\\Project\\",
     u"\\share\\dir\\", u"", "HHHH."},
    {"FILENAME", CQelPath::FILENAME, u"file.ext", u"file.ext", u"file.txt", u"file.ext", u"file.txt", "HHHHH"},
    {"FILETITLE", CQelPath::FILETITLE, u"file", u"file", u"file", u"file", u"file", "HHHHH"},
    {"EXTENSION", CQelPath::EXTENSION, u".ext", u".ext", u".txt", u".ext", u".txt", "HHHHH"},
    {"EXTENSION_NAME", CQelPath::EXTENSION_NAME, u"ext", u"ext", u"txt", u"ext", u"txt", "HHHHH"},
    {"DISK_PATH", CQelPath::DISK_PATH, u"c:\\dir\\sub\\file.ext", u"/dir/file.ext", u"\\Workspace\\Project\\file.txt",
     u"\\share\\dir\\file.ext", u"file.txt", "H...."},
    {"NAMESPACE_PATH", CQelPath::NAMESPACE_PATH, u"\\dir\\sub\\file.ext", u"/dir/file.ext",
     u"\\Workspace\\Project\\file.txt", u"\\share\\dir\\file.ext", u"file.txt", "HHHH."},
    {"UNC_PATH", CQelPath::UNC_PATH, u"c:\\dir\\sub\\file.ext", u"//server/dir/file.ext",
     u"\\Workspace\\Project\\file.txt", u"server\\share\\dir\\file.ext", u"file.txt", ".H..."},
    {"URL_PATH", CQelPath::URL_PATH, u"c:\\dir\\sub\\file.ext", u"proto://server/dir/file.ext",
     u"\\Workspace\\Project\\file.txt", u"server\\share\\dir\\file.ext", u"file.txt", ".H..."},
};

TEST(PathRanges, TextAndPresenceOfEveryRangeOnTheFourKindsOfPath) {
    for (const RangeCase& row : kRanges) {
        const char16_t* expected[] = {row.local, row.url, row.nspace, row.network, row.bare};
        for (int column = 0; column < 5; ++column) {
            SCOPED_TRACE(std::string(row.name) + " column " + std::to_string(column));
            // Each check builds its own path, so the deletion inside RangeText cannot influence
            // HasA.
            EXPECT_EQ(RangeText(kPaths[column], row.range), expected[column]);
            EXPECT_EQ(CQelPath(W(kPaths[column])).HasA(row.range), row.has[column] == 'H');
        }
    }
}

TEST(PathRanges, PositionPairsIncludeTheirEnd) {
    CQelPath path(W(u"c:\\dir\\file.ext"));
    EXPECT_EQ(Text(path.Get(CQelPath::eFileNameStart, CQelPath::eEnd)), u"file.ext");
    // Start and end are the same position, and still one character comes back, because the end
    // position is part of the range.
    EXPECT_EQ(Text(path.Get(CQelPath::eDriveLetter, CQelPath::eDriveLetter)), u"c");
    EXPECT_TRUE(path.HasA(CQelPath::eEnd));
    EXPECT_FALSE(path.HasA(CQelPath::eProtocolStart));
}

TEST(PathScan, InvalidTextsFailAndKeepWhatWasRecordedBeforeTheFault) {
    struct Case {
        const char16_t* path;
        long scan;
    };
    const Case cases[] = {
        {u"c:\\a<b", kFail},
        {u"c:\\dir\\\\file", kFail},
        {u"\\\\server\\\\share", kFail},
        {u"\\\\server\\share", 0},
        {u"", 0},
        {u"a:b:c", kFail},
    };
    for (const Case& c : cases) {
        CQelPath path(W(c.path));
        EXPECT_EQ(path.Scan(), c.scan) << Text(path).size();
    }
    CQelPath broken(W(u"c:\\a<b"));
    EXPECT_EQ(Text(broken.Get(CQelPath::FILENAME)), u"");
    EXPECT_TRUE(broken.HasA(CQelPath::FILETITLE));
    EXPECT_EQ(broken.SetName(CQelString(W(u"ok"))), kFail);
    EXPECT_EQ(Text(broken), u"c:\\a<b");
}

TEST(PathScan, AnEmptyTextHasNoPositionAndNoRange) {
    CQelPath emptied(W(u"c:\\dir\\file.ext"));
    ASSERT_TRUE(emptied.HasA(CQelPath::eEnd));
    ASSERT_EQ(emptied.Delete(CQelPath::URL_PATH), 0);
    CQelPath scanned(W(u""));
    ASSERT_EQ(scanned.Scan(), 0);
    const CQelPath paths[] = {CQelPath(), CQelPath(""), CQelPath(W(u"")), scanned, emptied};
    for (std::size_t row = 0; row < std::size(paths); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const CQelPath& path = paths[row];
        ASSERT_TRUE(path.IsEmpty());
        for (int position = 0; position < CQelPath::kPositionCount; ++position) {
            EXPECT_FALSE(path.HasA(static_cast<CQelPath::ePointer>(position))) << "position " << position;
        }
        for (const RangeCase& range : kRanges) {
            EXPECT_FALSE(path.HasA(range.range)) << range.name;
            EXPECT_FALSE(path.IsA(range.range)) << range.name;
        }
    }
}

TEST(PathScan, ProtocolsDrivesAndAbsoluteness) {
    // The number of letters before the colon decides: two or more make a protocol, as in "ab:x",
    // and a single one makes a drive, as in "c:x".
    CQelPath protocol(W(u"ab:x"));
    EXPECT_TRUE(protocol.IsURL());
    EXPECT_EQ(Text(protocol.GetProtocol()), u"ab");
    EXPECT_TRUE(CQelPath(W(u"c:x")).HasA(CQelPath::DRIVE_NAME));
    EXPECT_EQ(Text(CQelPath(W(u"proto://host/x")).GetComputerNameA()), u"host");
    EXPECT_EQ(Text(CQelPath(W(u"c:\\x")).GetComputerNameA()), u"");

    struct Case {
        const char16_t* path;
        bool absolute;
    };
    // A leading separator, a drive or a plain protocol makes a path absolute. The form with "//"
    // after the protocol does not, and neither does a relative or empty text.
    for (const Case& c : {Case{u"\\x", true}, Case{u"c:\\x", true}, Case{u"c:", true}, Case{u"ab:x", true},
                          Case{u"proto://x", false}, Case{u"dir\\x", false}, Case{u"", false}}) {
        EXPECT_EQ(CQelPath(W(c.path)).IsAbsolute(), c.absolute) << static_cast<const char*>(CQelPath(W(c.path)));
    }
    // IsA asks whether the whole path is just that component, where HasA only asks whether it
    // contains one.
    EXPECT_TRUE(CQelPath(W(u"file.txt")).IsA(CQelPath::FILENAME));
    EXPECT_FALSE(CQelPath(W(u"c:\\dir\\file.txt")).IsA(CQelPath::FILENAME));
}

TEST(PathNames, NamesTitlesExtensionsAndParents) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* title;
        const char16_t* extension; // with dot
        const char16_t* parent;    // with trailing slash
    };
    const Case cases[] = {
        {u"c:\\dir\\file", u"file", u"file", u".", u"c:\\dir\\"},
        {u"c:\\dir.d\\", u"dir.d", u"dir", u".d", u"c:\\"},
        {u"a\\b.tar.gz", u"b.tar.gz", u"b.tar", u".gz", u"a\\"},
        {u".profile", u".profile", u"", u".profile", u""},
        {u"c:\\a\\b", u"b", u"b", u".", u"c:\\a\\"},
        {u"c:\\a\\b\\", u"b", u"b", u".", u"c:\\a\\"},
        {u"abc", u"abc", u"abc", u".", u""},
        {u"", u"", u"", u".", u""},
    };
    for (const Case& c : cases) {
        CQelPath path(W(c.path));
        SCOPED_TRACE(static_cast<const char*>(path));
        EXPECT_EQ(Text(path.GetName()), c.name);
        EXPECT_EQ(Text(path.GetTitle()), c.title);
        EXPECT_EQ(Text(path.GetExtension(true)), c.extension);
        EXPECT_EQ(Text(path.GetParent(true)), c.parent);
    }
    EXPECT_EQ(Text(CQelPath(W(u"c:\\dir\\file")).GetExtension(false)), u"");
    EXPECT_EQ(Text(CQelPath(W(u"c:\\a\\b")).GetParent(false)), u"c:\\a");
}

TEST(PathNames, ShellPathsAndDirectories) {
    struct Case {
        const char16_t* path;
        const char16_t* shellPath; // with trailing slash
        const char16_t* shellDirectory;
    };
    const Case cases[] = {
        {u"c:\\dir\\file", u"c:\\dir\\", u"\\dir\\"},
        {u"c:\\dir\\sub\\file", u"c:\\dir\\sub\\", u"\\dir\\sub\\"},
        {u"c:\\dir\\", u"c:\\dir\\", u"\\dir\\"},
        {u"file", u"", u""},
        {u"x", u"x", u"x"},
    };
    for (const Case& c : cases) {
        CQelPath path(W(c.path));
        EXPECT_EQ(Text(path.GetShellPath(true)), c.shellPath) << static_cast<const char*>(path);
        EXPECT_EQ(Text(path.GetShellDirectory(false)), c.shellDirectory) << static_cast<const char*>(path);
    }
    EXPECT_EQ(Text(CQelPath(W(u"c:\\dir\\file")).GetShellPath(false)), u"c:\\dir");
}

TEST(PathNames, NamespacePartsAndComponentCounts) {
    CQelPath path(W(u"\\a\\b\\c"));
    // Parts are numbered from 0 and the last argument adds the separator in front. An index past
    // the last part gives an empty text and no error.
    EXPECT_EQ(Text(path.GetNamespacePart(0, false)), u"a");
    EXPECT_EQ(Text(path.GetNamespacePart(1, false)), u"b");
    EXPECT_EQ(Text(path.GetNamespacePart(1, true)), u"\\b");
    EXPECT_EQ(Text(path.GetNamespacePart(3, false)), u"");
    struct Case {
        const char16_t* path;
        int count;
    };
    // Separators do not count by themselves: a trailing one adds nothing, and a lone one has no
    // components.
    for (const Case& c : {Case{u"\\a\\b", 2}, Case{u"\\a\\b\\", 2}, Case{u"a", 1}, Case{u"\\", 0}, Case{u"", 0}}) {
        EXPECT_EQ(CQelPath(W(c.path)).CountComponents(), c.count);
    }
}

TEST(PathEdits, SetNameSetExtensionAndAppend) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        long result;
        const char16_t* after;
    };
    const Case names[] = {
        {u"c:\\dir\\file.txt", u"new.doc", 0, u"c:\\dir\\new.doc"},
        {u"c:\\dir\\sub\\", u"new", 0, u"c:\\dir\\new\\"},
        {u"c:\\dir\\file", u"bad:name", kInvalidArg, u"c:\\dir\\file"},
        {u"c:\\", u"d", 0, u"c:\\"},
        {u"c:\\", u"dd", kInvalidArg, u"c:\\"},
    };
    for (const Case& c : names) {
        CQelPath path(W(c.path));
        EXPECT_EQ(path.SetName(CQelString(W(c.name))), c.result) << static_cast<const char*>(path);
        EXPECT_EQ(Text(path), c.after);
    }
    CQelPath file(W(u"c:\\dir\\file"));
    ASSERT_EQ(file.SetExtension(CQelString(W(u"txt"))), 0);
    EXPECT_EQ(Text(file.Get(CQelPath::EXTENSION)), u".txt"); // rescanned after the change
    ASSERT_EQ(file.SetExtension(CQelString(W(u".md"))), 0);
    EXPECT_EQ(Text(file), u"c:\\dir\\file.md");
    EXPECT_EQ(file.SetExtension(CQelString(W(u"a/b"))), kInvalidArg);

    CQelPath dir(W(u"c:\\dir"));
    dir.AppendToDirectory(CQelString(W(u"sub")));
    EXPECT_EQ(Text(dir), u"c:\\dir\\sub");
    dir.AppendToDirectory(CQelString(W(u"\\x")));
    EXPECT_EQ(Text(dir), u"c:\\dir\\sub\\x");
    CQelPath slashed(W(u"c:\\dir\\"));
    slashed.AppendToDirectory(CQelString(W(u"/y")));
    EXPECT_EQ(Text(slashed), u"c:\\dir\\y");
}

TEST(PathEdits, MakeAbsoluteResolvesDotsOrRefuses) {
    struct Case {
        const char16_t* path;
        long result;
        const char16_t* after;
    };
    // A dot part is dropped and a double dot cancels the part before it: in the first row "."
    // goes, then "b" with "..", which leaves "c:\a\c". In the third row the second ".." has
    // nothing left to cancel, so the call fails and the text is untouched. A relative path stays
    // relative; no current directory is put in front.
    const Case cases[] = {
        {u"c:\\a\\.\\b\\..\\c", 0, u"c:\\a\\c"},
        {u"a\\b\\..\\..\\c", 0, u"c"},
        {u"a\\..\\..\\c", kFail, u"a\\..\\..\\c"},
        {u"\\a\\b\\..", 0, u"\\a\\"},
        {u"plain", 0, u"plain"},
    };
    for (const Case& c : cases) {
        CQelPath path(W(c.path));
        EXPECT_EQ(path.MakeAbsolute(), c.result);
        EXPECT_EQ(Text(path), c.after);
    }
}

TEST(PathForms, SeparatorsAndStandardForms) {
    CQelPath mixed(W(u"a/b\\c/"));
    // The result is the number of separators changed: the first and the last were forward slashes,
    // the middle one was already right.
    EXPECT_EQ(mixed.MakeBackwardSlashes(), 2);
    EXPECT_EQ(Text(mixed), u"a\\b\\c\\");
    CQelPath ns(W(u"Workspace/Art/"));
    // The namespace form starts with a separator and does not end with one. The empty path, tested
    // next, becomes the root "\".
    ns.StandardizeForNamespace();
    EXPECT_EQ(Text(ns), u"\\Workspace\\Art");
    CQelPath empty;
    empty.StandardizeForNamespace();
    EXPECT_EQ(Text(empty), u"\\");
    CQelPath folder(W(u"c:/x"));
    // The folder form is the opposite at the end: it gains a trailing separator, so a name can be
    // appended directly.
    folder.StandardizeAsFolder();
    EXPECT_EQ(Text(folder), u"c:\\x\\");
    CQelPath lone(W(u"\\"));
    // True keeps a separator that is the whole path, since removing it would turn the root into an
    // empty path. False removes that one too.
    lone.RemoveTrailingSlash(true);
    EXPECT_EQ(Text(lone), u"\\");
    lone.RemoveTrailingSlash(false);
    EXPECT_EQ(Text(lone), u"");
    // The file name is kept whole and the directory part is cut to fit. "c:\program file" has 15
    // characters, the dots 3 and "\texture.tga" 12, which makes exactly 30.
    EXPECT_EQ(Text(CQelString(CQelPath(W(u"c:\\program files\\tools\\data\\texture.tga")).GetShortName(30))),
              u"c:\\program file...\\texture.tga");
    // The prefix matches regardless of case and slash direction. A prefix that does not match
    // gives a null pointer, so the result must be checked before it is used.
    EXPECT_EQ(U(CQelPath(W(u"C:\\Dir\\file")).WithoutPrefix(CQelString(W(u"c:/dir")))), u"\\file");
    EXPECT_EQ(CQelPath(W(u"C:\\Dir\\file")).WithoutPrefix(CQelString(W(u"d:"))), nullptr);
    EXPECT_TRUE(CQelPath(W(u".")).IsDots());
    EXPECT_TRUE(CQelPath(W(u"..")).IsDots());
    EXPECT_FALSE(CQelPath(W(u"a.")).IsDots());
    EXPECT_FALSE(CQelPath(W(u"...")).IsDots());
}

TEST(PathCompare, SameLessAndAbove) {
    EXPECT_TRUE(CQelPath(W(u"C:/Dir/File")).IsSame(CQelPath(W(u"c:\\dir\\file\\")), 0, false, true));
    EXPECT_FALSE(CQelPath(W(u"C:/Dir/File")).IsSame(CQelPath(W(u"c:\\dir\\fil")), 0, false, true));
    EXPECT_TRUE(CQelPath(W(u"\\a")).IsSame(CQelPath(W(u"a")), 0, true, false));
    EXPECT_TRUE(CQelPath(W(u"z")).IsLess(CQelPath(W(u"ab"))));
    EXPECT_FALSE(CQelPath(W(u"ab")).IsLess(CQelPath(W(u"z"))));
    EXPECT_TRUE(CQelPath(W(u"")).IsLess(CQelPath(W(u"a"))));
    EXPECT_FALSE(CQelPath(W(u"AB")).IsLess(CQelPath(W(u"ab\\"))));
    struct Case {
        const char16_t* upper;
        const char16_t* lower;
        bool above;
    };
    const Case cases[] = {
        {u"c:\\dir", u"c:\\dir\\file", true},
        {u"c:\\dir", u"c:\\directory", true}, // the documented prefix rule
        {u"c:\\dir\\", u"c:\\dir", false},
        {u"c:\\dir", u"c:\\dir\\", false},
        {u"\\Workspace\\", u"\\workspace\\DbItem\\", true},
        {u"c:\\other", u"c:\\dir\\file", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CQelPath(W(c.upper)).IsAbove(CQelPath(W(c.lower))), c.above)
            << static_cast<const char*>(CQelPath(W(c.upper))) << " / "
            << static_cast<const char*>(CQelPath(W(c.lower)));
        EXPECT_EQ(CQelPath(W(c.lower)).IsBelow(CQelPath(W(c.upper))), c.above);
    }
}

TEST(PathFiles, AttributesAndShortNamesOfTheFileSystem) {
    std::filesystem::path dir = win::QelRoot() / "pathtest";
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the checks look for it.
    std::ofstream(dir / "f.txt") << "x";
    const std::string folder = dir.string();
    const std::string file = (dir / "f.txt").string();
    EXPECT_TRUE(CQelPath((folder + "/").c_str()).IsFolder());
    EXPECT_FALSE(CQelPath(folder.c_str()).IsFile());
    EXPECT_TRUE(CQelPath(file.c_str()).IsFile());
    EXPECT_FALSE(CQelPath((folder + "/missing").c_str()).IsFile());
    // An existing file gives back its path unchanged here, while a missing one gives an empty
    // text, so the length tells whether the lookup succeeded.
    EXPECT_EQ(std::string(static_cast<const char*>(CQelPath(file.c_str()).GetShortPathNameA())), file);
    EXPECT_EQ(CQelPath((folder + "/missing").c_str()).GetShortPathNameA().GetLength(), 0u);
}

TEST(PathString, AssigningAndAppendingPaths) {
    CQelString s(W(u"x"));
    // Appending a path joins the plain texts. No separator is added or merged, unlike
    // AppendToDirectory.
    s += CQelPath(W(u"\\y"));
    EXPECT_EQ(Text(s), u"x\\y");
    s = CQelPath(W(u"z"));
    EXPECT_EQ(Text(s), u"z");
}

// --- collection -----------------------------------------------------------------

TEST(PathCollection, NormalisedCaseInsensitiveLookupsInCollectionOrder) {
    CQelPathCollection paths;
    EXPECT_EQ(paths.Get(CQelString(W(u"c:\\x"))), 0u);
    EXPECT_EQ(paths.GetLastError(), 1u);
    unsigned long dir = paths.Add(CQelString(W(u"c:/Dir/")), 7);
    ASSERT_NE(dir, 0u);
    EXPECT_EQ(paths.Get(CQelString(W(u"C:\\dir"))), dir);
    EXPECT_TRUE(paths.Contains(CQelString(W(u"c:\\DIR\\"))));
    EXPECT_EQ(Text(paths.GetPath(dir)), u"c:\\Dir");
    EXPECT_EQ(paths.GetUserData(dir), 7u);
    EXPECT_EQ(paths.Add(CQelString(), 1), 0u);
    EXPECT_EQ(paths.GetLastError(), 0x10000FA2u);

    CQelPathCollection ordered;
    ordered.Add(CQelString(W(u"c:\\bb")), 0);
    ordered.Add(CQelString(W(u"c:\\a")), 0);
    EXPECT_EQ(Text(ordered.GetPathsAsString(CQelString(W(u"|")))), u"c:\\a|c:\\bb");
    CQelPathIterator it;
    std::u16string walked;
    for (unsigned long h = ordered.GetFirst(&it); h; h = ordered.GetNext(&it))
        walked += Text(ordered.GetPath(h)) + u";";
    EXPECT_EQ(walked, u"c:\\a;c:\\bb;");
    EXPECT_TRUE(it.IsEnd());
    EXPECT_EQ(ordered.GetFirst(nullptr), 0u);
    EXPECT_EQ(ordered.GetLastError(), 0x10000FA2u);
}

TEST(PathCollection, HandlesOfReplacedOrRemovedEntriesAreRefused) {
    CQelPathCollection paths;
    EXPECT_FALSE(paths.Remove(1ul));
    EXPECT_EQ(paths.GetLastError(), 1u); // nothing added yet
    unsigned long first = paths.Add(CQelString(W(u"c:\\a")), 1);
    unsigned long second = paths.Add(CQelString(W(u"C:/A")), 2); // the same path: replaces the entry
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(paths.GetCount(), 1);
    EXPECT_EQ(paths.Get(CQelString(W(u"c:\\a"))), second);

    struct Probe {
        const char* what;
        unsigned long handle;
    };
    for (const Probe& probe : {Probe{"replaced", first}, Probe{"unknown", 12345}, Probe{"zero", 0}}) {
        SCOPED_TRACE(probe.what);
        EXPECT_FALSE(paths.SetUserData(probe.handle, 9));
        EXPECT_EQ(paths.GetLastError(), 0x10000FA2u);
        EXPECT_EQ(paths.GetUserData(probe.handle), 0u);
        EXPECT_EQ(paths.GetLastError(), 0x10000FA2u);
        EXPECT_EQ(paths.GetPath(probe.handle).GetLength(), 0u);
        EXPECT_FALSE(paths.Remove(probe.handle));
        EXPECT_EQ(paths.GetLastError(), 0x10000FA2u);
    }
    EXPECT_EQ(paths.GetUserData(second), 2u);

    // An iterator left on a removed entry ends instead of following it.
    unsigned long third = paths.Add(CQelString(W(u"c:\\bb")), 3);
    CQelPathIterator it;
    ASSERT_EQ(paths.GetFirst(&it), second);
    EXPECT_TRUE(paths.Remove(second));
    EXPECT_EQ(paths.GetNext(&it), 0u);
    EXPECT_EQ(paths.GetLastError(), 0x10000FA2u);
    EXPECT_TRUE(paths.Remove(CQelString(W(u"C:/BB/"))));
    EXPECT_FALSE(paths.Remove(third));
    EXPECT_TRUE(paths.IsEmpty());
}

TEST(PathCollection, CopiesOwnTheirEntries) {
    auto original = std::make_unique<CQelPathCollection>();
    unsigned long handle = original->Add(CQelString(W(u"c:\\a")), 5);
    // Handles carry over to a copy: the one issued by the original still finds its entry after the
    // original is gone, so the entries cannot be shared.
    CQelPathCollection copy(*original);
    original.reset();
    EXPECT_EQ(copy.GetUserData(handle), 5u);
    CQelPathCollection assigned;
    assigned = copy;
    // Emptying the copy must leave the collection that was assigned from it intact.
    copy.RemoveAll();
    EXPECT_EQ(Text(assigned.GetPathsAsString(CQelString(W(u",")))), u"c:\\a");
}

} // namespace

/*
 * Keeps a path as plain text and, on demand, splits it into positions (drive, computer name,
 * directory, file name, extension) that the queries and edits work from. A table-driven scanner
 * fills those positions. Edits change the text and mark the positions stale, so the next query
 * that needs them scans again, while several simpler members read the text directly. The second
 * half is a collection of paths held in a map ordered by CQelPath::IsLess, with a second index by
 * handle that must be kept in step with it. Lookups in the collection first bring a path into one
 * stored form, and results are reported through the last error inherited from CQelObject.
 */
#include "foundation/QelPath.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <unordered_map>

#include "qelplat/file.h"
#include "qelplat/wstr.h"

namespace {

using win::WCHAR;

constexpr long kFail = win::E_FAIL;
constexpr long kInvalidArg = win::E_INVALIDARG;
constexpr long kOutOfMemory = win::E_OUTOFMEMORY;
constexpr unsigned int kShortPathBytes = 260;
constexpr int kAbsent = -1;

// ASCII is folded here without a library call; characters from 0x80 up go to win::towlower.
inline WCHAR Lower(WCHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + ('a' - 'A')) : c;
    return win::towlower(c);
}

inline bool Slash(WCHAR c) { return c == '/' || c == '\\'; }

// A range index within the positions 0 ... 13.
inline int Clamped(int index) { return index < 0 ? 0 : (index > CQelPath::eEnd ? CQelPath::eEnd : index); }

// Equal ignoring case, or both slashes.
inline bool SameChar(WCHAR a, WCHAR b) { return a == b || (Slash(a) && Slash(b)) || Lower(a) == Lower(b); }

// --- the scanner -----------------------------------------------------------------

enum State : unsigned char {
    // The order of the states is the row order of kTransitions, so a new state needs its row at
    // the same place. Fail comes last and has no row, because Scan returns as soon as it is
    // reached.
    Start,
    FirstChar,
    NameChars,
    DriveColon,
    ProtocolColon,
    ProtocolSlash,
    LeadingSlash,
    DoubleSlash,
    ComputerNameStart,
    ComputerName,
    ComputerNameEnd,
    ShareStart,
    DotState,
    ComponentStart,
    ComponentChars,
    Separator,
    ExtensionStart,
    ExtensionChars,
    Fail,
};

// The first four values are the column numbers of kTransitions. InvalidChar has no column, so Scan
// must turn it away before it indexes the table.
enum CharClass : unsigned char { ColonChar, SlashChar, DotChar, OtherChar, InvalidChar };

// Next state by class: colon, slash, dot, other.
constexpr State kTransitions[][4] = {
    /* Start             */ {Fail, LeadingSlash, DotState, FirstChar},
    /* FirstChar         */ {DriveColon, Separator, DotState, NameChars},
    /* NameChars         */ {ProtocolColon, Separator, DotState, NameChars},
    /* DriveColon        */ {Fail, Separator, DotState, ComponentStart},
    /* ProtocolColon     */ {Fail, ProtocolSlash, Fail, ComputerNameStart},
    /* ProtocolSlash     */ {Fail, DoubleSlash, Fail, ComputerNameStart},
    /* LeadingSlash      */ {Fail, DoubleSlash, DotState, ComponentStart},
    /* DoubleSlash       */ {Fail, ComputerNameEnd, Fail, ComputerNameStart},
    /* ComputerNameStart */ {Fail, ComputerNameEnd, Fail, ComputerName},
    /* ComputerName      */ {Fail, ComputerNameEnd, Fail, ComputerName},
    /* ComputerNameEnd   */ {Fail, Fail, DotState, ShareStart},
    /* ShareStart        */ {DriveColon, Separator, DotState, ComponentChars},
    /* Dot               */ {Fail, Separator, DotState, ExtensionStart},
    /* ComponentStart    */ {Fail, Separator, DotState, ComponentChars},
    /* ComponentChars    */ {Fail, Separator, DotState, ComponentChars},
    /* Separator         */ {Fail, Fail, DotState, ComponentStart},
    /* ExtensionStart    */ {Fail, Separator, DotState, ExtensionChars},
    /* ExtensionChars    */ {Fail, Separator, DotState, ExtensionChars},
};

// A zero character counts as invalid, so a text whose counted length includes a terminator fails
// to scan instead of ending early.
inline CharClass ClassOf(WCHAR c) {
    switch (c) {
        case ':':
            return ColonChar;
        case '/':
        case '\\':
            return SlashChar;
        case '.':
            return DotChar;
        case 0:
        case '"':
        case '*':
        case '<':
        case '>':
        case '?':
        case '|':
            return InvalidChar;
        default:
            return OtherChar;
    }
}

// Text of a path without one trailing slash: its length.
inline unsigned int TrimmedLength(const WCHAR* text, unsigned int length) {
    // Only one slash is taken off: "C:\dir\" gives 6, and a lone "\" gives 0.
    return (length > 0 && Slash(text[length - 1])) ? length - 1 : length;
}

// Index of the last slash in [0, end), -1 when there is none.
int LastSlash(const WCHAR* text, unsigned int end) {
    // The index runs one above the character it tests, so the unsigned counter stops at 0 without
    // wrapping and end = 0 simply finds nothing.
    for (unsigned int i = end; i > 0; --i) {
        if (Slash(text[i - 1])) return static_cast<int>(i - 1);
    }
    return -1;
}

} // namespace

// --- range constants ----------------------------------------------------------------

const CQelPath::Range CQelPath::PROTOCOL{eProtocolStart, eProtocolSlash};
// A range runs from its first position up to, but not including, the second. With the positions of
// "C:\dir\file.txt", FILETITLE is 7 to 11 ("file"), EXTENSION is 11 to 15 (".txt") and
// EXTENSION_NAME is 12 to 15 ("txt").
const CQelPath::Range CQelPath::PROTOCOL_NAME{eProtocolStart, eProtocolColon};
const CQelPath::Range CQelPath::COMPUTERNAME{eComputerNameStart, eComputerNameEnd};
const CQelPath::Range CQelPath::UNC_COMPUTERNAME{eProtocolSlash, eDriveLetter};
// For "C:\dir\file.txt" DRIVE is 0 to 2 ("C:"), DRIVE_NAME 0 to 1 ("C"), DIRECTORY 0 to 7
// ("C:\dir\") and DIRECTORY_NAME 2 to 7 ("\dir\").
const CQelPath::Range CQelPath::DRIVE{eDriveLetter, eDirectoryStart};
const CQelPath::Range CQelPath::DRIVE_NAME{eDriveLetter, eDriveColon};
const CQelPath::Range CQelPath::DIRECTORY{eDriveLetter, eFileNameStart};
const CQelPath::Range CQelPath::DIRECTORY_NAME{eDirectoryStart, eFileNameStart};
const CQelPath::Range CQelPath::FILENAME{eFileNameStart, eEnd};
const CQelPath::Range CQelPath::FILETITLE{eFileNameStart, eLastDot};
const CQelPath::Range CQelPath::EXTENSION{eLastDot, eEnd};
const CQelPath::Range CQelPath::EXTENSION_NAME{eExtensionStart, eEnd};
const CQelPath::Range CQelPath::DISK_PATH{eDriveLetter, eEnd};
const CQelPath::Range CQelPath::NAMESPACE_PATH{eDirectoryStart, eEnd};
const CQelPath::Range CQelPath::UNC_PATH{eProtocolSlash, eEnd};
const CQelPath::Range CQelPath::URL_PATH{eProtocolStart, eEnd};

// --- construction -------------------------------------------------------------------

CQelPath::CQelPath() { Init(); }
// The constructors only store the text. Init leaves the positions absent and stale, so a path that
// is never queried by range is never scanned.
CQelPath::CQelPath(const unsigned short* text) : m_strText(text) { Init(); }
CQelPath::CQelPath(const unsigned short* text, unsigned int length) : m_strText(text, length) { Init(); }
CQelPath::CQelPath(const unsigned short* text, bool isSystemString) : m_strText(text, isSystemString) { Init(); }
CQelPath::CQelPath(const char* text) : m_strText(text) { Init(); }
CQelPath::CQelPath(const char* text, unsigned int length) : m_strText(text, length) { Init(); }
CQelPath::CQelPath(const CQelString& text) : m_strText(text) { Init(); }
CQelPath::CQelPath(const CString& text) : m_strText(text) { Init(); }
CQelPath::CQelPath(const CQelPath& other) : m_strText(other.m_strText) { Init(); }
CQelPath::~CQelPath() = default;

// The positions are not copied from the other path; they are found again from the copied text when
// first needed.
CQelPath& CQelPath::operator=(const CQelPath& other) {
    if (this != &other) {
        m_strText = other.m_strText;
        _Changed();
    }
    return *this;
}

CQelPath& CQelPath::operator=(const VARIANT& value) {
    m_strText.Copy(value);
    _Changed();
    return *this;
}

// These four are told about a change after the text was edited. They do not read the pointers they
// get and only mark the positions stale, so every edit of m_strText must end in one of them, or
// later queries would answer for the old text.
void CQelPath::_Changed() { m_bStale = true; }
void CQelPath::_Appended(const unsigned short*, unsigned int) { m_bStale = true; }
void CQelPath::_Deleted(const unsigned short*, const unsigned short*) { m_bStale = true; }
void CQelPath::_Replaced(const unsigned short*, const unsigned short*) { m_bStale = true; }

void CQelPath::Init() {
    std::fill(std::begin(m_positions), std::end(m_positions), kAbsent);
    m_bStale = true;
}

// --- scanning -----------------------------------------------------------------------

long CQelPath::Scan(const unsigned short* text, unsigned int length, int* p) {
    // Walks the text once. For "C:\dir\file.txt" it finds drive letter 0, drive colon 1, directory
    // start 2, first name 3, last slash 6, file name 7, last dot 11, extension 12 and end 15.
    // nameStart and slashStart remember where a run began until a state claims it; seenName tells
    // that the beginning of the text has already been assigned to some part.
    std::fill(p, p + kPositionCount, kAbsent);
    int nameStart = kAbsent;
    int slashStart = kAbsent;
    bool seenName = false;
    State state = Start;
    for (unsigned int index = 0; index < length; ++index) {
        const int i = static_cast<int>(index);
        const CharClass cls = ClassOf(text[index]);
        // Returning here leaves the positions found so far in p, but eEnd stays absent; a caller
        // has to look at the result before it relies on them.
        if (cls == InvalidChar) return kFail;
        // Recorded before the state changes and not overwritten while set. In "http:" the colon at
        // 4 is what decides that the run was a protocol, and nameStart still says that it began at
        // 0.
        if (cls == OtherChar && nameStart == kAbsent) nameStart = i;
        if (cls == SlashChar && slashStart == kAbsent) slashStart = i;
        state = kTransitions[state][cls];
        switch (state) {
            case Fail:
                return kFail;
            // Reached by a colon after two or more characters; a colon after a single one leads to
            // DriveColon. The waiting name becomes the protocol, and nameStart is freed so that
            // the computer name can be caught next.
            case ProtocolColon:
                p[eProtocolStart] = nameStart;
                p[eProtocolColon] = i;
                nameStart = kAbsent;
                seenName = true;
                break;
            case ProtocolSlash:
                p[eProtocolSlash] = slashStart;
                p[eDirectoryStart] = kAbsent;
                slashStart = kAbsent;
                break;
            case ComputerNameStart:
                p[eComputerNameStart] = nameStart;
                seenName = true;
                break;
            case ComputerNameEnd:
                p[eComputerNameEnd] = i;
                p[eDirectoryStart] = i;
                p[eLastSlash] = slashStart;
                nameStart = kAbsent;
                slashStart = kAbsent;
                p[eFileNameStart] = p[eLastDot] = p[eExtensionStart] = kAbsent;
                break;
            // A drive can also follow a computer name, since the table leads here from ShareStart
            // as well. The slashes seen before the drive are then no part of its directory, so
            // both positions are cleared and the next slash sets them anew.
            case DriveColon:
                p[eLastSlash] = kAbsent;
                p[eDirectoryStart] = kAbsent;
                p[eDriveLetter] = nameStart;
                seenName = true;
                p[eDriveColon] = i;
                nameStart = kAbsent;
                break;
            case Separator:
            case LeadingSlash:
                // The directory keeps its first slash, while the last slash moves on with each
                // separator: 2 and 6 in "C:\dir\file.txt".
                if (p[eDirectoryStart] == kAbsent) p[eDirectoryStart] = slashStart;
                p[eLastSlash] = slashStart;
                slashStart = kAbsent;
                // A relative path such as "dir\file" reaches its first slash with a name that no
                // state has claimed yet. It is taken from nameStart (0) and becomes the first name
                // just below.
                if (!seenName) {
                    seenName = true;
                    p[eFileNameStart] = nameStart;
                }
                if (p[eFirstName] == kAbsent && p[eFileNameStart] != kAbsent) p[eFirstName] = p[eFileNameStart];
                // What stood before this slash was a directory, so its name and dot no longer
                // count. Without this the dot in "my.dir\file" would be taken for the start of an
                // extension, and "C:\dir\" would seem to have a file name.
                p[eFileNameStart] = p[eLastDot] = p[eExtensionStart] = kAbsent;
                break;
            case ComponentStart:
                p[eFileNameStart] = i;
                nameStart = kAbsent;
                seenName = true;
                break;
            // Later dots overwrite earlier ones, so the last one counts: "a.b.c" ends with last
            // dot 3 and extension start 4.
            case DotState:
                p[eLastDot] = i;
                break;
            case ExtensionStart:
                p[eExtensionStart] = i;
                break;
            default:
                break;
        }
    }
    // A bare name such as "file.txt" passes no slash or colon, so its start is only assigned here.
    if (!seenName && nameStart != kAbsent) p[eFileNameStart] = nameStart;
    // The empty text has no end to point at either.
    if (length > 0) p[eEnd] = static_cast<int>(length);
    return 0;
}

// Scans at once and returns the result, for callers that want to know whether the text is well
// formed. After a failure the positions stay stale.
long CQelPath::Scan() {
    long hr = Scan(m_strText, m_strText.GetLength(), m_positions);
    m_bStale = hr != 0;
    return hr;
}

// Works in const queries, since the positions are only a cache of the text. A text that does not
// scan remains stale and is scanned again by each query; members that must not use half-found
// positions test m_bStale afterwards, as GetElementPointer does.
void CQelPath::ScanOnDemand() const {
    if (!m_bStale) return;
    m_bStale = Scan(m_strText, m_strText.GetLength(), m_positions) != 0;
}

// Both ends of the range must be present, and as the second position is exclusive, the one before
// it is tested. Only eEnd can equal the length, so a range that begins or ends its test there has
// no text and does not count.
bool CQelPath::HasA(Range range) const {
    ScanOnDemand();
    const int length = static_cast<int>(m_strText.GetLength());
    const int first = m_positions[Clamped(range.first)];
    const int last = m_positions[Clamped(range.second == 0 ? 0 : range.second - 1)];
    return first != kAbsent && last != kAbsent && first != length && last != length;
}

bool CQelPath::HasA(ePointer position) const {
    ScanOnDemand();
    return position >= 0 && position <= eEnd && m_positions[position] != kAbsent;
}

// True when the path has the range and nothing outside it. The range's exclusive second position
// may be present, and eEnd, which every scanned text has, is left out of the loop.
bool CQelPath::IsA(Range range) const {
    if (!HasA(range)) return false;
    for (int i = 0; i < eEnd; ++i) {
        if ((i < range.first || i > range.second) && m_positions[i] != kAbsent) return false;
    }
    return true;
}

bool CQelPath::IsValid(Range) const {
    ScanOnDemand();
    return false;
}

// Turns a range into character indexes. Absent positions are skipped inwards from both ends, so a
// range that is only partly there yields the part that exists; HasA is the stricter test. On
// failure both indexes are -1.
long CQelPath::GetElementPointer(Range range, int& begin, int& end) const {
    begin = end = kAbsent;
    if (IsEmpty()) return kFail;
    ScanOnDemand();
    if (m_bStale) return kFail;
    int first = Clamped(range.first);
    while (first <= eEnd && m_positions[first] == kAbsent) ++first;
    int last = Clamped(range.second);
    while (last >= 0 && m_positions[last] == kAbsent) --last;
    // The positions are numbered by kind and need not rise through the text, so the two indexes
    // found are compared as well as the two positions.
    if (first > eEnd || last < 0 || last < first || m_positions[last] < m_positions[first]) return kFail;
    begin = m_positions[first];
    end = m_positions[last];
    return 0;
}

// The part is a path of its own: its positions count from its own start, and a part that cannot be
// found comes back as an empty path.
CQelPath CQelPath::Get(Range range) const {
    int begin = 0;
    int end = 0;
    if (GetElementPointer(range, begin, end) != 0) return CQelPath();
    return CQelPath(static_cast<const unsigned short*>(m_strText) + begin, static_cast<unsigned int>(end - begin));
}

// Here both positions are meant inclusively, so the exclusive end of the range lies one further.
// For eEnd that is one too many, and Clamped brings it back.
CQelPath CQelPath::Get(ePointer begin, ePointer end) const { return Get(Range(begin, static_cast<ePointer>(end + 1))); }

// Replaces the characters [begin, end) by the given text. The new string is completed before
// m_strText is touched, so running out of memory leaves the path as it was, and `text` may even
// point into this path.
long CQelPath::Splice(int begin, int end, const unsigned short* text, unsigned int length) {
    const unsigned short* own = m_strText;
    CQelString fresh(own, static_cast<unsigned int>(begin));
    if (fresh.IsNull()) return kOutOfMemory;
    long hr = fresh.Append(text, length);
    if (hr == 0) hr = fresh.Append(own + end, m_strText.GetLength() - static_cast<unsigned int>(end));
    if (hr != 0) return hr;
    m_strText = fresh;
    _Replaced(own + begin, own + end);
    return 0;
}

// Deleting from an empty path succeeds, while a range that a non-empty path does not have is an
// error.
long CQelPath::Delete(Range range) {
    if (IsEmpty()) return 0;
    int begin = 0;
    int end = 0;
    long hr = GetElementPointer(range, begin, end);
    if (hr != 0) return hr;
    m_strText.Delete(begin, end - begin);
    const unsigned short* own = m_strText;
    _Deleted(own + begin, own + end);
    return 0;
}

// An empty path has no positions to replace, so the new text becomes the whole path whatever the
// range is.
long CQelPath::Replace(Range range, const CQelString& text) {
    if (IsEmpty()) {
        m_strText = text;
        _Changed();
        return 0;
    }
    int begin = 0;
    int end = 0;
    long hr = GetElementPointer(range, begin, end);
    if (hr != 0) return hr;
    return Splice(begin, end, text, text.GetLength());
}

// Keeps only the range. The part is copied out first, because it lies in the very string that is
// then assigned; if the range is not found the path is unchanged.
long CQelPath::ShortenTo(Range range) {
    int begin = 0;
    int end = 0;
    long hr = GetElementPointer(range, begin, end);
    if (hr != 0) return hr;
    CQelString kept = m_strText.Mid(static_cast<unsigned int>(begin), static_cast<unsigned int>(end - begin));
    m_strText = kept;
    _Changed();
    return 0;
}

// HasA is asked first because Get would also accept a range that is only partly present.
CQelString CQelPath::GetComputerNameA() { return HasA(COMPUTERNAME) ? Get(COMPUTERNAME).GetString() : CQelString(""); }

CQelString CQelPath::GetProtocol() { return HasA(PROTOCOL) ? Get(PROTOCOL).GetString() : CQelString(""); }

// A single letter before the colon is scanned as a drive, so "C:\dir" is not a URL.
bool CQelPath::IsURL() const { return HasA(PROTOCOL); }

unsigned int CQelPath::Split(std::vector<CQelPtrString>& parts, const CQelString& separators) const {
    int count = m_strText.Split(parts, separators);
    return count < 0 ? 0u : static_cast<unsigned int>(count);
}

// Returns the rest of the text behind the prefix, or null when the path does not start with it.
// Case and the kind of slash do not matter. The comparison is by characters, not by components:
// "C:\dirx" without "C:\dir" gives "x". The pointer leads into this path's own text and must not
// be used after the path has changed.
const unsigned short* CQelPath::WithoutPrefix(const CQelString& prefix) const {
    const unsigned short* text = m_strText;
    const unsigned int length = prefix.GetLength();
    if (length > m_strText.GetLength()) return nullptr;
    const unsigned short* start = prefix;
    for (unsigned int i = 0; i < length; ++i) {
        if (!SameChar(text[i], start[i])) return nullptr;
    }
    return text + length;
}

// --- names, parents and forms ---------------------------------------------------------

unsigned int CQelPath::LengthWithoutTrailingSlash() const { return TrimmedLength(m_strText, GetLength()); }

// Reads the text and not the scanned positions, so it also names a directory: "C:\dir\" has the
// trimmed length 6 and its last slash at 2, which gives "dir". Without any slash LastSlash returns
// -1 and the name starts at 0.
CQelString CQelPath::GetName() {
    const unsigned short* text = m_strText;
    const unsigned int end = LengthWithoutTrailingSlash();
    const int slash = LastSlash(text, end);
    const unsigned int start = static_cast<unsigned int>(slash + 1);
    return CQelString(text + start, end - start);
}

// Cuts at the last dot of the name: "a.b.c" gives "a.b", and a name whose only dot is the first
// character gives an empty title.
CQelString CQelPath::GetTitle() {
    CQelString name = GetName();
    int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(static_cast<unsigned int>(dot));
}

// A name without a dot answers "." when the dot is asked for, the same as a name that ends in one.
CQelString CQelPath::GetExtension(bool withDot) {
    CQelString name = GetName();
    int dot = name.ReverseFind('.');
    if (dot < 0) return CQelString(withDot ? "." : "");
    return name.Mid(static_cast<unsigned int>(withDot ? dot : dot + 1));
}

// A path with a file title has its whole file name replaced, extension included, so the new name
// must bring its own. Otherwise the path must have a directory part, and the last directory is
// renamed.
long CQelPath::SetName(const CQelString& name) {
    if (HasA(FILETITLE)) return IsValidFilename(name, false) ? Replace(FILENAME, name) : kInvalidArg;
    if (!HasA(DIRECTORY_NAME)) return kFail;
    const int s = m_positions[eFirstName] != kAbsent ? m_positions[eFirstName] : m_positions[eDirectoryStart];
    const int t = m_positions[eLastSlash];
    if (s == t && HasA(DRIVE_NAME)) return IsValidDrivename(name) ? 0 : kInvalidArg;
    if (!IsValidFilename(name, false)) return kInvalidArg;
    const unsigned short* text = m_strText;
    // Walks back from the last slash to the start of the last directory. In "C:\dir\" s is 3 and t
    // is 6; the walk stops at 2, and Splice replaces the characters 3 to 5, which keeps the final
    // slash.
    int from = t - 1;
    while (from >= s && !Slash(text[from])) --from;
    return Splice(from + 1, t, name, name.GetLength());
}

// The extension may come with or without its dot, and the range replaced is chosen to match, so
// that the path ends up with one dot: for "file.txt" both ".c" and "c" give "file.c". An empty
// extension is refused.
long CQelPath::SetExtension(const CQelString& extension) {
    if (!IsValidFilename(extension, false)) return kInvalidArg;
    const bool dotted = extension.GetAt(0) == '.';
    if (HasA(EXTENSION)) return Replace(dotted ? EXTENSION : EXTENSION_NAME, extension);
    // Without this "C:\dir\" would receive the extension behind its slash instead of becoming
    // "C:\dir.ext".
    RemoveTrailingSlash(false);
    long hr = dotted ? 0 : m_strText.Append(static_cast<unsigned short>('.'));
    if (hr == 0) hr = m_strText.Append(extension);
    _Appended(extension, extension.GetLength());
    return hr;
}

// Joins with one backslash whichever side brings a slash: "C:\a" or "C:\a\" with "b" or "\b" gives
// "C:\a\b". An empty part only makes sure that the path ends in a slash, and an empty path also
// gets one, so "b" becomes "\b".
long CQelPath::AppendToDirectory(const CQelString& part) {
    if (part.IsEmpty()) return AddTrailingSlash(true);
    long hr = 0;
    if (Slash(part.GetAt(0))) {
        const unsigned short* text = part;
        hr = HasTrailingSlash(true) ? m_strText.Append(text + 1, part.GetLength() - 1) : m_strText.Append(part);
    } else {
        AddTrailingSlash(true);
        hr = m_strText.Append(part);
    }
    // Reported even after a failed append, because a slash may already have been added; at worst
    // the text is scanned once more than needed.
    _Appended(part, part.GetLength());
    return hr;
}

// One level up, ignoring a trailing slash: "C:\dir\" gives "C:\" or, without the slash, "C:".
CQelPath CQelPath::GetParent(bool withTrailingSlash) {
    if (GetLength() < 2) return CQelPath();
    const unsigned short* text = m_strText;
    const int slash = LastSlash(text, LengthWithoutTrailingSlash());
    // A slash at 0 leaves nothing above it, so "\dir" has no parent here, and neither has "C:\",
    // whose only slash is the trailing one.
    if (slash <= 0) return CQelPath();
    return CQelPath(text, static_cast<unsigned int>(withTrailingSlash ? slash + 1 : slash));
}

// The folder part of a path. Unlike GetParent it takes a text that ends in a slash for a folder
// already and returns it unchanged, whereas "C:\dir\file.txt" is cut to "C:\dir\" or "C:\dir".
CQelPath CQelPath::GetShellPath(bool withTrailingSlash) {
    if (GetLength() < 2 || HasTrailingSlash(true)) return *this;
    if (!HasA(DIRECTORY_NAME)) return CQelPath();
    const unsigned short* text = m_strText;
    const int slash = LastSlash(text, GetLength());
    if (slash < 0) return CQelPath();
    return CQelPath(text, static_cast<unsigned int>(withTrailingSlash ? slash + 1 : slash));
}

// The folder part without drive or computer name: "C:\dir\file.txt" is first cut to
// "\dir\file.txt" and then to "\dir\". The result keeps its final slash.
CQelPath CQelPath::GetShellDirectory(bool) {
    if (GetLength() < 2) return *this;
    ScanOnDemand();
    const int start = m_positions[eDirectoryStart];
    if (start == kAbsent) return CQelPath();
    CQelPath directory(m_strText.Mid(static_cast<unsigned int>(start)));
    return directory.GetShellPath(true);
}

// Counts components from 0: in "\a\b" index 0 is "a" and index 1 is "b", or "\a" and "\b" with the
// slash. Only backslashes separate, and the first character is taken for the leading slash without
// a look at it, so the path should have been through StandardizeForNamespace. An index behind the
// last component gives an empty text.
CQelString CQelPath::GetNamespacePart(int index, bool withSlash) {
    if (IsEmpty() || index < 0) return CQelString("");
    const unsigned short* text = m_strText;
    const unsigned int length = GetLength();
    unsigned int separator = 0; // the first character leads the first component
    for (int i = 0; i < index; ++i) {
        unsigned int next = separator + 1;
        while (next < length && text[next] != '\\') ++next;
        if (next >= length) return CQelString("");
        separator = next;
    }
    unsigned int end = separator + 1;
    while (end < length && text[end] != '\\') ++end;
    const unsigned int start = withSlash ? separator : separator + 1;
    // Two backslashes in a row enclose an empty component; it yields an empty text even when the
    // slash was asked for.
    if (end <= separator + 1) return CQelString("");
    return CQelString(text + start, end - start);
}

// A leading slash opens no component and a trailing one adds none: "\a\b", "\a\b\" and "a\b" all
// give 2, and a lone slash gives 0. The drive counts as a component, so "C:\dir" gives 2.
int CQelPath::CountComponents() const {
    const unsigned short* text = m_strText;
    const unsigned int length = GetLength();
    if (length == 0) return 0;
    int slashes = 0;
    for (unsigned int i = Slash(text[0]) ? 1 : 0; i < length; ++i) {
        if (Slash(text[i])) ++slashes;
    }
    return Slash(text[length - 1]) ? slashes : slashes + 1;
}

// Shortens a path for display by putting "...\" between the start of the folder and the name. A
// text that already fits is returned whole, and so is every text when maxLength is below 5, since
// there would be no room beside the four inserted characters.
CQelString CQelPath::GetShortName(int maxLength) {
    const int n = static_cast<int>(GetLength());
    if (n <= maxLength || n < 5 || maxLength < 5) return m_strText.IsNull() ? CQelString("") : m_strText;
    CQelString directory = GetShellPath(true).GetString();
    CQelString file = GetName();
    const int fileLength = static_cast<int>(file.GetLength());
    if (fileLength + 5 > maxLength) {
        // The name alone is too long, so it keeps its end, about two thirds of the room. With
        // maxLength 20 keep is 2 * 16 / 3 = 10, the folder gets 20 - 4 - 10 = 6, and 6 + 4 + 10
        // fills the 20.
        const int keep = 2 * (maxLength - 4) / 3;
        directory = directory.Left(static_cast<unsigned int>(maxLength - 4 - keep));
        file = file.Right(static_cast<unsigned int>(keep));
    } else {
        // The name fits whole, and the folder gets what is left: with maxLength 20 and a name of 8
        // characters that is 8. The test above guarantees at least one character.
        directory = directory.Left(static_cast<unsigned int>(maxLength - fileLength - 4));
    }
    CQelString result(directory);
    result += "...\\";
    result += file;
    return result.Left(static_cast<unsigned int>(maxLength));
}

CQelString CQelPath::GetShortPathNameA() {
    if (IsEmpty()) return CQelString("");
    char buffer[kShortPathBytes] = {};
    win::DWORD written = win::GetShortPathNameA(static_cast<const char*>(m_strText), buffer, kShortPathBytes);
    // The Win32 function of this name returns 0 on failure and the size it needs when the buffer
    // is too small, so a count that reaches the buffer size means that no result was written.
    if (written == 0 || written >= kShortPathBytes) return CQelString("");
    return CQelString(buffer);
}

// Resolves "." and ".." within the text alone; neither the current directory nor the file system
// is asked, and a relative path stays relative. Components are first collected as index pairs into
// the text, then marked for removal, and finally the unmarked stretches are copied together with
// their own slashes.
long CQelPath::MakeAbsolute() {
    struct Component {
        unsigned int start;
        unsigned int end;
        bool marked;
    };
    const unsigned short* text = m_strText;
    const unsigned int length = GetLength();
    std::vector<Component> components;
    for (unsigned int i = 0; i < length;) {
        if (Slash(text[i])) {
            ++i;
            continue;
        }
        unsigned int end = i;
        while (end < length && !Slash(text[end])) ++end;
        components.push_back(Component{i, end, false});
        i = end;
    }
    auto isDot = [&](const Component& c) { return c.end - c.start == 1 && text[c.start] == '.'; };
    auto isDotDot = [&](const Component& c) {
        return c.end - c.start == 2 && text[c.start] == '.' && text[c.start + 1] == '.';
    };
    bool any = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (isDot(components[i])) {
            components[i].marked = any = true;
        } else if (isDotDot(components[i])) {
            components[i].marked = any = true;
            // Each ".." also removes the nearest earlier component that is still there. In
            // "a\b\..\..\c" the first one marks b; the second steps back over the marked ".." and
            // b and marks a, which leaves "c".
            std::size_t j = i;
            while (j > 0 && components[j - 1].marked) --j;
            if (j == 0) return kFail; // leaves the text as it was
            components[j - 1].marked = true;
        }
    }
    // A path without dot components is left alone, so its positions stay valid.
    if (!any) return 0;
    CQelString rest("");
    unsigned int copied = 0;
    for (const Component& c : components) {
        if (!c.marked) continue;
        // A removed component takes the slash behind it along, so no double slash remains: from
        // "a\b\..\c" first "a\" is copied, then "c".
        unsigned int skipTo = (c.end < length && Slash(text[c.end])) ? c.end + 1 : c.end;
        if (rest.Append(text + copied, c.start - copied) != 0) return kOutOfMemory;
        copied = skipTo;
    }
    if (rest.Append(text + copied, length - copied) != 0) return kOutOfMemory;
    m_strText = rest;
    _Changed();
    return 0;
}

bool CQelPath::IsAbsolute() const {
    const unsigned short* text = m_strText;
    const unsigned int length = GetLength();
    if (length == 0) return false;
    if (Slash(text[0])) return true;
    for (unsigned int i = 0; i < std::min(length, 3u); ++i) {
        if (text[i] == ':') return true;
    }
    return false;
}

bool CQelPath::IsDots() const {
    const unsigned short* text = m_strText;
    const unsigned int length = GetLength();
    return (length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.');
}

namespace {
// The file system's attributes of a path without its trailing slash.
win::DWORD AttributesOf(const CQelString& text) {
    // An empty text gets the "not found" answer without asking the file system. The trailing slash
    // is removed from a copy, so the caller's path is not changed; a lone slash stays, as it is
    // the root.
    if (text.IsEmpty()) return win::INVALID_FILE_ATTRIBUTES;
    CQelPath path(text);
    path.RemoveTrailingSlash(true);
    return win::GetFileAttributesA(static_cast<const char*>(path));
}
} // namespace

bool CQelPath::IsFile() const {
    win::DWORD attributes = AttributesOf(m_strText);
    return attributes != win::INVALID_FILE_ATTRIBUTES && !(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool CQelPath::IsFolder() const {
    win::DWORD attributes = AttributesOf(m_strText);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out before that bit is tested. IsFile and IsFolder are therefore both false for a path that
    // does not exist.
    return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

// Slashes and colons are refused because they would split the name into further parts at the next
// scan. The caller decides whether an empty name is acceptable.
bool CQelPath::IsValidFilename(const CQelString& name, bool allowEmpty) {
    if (name.IsEmpty()) return allowEmpty;
    return name.FindOneOf(QelW(u"\\/:*?<>|")) < 0;
}

bool CQelPath::IsValidDrivename(const CQelString& name) {
    if (name.GetLength() != 1) return false;
    WCHAR c = Lower(name.GetAt(0));
    return c >= 'a' && c <= 'z';
}

// --- separators ----------------------------------------------------------------------

bool CQelPath::HasLeadingSlash(bool countLoneSlash) const {
    const unsigned int length = GetLength();
    return length > 0 && Slash(m_strText.GetAt(0)) && (length > 1 || countLoneSlash);
}

// A lone slash is leading and trailing at once. Callers that treat it as the root pass false, so
// that trimming does not turn the root into an empty path.
bool CQelPath::HasTrailingSlash(bool countLoneSlash) const {
    const unsigned int length = GetLength();
    return length > 0 && Slash(m_strText.GetAt(length - 1)) && (length > 1 || countLoneSlash);
}

long CQelPath::AddLeadingSlash(bool backslash) {
    if (HasLeadingSlash(true)) return 0;
    if (m_strText.IsNull()) m_strText = "";
    if (m_strText.Insert(0, static_cast<unsigned short>(backslash ? '\\' : '/')) < 0) return kOutOfMemory;
    _Changed();
    return 0;
}

// A trailing slash of either kind is enough: "dir/" stays as it is even when a backslash is asked
// for.
long CQelPath::AddTrailingSlash(bool backslash) {
    if (HasTrailingSlash(true)) return 0;
    const unsigned short slash = backslash ? u'\\' : u'/';
    long hr = m_strText.Append(slash);
    _Appended(&slash, 1);
    return hr;
}

void CQelPath::RemoveLeadingSlash(bool keepLoneSlash) {
    if (!HasLeadingSlash(true) || (keepLoneSlash && GetLength() == 1)) return;
    const unsigned short* text = m_strText;
    m_strText.Delete(0, 1);
    _Deleted(text, text + 1);
}

// Removes one slash at most. With keepLoneSlash the root "\" survives; without it the path becomes
// empty.
void CQelPath::RemoveTrailingSlash(bool keepLoneSlash) {
    const unsigned int length = GetLength();
    if (!HasTrailingSlash(true) || (keepLoneSlash && length == 1)) return;
    m_strText.Delete(static_cast<int>(length - 1), 1);
    const unsigned short* text = m_strText;
    _Deleted(text + length - 1, text + length);
}

// Returns how many slashes were changed; a negative count from the string is reported as 0.
int CQelPath::MakeForwardSlashes() {
    int count = m_strText.Replace(static_cast<unsigned short>('\\'), static_cast<unsigned short>('/'));
    if (count > 0) _Changed();
    return count < 0 ? 0 : count;
}

int CQelPath::MakeBackwardSlashes() {
    int count = m_strText.Replace(static_cast<unsigned short>('/'), static_cast<unsigned short>('\\'));
    if (count > 0) _Changed();
    return count < 0 ? 0 : count;
}

void CQelPath::StandardizeAsFile() {
    if (IsEmpty()) return;
    MakeBackwardSlashes();
    RemoveTrailingSlash(true);
}

void CQelPath::StandardizeAsFolder() {
    if (IsEmpty()) {
        m_strText = "\\";
        _Changed();
        return;
    }
    MakeBackwardSlashes();
    AddTrailingSlash(true);
}

// The form of namespace paths: backslashes, one leading, none trailing, so "a/b/" becomes "\a\b".
// An empty path becomes the root "\", which the last step keeps.
void CQelPath::StandardizeForNamespace() {
    if (IsEmpty()) {
        m_strText = "\\";
        _Changed();
        return;
    }
    MakeBackwardSlashes();
    AddLeadingSlash(true);
    RemoveTrailingSlash(true);
}

// --- comparison -----------------------------------------------------------------------

bool CQelPath::IsSame(const CQelPath& other, int maxLength, bool ignoreLeadingSlash, bool ignoreTrailingSlash) const {
    // Compares without regard to case or the kind of slash. maxLength 0 compares the whole texts,
    // a positive one only that many characters. With both slashes ignored, "\dir\" shrinks from 5
    // to 3 and equals "dir".
    int l1 = static_cast<int>(GetLength());
    int l2 = static_cast<int>(other.GetLength());
    if (l1 == 0) return l2 == 0;
    if (l2 == 0) return false;
    const int bound = std::max(maxLength, 0);
    // A quick way out: each side can lose at most one leading and one trailing slash, so cut
    // lengths that differ by more than two cannot match. With maxLength 0 the bound is 0 and
    // nothing is rejected here.
    if (std::abs(std::min(l1, bound) - std::min(l2, bound)) > 2) return false;
    if (ignoreTrailingSlash) {
        if (HasTrailingSlash(false)) --l1;
        if (other.HasTrailingSlash(false)) --l2;
    }
    const bool lead1 = HasLeadingSlash(true);
    const bool lead2 = other.HasLeadingSlash(true);
    if (ignoreLeadingSlash) {
        if (lead1) --l1;
        if (lead2) --l2;
    }
    if (maxLength != 0) l1 = l2 = std::min({l1, l2, maxLength});
    if (l1 != l2) return false;
    if (l1 <= 0) return true;
    const unsigned short* a = m_strText;
    const unsigned short* b = other.m_strText;
    if (a == b) return true;
    if (lead1) {
        ++a;
        if (!ignoreLeadingSlash) --l1;
    }
    if (lead2) ++b;
    // Goes backwards, because paths of the same folder share their beginning and differ near the
    // end.
    for (int i = l1 - 1; i >= 0; --i) {
        if (!SameChar(a[i], b[i])) return false;
    }
    return true;
}

// Orders by length without the trailing slash first, and only then by characters from the end, so
// this is not alphabetical: "b" comes before "aa", and "ba" before "ax". A folder always sorts
// before what lies below it. Case and a trailing slash make no difference, so paths that vary only
// in these are the same key of the collection.
bool CQelPath::IsLess(const CQelPath& other) const {
    const unsigned int length1 = GetLength();
    const unsigned int length2 = other.GetLength();
    if (length1 == 0) return length2 != 0;
    if (length2 == 0) return false;
    const unsigned short* a = m_strText;
    const unsigned short* b = other.m_strText;
    const unsigned int l1 = TrimmedLength(a, length1);
    const unsigned int l2 = TrimmedLength(b, length2);
    if (l1 != l2) return l1 < l2;
    if (a == b) return false;
    for (unsigned int i = l1; i > 0; --i) {
        const WCHAR c1 = Lower(a[i - 1]);
        const WCHAR c2 = Lower(b[i - 1]);
        if (c1 != c2 && !(Slash(c1) && Slash(c2))) return c1 < c2;
    }
    return false;
}

bool CQelPath::IsAbove(const CQelPath& other) const {
    const int length = static_cast<int>(GetLength());
    const int otherLength = static_cast<int>(other.GetLength());
    if (length > otherLength) return false;
    // The other path must be longer even without trailing slashes, so a path is not above itself
    // and "dir" is not above "dir\". A lone slash keeps its length 1 here; IsSame then has nothing
    // left to compare, which puts the root above every longer path.
    const int k = HasTrailingSlash(false) ? length - 1 : length;
    const int otherTrimmed = other.HasTrailingSlash(false) ? otherLength - 1 : otherLength;
    if (otherTrimmed <= k) return false;
    return IsSame(other, k, /*ignoreLeadingSlash=*/true, /*ignoreTrailingSlash=*/true);
}

// The limit 0 makes IsSame compare the whole paths, not just a beginning.
bool CQelPath::IsAboveOrSame(const CQelPath& other) const {
    return IsSame(other, 0, /*ignoreLeadingSlash=*/true, /*ignoreTrailingSlash=*/true) || IsAbove(other);
}

bool CQelPath::IsBelowOrSame(const CQelPath& other) const {
    return IsSame(other, 0, /*ignoreLeadingSlash=*/true, /*ignoreTrailingSlash=*/true) || IsBelow(other);
}

// --- CQelString members that take a path -------------------------------------------

CQelString& CQelString::operator=(const CQelPath& path) {
    Copy(path.GetString());
    return *this;
}

CQelString& CQelString::operator+=(const CQelPath& path) {
    Append(path.GetString());
    return *this;
}

// --- collection ---------------------------------------------------------------------

namespace {

struct PathOrder {
    bool operator()(const CQelPath& a, const CQelPath& b) const { return a.IsLess(b); }
};

// One of the two codes whose message CQelObject keeps once for all objects, so with a text source
// installed a missed lookup builds no string of its own.
constexpr unsigned long kNotFound = 1;

// The form paths are stored and looked up in: backslashes, no trailing
// slash (a lone slash stays).
CQelPath Normalised(const CQelString& path) {
    // Add and the lookups by path all go through here, so "C:/dir/" finds "C:\dir". A single kind
    // of slash also keeps the map's order consistent: IsLess treats the two as equal, yet a digit
    // sorts between them.
    CQelPath normal(path);
    normal.MakeBackwardSlashes();
    normal.RemoveTrailingSlash(true);
    return normal;
}

} // namespace

// Two indexes over the same entries: `entries` owns them in path order, `byHandle` leads from a
// handle to its place there. Iterators of a std::map stay valid while other entries come and go,
// so they can be kept; each entry must be in both maps or in neither.
struct CQelPathCollection::Store {
    struct Entry {
        unsigned long handle;
        unsigned long userData;
    };
    using Map = std::map<CQelPath, Entry, PathOrder>;

    Map entries;
    std::unordered_map<unsigned long, Map::iterator> byHandle;
    unsigned long lastHandle = 0;

    Store() = default;
    // byHandle cannot be copied, as its iterators would lead into the other store, so it is built
    // again. Handles keep their values, and lastHandle comes along so that counting continues from
    // there.
    Store(const Store& other) : entries(other.entries), lastHandle(other.lastHandle) { Reindex(); }

    void Reindex() {
        byHandle.clear();
        for (auto it = entries.begin(); it != entries.end(); ++it) byHandle.emplace(it->second.handle, it);
    }

    // A handle not in use (0 is never one).
    unsigned long NextHandle() {
        // Counts on from the last handle given, so a removed handle is not reused soon. After the
        // counter has wrapped round, 0 and handles still in use are passed over.
        do {
            ++lastHandle;
        } while (lastHandle == 0 || byHandle.count(lastHandle));
        return lastHandle;
    }

    Map::iterator Find(unsigned long handle) {
        auto found = byHandle.find(handle);
        return found == byHandle.end() ? entries.end() : found->second;
    }

    // The entry of a handle in use, null for 0 and unknown handles.
    Map::value_type* EntryOf(unsigned long handle) {
        auto it = Find(handle);
        return it == entries.end() ? nullptr : &*it;
    }

    // The handle is read from the entry, so byHandle has to go first; after entries.erase the
    // iterator is no longer valid.
    void Erase(Map::iterator it) {
        byHandle.erase(it->second.handle);
        entries.erase(it);
    }
};

CQelPathCollection::CQelPathCollection() = default;

CQelPathCollection::CQelPathCollection(const CQelPathCollection& other) : CQelObject(other) {
    // The copy has its own store, in which the handles of the source name the same paths.
    if (other.m_pStore) m_pStore = std::make_unique<Store>(*other.m_pStore);
}

CQelPathCollection& CQelPathCollection::operator=(const CQelPathCollection& other) {
    if (this != &other) {
        CQelObject::operator=(other);
        m_pStore = other.m_pStore ? std::make_unique<Store>(*other.m_pStore) : nullptr;
    }
    return *this;
}

CQelPathCollection::~CQelPathCollection() = default;

// Returns the handle of the new entry, or 0 on failure. The store is only made by the first path
// added, so the other members must expect a null m_pStore.
unsigned long CQelPathCollection::Add(const CQelString& path, unsigned long userData) {
    if (path.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    if (!m_pStore) {
        m_pStore.reset(new (std::nothrow) Store());
        if (!m_pStore) {
            SetLastError(static_cast<unsigned long>(kOutOfMemory));
            return 0;
        }
    }
    try {
        CQelPath key = Normalised(path);
        auto existing = m_pStore->entries.find(key);
        // A path already present is replaced, not updated: it gets a new handle, the new user data
        // and the new spelling, and its old handle is no longer known.
        if (existing != m_pStore->entries.end()) m_pStore->Erase(existing);
        const unsigned long handle = m_pStore->NextHandle();
        auto inserted = m_pStore->entries.emplace(key, Store::Entry{handle, userData}).first;
        try {
            m_pStore->byHandle.emplace(handle, inserted);
        } catch (...) {
            // Takes the entry out again when its handle could not be indexed; otherwise it would
            // be found by path but not by its handle.
            m_pStore->entries.erase(inserted);
            throw;
        }
        SetLastError(0);
        return handle;
    } catch (const std::bad_alloc&) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
}

unsigned long CQelPathCollection::Get(const CQelString& path) const {
    if (path.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    if (m_pStore) {
        auto found = m_pStore->entries.find(Normalised(path));
        if (found != m_pStore->entries.end()) {
            SetLastError(0);
            return found->second.handle;
        }
    }
    SetLastError(kNotFound);
    return 0;
}

// A path that is absent is an ordinary answer here and leaves the last error 0, whereas Get
// reports kNotFound.
bool CQelPathCollection::Contains(const CQelString& path) const {
    if (path.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    SetLastError(0);
    return m_pStore && m_pStore->entries.count(Normalised(path)) != 0;
}

bool CQelPathCollection::Remove(const CQelString& path) {
    if (path.IsEmpty()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (m_pStore) {
        auto found = m_pStore->entries.find(Normalised(path));
        if (found != m_pStore->entries.end()) {
            m_pStore->Erase(found);
            SetLastError(0);
            return true;
        }
    }
    SetLastError(kNotFound);
    return false;
}

bool CQelPathCollection::Remove(unsigned long handle) {
    if (handle == 0) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    if (!m_pStore) {
        SetLastError(kNotFound);
        return false;
    }
    // Once a store exists, an unknown handle is a bad argument; kNotFound is the answer only of a
    // collection that has no store.
    auto found = m_pStore->Find(handle);
    if (found == m_pStore->entries.end()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    m_pStore->Erase(found);
    SetLastError(0);
    return true;
}

// lastHandle is not reset, so handles given out before do not at once come to mean new paths.
void CQelPathCollection::RemoveAll() {
    if (m_pStore) {
        m_pStore->byHandle.clear();
        m_pStore->entries.clear();
    }
    SetLastError(0);
}

bool CQelPathCollection::SetUserData(unsigned long handle, unsigned long userData) {
    Store::Map::value_type* entry = m_pStore ? m_pStore->EntryOf(handle) : nullptr;
    if (!entry) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    entry->second.userData = userData;
    SetLastError(0);
    return true;
}

// Returns 0 for an unknown handle, but 0 may also be the stored value; only the last error tells
// the two apart.
unsigned long CQelPathCollection::GetUserData(unsigned long handle) const {
    Store::Map::value_type* entry = m_pStore ? m_pStore->EntryOf(handle) : nullptr;
    if (!entry) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    SetLastError(0);
    return entry->second.userData;
}

// Gives the path in its stored form, which may differ from the text passed to Add: "C:/dir/" comes
// back as "C:\dir".
CQelString CQelPathCollection::GetPath(unsigned long handle) {
    Store::Map::value_type* entry = m_pStore ? m_pStore->EntryOf(handle) : nullptr;
    if (!entry) {
        SetLastError(QEL_E_BADARGUMENT);
        return CQelString("");
    }
    SetLastError(0);
    return entry->first.GetString();
}

// The iterator holds a handle and not a place in the map, so other entries may be added or removed
// during a walk. Entries come in the order of IsLess, shorter paths first.
unsigned long CQelPathCollection::GetFirst(CQelPathIterator* iterator) const {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    iterator->m_hCurrent = (m_pStore && !m_pStore->entries.empty()) ? m_pStore->entries.begin()->second.handle : 0;
    SetLastError(0);
    return iterator->m_hCurrent;
}

// A return of 0 has two meanings: with last error 0 the walk is finished, with QEL_E_BADARGUMENT
// the current entry is gone or no iterator was passed. To remove entries during a walk, step on
// before removing the current one.
unsigned long CQelPathCollection::GetNext(CQelPathIterator* iterator) const {
    if (!iterator) {
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    if (iterator->m_hCurrent == 0 || !m_pStore) {
        iterator->m_hCurrent = 0;
        SetLastError(0);
        return 0;
    }
    auto current = m_pStore->Find(iterator->m_hCurrent);
    if (current == m_pStore->entries.end()) {
        // The entry was removed or replaced: nothing to continue from.
        iterator->m_hCurrent = 0;
        SetLastError(QEL_E_BADARGUMENT);
        return 0;
    }
    ++current;
    iterator->m_hCurrent = current == m_pStore->entries.end() ? 0 : current->second.handle;
    SetLastError(0);
    return iterator->m_hCurrent;
}

// The separator stands only between paths: "a" and "bb" with ";" give "a;bb", and an empty
// collection gives an empty text.
CQelString CQelPathCollection::GetPathsAsString(const CQelString& separator) {
    CQelString joined("");
    if (m_pStore) {
        bool first = true;
        for (const auto& entry : m_pStore->entries) {
            if (!first) joined += separator;
            joined += entry.first.GetString();
            first = false;
        }
    }
    SetLastError(0);
    return joined;
}

// Like the other queries this resets the last error, so an earlier error has to be read before the
// count is asked for.
long CQelPathCollection::GetCount() const {
    SetLastError(0);
    return m_pStore ? static_cast<long>(m_pStore->entries.size()) : 0;
}

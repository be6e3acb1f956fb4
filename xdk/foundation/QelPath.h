// CQelPath: a path as text, parsed on demand into component positions.
//
// One class serves local disk paths ("c:\dir\file.ext"), network paths
// ("\\server\share\dir"), URLs ("proto://server/dir/file") and namespace
// paths ("\Workspace\Project\file.txt"). Both "/" and "\" are accepted as
// separators everywhere; "slash" below means either.
//
// The positions (ePointer 0 ... 13) are found by one left-to-right scan
// and cached until the text changes. A failed scan (an invalid character
// or sequence) keeps what was recorded before the failing character and
// stays stale, so each later query scans again: HasA and IsA answer from
// the partial positions, every range resolution fails.
//
// A range is a pair (begin index, end index). Its text runs from the first
// present position at or after the begin index to the last present
// position at or before the end index (exclusive).
//
// CQelPathCollection: an ordered set of normalised paths (backslashes, no
// trailing slash), each with a 32-bit user value, ordered by IsLess.
// Entries are named by handles: small numbers that are never reused, so a
// handle of a removed or replaced entry is refused, never followed.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

class QEL_XDK_API CQelPath {
    // Text-change notifications, the first four virtual slots: each marks
    // the positions stale.
    virtual void _Changed();
    virtual void _Appended(const unsigned short* text, unsigned int length);
    virtual void _Deleted(const unsigned short* from, const unsigned short* to);
    virtual void _Replaced(const unsigned short* from, const unsigned short* to);

public:
    enum ePointer {
        eProtocolStart = 0,
        eProtocolColon = 1,
        eProtocolSlash = 2,
        eComputerNameStart = 3,
        eComputerNameEnd = 4,
        eDriveLetter = 5,
        eDriveColon = 6,
        eDirectoryStart = 7,
        eFirstName = 8,
        eLastSlash = 9,
        eFileNameStart = 10,
        eLastDot = 11,
        eExtensionStart = 12,
        eEnd = 13,
    };
    static constexpr int kPositionCount = 14;
    using Range = std::pair<ePointer, ePointer>;

    static const Range PROTOCOL;
    static const Range PROTOCOL_NAME;
    static const Range COMPUTERNAME;
    static const Range UNC_COMPUTERNAME;
    static const Range DRIVE;
    static const Range DRIVE_NAME;
    static const Range DIRECTORY;
    static const Range DIRECTORY_NAME;
    static const Range FILENAME;
    static const Range FILETITLE;
    static const Range EXTENSION;
    static const Range EXTENSION_NAME;
    static const Range DISK_PATH;
    static const Range NAMESPACE_PATH;
    static const Range UNC_PATH;
    static const Range URL_PATH;

    // --- construction (as the matching CQelString constructors) ---
    CQelPath();
    CQelPath(const unsigned short* text);
    CQelPath(const unsigned short* text, unsigned int length);
    CQelPath(const unsigned short* text, bool isSystemString);
    CQelPath(const char* text);
    CQelPath(const char* text, unsigned int length);
    CQelPath(const CQelString& text);
    CQelPath(const CString& text);
    CQelPath(const CQelPath& other);
    // Virtual (after the notifications), so that a path type derived from
    // this one is destroyed whole through a base pointer.
    virtual ~CQelPath();

    CQelPath& operator=(const CQelPath& other);
    CQelPath& operator=(const VARIANT& value);

    operator const unsigned short*() const { return m_strText; }
    operator const char*() const { return m_strText; }
    const CQelString& GetString() const { return m_strText; }
    unsigned int GetLength() const { return m_strText.GetLength(); }
    bool IsEmpty() const { return m_strText.GetLength() == 0; }

    // --- components ---
    // Scans now: 0, or E_FAIL for an invalid text (the empty text scans,
    // and has no position present).
    long Scan();
    // Both ends of the range present and neither the end of the text.
    bool HasA(Range range) const;
    bool HasA(ePointer position) const;
    // HasA(range) and no position outside the range present.
    bool IsA(Range range) const;
    // Always false (kept for callers).
    bool IsValid(Range range) const;
    // The range's text; empty when it resolves to nothing.
    CQelPath Get(Range range) const;
    CQelPath Get(ePointer begin, ePointer end) const;  // (begin, end + 1)
    long Delete(Range range);                          // 0 for an empty path
    long Replace(Range range, const CQelString& text); // an empty path becomes `text`
    long ShortenTo(Range range);
    CQelString GetComputerNameA();
    CQelString GetProtocol();
    bool IsURL() const;
    unsigned int Split(std::vector<CQelPtrString>& parts, const CQelString& separators) const;
    // The text after `prefix` (compared ignoring case, the two slashes alike),
    // null when the text does not begin with it.
    const unsigned short* WithoutPrefix(const CQelString& prefix) const;

    // --- names, parents and forms (one trailing slash ignored) ---
    CQelString GetName();
    CQelString GetTitle();
    CQelString GetExtension(bool withDot);
    // 0x80070057 for an invalid name (path unchanged), E_FAIL when the path
    // does not scan or has nothing to name.
    long SetName(const CQelString& name);
    long SetExtension(const CQelString& extension);
    long AppendToDirectory(const CQelString& part);
    CQelPath GetParent(bool withTrailingSlash);
    CQelPath GetShellPath(bool withTrailingSlash);
    CQelPath GetShellDirectory(bool withTrailingSlash);
    // Component `index` of a namespace path ("\" separators only).
    CQelString GetNamespacePart(int index, bool withSlash);
    int CountComponents() const;
    // At most `maxLength` characters: "c:\program file...\texture.tga".
    CQelString GetShortName(int maxLength);
    CQelString GetShortPathNameA();
    // Resolves "." and ".." in place; E_FAIL (text unchanged) when a ".."
    // has nothing left to remove.
    long MakeAbsolute();
    bool IsAbsolute() const;
    bool IsRelative() const { return !IsAbsolute(); }
    bool IsDots() const;
    bool IsFile() const;
    bool IsFolder() const;
    static bool IsSlash(unsigned short c) { return c == '/' || c == '\\'; }
    static bool IsValidFilename(const CQelString& name, bool allowEmpty);
    static bool IsValidDrivename(const CQelString& name);

    // --- separators ---
    bool HasLeadingSlash(bool countLoneSlash) const;
    bool HasTrailingSlash(bool countLoneSlash) const;
    long AddLeadingSlash(bool backslash);
    long AddTrailingSlash(bool backslash);
    void RemoveLeadingSlash(bool keepLoneSlash);
    void RemoveTrailingSlash(bool keepLoneSlash);
    int MakeForwardSlashes();
    int MakeBackwardSlashes();
    void StandardizeAsFile();
    void StandardizeAsFolder();
    void StandardizeForNamespace();

    // --- comparison (ignoring case; the two slashes alike) ---
    bool IsSame(const CQelPath& other, int maxLength, bool ignoreLeadingSlash, bool ignoreTrailingSlash) const;
    // Shorter first, then from the last character towards the first.
    bool IsLess(const CQelPath& other) const;
    // `other` begins with this path's text and is longer (no separator is
    // required after the common part: "c:\dir" is above "c:\directory").
    bool IsAbove(const CQelPath& other) const;
    bool IsBelow(const CQelPath& other) const { return other.IsAbove(*this); }
    bool IsAboveOrSame(const CQelPath& other) const;
    bool IsBelowOrSame(const CQelPath& other) const;

private:
    void Init();
    void ScanOnDemand() const;
    // The scanner proper over `length` characters; `positions` receives
    // the 14 positions (-1 when absent).
    static long Scan(const unsigned short* text, unsigned int length, int* positions);
    // The range's text as [begin, end) indexes; E_FAIL when it resolves to
    // nothing (both -1).
    long GetElementPointer(Range range, int& begin, int& end) const;
    // Replaces characters [begin, end) by `text`.
    long Splice(int begin, int end, const unsigned short* text, unsigned int length);
    // Length without one trailing slash.
    unsigned int LengthWithoutTrailingSlash() const;

    CQelString m_strText;
    mutable int m_positions[kPositionCount];
    mutable bool m_bStale;
};

class QEL_XDK_API CQelPathIterator : public CQelIterator {
public:
    CQelPathIterator() : m_hCurrent(0) {}
    bool IsEnd() const override { return m_hCurrent == 0; }
    unsigned long GetHandle() const { return m_hCurrent; }

private:
    friend class CQelPathCollection;
    unsigned long m_hCurrent;
};

class QEL_XDK_API CQelPathCollection : public CQelObject {
public:
    CQelPathCollection();
    // A copy holds its own entries (with the same handles).
    CQelPathCollection(const CQelPathCollection& other);
    CQelPathCollection& operator=(const CQelPathCollection& other);
    ~CQelPathCollection() override;

    // The new entry's handle; an entry of an equal path is replaced (its
    // handle is no longer valid). 0 for an empty path.
    unsigned long Add(const CQelString& path, unsigned long userData);
    unsigned long Get(const CQelString& path) const;
    bool Contains(const CQelString& path) const;
    bool Remove(const CQelString& path);
    // A handle that names no entry (0, unknown, removed): 0x10000FA2.
    bool Remove(unsigned long handle);
    void RemoveAll();
    bool SetUserData(unsigned long handle, unsigned long userData);
    unsigned long GetUserData(unsigned long handle) const;
    CQelString GetPath(unsigned long handle);
    unsigned long GetFirst(CQelPathIterator* iterator) const;
    unsigned long GetNext(CQelPathIterator* iterator) const;
    CQelString GetPathsAsString(const CQelString& separator);
    long GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }
    bool HasItems() const { return GetCount() != 0; }

private:
    struct Store;
    std::unique_ptr<Store> m_pStore;
};

/*
 * Keeps an ordered list of command and argument pairs and spells it as one text for the browsing
 * dialog. Each insertion, the colour helper's and the copying ones included, ends in AddFilter,
 * which refuses duplicates. The readers by index share InRange, which sets the last error and lets
 * them answer a neutral value. GetFilterString joins what GetFilterStringAt builds for each entry
 * from the keyword table.
 */
#include "namespace/QelBrowseFilter.h"

#include <algorithm>
#include <cstdio>

template class CQelArray<CQelBrowseFilter::sFilterEntry>;

namespace {

// The keywords of the commands 1 ... 18, in order.
constexpr const char* kKeywords[] = {
    "Hide",        "Show",     "GlobalSel",        "LocalSel",       "TrackSel",      "TrackSelRoot",
    "SetRoot",     "NoExpand", "NoDrag",           "NoDrop",         "NoContextMenu", "NoPropertyPage",
    "NoLabelEdit", "Accept",   "ExternalDblClick", "DisableCommand", "EnableCommand", "SetBgColor",
};

// The comparison is exact: "\A" and "\AB" already differ in length, "\Work" and "\work" at the
// second character.
bool SameText(const CQelString& a, const CQelString& b) {
    const unsigned int length = a.GetLength();
    if (length != b.GetLength()) return false;
    for (unsigned int i = 0; i < length; ++i) {
        if (a.GetAt(i) != b.GetAt(i)) return false;
    }
    return true;
}

} // namespace

CQelBrowseFilter::CQelBrowseFilter() = default;

// NOLINTNEXTLINE(bugprone-copy-constructor-init): the last error is not copied
CQelBrowseFilter::CQelBrowseFilter(const CQelBrowseFilter& other) : CQelObject() { ResetAndCopyFrom(other); }

const CQelBrowseFilter& CQelBrowseFilter::operator=(const CQelBrowseFilter& other) {
    if (this != &other) ResetAndCopyFrom(other);
    return *this;
}

// The entries go with their array, which allocates nothing to free them.
CQelBrowseFilter::~CQelBrowseFilter() = default;

bool CQelBrowseFilter::AddFilter(eFilterCommand command, const CQelString& path) {
    // A null path is stored as "", so null and "" count as the same argument in the duplicate
    // check.
    const CQelString argument(path.IsNull() ? CQelString("") : path);
    for (long i = 0, n = m_entries.GetCount(); i < n; ++i) {
        const sFilterEntry& entry = m_entries.ElementAt(i);
        if (entry.command == command && SameText(entry.path, argument)) {
            SetLastError(QEL_E_FILTEREXISTS);
            return false;
        }
    }
    sFilterEntry entry;
    entry.command = command;
    entry.path = argument;
    // The array reports exhausted memory by throwing; callers get false and a last error instead.
    try {
        m_entries.Add(entry);
    } catch (const CQelOutOfMemoryException&) {
        SetLastError(static_cast<unsigned long>(win::E_OUTOFMEMORY));
        return false;
    }
    return true;
}

bool CQelBrowseFilter::SetBackgroundColor(int first, int second, int third) {
    // The longest text, "255,255,255", needs 12 of the 40 characters. The values 300, -5 and 128
    // give "255,0,128".
    char text[40];
    std::snprintf(text, sizeof text, "%d,%d,%d", std::clamp(first, 0, 255), std::clamp(second, 0, 255),
                  std::clamp(third, 0, 255));
    return Command(eSetBgColor, CQelString(text));
}

bool CQelBrowseFilter::InRange(long index) const {
    if (index >= 0 && index < m_entries.GetCount()) return true;
    SetLastError(QEL_E_FILTERINDEX);
    return false;
}

bool CQelBrowseFilter::RemoveFilterAt(long index) {
    if (InRange(index)) m_entries.RemoveAt(index);
    return true;
}

void CQelBrowseFilter::RemoveFilters() { m_entries.RemoveAll(); }

long CQelBrowseFilter::GetFilterCount() const { return m_entries.GetCount(); }

CQelBrowseFilter::eFilterCommand CQelBrowseFilter::GetFilterAt(long index) const {
    if (!InRange(index)) return static_cast<eFilterCommand>(0);
    return m_entries.GetAt(index).command;
}

CQelString CQelBrowseFilter::GetFilterPathAt(long index) const {
    if (!InRange(index)) return CQelString("");
    return m_entries.GetAt(index).path;
}

CQelString CQelBrowseFilter::GetFilterStringAt(long index) const {
    if (!InRange(index)) return CQelString("");
    const sFilterEntry entry = m_entries.GetAt(index);
    // Command 2 with "\Workspace" gives "!Show:\Workspace"; command 99 has no keyword and gives
    // "!:\Workspace".
    CQelString text("!");
    text += GetCommandString(entry.command);
    text += ":";
    text += entry.path;
    return text;
}

CQelString CQelBrowseFilter::GetFilterString() const {
    CQelString text("");
    for (long i = 0, n = m_entries.GetCount(); i < n; ++i) {
        if (i > 0) text += "|";
        text += GetFilterStringAt(i);
    }
    return text;
}

CQelString CQelBrowseFilter::GetCommandString(eFilterCommand command) const {
    const int value = static_cast<int>(command);
    // Commands count from 1 and the table from 0: command 18 reads kKeywords[17], while 0 and 19
    // give "".
    if (value < 1 || value > static_cast<int>(std::size(kKeywords))) return CQelString("");
    return CQelString(kKeywords[value - 1]);
}

// The list is emptied first, so `other` must not be this object, or nothing would be left to copy;
// operator= tests for that.
void CQelBrowseFilter::ResetAndCopyFrom(const CQelBrowseFilter& other) {
    Reset();
    for (long i = 0, n = other.GetFilterCount(); i < n; ++i) AddFilter(other.GetFilterAt(i), other.GetFilterPathAt(i));
}

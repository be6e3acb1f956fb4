// CQelBrowseFilter: the entries that configure the namespace service's
// object-browsing dialog, in the order they were added, each a filter
// command with a text argument (a namespace path, a type path, a colour or
// nothing). GetFilterString spells them as the one filter text the
// service's "BrowseForObject" command takes:
//   !Hide:\|!Show:\Workspace|!SetBgColor:255,0,128
// The list never holds two entries with the same command and the same
// argument (compared exactly). Successful operations leave the last error
// as it was; only the failures named below set it.
#pragma once

#include <cstdint>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

constexpr std::uint32_t QEL_E_FILTEREXISTS = 0x1000028au;
constexpr std::uint32_t QEL_E_FILTERINDEX = 0x1000028cu;

class QEL_XDK_API CQelBrowseFilter : public CQelObject {
public:
    // 32 bits wide, so that any value can be stored (and spelled with no keyword).
    enum eFilterCommand : std::int32_t {
        eHide = 1,
        eShow = 2,
        eGlobalSel = 3,
        eLocalSel = 4,
        eTrackSel = 5,
        eTrackSelRoot = 6,
        eSetRoot = 7,
        eNoExpand = 8,
        eNoDrag = 9,
        eNoDrop = 10,
        eNoContextMenu = 11,
        eNoPropertyPage = 12,
        eNoLabelEdit = 13,
        eAccept = 14,
        eExternalDblClick = 15,
        eDisableCommand = 16,
        eEnableCommand = 17,
        eSetBgColor = 18,
    };

    struct QEL_XDK_API sFilterEntry {
        eFilterCommand command = static_cast<eFilterCommand>(0);
        CQelString path;
    };

    CQelBrowseFilter();
    // The same entries; the last error is not copied.
    CQelBrowseFilter(const CQelBrowseFilter& other);
    const CQelBrowseFilter& operator=(const CQelBrowseFilter& other);
    ~CQelBrowseFilter() override;

    // Appends the entry; false with 0x1000028a when the list already holds
    // the same command with the same argument. The command is not checked:
    // one outside the table is spelled with an empty keyword.
    bool AddFilter(eFilterCommand command, const CQelString& path);
    bool Command(eFilterCommand command, const CQelString& path) { return AddFilter(command, path); }
    bool Hide(const CQelString& path) { return Command(eHide, path); }
    bool Show(const CQelString& path) { return Command(eShow, path); }
    bool TrackGlobalSelection(const CQelString& path) { return Command(eGlobalSel, path); }
    bool TrackLocalSelection(const CQelString& path) { return Command(eLocalSel, path); }
    bool TrackSelection(const CQelString& path) { return Command(eTrackSel, path); }
    bool TrackSelectionRoot(const CQelString& path) { return Command(eTrackSelRoot, path); }
    bool SetRoot(const CQelString& path) { return Command(eSetRoot, path); }
    bool NoExpand(const CQelString& path) { return Command(eNoExpand, path); }
    bool NoDrag(const CQelString& path) { return Command(eNoDrag, path); }
    bool NoDrop(const CQelString& path) { return Command(eNoDrop, path); }
    bool NoContextMenu(const CQelString& path) { return Command(eNoContextMenu, path); }
    bool NoPropertyPage(const CQelString& path) { return Command(eNoPropertyPage, path); }
    bool NoLabelEdit(const CQelString& path) { return Command(eNoLabelEdit, path); }
    bool Accept(const CQelString& path) { return Command(eAccept, path); }
    bool ExternalDblClick(const CQelString& path) { return Command(eExternalDblClick, path); }
    bool DisableCommand(const CQelString& path) { return Command(eDisableCommand, path); }
    bool EnableCommand(const CQelString& path) { return Command(eEnableCommand, path); }
    // Each value clamped to 0 ... 255; the argument "first,second,third".
    bool SetBackgroundColor(int first, int second, int third);

    // Later entries move down by one; an index outside the list changes
    // nothing (0x1000028c). Always true.
    bool RemoveFilterAt(long index);
    void RemoveFilters();
    void Reset() { RemoveFilters(); }

    long GetFilterCount() const;
    bool HasFilters() const { return GetFilterCount() > 0; }
    // For an index outside 0 ... count - 1: 0x1000028c and 0 / "".
    eFilterCommand GetFilterAt(long index) const;
    CQelString GetFilterPathAt(long index) const;
    // "!" keyword ":" argument.
    CQelString GetFilterStringAt(long index) const;
    // The entry texts joined with "|"; "" without entries.
    CQelString GetFilterString() const;

private:
    CQelString GetCommandString(eFilterCommand command) const;
    void ResetAndCopyFrom(const CQelBrowseFilter& other);
    bool InRange(long index) const;

    CQelArray<sFilterEntry> m_entries;
};

extern template class CQelArray<CQelBrowseFilter::sFilterEntry>;

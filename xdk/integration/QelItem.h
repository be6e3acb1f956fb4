// CQelItem: a light handle of one namespace object. It holds nothing but
// the object's namespace path in its standard form (one leading "\", no
// trailing one, "\" for the root); an item without a path is invalid.
// Copies copy the path. Nothing is cached: every question goes to the
// service through the one namespace proxy.
//
// Most operations start by setting the last error to 1, which is what an
// invalid item is left with; without the proxy they fail with 0x10000fa1.
// Navigation that fails resets the output item, so a walk over the
// children ends with an invalid item.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "namespace/QelNode.h"
#include "qelplat/types.h"

class CQelCommand;
class CQelIntegrator;
class CQelProperty;
class CQelPropertyCollection;
class CQelVarCommand;

class QEL_XDK_API CQelItem : public CQelObject {
public:
    CQelItem() = default;
    CQelItem(const CQelItem&) = default;
    CQelItem& operator=(const CQelItem&) = default;
    ~CQelItem() override = default;

    // --- lookup and navigation ---
    // `item` takes the standardised `path` when the service knows it;
    // otherwise (and without the service) false with `item` unchanged.
    static bool GetItem(const CQelString& path, CQelItem& item);
    bool IsValid() const { return !m_strPath.IsNull(); }
    // -1 on failure or for an invalid item.
    int GetChildCount() const;
    bool GetChild(const CQelString& name, CQelItem& child) const;
    bool GetFirstChild(CQelItem& child) const;
    // `child` is the current child on entry.
    bool GetNextChild(CQelItem& child) const;
    // None for the root and for the items right below it ("\Workspace").
    bool GetParent(CQelItem& parent) const;

    // --- names and paths (the string forms give "" on failure) ---
    bool GetName(CQelString& name) const;
    CQelString GetName() const;
    // The bool form copies the path even of an invalid item.
    bool GetPath(CQelString& path) const;
    CQelString GetPath() const;
    // Empty when the service has no type for the path.
    bool GetType(CQelString& type) const;
    CQelString GetType() const;
    bool GetLocalPath(CQelString& localPath) const;
    CQelString GetLocalPath() const;

    // --- classification ---
    eQelBasicNamespaceType GetBasicType() const;
    bool IsFileFolder() const;
    bool IsFile() const;
    bool IsFolder() const;
    bool IsProject() const;
    bool IsDiskItem() const;
    bool IsDiskFile() const;
    bool IsDiskFolder() const;
    // "WkspcFlags"; -1 on a failed read or for an invalid item, 0 without service.
    long GetFlags() const;

    // --- properties (no last error for an invalid item or without service) ---
    CQelString GetProperty(const CQelString& name, long* flags);
    bool GetProperty(const CQelString& name, CQelString& value, long* flags) const;
    bool SetProperty(const CQelString& name, const CQelString& value, long* flags);
    bool GetProperty(CQelProperty& property) const;
    bool SetProperty(const CQelProperty& property);
    // One batch read of `count` names into `values`.
    bool GetProperties(int count, const CQelString names[], long flags, CQelString values[]);
    // Every property of the collection read in one command; `flags` is not used.
    bool GetProperties(CQelPropertyCollection& properties, long flags);

    // --- commands ---
    // The command's own path, window, op-code, flags and parameters.
    bool RunCommand(CQelCommand& command);
    // On this item's path; a window of -2 is the caller window. Defined by
    // the XML layer (xml/QelItemXmlCommand.cpp).
    bool RunCommand(CQelVarCommand& command, win::HWND window);

    // `params`: extra parameters in the list form of
    // CQelVarCommand::SetInParams; empty runs the plain command.
    bool GetLatest(const CQelString& params = CQelString(""));
    bool CheckOut(const CQelString& params = CQelString(""));
    bool UndoCheckOut(const CQelString& params = CQelString(""));
    bool CheckIn(const CQelString& params = CQelString(""));
    // Imports this item's name into its parent.
    bool Import(const CQelString& params = CQelString(""));
    // Imports `localPath` into this item.
    bool Import(const CQelString& localPath, const CQelString& params);
    bool CreateFileA(const CQelString& name, const CQelString& params = CQelString(""));
    bool CreateFolder(const CQelString& name, const CQelString& params = CQelString(""));
    bool Rename(const CQelString& name);
    // Both: "Delete"; only from the database: "RemoveFromControl"; not
    // from the database: "DeleteLocalCopy".
    bool Delete(bool deleteLocal, bool fromDatabase);
    // Accepted and left to the service's own commands: always true.
    bool Copy(const CQelString& from, const CQelString& to);
    bool Move(const CQelString& from, const CQelString& to);
    bool SetWorkingPath(const CQelString& path, const CQelString& localPath);

private:
    friend class CQelIntegrator;
    friend class CQelSelection;
    friend class CQelItemList;
    void Init(const CQelString& path) { m_strPath = path; }
    void Reset() { m_strPath.Free(); }
    // The path of the child `name` ("\" + name below the root).
    CQelString ChildPath(const CQelString& name) const;
    // `child` becomes the child `name` when the service answered `hr` 0.
    bool EnterChild(win::HRESULT hr, const CQelString& name, CQelItem& child) const;
    // Sets the last error 1 and answers whether the item can ask the service.
    bool Usable(bool needsProxy) const;
    // A version-control command: plain with `param0` (when not null) or,
    // with `params`, an XML command with `inName` = `param0` added.
    bool RunVersionCommand(const char* opCode, long flags, const CQelString& path, const CQelString& param0,
                           const char* inName, const CQelString& params);
    // The XML form of RunVersionCommand (xml/QelItemXmlCommand.cpp).
    bool RunXmlVersionCommand(const char* opCode, long flags, const CQelString& path, const CQelString& param0,
                              const char* inName, const CQelString& params);
    bool TypeBegins(const char* prefix) const;
    // The string form of a bool reader: its text, or "" when it fails.
    CQelString TextOf(bool (CQelItem::*read)(CQelString&) const) const;

    CQelString m_strPath;
};

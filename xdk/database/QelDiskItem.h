// Files and folders of the local disk below "\Workspace\DiskItem\": what an
// integration imports into the database and what a disk-item list holds.
// A disk item's namespace path names its local path, so its "LocalPath"
// is where it lies on the disk.
#pragma once

#include "database/QelFolder.h"
#include "foundation/QelExport.h"
#include "namespace/QelNode.h"

class CQelDiskFolder;
class CQelDiskFile;

// Codes of the disk folder; a look-up shares those of the database folder
// (QEL_E_NOSUBFOLDER for no child of that name, QEL_E_NOTAFOLDER and
// QEL_E_NOTAFILE for a child of the other kind).
constexpr std::uint32_t QEL_E_CREATEDISKFOLDER = 0x100001c4u;

class QEL_XDK_API CQelDiskItem : public CQelVirtualNode {
public:
    explicit CQelDiskItem(CQelNode* parent = nullptr) : CQelVirtualNode(parent) {}
    CQelDiskItem(const CQelDiskItem& other) = default;
    CQelDiskItem& operator=(const CQelDiskItem& other) = default;
    static CQelObject* _Create();
    static CQelType GetType();

    // "Edit" on the item: the service opens it.
    bool Activate();
};

class QEL_XDK_API CQelDiskFile : public CQelDiskItem {
public:
    CQelDiskFile() : CQelDiskItem(nullptr) {}
    explicit CQelDiskFile(CQelDiskFolder* parent);
    explicit CQelDiskFile(CQelFolder* parent);
    CQelDiskFile(const CQelDiskFile& other) = default;
    CQelDiskFile& operator=(const CQelDiskFile& other) = default;
    static CQelObject* _Create();
    static CQelType GetType();
};

class QEL_XDK_API CQelDiskFolder : public CQelDiskItem {
public:
    CQelDiskFolder() : CQelDiskItem(nullptr) {}
    explicit CQelDiskFolder(CQelDiskFolder* parent);
    explicit CQelDiskFolder(CQelFolder* parent);
    CQelDiskFolder(const CQelDiskFolder& other) = default;
    CQelDiskFolder& operator=(const CQelDiskFolder& other) = default;
    static CQelObject* _Create();
    static CQelType GetType();

    // "Disk_NewFolder" on this folder, then the child `name`; null with
    // 0x100001c4 when the command fails, whatever the service answered.
    // Without `showDialog` the command's window is -1.
    CQelDiskFolder* CreateFolder(const CQelString& name, bool showDialog);
    // Null with 0x100000cd when there is no such child, with 0x100001c2 /
    // 0x100001c3 when it is of the other kind.
    CQelDiskFolder* GetFolder(const CQelString& name);
    CQelDiskFile* GetFile(const CQelString& name);
    // "DeleteWithUndo" on the item; on success the item is destroyed and
    // the pointer nulled.
    bool Delete(CQelDiskItem*& item);

private:
    // The child `name` as a `Child`: null with 0x100000cd when there is
    // none, with `wrongKind` when it is of another kind.
    template <class Child>
    Child* TypedChild(const CQelString& name, std::uint32_t wrongKind);
};

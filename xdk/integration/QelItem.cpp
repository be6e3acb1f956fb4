#include "integration/QelItem.h"

#include "foundation/QelPath.h"
#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelParam.h"
#include "namespace/QelProperty.h"
#include "qelcontract/QelContract.h"

namespace {

// The namespace's limit of parameters for the everyday commands.
constexpr long kCommandParams = 20;
constexpr unsigned long kInvalidItem = 1;

constexpr const char* kFileFolderType = "\\Workspace\\DbItem\\FileFolder\\";
constexpr const char* kFileType = "\\Workspace\\DbItem\\FileFolder\\File\\Asset\\";
constexpr const char* kFolderType = "\\Workspace\\DbItem\\FileFolder\\Folder\\Asset\\";
constexpr const char* kProjectType = "\\Workspace\\DbItem\\FileFolder\\Folder\\Project\\";
constexpr const char* kDiskItemType = "\\Workspace\\DiskItem\\";
constexpr const char* kDiskFileType = "\\Workspace\\DiskItem\\File\\";
constexpr const char* kDiskFolderType = "\\Workspace\\DiskItem\\Folder\\";

CQelNamespaceProxy* Proxy() { return CQelNode::GetNamespace(); }

// `text` begins with `prefix` over the prefix's length, letter case ignored.
bool BeginsNoCase(const CQelString& text, const char* prefix) {
    const CQelString head(prefix);
    return text.GetLength() >= head.GetLength() && text.CompareNoCase(head, static_cast<int>(head.GetLength())) == 0;
}

} // namespace

bool CQelItem::Usable(bool needsProxy) const {
    SetLastError(kInvalidItem);
    if (!IsValid()) return false;
    if (needsProxy && !Proxy()) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    return true;
}

CQelString CQelItem::ChildPath(const CQelString& name) const {
    // The root's children are "\Workspace", not "\\Workspace".
    CQelString path(m_strPath);
    if (!path.EndsWith(CQelString("\\"))) path += "\\";
    path += name;
    return path;
}

// --- lookup and navigation --------------------------------------------------------

bool CQelItem::GetItem(const CQelString& path, CQelItem& item) {
    CQelNamespaceProxy* proxy = Proxy();
    if (!proxy) return false;
    CQelPath standard(path);
    standard.StandardizeForNamespace();
    if (!proxy->Exists(standard.GetString())) return false;
    item.Init(standard.GetString());
    return true;
}

int CQelItem::GetChildCount() const {
    if (!Usable(true)) return -1;
    long count = -1;
    const win::HRESULT hr = Proxy()->GetChildCountOf(m_strPath, count);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0 ? static_cast<int>(count) : -1;
}

bool CQelItem::GetChild(const CQelString& name, CQelItem& child) const {
    if (!Usable(true)) {
        child.Reset();
        return false;
    }
    const CQelString path = ChildPath(name);
    if (!Proxy()->Exists(path)) {
        child.Reset();
        return false;
    }
    child.Init(path);
    SetLastError(0);
    return true;
}

bool CQelItem::GetFirstChild(CQelItem& child) const {
    if (!Usable(true)) {
        child.Reset();
        return false;
    }
    CQelString name;
    return EnterChild(Proxy()->GetFirstChildName(m_strPath, name), name, child);
}

bool CQelItem::GetNextChild(CQelItem& child) const {
    CQelString current;
    if (!Usable(true) || !child.GetName(current)) {
        SetLastError(child.IsValid() ? GetLastError() : kInvalidItem);
        child.Reset();
        return false;
    }
    CQelString name;
    return EnterChild(Proxy()->GetNextChildName(m_strPath, current, name), name, child);
}

bool CQelItem::EnterChild(win::HRESULT hr, const CQelString& name, CQelItem& child) const {
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) {
        child.Reset();
        return false;
    }
    child.Init(ChildPath(name));
    return true;
}

bool CQelItem::GetParent(CQelItem& parent) const {
    if (!Usable(true)) {
        parent.Reset();
        return false;
    }
    const int last = m_strPath.ReverseFind('\\');
    if (last <= 0) {
        parent.Reset();
        return false;
    }
    const CQelString path = m_strPath.Left(static_cast<unsigned int>(last));
    if (!Proxy()->Exists(path)) {
        parent.Reset();
        return false;
    }
    parent.Init(path);
    SetLastError(0);
    return true;
}

// --- names and paths --------------------------------------------------------------

CQelString CQelItem::TextOf(bool (CQelItem::*read)(CQelString&) const) const {
    CQelString text("");
    if (!(this->*read)(text)) return CQelString("");
    return text;
}

bool CQelItem::GetName(CQelString& name) const {
    SetLastError(kInvalidItem);
    if (!IsValid()) return false;
    const int last = m_strPath.ReverseFind('\\');
    if (last < 0 || static_cast<unsigned int>(last) + 1 >= m_strPath.GetLength()) return false;
    name = m_strPath.Mid(static_cast<unsigned int>(last) + 1);
    SetLastError(0);
    return true;
}

CQelString CQelItem::GetName() const { return TextOf(&CQelItem::GetName); }

bool CQelItem::GetPath(CQelString& path) const {
    SetLastError(0);
    path = m_strPath;
    return true;
}

CQelString CQelItem::GetPath() const { return m_strPath.IsNull() ? CQelString("") : m_strPath; }

bool CQelItem::GetType(CQelString& type) const {
    if (!Usable(true)) return false;
    type = Proxy()->GetNamespaceTypeOf(m_strPath);
    if (type.IsNull()) type = "";
    SetLastError(0);
    return true;
}

CQelString CQelItem::GetType() const { return TextOf(&CQelItem::GetType); }

bool CQelItem::GetLocalPath(CQelString& localPath) const {
    if (!Usable(true)) return false;
    CQelString value;
    const win::HRESULT hr =
        Proxy()->GetPropertyValue(m_strPath, CQelString(qelcontract::prop::kLocalPath), value, nullptr);
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) return false;
    localPath = value.IsNull() ? CQelString("") : value;
    return true;
}

CQelString CQelItem::GetLocalPath() const { return TextOf(&CQelItem::GetLocalPath); }

// --- classification ---------------------------------------------------------------

eQelBasicNamespaceType CQelItem::GetBasicType() const {
    if (!IsValid()) return eQelBasicTypeOther;
    CQelString type = GetType();
    if (type.IsEmpty()) return eQelBasicTypeOther;
    if (!type.EndsWith(CQelString("\\"))) type += "\\";
    return QelClassifyType(type);
}

bool CQelItem::TypeBegins(const char* prefix) const { return IsValid() && BeginsNoCase(GetType(), prefix); }

bool CQelItem::IsFileFolder() const {
    if (!IsValid()) return false;
    const CQelString type = GetType();
    if (!BeginsNoCase(type, kFileFolderType)) return false;
    const CQelString rest = type.Mid(CQelString(kFileFolderType).GetLength());
    return BeginsNoCase(rest, "File\\") || BeginsNoCase(rest, "Folder\\");
}

bool CQelItem::IsFile() const { return TypeBegins(kFileType); }
bool CQelItem::IsFolder() const { return TypeBegins(kFolderType); }
bool CQelItem::IsProject() const { return TypeBegins(kProjectType); }
bool CQelItem::IsDiskItem() const { return TypeBegins(kDiskItemType); }
bool CQelItem::IsDiskFile() const { return TypeBegins(kDiskFileType); }
bool CQelItem::IsDiskFolder() const { return TypeBegins(kDiskFolderType); }

long CQelItem::GetFlags() const {
    SetLastError(kInvalidItem);
    if (!IsValid()) return -1;
    if (!Proxy()) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    CQelString value;
    if (!GetProperty(CQelString(qelcontract::prop::kWkspcFlags), value, nullptr)) return -1;
    return value.AsLong();
}

// --- properties -------------------------------------------------------------------

CQelString CQelItem::GetProperty(const CQelString& name, long* flags) {
    CQelString value("");
    if (!GetProperty(name, value, flags)) return CQelString("");
    return value;
}

bool CQelItem::GetProperty(const CQelString& name, CQelString& value, long* flags) const {
    if (!IsValid() || !Proxy()) return false;
    CQelString read;
    const win::HRESULT hr = Proxy()->GetPropertyValue(m_strPath, name, read, flags);
    SetLastError(static_cast<unsigned long>(hr));
    if (hr != 0) return false;
    value = read.IsNull() ? CQelString("") : read;
    return true;
}

bool CQelItem::SetProperty(const CQelString& name, const CQelString& value, long* flags) {
    if (!IsValid() || !Proxy()) return false;
    const win::HRESULT hr = Proxy()->SetPropertyValue(m_strPath, name, value, flags);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelItem::GetProperty(CQelProperty& property) const {
    if (!IsValid() || !Proxy()) return false;
    const win::HRESULT hr = Proxy()->GetProperty(property, m_strPath);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelItem::SetProperty(const CQelProperty& property) {
    if (!IsValid() || !Proxy()) return false;
    const win::HRESULT hr = Proxy()->SetProperty(property, m_strPath);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelItem::GetProperties(int count, const CQelString names[], long flags, CQelString values[]) {
    if (!IsValid() || !Proxy() || count < 0 || (count > 0 && (!names || !values))) return false;
    CQelParam params(count);
    for (int i = 0; i < count; ++i) params.SetAt(i, names[i]);
    long inOut = flags;
    if (Proxy()->GetPropertiesByHandle(kQelNoDialogWindow, m_strPath, CQelString(qelcontract::op::kGetProperties),
                                       &inOut, params) != 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) values[i] = params.GetString(i);
    return true;
}

bool CQelItem::GetProperties(CQelPropertyCollection& properties, long) {
    const long count = properties.GetCount();
    CQelCommand command(CQelString(qelcontract::op::kGetProperties), m_strPath, count, 0, nullptr);
    CQelPropertyIterator it;
    long i = 0;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it)) command.SetAt(i++, p->GetName());
    if (!RunCommand(command)) return false;
    i = 0;
    for (CQelProperty* p = properties.GetFirst(&it); p; p = properties.GetNext(&it))
        p->SetValue(command.GetString(i++));
    return true;
}

// --- commands ---------------------------------------------------------------------

bool CQelItem::RunCommand(CQelCommand& command) {
    if (!Usable(true)) return false;
    CQelParam* params = command.GetParamArray();
    if (!params || !params->GetParamArray()) {
        SetLastError(QEL_E_BADARGUMENT);
        return false;
    }
    const win::HRESULT hr = params->Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return Proxy()->RunCommand(command.GetHwnd(), command.GetPath(), command.GetOpCode(), command.GetFlags(),
                                   nullptr, maximum, actual, texts);
    });
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelItem::GetLatest(const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kGetLatest, 1, m_strPath, CQelString(), nullptr, params);
}

bool CQelItem::CheckOut(const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kCheckOut, 1, m_strPath, CQelString(), nullptr, params);
}

bool CQelItem::UndoCheckOut(const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kUndoCheckOut, 1, m_strPath, CQelString(), nullptr, params);
}

bool CQelItem::CheckIn(const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kCheckIn, 1, m_strPath, CQelString(), nullptr, params);
}

bool CQelItem::Import(const CQelString& params) {
    if (!Usable(true)) return false;
    CQelItem parent;
    if (!GetParent(parent)) return false;
    // The plain command names this item in its parent; the XML one adds nothing.
    return RunVersionCommand(qelcontract::op::kImport, 0, parent.m_strPath, GetName(), nullptr, params);
}

bool CQelItem::Import(const CQelString& localPath, const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kImport, 0, m_strPath, localPath, qelcontract::param::kLocalPath, params);
}

bool CQelItem::CreateFileA(const CQelString& name, const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kNewFile, 0, m_strPath, name, qelcontract::param::kName, params);
}

bool CQelItem::CreateFolder(const CQelString& name, const CQelString& params) {
    return RunVersionCommand(qelcontract::op::kNewFolder, 0, m_strPath, name, qelcontract::param::kName, params);
}

bool CQelItem::RunVersionCommand(const char* opCode, long flags, const CQelString& path, const CQelString& param0,
                                 const char* inName, const CQelString& params) {
    if (!Usable(true)) return false;
    if (params.IsEmpty()) {
        CQelCommand command(CQelString(opCode), path, kCommandParams, flags, nullptr);
        if (!param0.IsNull()) command.SetAt(0, param0);
        return RunCommand(command);
    }
    return RunXmlVersionCommand(opCode, flags, path, param0, inName, params);
}

bool CQelItem::Rename(const CQelString& name) {
    if (!Usable(true)) return false;
    CQelCommand command(CQelString(qelcontract::op::kRename), m_strPath, kCommandParams, 0, nullptr);
    command.SetAt(0, name);
    return RunCommand(command);
}

bool CQelItem::Delete(bool deleteLocal, bool fromDatabase) {
    if (!Usable(true)) return false;
    const char* opCode = !fromDatabase ? qelcontract::op::kDeleteLocalCopy
                         : deleteLocal ? qelcontract::op::kDelete
                                       : qelcontract::op::kRemoveFromControl;
    CQelCommand command(CQelString(opCode), m_strPath, kCommandParams, 0, nullptr);
    return RunCommand(command);
}

bool CQelItem::Copy(const CQelString&, const CQelString&) { return true; }
bool CQelItem::Move(const CQelString&, const CQelString&) { return true; }
bool CQelItem::SetWorkingPath(const CQelString&, const CQelString&) { return true; }

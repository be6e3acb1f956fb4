/*
 * Bundles an op-code, a path, flags, a window and a response pointer with a parameter object on
 * the heap that the command owns. The constructors differ in how they make that object. Afterwards
 * the typed getters and setters fetch it through Params and pass the call on. The response pointer
 * is just stored, so whoever owns the response must keep it alive while the command is in use.
 */
#include "namespace/QelCommand.h"

#include "namespace/QelNamespaceContract.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/internal/QelInternal.h"

namespace {

// The window is looked up once, at construction; a later change of the foreground window does not
// reach the command, only SetHwnd does.
long CallerWindowValue() { return QelWindowFrom(GetCallerWindow()); }

} // namespace

CQelCommand::CQelCommand(const CQelString& opCode, const CQelString& path, long maxParams, long flags,
                         CQelResponse* response)
    : m_lWindow(CallerWindowValue()),
      m_strOpCode(opCode),
      m_strPath(path),
      m_pParams(QelLibraryNew<CQelParam>(maxParams)),
      m_lFlags(flags),
      m_pResponse(response) {}

CQelCommand::CQelCommand(const CQelString& opCode, const CQelString& path, const CQelParam& params, long flags,
                         CQelResponse* response)
    : m_lWindow(CallerWindowValue()),
      m_strOpCode(opCode),
      m_strPath(path),
      m_pParams(QelLibraryNew<CQelParam>(params)),
      m_lFlags(flags),
      m_pResponse(response) {}

// The parameter object works on the caller's own strings and count, so both must outlive this
// command. A copy of the command gets separate slots.
CQelCommand::CQelCommand(const CQelString& opCode, const CQelString& path, long maxParams, long* actualParams,
                         const CQelString& firstParam, long flags, CQelResponse* response)
    : m_lWindow(CallerWindowValue()),
      m_strOpCode(opCode),
      m_strPath(path),
      m_pParams(QelLibraryNew<CQelParam>(maxParams, actualParams, firstParam)),
      m_lFlags(flags),
      m_pResponse(response) {}

// The parameter object is cloned, not shared, because each command's destructor deletes its own.
CQelCommand::CQelCommand(const CQelCommand& other)
    : CQelObject(other),
      m_lWindow(other.m_lWindow),
      m_strOpCode(other.m_strOpCode),
      m_strPath(other.m_strPath),
      m_pParams(other.m_pParams ? QelLibraryNew<CQelParam>(*other.m_pParams) : nullptr),
      m_lFlags(other.m_lFlags),
      m_pResponse(other.m_pResponse) {}

CQelCommand& CQelCommand::operator=(const CQelCommand& other) {
    if (this == &other) return *this;
    CQelObject::operator=(other);
    m_lWindow = other.m_lWindow;
    m_strOpCode = other.m_strOpCode;
    m_strPath = other.m_strPath;
    m_lFlags = other.m_lFlags;
    m_pResponse = other.m_pResponse;
    // Own slots, also when this command wrapped a caller's strings before.
    CQelParam* params = other.m_pParams ? QelLibraryNew<CQelParam>(*other.m_pParams) : nullptr;
    // The new object is made before the old one is deleted, so m_pParams still points to a live
    // object should the copying throw.
    QelLibraryDelete(m_pParams);
    m_pParams = params;
    return *this;
}

CQelCommand::~CQelCommand() { QelLibraryDelete(m_pParams); }

CQelParam* CQelCommand::Params() const {
    if (!m_pParams) SetLastError(QEL_E_NOPARAMARRAY);
    return m_pParams;
}

CQelString CQelCommand::GetString(long index) const {
    CQelParam* params = Params();
    return params ? params->GetString(index) : CQelString("");
}

long CQelCommand::GetInt(long index) const {
    CQelParam* params = Params();
    return params ? params->GetInt(index) : 0;
}

long CQelCommand::GetLong(long index) const {
    CQelParam* params = Params();
    return params ? params->GetLong(index) : 0;
}

unsigned long CQelCommand::GetDWORD(long index) const {
    CQelParam* params = Params();
    return params ? params->GetDWORD(index) : 0;
}

bool CQelCommand::GetBool(long index, bool defaultValue) const {
    CQelParam* params = Params();
    return params ? params->GetBool(index, defaultValue) : defaultValue;
}

bool CQelCommand::SetAt(long index, const CQelString& value) {
    CQelParam* params = Params();
    return params && params->SetAt(index, value);
}

bool CQelCommand::SetAt(long index, long value) {
    CQelParam* params = Params();
    return params && params->SetAt(index, value);
}

bool CQelCommand::SetBoolAt(long index, bool value) {
    CQelParam* params = Params();
    return params && params->SetBoolAt(index, value);
}

// The -1 keeps a missing parameter object apart from one with no slots, which would count 0.
long CQelCommand::GetMaxParams() const {
    CQelParam* params = Params();
    return params ? params->GetMaxParams() : -1;
}

long* CQelCommand::GetActualParams() const {
    CQelParam* params = Params();
    return params ? params->GetActualParams() : nullptr;
}

CQelString CQelCommand::GetParams() const {
    CQelParam* params = Params();
    return params ? params->GetParams() : CQelString("");
}

// The parameter object is tested before anything changes, so without it the op-code and flags keep
// their values too.
void CQelCommand::Reset(bool freeAll) {
    CQelParam* params = Params();
    if (!params) return;
    m_strOpCode = "";
    m_lFlags = 0;
    params->Reset(freeAll);
}

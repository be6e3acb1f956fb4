// CQelCommand: one command for the namespace service — an op-code, the
// namespace path it applies to, a flags word passed unchanged, the owner
// window of the service's dialogs (-1: no dialog), an optional response
// object (not owned) and its text parameters (owned; see QelParam.h).
//
// Parameter access is forwarded to the parameter object. When that object
// could not be allocated, every forwarded call fails with the command's
// last error 0x100001f4 and returns "", 0, the given default, false, -1
// or null.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "namespace/QelParam.h"

class CQelResponse;

constexpr std::uint32_t QEL_E_NOPARAMARRAY = 0x100001f4u;

class QEL_XDK_API CQelCommand : public CQelObject {
public:
    // `maxParams` own parameter slots; the window is GetCallerWindow().
    CQelCommand(const CQelString& opCode, const CQelString& path, long maxParams, long flags, CQelResponse* response);
    // The parameters are copied.
    CQelCommand(const CQelString& opCode, const CQelString& path, const CQelParam& params, long flags,
                CQelResponse* response);
    // The parameters wrap the caller's `maxParams` strings from `firstParam`
    // and the caller's count (see CQelParam).
    CQelCommand(const CQelString& opCode, const CQelString& path, long maxParams, long* actualParams,
                const CQelString& firstParam, long flags, CQelResponse* response);
    // A copy has parameters of its own (copies of the slots in use) and
    // shares the response, which neither owns.
    CQelCommand(const CQelCommand& other);
    CQelCommand& operator=(const CQelCommand& other);
    ~CQelCommand() override;

    CQelString GetOpCode() const { return m_strOpCode; }
    void SetOpCode(const CQelString& opCode) { m_strOpCode = opCode; }
    CQelString GetPath() const { return m_strPath; }
    void SetPath(const CQelString& path) { m_strPath = path; }
    long GetHwnd() const { return m_lWindow; }
    void SetHwnd(long window) { m_lWindow = window; }
    long GetFlags() const { return m_lFlags; }
    void SetFlags(long flags) { m_lFlags = flags; }
    void AddFlags(long flags) { m_lFlags |= flags; }
    void RemoveFlags(long flags) { m_lFlags &= ~flags; }
    CQelResponse* GetResponse() const { return m_pResponse; }
    void SetResponse(CQelResponse* response) { m_pResponse = response; }
    CQelParam* GetParamArray() const { return m_pParams; }

    CQelString GetString(long index) const;
    long GetInt(long index) const;
    long GetLong(long index) const;
    unsigned long GetDWORD(long index) const;
    bool GetBool(long index, bool defaultValue) const;
    bool SetAt(long index, const CQelString& value);
    bool SetAt(long index, long value);
    bool SetBoolAt(long index, bool value);
    long GetMaxParams() const;
    long* GetActualParams() const;
    CQelString GetParams() const;

    // Op-code "", flags 0 and the parameters' Reset(freeAll); window, path
    // and response stay.
    void Reset(bool freeAll);

private:
    // The parameter object, or null with the last error 0x100001f4.
    CQelParam* Params() const;

    long m_lWindow;
    CQelString m_strOpCode;
    CQelString m_strPath;
    CQelParam* m_pParams;
    long m_lFlags;
    CQelResponse* m_pResponse;
};

// CQelObject: the base of the library's public classes. It keeps the code
// of the object's last operation with a readable message; both may be
// written from const members.
//
// Codes are 32-bit: 0 for success, results of the namespace service and
// of the platform passed through unchanged, and the library's own codes
// 0x10000000 + the id of the message that explains them.
#pragma once

#include <memory>

#include <cstdint>

#include "foundation/QelExport.h"
#include "foundation/QelString.h"

// The library's own codes: 0x10000000 + the id of their message.
constexpr std::uint32_t QEL_E_GROUP_BIT = 0x10000000u;
constexpr std::uint32_t QEL_E_NOAPPLICATION = 0x10000001u;
constexpr std::uint32_t QEL_E_WORKSPACEOPEN = 0x10000005u;
constexpr std::uint32_t QEL_E_NOWORKSPACE = 0x10000006u;
constexpr std::uint32_t QEL_E_ALREADYINITIALIZED = 0x10000007u;
constexpr std::uint32_t QEL_E_NOTINITIALIZED = 0x10000008u;
constexpr std::uint32_t QEL_E_WRONGVERSION = 0x10000009u;
constexpr std::uint32_t QEL_E_USERSETTINGS = 0x1000000au;
constexpr std::uint32_t QEL_E_NOIMAGELIST = 0x1000000bu;
constexpr std::uint32_t QEL_E_NOCURRENTCHILD = 0x10000032u;
constexpr std::uint32_t QEL_E_CREATECHILD = 0x10000035u;
constexpr std::uint32_t QEL_E_NOTINTREE = 0x1000003au;
constexpr std::uint32_t QEL_E_ADDCHILD = 0x1000003bu;
constexpr std::uint32_t QEL_E_CREATEINTERNALCHILD = 0x1000003du;
constexpr std::uint32_t QEL_E_INVALIDDATA = 0x1000003eu;
constexpr std::uint32_t QEL_E_NOICON = 0x1000003fu;
constexpr std::uint32_t QEL_E_NOTIMPLEMENTED = 0x10000fa0u;
constexpr std::uint32_t QEL_E_INTERNALDATA = 0x10000fa1u;
constexpr std::uint32_t QEL_E_BADARGUMENT = 0x10000fa2u;

class QEL_XDK_API CQelObject {
public:
    CQelObject();
    CQelObject(const CQelObject& other);
    CQelObject& operator=(const CQelObject& other);
    virtual ~CQelObject();

    // A new object, or null when memory runs out.
    static CQelObject* _Create();

    unsigned long GetLastError() const { return m_lLastError; }
    CQelString GetLastErrorMessage() const;

protected:
    // Stores the code and computes its message anew: for the library's own
    // codes the language module's text of the message id in the low 16
    // bits (empty when it has none), otherwise the error text of the code.
    void SetLastError(unsigned long code) const;
    // The code and message of `other`, for a call forwarded to it.
    void TakeLastErrorOf(const CQelObject& other) const;

private:
    mutable std::uint32_t m_lLastError;
    // The message is the text of the code kept once for every object (of
    // 0 or 1, what a walk leaves on many objects), else the object's own,
    // made only when there is one (null: ""): a tree of many nodes holds
    // no string per node for it.
    mutable bool m_bCommonText = false;
    mutable std::unique_ptr<CQelString> m_pLastErrorMessage;
};

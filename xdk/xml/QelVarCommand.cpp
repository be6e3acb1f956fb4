#include "xml/QelVarCommand.h"

#include <new>

#include "qelcontract/QelContract.h"
#include "qelplat/comptr.h"
#include "xml/QelCommandEvent.h"
#include "xml/QelXmlDocument.h"
#include "xml/internal/QelXmlPatterns.h"

namespace xn = qelcontract::xml;
using qelxml::Pattern;
using qelxml::Step;
using win::ComPtr;

namespace {

constexpr long kResponseResultBase = 32;

CQelString Decimal(long value) {
    CQelString text;
    text.FromLong(value);
    return text;
}

} // namespace

CQelVarCommand::CQelVarCommand(const CQelString& opcode, long flags, const CQelString& inParams) {
    m_pDocument = new (std::nothrow) CQelXmlDocument;
    if (!m_pDocument) {
        SetLastError(0x8007000eu);
        return;
    }
    SetOpcode(opcode);
    SetFlags(flags);
    SetInParams(inParams);
}

CQelVarCommand::CQelVarCommand(const CQelVarCommand& other)
    : CQelObject(other),
      m_strOpcode(other.m_strOpcode),
      m_lFlags(other.m_lFlags),
      m_strPendingResult(other.m_strPendingResult),
      m_strPath(other.m_strPath) {
    m_pDocument = new (std::nothrow) CQelXmlDocument;
    if (m_pDocument && other.m_pDocument) (void)m_pDocument->LoadText(other.m_pDocument->GetXml());
}

CQelVarCommand& CQelVarCommand::operator=(const CQelVarCommand& other) {
    if (this == &other) return *this;
    CQelObject::operator=(other);
    m_strOpcode = other.m_strOpcode;
    m_lFlags = other.m_lFlags;
    m_strPendingResult = other.m_strPendingResult;
    m_strPath = other.m_strPath;
    if (!m_pDocument) m_pDocument = new (std::nothrow) CQelXmlDocument;
    if (m_pDocument) {
        m_pDocument->Reset();
        if (other.m_pDocument) (void)m_pDocument->LoadText(other.m_pDocument->GetXml());
    }
    return *this;
}

CQelVarCommand::~CQelVarCommand() { delete m_pDocument; }

bool CQelVarCommand::Check(long code) {
    SetLastError(static_cast<unsigned long>(code));
    return code == 0;
}

void CQelVarCommand::Reset() {
    m_strOpcode = CQelString("");
    m_strPendingResult = CQelString("");
    if (m_pDocument) m_pDocument->Reset();
}

bool CQelVarCommand::SetOpcode(const CQelString& opcode) {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    Reset();
    if (opcode.IsEmpty()) return Check(win::E_POINTER);
    m_strOpcode = opcode;
    ComPtr<win::IXMLDOMNode> command;
    win::HRESULT hr =
        m_pDocument->AppendElement(nullptr, CQelString(xn::kCommand), CQelString(""), command.ReleaseAndGetAddressOf());
    if (hr != 0) return Check(hr);
    return Check(CQelXmlDocument::SetAttribute(command.Get(), CQelString(xn::kName), opcode));
}

namespace {

// The Command element of `opcode`, made when it is missing.
win::HRESULT CommandElement(CQelXmlDocument& document, const CQelString& opcode, ComPtr<win::IXMLDOMNode>& command) {
    if (document.SelectNode(nullptr, Pattern({Step(xn::kCommand, xn::kName, opcode)}),
                            command.ReleaseAndGetAddressOf()) == 0) {
        return 0;
    }
    win::HRESULT hr =
        document.AppendElement(nullptr, CQelString(xn::kCommand), CQelString(""), command.ReleaseAndGetAddressOf());
    if (hr != 0) return hr;
    return CQelXmlDocument::SetAttribute(command.Get(), CQelString(xn::kName), opcode);
}

// The group `name` of the command, made when it is missing.
win::HRESULT GroupElement(CQelXmlDocument& document, const CQelString& opcode, const char* name,
                          ComPtr<win::IXMLDOMNode>& group) {
    ComPtr<win::IXMLDOMNode> command;
    if (win::HRESULT hr = CommandElement(document, opcode, command); hr != 0) return hr;
    if (document.SelectNode(command.Get(), Pattern({Step(name)}), group.ReleaseAndGetAddressOf()) == 0) return 0;
    return document.AppendElement(command.Get(), CQelString(name), CQelString(""), group.ReleaseAndGetAddressOf());
}

} // namespace

bool CQelVarCommand::SetIn(const CQelString& name, const CQelString& value) {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    ComPtr<win::IXMLDOMNode> parameter;
    const CQelString pattern = Pattern(
        {Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kInParameters), Step(xn::kParameter, xn::kName, name)});
    if (m_pDocument->SelectNode(nullptr, pattern, parameter.ReleaseAndGetAddressOf()) == 0) {
        (void)m_pDocument->SetText(parameter.Get(), value);
        return Check(0);
    }
    ComPtr<win::IXMLDOMNode> group;
    if (win::HRESULT hr = GroupElement(*m_pDocument, m_strOpcode, xn::kInParameters, group); hr != 0) {
        return Check(hr);
    }
    win::HRESULT hr =
        m_pDocument->AppendElement(group.Get(), CQelString(xn::kParameter), value, parameter.ReleaseAndGetAddressOf());
    if (hr != 0) return Check(hr);
    return Check(CQelXmlDocument::SetAttribute(parameter.Get(), CQelString(xn::kName), name));
}

bool CQelVarCommand::SetIn(const CQelString& name, long value) { return SetIn(name, Decimal(value)); }

bool CQelVarCommand::SetIn(const CQelString& name, bool value) { return SetIn(name, CQelString(value ? "1" : "0")); }

bool CQelVarCommand::SetInParams(const CQelString& list) {
    const int length = static_cast<int>(list.GetLength());
    int p = 0;
    while (p < length) {
        int s = list.Find(static_cast<unsigned short>(';'), p);
        if (s < 0) s = length;
        const int c = list.Find(static_cast<unsigned short>(':'), p);
        if (p < c && c < s) {
            while (p < c && list.GetAt(static_cast<unsigned>(p)) == ' ') ++p;
            const CQelString name = list.Mid(static_cast<unsigned>(p), static_cast<unsigned>(c - p));
            const CQelString value = list.Mid(static_cast<unsigned>(c + 1), static_cast<unsigned>(s - c - 1));
            if (!SetIn(name, value)) return false;
        }
        p = s + 1;
    }
    return Check(0);
}

bool CQelVarCommand::SetVerboseLevel(eVerboseLevel level) {
    return SetIn(CQelString(qelcontract::param::kVerboseLevel), static_cast<long>(level));
}

bool CQelVarCommand::SetProgressDialog(const CQelString& title, eProgressType type) {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    ComPtr<win::IXMLDOMNode> dialog;
    const CQelString pattern =
        Pattern({Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kResponses), Step(xn::kProgressDialog)});
    if (m_pDocument->SelectNode(nullptr, pattern, dialog.ReleaseAndGetAddressOf()) != 0) {
        ComPtr<win::IXMLDOMNode> group;
        if (win::HRESULT hr = GroupElement(*m_pDocument, m_strOpcode, xn::kResponses, group); hr != 0) {
            return Check(hr);
        }
        win::HRESULT hr = m_pDocument->AppendElement(group.Get(), CQelString(xn::kProgressDialog), CQelString(""),
                                                     dialog.ReleaseAndGetAddressOf());
        if (hr != 0) return Check(hr);
        if ((hr = CQelXmlDocument::SetAttribute(dialog.Get(), CQelString(xn::kTitle), title)) != 0) return Check(hr);
        return Check(CQelXmlDocument::SetAttribute(dialog.Get(), CQelString(xn::kDialogType), Decimal(type)));
    }
    (void)CQelXmlDocument::SetAttribute(dialog.Get(), CQelString(xn::kTitle), title);
    (void)CQelXmlDocument::SetAttribute(dialog.Get(), CQelString(xn::kDialogType), Decimal(type));
    return Check(0);
}

bool CQelVarCommand::HideResponseDialog(const CQelString& dialogName, eResponseType type) {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    if (dialogName.IsEmpty()) return Check(win::E_INVALIDARG);
    const CQelString result = Decimal(static_cast<long>(type) + kResponseResultBase);
    const CQelString hidden("0");
    ComPtr<win::IXMLDOMNode> response;
    const CQelString pattern = Pattern(
        {Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kResponses), Step(xn::kResponse, xn::kName, dialogName)});
    if (m_pDocument->SelectNode(nullptr, pattern, response.ReleaseAndGetAddressOf()) == 0) {
        (void)CQelXmlDocument::SetAttribute(response.Get(), CQelString(xn::kResult), result);
        (void)CQelXmlDocument::SetAttribute(response.Get(), CQelString(xn::kShow), hidden);
        return Check(0);
    }
    ComPtr<win::IXMLDOMNode> group;
    if (win::HRESULT hr = GroupElement(*m_pDocument, m_strOpcode, xn::kResponses, group); hr != 0) return Check(hr);
    win::HRESULT hr = m_pDocument->AppendElement(group.Get(), CQelString(xn::kResponse), CQelString(""),
                                                 response.ReleaseAndGetAddressOf());
    if (hr != 0) return Check(hr);
    if ((hr = CQelXmlDocument::SetAttribute(response.Get(), CQelString(xn::kName), dialogName)) != 0) return Check(hr);
    if ((hr = CQelXmlDocument::SetAttribute(response.Get(), CQelString(xn::kResult), result)) != 0) return Check(hr);
    return Check(CQelXmlDocument::SetAttribute(response.Get(), CQelString(xn::kShow), hidden));
}

CQelString CQelVarCommand::GetParams() const {
    if (!m_pDocument) {
        SetLastError(QEL_E_INTERNALDATA);
        return CQelString("");
    }
    SetLastError(0);
    return m_pDocument->GetXml();
}

bool CQelVarCommand::SetResult(const CQelString& xml) {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    m_pDocument->Reset();
    m_strPendingResult = xml;
    return Check(0);
}

bool CQelVarCommand::LoadResult() {
    if (!m_pDocument) return Check(QEL_E_INTERNALDATA);
    if (m_strPendingResult.IsEmpty()) return Check(0);
    const CQelString pending = m_strPendingResult;
    m_strPendingResult = CQelString("");
    return Check(m_pDocument->LoadText(pending));
}

bool CQelVarCommand::GetOut(const CQelString& name, CQelString& value) {
    value = CQelString("");
    if (!LoadResult()) return false;
    ComPtr<win::IXMLDOMNode> parameter;
    const CQelString pattern = Pattern(
        {Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kOutParameters), Step(xn::kParameter, xn::kName, name)});
    if (m_pDocument->SelectNode(nullptr, pattern, parameter.ReleaseAndGetAddressOf()) != 0) {
        return Check(win::E_POINTER);
    }
    return Check(CQelXmlDocument::GetText(parameter.Get(), value));
}

CQelString CQelVarCommand::GetOutString(const CQelString& name, const CQelString& defaultValue) {
    CQelString value;
    return GetOut(name, value) ? value : defaultValue;
}

long CQelVarCommand::GetOutLong(const CQelString& name, long defaultValue) {
    CQelString value;
    return GetOut(name, value) ? value.AsInt() : defaultValue;
}

bool CQelVarCommand::GetOutBool(const CQelString& name, bool defaultValue) {
    CQelString value;
    return GetOut(name, value) ? value.AsBool(false) : defaultValue;
}

int CQelVarCommand::CountOf(const char* group, const char* element) {
    if (!m_pDocument) {
        SetLastError(QEL_E_INTERNALDATA);
        return 0;
    }
    if (!LoadResult()) return 0;
    ComPtr<win::IXMLDOMNodeList> nodes;
    const CQelString pattern = Pattern({Step(xn::kCommand, xn::kName, m_strOpcode), Step(group), Step(element)});
    win::LONG length = 0;
    if (m_pDocument->SelectNodes(nullptr, pattern, nodes.ReleaseAndGetAddressOf()) != 0 ||
        win::FAILED(nodes->get_length(&length))) {
        SetLastError(win::E_FAIL);
        return -1;
    }
    SetLastError(0);
    return static_cast<int>(length);
}

int CQelVarCommand::GetOutCount() { return CountOf(xn::kOutParameters, xn::kParameter); }

int CQelVarCommand::GetEventCount() { return CountOf(xn::kEvents, xn::kEvent); }

bool CQelVarCommand::GetOutAt(int index, CQelString& name, CQelString& value) {
    name = CQelString("");
    value = CQelString("");
    if (!LoadResult()) return false;
    ComPtr<win::IXMLDOMNode> parameter;
    const CQelString pattern =
        Pattern({Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kOutParameters), Step(xn::kParameter, index)});
    if (win::HRESULT hr = m_pDocument->SelectNode(nullptr, pattern, parameter.ReleaseAndGetAddressOf()); hr != 0) {
        return Check(hr);
    }
    if (win::HRESULT hr = CQelXmlDocument::GetText(parameter.Get(), value); hr != 0) return Check(hr);
    return Check(CQelXmlDocument::GetAttribute(parameter.Get(), CQelString(xn::kName), name));
}

bool CQelVarCommand::GetEventAt(int index, CQelCommandEvent& event) {
    if (!LoadResult()) return false;
    ComPtr<win::IXMLDOMNode> element;
    const CQelString pattern =
        Pattern({Step(xn::kCommand, xn::kName, m_strOpcode), Step(xn::kEvents), Step(xn::kEvent, index)});
    if (win::HRESULT hr = m_pDocument->SelectNode(nullptr, pattern, element.ReleaseAndGetAddressOf()); hr != 0) {
        return Check(hr);
    }
    event.SetCurrent(m_strPath, element.Get());
    return Check(0);
}

bool CQelVarCommand::WasSuccessful() {
    // A result that does not parse tells nothing of success.
    if (!LoadResult()) return false;
    const int count = GetEventCount();
    for (int i = 0; i < count; ++i) {
        CQelCommandEvent event;
        if (GetEventAt(i, event) && event.IsError()) {
            const long code = event.GetCode();
            return Check(code > 0 || code < -1 ? code : win::E_FAIL);
        }
    }
    return Check(0);
}

#include "foundation/QelObject.h"

#include <new>

#include "foundation/internal/QelResultText.h"

namespace {

// Constant-initialised, so it is set before any object asks.
QelResultTextFn g_resultText = nullptr;

} // namespace

void QelSetResultTextSource(QelResultTextFn source) { g_resultText = source; }

namespace {

// A copy of a kept message (null stays null; so does one that finds no
// memory: its text is then "", as a string without memory reads).
std::unique_ptr<CQelString> CopyOf(const std::unique_ptr<CQelString>& message) {
    return std::unique_ptr<CQelString>(message ? new (std::nothrow) CQelString(*message) : nullptr);
}

} // namespace

CQelObject::CQelObject() : m_lLastError(0) {}

CQelObject::CQelObject(const CQelObject& other)
    : m_lLastError(other.m_lLastError),
      m_bCommonText(other.m_bCommonText),
      m_pLastErrorMessage(CopyOf(other.m_pLastErrorMessage)) {}

CQelObject& CQelObject::operator=(const CQelObject& other) {
    if (this != &other) {
        m_lLastError = other.m_lLastError;
        m_bCommonText = other.m_bCommonText;
        m_pLastErrorMessage = CopyOf(other.m_pLastErrorMessage);
    }
    return *this;
}

CQelObject::~CQelObject() = default;

CQelObject* CQelObject::_Create() { return new (std::nothrow) CQelObject(); }

namespace {

// The texts of 0 and 1 (success, and the end of an enumeration: what a walk
// leaves on nearly every node) of the source installed when they were first
// asked for, looked up once; null for other codes, while no source is
// installed or after another one was.
const CQelString* CommonText(std::uint32_t code) {
    if (code > 1 || !g_resultText) return nullptr;
    static const QelResultTextFn source = g_resultText;
    static const CQelString texts[] = {g_resultText(0), g_resultText(1)};
    return g_resultText == source ? &texts[code] : nullptr;
}

} // namespace

CQelString CQelObject::GetLastErrorMessage() const {
    if (m_bCommonText) {
        if (const CQelString* text = CommonText(m_lLastError)) return *text;
    }
    return m_pLastErrorMessage ? *m_pLastErrorMessage : CQelString("");
}

void CQelObject::TakeLastErrorOf(const CQelObject& other) const {
    m_lLastError = other.m_lLastError;
    m_bCommonText = other.m_bCommonText;
    m_pLastErrorMessage = CopyOf(other.m_pLastErrorMessage);
}

void CQelObject::SetLastError(unsigned long code) const {
    auto value = static_cast<std::uint32_t>(code);
    m_lLastError = value;
    // Every step of a walk comes here: no text of its own for these.
    if (CommonText(value)) {
        m_pLastErrorMessage.reset();
        m_bCommonText = true;
        return;
    }
    m_bCommonText = false;
    if (!g_resultText) {
        m_pLastErrorMessage.reset();
        return;
    }
    m_pLastErrorMessage.reset(new (std::nothrow) CQelString(g_resultText(static_cast<win::HRESULT>(value))));
}

#include "foundation/QelObject.h"

#include <new>

#include "foundation/internal/QelResultText.h"

namespace {

// Constant-initialised, so it is set before any object asks.
QelResultTextFn g_resultText = nullptr;

} // namespace

void QelSetResultTextSource(QelResultTextFn source) { g_resultText = source; }

CQelObject::CQelObject() : m_lLastError(0), m_strLastErrorMessage("") {}

CQelObject::CQelObject(const CQelObject& other)
    : m_lLastError(other.m_lLastError), m_strLastErrorMessage(other.m_strLastErrorMessage) {}

CQelObject& CQelObject::operator=(const CQelObject& other) {
    if (this != &other) {
        m_lLastError = other.m_lLastError;
        m_strLastErrorMessage = other.m_strLastErrorMessage;
    }
    return *this;
}

CQelObject::~CQelObject() = default;

CQelObject* CQelObject::_Create() { return new (std::nothrow) CQelObject(); }

void CQelObject::TakeLastErrorOf(const CQelObject& other) const {
    m_lLastError = other.m_lLastError;
    m_strLastErrorMessage = other.m_strLastErrorMessage;
}

void CQelObject::SetLastError(unsigned long code) const {
    auto value = static_cast<std::uint32_t>(code);
    m_lLastError = value;
    if (value == 0 && g_resultText) {
        // Every successful step of a walk sets this: the text of success
        // is looked up once (for the source installed then).
        static const QelResultTextFn successSource = g_resultText;
        static const CQelString success = g_resultText(0);
        if (g_resultText == successSource) {
            if (m_strLastErrorMessage.Compare(success) != 0) m_strLastErrorMessage = success;
            return;
        }
    }
    m_strLastErrorMessage = g_resultText ? g_resultText(static_cast<win::HRESULT>(value)) : CQelString("");
}

/*
 * Holds an object's last error as a code with its message text, set either from a code or by
 * taking over another object's pair, so that the two stay in step.
 */
#include "QelObject.h"

#include <new>

#include "QelMessages.h"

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

// Takes the message along with the code instead of looking the text up again.
void CQelObject::TakeLastErrorOf(const CQelObject& other) const {
    m_lLastError = other.m_lLastError;
    m_strLastErrorMessage = other.m_strLastErrorMessage;
}

void CQelObject::SetLastError(unsigned long code) const {
    auto value = static_cast<std::uint32_t>(code);
    m_lLastError = value;
    if (value & QEL_E_GROUP_BIT) {
        // Codes with the group bit are looked up by their low 16 bits alone; the rest go through
        // as an HRESULT.
        m_strLastErrorMessage = QelMessageText(value & 0xFFFFu);
    } else {
        m_strLastErrorMessage = QelErrorText(static_cast<win::HRESULT>(value));
    }
}

#include "QelProperty.h"

#include <new>

#include "qelplat/codepage.h"
#include "qelplat/textconvert.h"
#include "qelplat/wstr.h"

CQelProperty::CQelProperty() : m_strName(""), m_strValue(""), m_lFlags(0) {}

CQelProperty::CQelProperty(const CQelString& name, long flags)
    : m_strName(name), m_strValue(""), m_lFlags(static_cast<win::LONG>(flags)) {}

CQelProperty::CQelProperty(const CQelString& name, const CQelString& value, long flags)
    : m_strName(name), m_strValue(value), m_lFlags(static_cast<win::LONG>(flags)) {}

CQelProperty::CQelProperty(const CQelString& name, long value, long flags) : CQelProperty(name, flags) {
    SetValue(value);
}

CQelProperty::CQelProperty(const CQelString& name, int value, long flags)
    : CQelProperty(name, static_cast<long>(value), flags) {}

CQelProperty::CQelProperty(const CQelString& name, bool value, long flags) : CQelProperty(name, flags) {
    SetBoolValue(value);
}

CQelProperty::CQelProperty(const CQelString& name, const char* value, long flags)
    : CQelProperty(name, CQelString(value ? value : ""), flags) {}

CQelProperty::CQelProperty(const CQelString& name, const unsigned short* value, long flags)
    : CQelProperty(name, value ? CQelString(value) : CQelString(""), flags) {}

CQelProperty::CQelProperty(const CQelProperty& other)
    : CQelObject(other), m_strName(other.m_strName), m_strValue(other.m_strValue), m_lFlags(other.m_lFlags) {}

CQelProperty::~CQelProperty() = default;

CQelObject* CQelProperty::_Create() { return new (std::nothrow) CQelProperty(); }

void CQelProperty::SetName(const CQelString& name) { m_strName = name; }

CQelString CQelProperty::GetName() const { return m_strName; }

void CQelProperty::SetValue(const CQelString& value) { m_strValue = value; }

void CQelProperty::SetValue(long value) { m_strValue.FromLong(value); }

void CQelProperty::SetBoolValue(bool value) { m_strValue = value ? "1" : "0"; }

void CQelProperty::SetHugeIntValue(long long value) { m_strValue.FromInt64(value); }

CQelProperty& CQelProperty::operator=(const CQelProperty& other) {
    if (this != &other) {
        m_strName = other.m_strName;
        m_strValue = other.m_strValue;
        m_lFlags = other.m_lFlags;
    }
    return *this;
}

CQelProperty& CQelProperty::operator=(const CQelString& value) {
    SetValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(const char* value) { return *this = CQelString(value ? value : ""); }

CQelProperty& CQelProperty::operator=(const unsigned short* value) {
    return *this = value ? CQelString(value) : CQelString("");
}

CQelProperty& CQelProperty::operator=(long value) {
    SetValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(int value) { return *this = static_cast<long>(value); }

CQelProperty& CQelProperty::operator=(long long value) {
    SetHugeIntValue(value);
    return *this;
}

CQelProperty& CQelProperty::operator=(bool value) {
    SetBoolValue(value);
    return *this;
}

CQelString CQelProperty::GetString() const { return m_strValue; }

CQelProperty::operator const CQelString&() const { return m_strValue; }

long CQelProperty::GetLong() const {
    if (m_strValue.IsEmpty()) return 0;
    return win::wcstol(static_cast<const unsigned short*>(m_strValue), nullptr, 10);
}

CQelProperty::operator long() const { return GetLong(); }

int CQelProperty::GetInt() const { return static_cast<int>(GetLong()); }

CQelProperty::operator int() const { return GetInt(); }

long long CQelProperty::GetHugeInt() const { return m_strValue.IsEmpty() ? 0 : m_strValue.AsInt64(); }

CQelProperty::operator long long() const { return GetHugeInt(); }

bool CQelProperty::GetBool(bool defaultValue) const {
    return m_strValue.IsEmpty() ? defaultValue : m_strValue.AsBool(false);
}

CQelProperty::operator bool() const { return GetBool(false); }

long CQelProperty::GetFlags() const { return m_lFlags; }

void CQelProperty::SetFlags(long flags) { m_lFlags = static_cast<win::LONG>(flags); }

void CQelProperty::AddFlags(long flags) { m_lFlags |= static_cast<win::LONG>(flags); }

void CQelProperty::RemoveFlags(long flags) { m_lFlags &= ~static_cast<win::LONG>(flags); }

long CQelProperty::GetAsStringList(CQelArray<CQelString>& list, char separator) const {
    long added = 0;
    unsigned int length = m_strValue.GetLength();
    // The separator is a character of the ANSI code page.
    auto sep = static_cast<unsigned short>(static_cast<unsigned char>(separator));
    win::WCHAR wide = 0;
    if (win::ToWide(win::CP_ACP, std::string_view(&separator, 1), &wide, 1, win::MB_ERR_INVALID_CHARS) == 1) sep = wide;
    unsigned int start = 0;
    for (unsigned int i = 0; i <= length; ++i) {
        if (i < length && m_strValue.GetAt(i) != sep) continue;
        if (i > start) {
            list.Add(m_strValue.Mid(start, i - start));
            ++added;
        }
        start = i + 1;
    }
    return added;
}

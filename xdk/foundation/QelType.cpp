/*
 * Keeps a type as one backslash path and answers ancestry questions by comparing paths. Text
 * passes through Store, or the joining constructor, before it reaches m_path, so null becomes
 * empty and slashes are uniform. InheritsFrom and IsSpecializationOf first bring both sides to
 * folder form through FolderForms, while IsGeneralizationOf compares the paths as stored. The
 * string overloads build a temporary CQelType, so their argument is normalised the same way.
 */
#include "foundation/QelType.h"

CQelType::CQelType() : m_path("") {}

CQelType::CQelType(const CQelType& other) : m_path(other.m_path) {}

CQelType::CQelType(const CQelString& path) { Store(path); }

CQelType::CQelType(const CQelString& base, const CQelString& sub) {
    CQelPath first(base);
    first.MakeBackwardSlashes();
    CQelPath second(sub);
    second.MakeBackwardSlashes();
    // Slashes are converted first, so a base of "/" counts as the root too. Using the second part
    // alone keeps "\" plus "\A\" from becoming "\\A\".
    if (first.GetLength() == 1 && first.GetString().GetAt(0) == '\\') {
        m_path = second;
    } else {
        CQelString joined(first.GetString().IsNull() ? CQelString("") : first.GetString());
        joined += second.GetString();
        m_path = CQelPath(joined);
    }
    if (m_path.GetString().IsNull()) m_path = CQelPath("");
}

CQelType::~CQelType() = default;

void CQelType::Store(const CQelString& path) {
    m_path = CQelPath(path.IsNull() ? CQelString("") : path);
    m_path.MakeBackwardSlashes();
}

int CQelType::operator=(const CQelType& other) {
    if (this != &other) m_path = other.m_path;
    return 0;
}

int CQelType::operator=(const CQelString& path) {
    Store(path);
    return 0;
}

bool CQelType::IsValid(const CQelString& text) const {
    if (text.FindOneOf(QelW(u":?<>|")) >= 0) return false;
    const unsigned short* chars = text;
    // Starts at 1 because each step looks back one character; texts of length 0 or 1 skip the
    // loop.
    for (unsigned int i = 1; i < text.GetLength(); ++i) {
        if (CQelPath::IsSlash(chars[i - 1]) && CQelPath::IsSlash(chars[i])) return false;
    }
    return true;
}

bool CQelType::FolderForms(const CQelType& other, CQelPath& otherFolder) const {
    if (IsEmpty() || other.IsEmpty()) return false;
    // Works on a copy, so the argument keeps its own form.
    otherFolder = other.m_path;
    otherFolder.StandardizeAsFolder();
    m_path.StandardizeAsFolder();
    return true;
}

bool CQelType::InheritsFrom(const CQelString& type) const { return InheritsFrom(CQelType(type)); }

bool CQelType::InheritsFrom(const CQelType& type) const {
    CQelPath other;
    if (!FolderForms(type, other)) return false;
    // The comparison admits the equal type, which IsBelow alone leaves out.
    return m_path.GetString().CompareNoCase(other.GetString()) == 0 || m_path.IsBelow(other);
}

bool CQelType::IsSpecializationOf(const CQelString& type) const { return IsSpecializationOf(CQelType(type)); }

bool CQelType::IsSpecializationOf(const CQelType& type) const {
    CQelPath other;
    if (!FolderForms(type, other)) return false;
    return m_path.IsBelow(other);
}

bool CQelType::DerivesFrom(const CQelString& type) const { return DerivesFrom(CQelType(type)); }

bool CQelType::DerivesFrom(const CQelType& type) const { return IsGeneralizationOf(type); }

bool CQelType::IsGeneralizationOf(const CQelString& type) const { return IsGeneralizationOf(CQelType(type)); }

bool CQelType::IsGeneralizationOf(const CQelType& type) const {
    if (IsEmpty() || type.IsEmpty()) return false;
    return m_path.IsAbove(type.m_path);
}

CQelString& CQelString::operator=(const CQelType& type) {
    Copy(type.GetString());
    return *this;
}

CQelString& CQelString::operator+=(const CQelType& type) {
    Append(type.GetString());
    return *this;
}

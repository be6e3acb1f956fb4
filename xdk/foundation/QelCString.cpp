#include "foundation/QelCString.h"

#include <climits>
#include <cstring>
#include <new>

#include "qelplat/memory.h"
#include "qelplat/wstr.h"

CQelCString::CQelCString() { Init(); }

CQelCString::CQelCString(const char* text) {
    Init();
    *this = text;
}

CQelCString::CQelCString(const unsigned short* text) {
    Init();
    *this = text;
}

CQelCString::CQelCString(const CQelString& text) {
    Init();
    *this = text;
}

CQelCString::CQelCString(const Qel::CQelBSTR& text) {
    Init();
    *this = text;
}

CQelCString::CQelCString(const CQelCString& other) {
    Init();
    CopyBuffer(other.m_data.nDataLength, other.m_pchData);
}

CQelCString::~CQelCString() { FreeBuffer(); }

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the same buffer is not copied
const CQelCString& CQelCString::operator=(const CQelCString& other) {
    if (m_pchData != other.m_pchData) CopyBuffer(other.m_data.nDataLength, other.m_pchData);
    return *this;
}

const CQelCString& CQelCString::operator=(const char* text) {
    if (text) CopyBuffer(SafeStringLength(text), text);
    return *this;
}

const CQelCString& CQelCString::operator=(const unsigned short* text) {
    if (text) AssignWide(text, static_cast<unsigned int>(win::wcslen(text)));
    return *this;
}

const CQelCString& CQelCString::operator=(const CQelString& text) {
    const unsigned short* view = text; // the empty text for a null string
    if (!view) view = QelW(u"");       // a string without body
    AssignWide(view, static_cast<unsigned int>(win::wcslen(view)));
    return *this;
}

const CQelCString& CQelCString::operator=(const Qel::CQelBSTR& text) {
    const unsigned short* view = text.m_bstr ? text.m_bstr : QelW(u"");
    AssignWide(view, static_cast<unsigned int>(win::wcslen(view)));
    return *this;
}

void CQelCString::Init() {
    m_data = CQelCStringData{0, 0, 0};
    m_pchData = nullptr;
}

void CQelCString::AllocBuffer(int length) {
    if (length <= 0) {
        Init();
        return;
    }
    char* buffer = nullptr;
    try {
        buffer = static_cast<char*>(win::LibraryAlloc(static_cast<std::size_t>(length) + 1));
    } catch (const std::bad_alloc&) {
        buffer = nullptr;
    }
    if (!buffer) {
        Init();
        return;
    }
    m_pchData = buffer;
    m_data = CQelCStringData{1, length, length};
    m_pchData[length] = 0;
}

void CQelCString::FreeBuffer() {
    if (m_pchData) win::LibraryFree(m_pchData);
    Init();
}

void CQelCString::TerminateBuffer() {
    if (!m_pchData) return;
    m_data.nDataLength = static_cast<int>(std::strlen(m_pchData));
}

void CQelCString::GrowBuffer(int length) {
    if (length <= m_data.nAllocLength) return;
    FreeBuffer();
    AllocBuffer(length);
}

void CQelCString::CopyBuffer(int length, const char* source) {
    GrowBuffer(length);
    if (!m_pchData) return; // nothing to copy, or no memory
    // The source may lie inside this buffer (a text taken from the string
    // itself): it then fits without growing, and the move handles overlap.
    if (length > 0) std::memmove(m_pchData, source, static_cast<std::size_t>(length));
    m_data.nDataLength = length;
    m_pchData[length] = 0;
}

// The C runtime's wcstombs in its "C" locale: one byte per character up to
// 0xFF; the text ends before the first character above it.
void CQelCString::AssignWide(const unsigned short* text, unsigned int length) {
    if (length > (INT_MAX - 1) / 2) {
        FreeBuffer();
        return;
    }
    const int capacity = static_cast<int>(2 * length + 1);
    GrowBuffer(capacity);
    if (!m_pchData) return;
    int n = 0;
    for (unsigned int i = 0; i < length && text[i] != 0 && text[i] <= 0xFF; ++i)
        m_pchData[n++] = static_cast<char>(text[i]);
    // Terminated at the converted length: a reused buffer may hold a longer
    // earlier text behind it.
    m_pchData[n] = 0;
    TerminateBuffer();
}

int CQelCString::SafeStringLength(const char* text) {
    if (!text) return 0;
    const std::size_t n = std::strlen(text);
    return n > static_cast<std::size_t>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(n);
}

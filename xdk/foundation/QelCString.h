// CQelCString: an 8-bit string with one heap buffer, for integrations that
// need a `char` buffer built from the library's wide strings.
//
// The buffer is reused while it is large enough and replaced (contents not
// kept) when it is not. 16-bit text converts as the C runtime does in its
// "C" locale: characters up to 0xFF become one byte each; the text ends
// before the first character that does not convert.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelString.h"

struct QEL_XDK_API CQelCStringData {
    int nRefs;        // 1 while a buffer is held, else 0
    int nDataLength;  // bytes before the terminator
    int nAllocLength; // capacity, without the terminator byte
};

class QEL_XDK_API CQelCString {
public:
    CQelCString();
    CQelCString(const char* text);
    CQelCString(const unsigned short* text);
    CQelCString(const CQelString& text);
    CQelCString(const Qel::CQelBSTR& text);
    CQelCString(const CQelCString& other);
    virtual ~CQelCString();

    const CQelCString& operator=(const CQelCString& other);
    // A null text leaves the string unchanged.
    const CQelCString& operator=(const char* text);
    const CQelCString& operator=(const unsigned short* text);
    const CQelCString& operator=(const CQelString& text);
    const CQelCString& operator=(const Qel::CQelBSTR& text);

    int GetLength() const { return m_data.nDataLength; }
    bool IsEmpty() const { return m_data.nDataLength == 0; }
    CQelCStringData* GetData() const { return const_cast<CQelCStringData*>(&m_data); }
    // The buffer; null when none is held.
    operator const char*() const { return m_pchData; }

private:
    void Init();
    // n = 0: no buffer. Without memory the string is left without a buffer.
    void AllocBuffer(int length);
    void FreeBuffer();
    // The data length becomes the length of the terminated text in the buffer.
    void TerminateBuffer();
    // A new, larger buffer (old contents dropped) only if `length` exceeds
    // the allocated length.
    void GrowBuffer(int length);
    void CopyBuffer(int length, const char* source);
    void AssignWide(const unsigned short* text, unsigned int length);
    static int SafeStringLength(const char* text);

    CQelCStringData m_data;
    char* m_pchData;
};

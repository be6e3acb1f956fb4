// CQelProperty: one named property of a namespace node, its value (always
// text) and a flags word that travels to and from the service with it.
//
// Typed values are stored as text: integers in decimal ("-12"), 64-bit
// integers in decimal, booleans as "1" or "0". The flags' bits belong to
// the service; the library only copies, sets, adds and removes them.
#pragma once

#include "QelArray.h"
#include "QelObject.h"
#include "QelString.h"
#include "QelExport.h"

class QEL_XDK_API CQelProperty : public CQelObject {
public:
    // Empty name, empty value, flags 0.
    CQelProperty();
    CQelProperty(const CQelString& name, long flags);
    CQelProperty(const CQelString& name, const CQelString& value, long flags);
    CQelProperty(const CQelString& name, long value, long flags);
    CQelProperty(const CQelString& name, bool value, long flags);
    // Text and int arguments would otherwise pick the bool or be ambiguous.
    CQelProperty(const CQelString& name, const char* value, long flags);
    CQelProperty(const CQelString& name, const unsigned short* value, long flags);
    CQelProperty(const CQelString& name, int value, long flags);
    CQelProperty(const CQelProperty& other);
    ~CQelProperty() override;

    static CQelObject* _Create();

    void SetName(const CQelString& name);
    CQelString GetName() const;

    void SetValue(const CQelString& value);
    void SetValue(long value);
    void SetBoolValue(bool value);
    void SetHugeIntValue(long long value);

    // Name, value and flags.
    CQelProperty& operator=(const CQelProperty& other);
    // The value only.
    CQelProperty& operator=(const CQelString& value);
    CQelProperty& operator=(const char* value);
    CQelProperty& operator=(const unsigned short* value);
    CQelProperty& operator=(long value);
    CQelProperty& operator=(int value);
    CQelProperty& operator=(long long value);
    CQelProperty& operator=(bool value);

    CQelString GetString() const;
    operator const CQelString&() const;

    // 0 for an empty value, else the leading decimal number of the text.
    int GetInt() const;
    operator int() const;
    long GetLong() const;
    operator long() const;
    // 0 for an empty value, else the text as a 64-bit decimal.
    long long GetHugeInt() const;
    operator long long() const;
    // `defaultValue` for an empty value, else "1" or "true" (any case).
    bool GetBool(bool defaultValue) const;
    operator bool() const;

    long GetFlags() const;
    void SetFlags(long flags);
    void AddFlags(long flags);
    void RemoveFlags(long flags);

    // Appends every non-empty piece of the value between separators to
    // `list`, in order; the number of pieces appended.
    long GetAsStringList(CQelArray<CQelString>& list, char separator) const;

private:
    // Hands the value and flags fields to the service as in/out arguments.
    friend class CQelNamespaceProxy;

    CQelString m_strName;
    CQelString m_strValue;
    win::LONG m_lFlags;
};

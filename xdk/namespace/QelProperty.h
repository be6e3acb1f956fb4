// CQelProperty: one named property of a namespace node, its value (always
// text) and a flags word that travels to and from the service with it.
//
// Typed values are stored as text: integers in decimal ("-12"), 64-bit
// integers in decimal, booleans as "1" or "0". The flags' bits belong to
// the service; the library only copies, sets, adds and removes them.
#pragma once

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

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

class CQelPropertyCollection;

// The position of an enumeration of a property collection: the current
// property, null at the end. A new iterator is at its end.
class QEL_XDK_API CQelPropertyIterator : public CQelIterator {
public:
    CQelPropertyIterator() = default;
    CQelPropertyIterator(const CQelPropertyIterator&) = default;
    CQelPropertyIterator& operator=(const CQelPropertyIterator&) = default;
    bool IsEnd() const override { return m_pCurrent == nullptr; }
    CQelProperty* GetCurrent() const { return m_pCurrent; }

private:
    friend class CQelPropertyCollection;
    CQelProperty* m_pCurrent = nullptr;
};

// An ordered set of properties keyed by name, ignoring case (names that
// differ only in case are one entry); iteration runs in key order. Every
// operation sets the collection's last error. A copy holds copies of the
// properties.
class QEL_XDK_API CQelPropertyCollection : public CQelObject {
public:
    CQelPropertyCollection();
    CQelPropertyCollection(const CQelPropertyCollection& other);
    CQelPropertyCollection& operator=(const CQelPropertyCollection& other);
    ~CQelPropertyCollection() override;

    // Empty name → 0x10000fa2; the entry of the name becomes a copy of the
    // property (replacing one there).
    bool Add(const CQelProperty& property);
    bool Add(const CQelString& name, long flags);
    // A copy of the entry; CQelProperty(name, 0) when there is none (last
    // error 0); a default property for an empty name (0x10000fa2).
    CQelProperty Get(const CQelString& name) const;
    CQelProperty operator[](const unsigned short* name) const;
    CQelProperty operator[](const char* name) const;
    // The entry of the name, inserted (named `name`, empty value, flags 0)
    // when missing. Without entries yet (last error 1) or for an empty name
    // (0x10000fa2) a shared spare property: what is written to it is lost
    // at the next call.
    CQelProperty& Element(const CQelString& name);
    CQelProperty& operator[](const unsigned short* name);
    CQelProperty& operator[](const char* name);
    bool Contains(const CQelString& name) const;
    // False with 1 when there is no such entry.
    bool Remove(const CQelString& name);
    // Removes the iterator's property and moves it to the following one;
    // false (iterator at its end) when the property is not in the collection.
    bool Remove(CQelPropertyIterator* iterator);
    void RemoveAll();

    // The first property (null when there is none); 0x10000fa2 for a null iterator.
    CQelProperty* GetFirst(CQelPropertyIterator* iterator) const;
    // The property after the iterator's; null with 1 at the end.
    CQelProperty* GetNext(CQelPropertyIterator* iterator) const;

    long GetCount() const;
    bool HasItems() const { return GetCount() > 0; }
    bool IsEmpty() const { return GetCount() == 0; }

private:
    struct Map;
    static Map* CopyOf(const CQelPropertyCollection& other, bool& failed);
    Map* m_pMap;
};

// CQelParam: the text parameters of one namespace command.
//
// A parameter array has a fixed number of slots (its maximum) and an
// actual count: the highest slot in use + 1. Values are always text
// (integers in decimal, booleans "1"/"0"); a slot may be empty. The
// service reads the slots in use and may overwrite any slot and the count.
//
// The array either owns its slots (system strings, created zero-filled on
// first need) or wraps the caller's consecutive CQelStrings and, when
// given, the caller's count: results then land in the caller's strings.
// The service is never handed the caller's strings themselves; Exchange
// passes it system strings and moves what it left back into them.
//
// CQelParam has no last error of its own: when its array could not be
// allocated every operation sets the thread's last error (win::GetLastError)
// to 0x10000fa1 and returns its "nothing" value. Indexes outside
// 0 ... maximum - 1 are refused like a missing slot.
#pragma once

#include <functional>

#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "qelplat/types.h"

struct QEL_XDK_API CQelParamArray {
    long lMaxParams = 0;
    long lOwnCount = 0;
    long* plActualParams = nullptr;      // &lOwnCount or the caller's long
    unsigned short** ppParams = nullptr; // owned slots; null until needed
    CQelString* pCallerParams = nullptr; // the wrapped caller strings
    bool bOwned = true;
};

class QEL_XDK_API CQelParam {
public:
    // `maximum` owned slots (a negative maximum gives none), count 0.
    explicit CQelParam(long maximum);
    // Wraps the caller's `maximum` consecutive strings starting at `first`
    // and the caller's count (`actual` null: an own count starting at 0).
    CQelParam(long maximum, long* actual, const CQelString& first);
    // Own slots with copies of the other's slots in use.
    CQelParam(const CQelParam& other);
    CQelParam& operator=(const CQelParam& other);
    virtual ~CQelParam();

    // Reset(true), then copies of the other's slots in use (as many as fit).
    void ResetAndCopyFrom(const CQelParam& other);
    // With `freeAll` or owned slots: the slots in use are freed and the
    // count set to 0; owned slots are released altogether. Wrapped slots
    // without `freeAll` stay as they are.
    void Reset(bool freeAll);

    // False for an index outside the slots (or a copy that cannot be
    // made); otherwise the slot holds a copy of `value` (a null text
    // leaves it empty) and the count is at least index + 1.
    bool SetAt(long index, const CQelString& value);
    bool SetAt(long index, const CString& value);
    bool SetAt(long index, const char* value);
    bool SetAt(long index, long value);
    bool SetAt(long index, int value) { return SetAt(index, static_cast<long>(value)); }
    bool SetBoolAt(long index, bool value);

    // "" for a slot not in use or empty.
    CQelString GetString(long index) const;
    // The leading decimal number, 0 when there is none.
    long GetInt(long index) const { return GetLong(index); }
    long GetLong(long index) const;
    // The text as an unsigned decimal ("%lu", modulo 2^32), 0 when unreadable.
    unsigned long GetDWORD(long index) const;
    // `defaultValue` for a slot not in use or empty, else whether it starts with "1".
    bool GetBool(long index, bool defaultValue) const;

    // -1 without an array.
    long GetMaxParams() const;
    // The count pointer; null without an array.
    long* GetActualParams() const;
    // Always "".
    CQelString GetParams() const;
    CQelParamArray* GetParamArray() const { return m_pArray; }

    // Hands the slots to `call` as `maximum` system strings with the count,
    // for a service to read and overwrite; what it leaves there belongs to
    // this object (moved into wrapped strings), and the count it leaves is
    // clamped to 0 ... maximum. E_OUTOFMEMORY when the strings cannot be
    // made (nothing is called), 0x10000fa1 without an array.
    using ServiceCall = std::function<win::HRESULT(long maximum, long* actual, unsigned short** texts)>;
    [[nodiscard]] win::HRESULT Exchange(const ServiceCall& call);

private:
    // The count clamped to 0 ... maximum.
    long InUse() const;
    const unsigned short* Slot(long index) const;
    // Stores an already made system string (or null) in a slot, freeing the old one.
    void Store(long index, unsigned short* text);
    bool StoreCopy(long index, const unsigned short* text, unsigned int length);
    // The owned slots, created on first need; null when memory runs out.
    unsigned short** OwnedSlots();
    // False (and the thread's last error set) without an array.
    bool Usable() const;

    CQelParamArray* m_pArray;
};

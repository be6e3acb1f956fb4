// CQelItem: a light handle of one namespace object. It holds nothing but
// the object's namespace path in its standard form (one leading "\", no
// trailing one, "\" for the root); an item without a path is invalid.
// Copies copy the path.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

class CQelIntegrator;

class QEL_XDK_API CQelItem : public CQelObject {
public:
    CQelItem() = default;
    CQelItem(const CQelItem&) = default;
    CQelItem& operator=(const CQelItem&) = default;
    ~CQelItem() override = default;

    // `item` takes the standardised `path` when the service knows it;
    // otherwise (and without the service) false with `item` unchanged.
    static bool GetItem(const CQelString& path, CQelItem& item);

    bool IsValid() const { return !m_strPath.IsNull(); }
    // "" for an invalid item.
    CQelString GetPath() const { return m_strPath.IsNull() ? CQelString("") : m_strPath; }

private:
    friend class CQelIntegrator;
    void Init(const CQelString& path) { m_strPath = path; }
    void Reset() { m_strPath.Free(); }

    CQelString m_strPath;
};

// CQelType: the type of a namespace node, named by a type path such as
// "\Workspace\DbItem\FileFolder\File\Asset\" in which each segment refines
// the one before it. Forward slashes are stored as backslashes.
// The object factory that turns a type into an object of a library class
// is the node layer's (namespace/QelObjectFactory.h).
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelPath.h"
#include "foundation/QelString.h"

class QEL_XDK_API CQelType {
public:
    CQelType();
    CQelType(const CQelType& other);
    CQelType(const CQelString& path);
    // `sub` alone when `base` is exactly "\", else base + sub (no separator
    // inserted).
    CQelType(const CQelString& base, const CQelString& sub);
    virtual ~CQelType();

    int operator=(const CQelType& other);
    int operator=(const CQelString& path);

    operator const CQelString&() const { return m_path.GetString(); }
    operator const CQelPath&() const { return m_path; }
    const CQelString& GetString() const { return m_path.GetString(); }

    long GetLength() const { return static_cast<long>(m_path.GetLength()); }
    bool IsEmpty() const { return m_path.IsEmpty(); }
    // Tests `text` (not this type): no ':', '?', '<', '>', '|' and no two
    // slashes in a row.
    bool IsValid(const CQelString& text) const;

    // The same type (ignoring case and a missing trailing backslash) or a
    // refinement of `type`. False when either is empty.
    virtual bool InheritsFrom(const CQelString& type) const;
    virtual bool InheritsFrom(const CQelType& type) const;
    // A proper refinement: equal types are not specialisations.
    virtual bool IsSpecializationOf(const CQelString& type) const;
    virtual bool IsSpecializationOf(const CQelType& type) const;
    // As IsGeneralizationOf.
    virtual bool DerivesFrom(const CQelString& type) const;
    virtual bool DerivesFrom(const CQelType& type) const;
    // This path lies above `type`'s (no normalisation).
    virtual bool IsGeneralizationOf(const CQelString& type) const;
    virtual bool IsGeneralizationOf(const CQelType& type) const;

private:
    void Store(const CQelString& path);
    // Both paths in folder form; false when either type is empty. This
    // type keeps the folder form.
    bool FolderForms(const CQelType& other, CQelPath& otherFolder) const;

    mutable CQelPath m_path;
};

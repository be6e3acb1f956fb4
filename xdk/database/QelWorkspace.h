// The workspace node "\Workspace": the container of the projects the user
// has open, made by the integrator when a workspace is opened.
#pragma once

#include "QelExport.h"
#include "QelNode.h"
#include "QelString.h"

class QEL_XDK_API CQelWorkspace : public CQelVirtualNode {
public:
    explicit CQelWorkspace(CQelNode* parent = nullptr) : CQelVirtualNode(parent), m_strFileName("") {}
    static CQelObject* _Create();
    static CQelType GetType();

    // The workspace file it was opened with; empty after construction.
    CQelString GetFileName() const { return m_strFileName; }
    void SetFileName(const CQelString& file) { m_strFileName = file.IsNull() ? CQelString("") : file; }
    // Attached to an integrator.
    bool IsOpened() const;

private:
    CQelString m_strFileName;
};

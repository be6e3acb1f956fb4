// The workspace node "\Workspace": the container of the projects the user
// has open, made by the integrator when a workspace is opened.
#pragma once

#include <cstdint>

#include "database/QelProject.h"
#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "namespace/QelNode.h"

constexpr std::uint32_t QEL_E_NOPROJECTNAME = 0x10000064u;
constexpr std::uint32_t QEL_E_NOPROJECTOBJECT = 0x10000065u;
constexpr std::uint32_t QEL_E_NOSUCHPROJECT = 0x10000066u;
constexpr std::uint32_t QEL_E_NOTAPROJECT = 0x10000067u;

class QEL_XDK_API CQelWorkspace : public CQelVirtualNode {
public:
    // A parent that is not an integrator is refused as SetParent refuses it.
    explicit CQelWorkspace(CQelNode* parent = nullptr);
    static CQelObject* _Create();
    static CQelType GetType();

    // The workspace file it was opened with; empty after construction.
    CQelString GetFileName() const { return m_strFileName; }
    void SetFileName(const CQelString& file) { m_strFileName = file.IsNull() ? CQelString("") : file; }
    // Attached to an integrator.
    bool IsOpened() const;

    CQelProject* NewProject();
    // Arguments 6 to 8 are accepted and not sent.
    CQelProject* NewProjectEx(const CQelString& name, const CQelString& server, const CQelString& slot2Text,
                              const CQelString& slot3Text, const CQelString& slot4Text, const CQelString& notSent6,
                              const CQelString& notSent7, const CQelString& notSent8);
    // Inserts a project file; argument 4 goes in slot 2, argument 3 in
    // slot 3. Children whose file name reads empty are passed over.
    CQelProject* InsertProject(const CQelString& file, const CQelString& slot1Text, const CQelString& slot3Text,
                               const CQelString& slot2Text);
    // The project whose "WkspcProjectFilename" equals `file` (case counts).
    CQelProject* InsertProjectEx(const CQelString& file, const CQelString& slot1Text, const CQelString& slot2Text,
                                 const CQelString& slot3Text);
    CQelProject* LoadProject(const CQelString& name);
    CQelProject* LoadProjectAs(const CQelString& name);
    // The password reaches the service only as the command's parameter.
    CQelProject* LoadProjectEx(const CQelString& name, const CQelString& user, const CQelString& password,
                               const CQelString& host, bool slot8Flag, eQelTimeSyncPolicy policy);
    // On success the project is destroyed and the pointer nulled. A null
    // project: 0x10000fa2 here, 0x10000fa1 for RemoveProject (callers test
    // these codes).
    bool UnloadProject(CQelProject*& project);
    bool RemoveProject(CQelProject*& project, bool showDialog);
    CQelProject* GetProject(const CQelString& name);
    // The project the user picks in the service's browse dialog below this
    // workspace; a chosen node that is not a project gives null and
    // 0x10000067.
    CQelProject* BrowseForProject();

protected:
    // Only an integrator is a workspace's parent: any other, null
    // included, leaves the node as it is and sets 0x10000fa2.
    void SetParent(CQelNode* parent) override;

private:
    // The project child of that name, made when missing.
    CQelProject* MakeProject(const CQelString& name);
    // A child that is a project object and of the project type; otherwise
    // null and the not-a-project code.
    CQelProject* AsProject(CQelNode* node);
    CQelProject* LoadNamed(const char* opCode, const CQelString& name);
    bool RunOnProject(const char* opCode, CQelProject*& project, std::uint32_t nullCode, bool noDialogWindow);

    CQelString m_strFileName;
};

// CQelIntegrator: what a host plug-in creates first and destroys last.
//
// The integrator is the root of the node tree (empty name, no parent). Its
// InitInstance checks the version of the library file it runs from, sets
// up the user environment, initialises COM (unless told not to), connects
// the one namespace proxy and starts the event manager; ExitInstance takes
// all of it down again, after which InitInstance may run once more. Its
// one cached child "Workspace" is the open workspace.
//
// Only one integrator is meant to exist per process: the root pointer, the
// proxy and the caller window are process-wide. Whatever an integrator put
// there is withdrawn when it is destroyed, so that an integrator made
// later starts from a clean slate.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "namespace/QelNode.h"
#include "qelplat/types.h"

class CQelEventManager;
class CQelGlobalSelection;
class CQelItem;
class CQelItemCollection;
class CQelWorkspace;

// The image lists a host may ask for; what each one holds is the
// service's. Every other value asks for the default list.
enum eQelImageListType {
    eQelImageListDefault = 0,
    eQelImageListSmall = 1,
    eQelImageListLarge = 2,
};

class QEL_XDK_API CQelIntegrator : public CQelNode {
public:
    CQelIntegrator();
    // Runs ExitInstance when still initialised, and withdraws the proxy,
    // the root pointer and the caller window where this integrator set them.
    ~CQelIntegrator() override;
    // One integrator stands for the process's connection: copies are refused.
    CQelIntegrator(const CQelIntegrator&) = delete;
    CQelIntegrator& operator=(const CQelIntegrator&) = delete;

    static CQelObject* _Create();
    static CQelType GetType();

    // --- life cycle ---
    // False with the last error set when any step fails; what the steps
    // before the failure made (root pointer, proxy) stays for the next try.
    bool InitInstance();
    // 0x10000008 when not initialised.
    bool ExitInstance();
    bool IsInitialized() const { return m_bInitialized; }
    // False: InitInstance tells the service to suppress its insert-project
    // dialog. Always true.
    bool SetupInitInstance(bool setup);
    void SetAutoCOMInit(bool autoInit) { m_bAutoCOMInit = autoInit; }

    // --- workspaces ---
    // The cached "Workspace" (0x10000005 when it was already there), or a
    // new one after the service's "WorkspaceCreate" of `file`.
    CQelWorkspace* CreateWorkspace(const CQelString& file);
    CQelWorkspace* OpenWorkspace(const CQelString& file) { return CreateWorkspace(file); }
    // Nothing is saved: always false.
    bool SaveWorkspace(CQelWorkspace* workspace, const CQelString& file);
    // After the service's "WorkspaceClose" the workspace is deleted and
    // `workspace` set to null.
    bool CloseWorkspace(CQelWorkspace*& workspace);
    // The cached "Workspace", or null with 0x10000006.
    CQelWorkspace* GetWorkspace() const;

    // --- services of the integrator ---
    CQelEventManager* GetEventManager() const { return m_pEventManager; }
    // Stores the caller window and tells the service ("MainWindow" of "\").
    void SetGlobalHwnd(long hwnd);
    // The service's image list of `kind` (1 → 2, 2 → 3, anything else → 1).
    win::HIMAGELIST GetImageList(eQelImageListType kind);
    // `item` takes the normalised `path` when the service knows it.
    bool GetItem(const CQelString& path, CQelItem& item) const;

    // --- the global selection (integration/QelIntegratorSelection.cpp) ---
    // The one selection node, made on first use.
    CQelGlobalSelection* CreateGlobalSelection();
    CQelGlobalSelection* GetGlobalSelection() const;
    bool HasGlobalSelection() const { return m_pGlobalSelection != nullptr; }
    bool DestroyGlobalSelection();
    // `selection` gets a new item collection of the global selection;
    // whether this integrator's last error is 0 (it stays as it was).
    bool GetGlobalSelection(CQelItemCollection& selection) const;
    // "korvane" when the service is installed, else "" with 0x10000001.
    CQelString GetInstalledAppName();
    // The version of the library file; false when none can be read.
    bool GetDllVersion(unsigned long& major, unsigned long& minor, unsigned long& build);
    // The version this library needs of its file: 1, 2, 3.
    bool GetNeededVersion(unsigned long& major, unsigned long& minor, unsigned long& build);

    // The cached tree on standard output, one name per line indented by
    // tabs, then a line of 24 "-" and an empty line.
    void PrintTree();
    void _OutputNode(CQelNode* node, int depth);

    // --- node slots ---
    // "Integrator", without asking the service.
    CQelType GetNamespaceType() const override;
    bool IsValid() const override;

private:
    // The version check of InitInstance, with its message boxes.
    bool CheckVersion();
    // The service's "MainWindow" of "\" (when there is a proxy; the result
    // is not reported).
    void TellServiceMainWindow(long hwnd);
    // Deletes the proxy this integrator made, if it is still the one in use.
    void DropOwnProxy();

    bool m_bInitialized = false;
    bool m_bAutoCOMInit = true;
    bool m_bSetup = true;
    bool m_bComInitialized = false;  // this integrator's CoInitializeEx is not yet undone
    bool m_bSetCallerWindow = false; // the stored caller window is this integrator's
    CQelNamespaceProxy* m_pOwnProxy = nullptr;
    CQelEventManager* m_pEventManager = nullptr;
    CQelGlobalSelection* m_pGlobalSelection = nullptr;
    // The selection node finds and adds the selected objects in this tree.
    friend class CQelGlobalSelection;
};

// CQelMapper: local paths to namespace paths, offline, from the client's
// per-user record of projects in the registry (HKCU
// "Software\Qel\korvane_client\Workspace": one subkey per project with its
// working folders and the database folders they stand for).
//
// Mapping and listing never connect. A node is asked of the service only
// through GetIntegrator, which asks the user first (the connect question,
// once per process unless a policy or SHIFT asks again) and then
// initialises the integrator the mapper owns.
//
// A project's working folder matches a local path only on a component
// boundary: "C:\korvaneWork" holds "C:\korvaneWork\a.txt", never
// "C:\korvaneWork2\a.txt". A path that matches no working folder as it is
// written is tried once more with its symbolic links resolved, so a path
// through a link into a working folder maps as the folder itself does.
//
// CQelMapperInfo: one working folder the mapper manages, as GetManagedPaths
// lists it.
#pragma once

#include <memory>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"

class CQelFile;
class CQelIntegrator;
class CQelNode;
struct _tQelMapperData;

// When GetIntegrator asks the user before connecting.
enum eInit_ConnectPolicy {
    eInit_ConnectStored = 0,   // (GetIntegrator) the policy InitInstance stored; (InitInstance) ask once
    eInit_ConnectAsk = 1,      // ask afresh, also after "do not ask" was ticked
    eInit_ConnectAlways = 2,   // connect without asking
    eInit_ConnectAskAgain = 3, // ask again after the user chose to work offline
};

struct QEL_XDK_API CQelMapperInfo {
    CQelMapperInfo() = default;
    CQelMapperInfo(const CQelMapperInfo& other) = default;
    CQelMapperInfo& operator=(const CQelMapperInfo& other) = default;

    CQelString strProjectName;
    CQelString strWorkingPath;
    CQelString strUserName;
    CQelString strHostName;
    bool bUnloaded = false;
};

class QEL_XDK_API CQelMapper : public CQelObject {
public:
    // Without memory for its state every operation fails with 0x10000FA1.
    CQelMapper();
    // A copy holds the same projects (read again from the registry), the
    // same policy, parent window and connection text, and no integrator.
    CQelMapper(const CQelMapper& other);
    CQelMapper& operator=(const CQelMapper& other);
    // Releases the projects. An integrator still held is left alone (a
    // host may hold on to it); ExitInstance ends and deletes it.
    ~CQelMapper() override;

    static CQelObject* _Create();

    // Takes over a non-null `integrator` (not initialised yet; the one
    // held before is ended and deleted), stores the policy and loads the
    // projects. True unless the state is missing.
    bool InitInstance(CQelIntegrator* integrator, eInit_ConnectPolicy policy);
    bool InitInstance(CQelIntegrator* integrator, bool ask);
    // Ends and deletes the integrator held.
    bool ExitInstance();
    // The initialised integrator, connecting first (with the connect
    // question where the policy asks); null when the user works offline
    // or the integrator does not start. eInit_ConnectStored: the stored
    // policy.
    CQelIntegrator* GetIntegrator(eInit_ConnectPolicy policy);
    eInit_ConnectPolicy GetConnectPolicy();

    // The namespace path of a local path, without connecting; false and
    // "" for a path in no project.
    bool MapManagedPath(const CQelString& localPath, CQelString& namespacePath);
    // FindNode of the integrator (which may ask to connect).
    CQelNode* GetManagedNode(const CQelString& namespacePath);
    // The file node of a local path; null for anything else.
    CQelFile* MapAndGetManagedFile(const CQelString& localPath);

    // The owner of the connect question: 0 the caller window at the time,
    // -1 never ask.
    void SetParentWindow(long window);
    // Appends one record per listed mapping; the number appended, -1
    // without state.
    int GetManagedPaths(CQelArray<CQelMapperInfo>& infos);
    // Reads the projects from the registry again.
    bool RefreshManagedPaths();
    // Replaces the text of the connect question when not empty.
    void SetConnectionText(const CQelString& text);

private:
    _tQelMapperData* m_pData;
};

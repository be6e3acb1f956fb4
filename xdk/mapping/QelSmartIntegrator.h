// CQelSmartIntegrator: questions about files on the local disk — managed?
// in the database? checked out, by me? newer on the server? size, time? —
// each taking a local path. Whether a path is managed is answered from the
// registry by the mapper the object owns, without connecting; only the
// questions that need the database connect, through the mapper's
// integrator (with its connect question). Before asking, the service's
// caches are flushed, at most once every 15 seconds per process.
//
// Copies share one mapper (and its integrator): the mapper lives while any
// copy holds it. ExitInstance of one copy ends the shared integrator and
// lets go of the mapper; the last holder deletes it.
//
// GetFileStatuses answers for many local paths at once (a file browser's
// status icons): every path is mapped offline, and the service is asked
// once per project for all of that project's paths.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/QelArray.h"
#include "foundation/QelExport.h"
#include "foundation/QelObject.h"
#include "foundation/QelString.h"
#include "foundation/QelType.h"
#include "mapping/QelMapper.h"

class CQelFile;
class CQelIntegrator;
class CQelNode;

// The status of one local file (GetFileStatuses).
struct QEL_XDK_API sQelFileStatus {
    CQelString strLocalPath;
    CQelString strNamespacePath;           // "" when not managed
    bool bManaged = false;                 // in a working folder of a registered project
    bool bAsked = false;                   // the service answered for it (false offline)
    bool bInDatabase = false;              // a file of the database
    bool bCheckedOut = false;              // by anybody
    bool bCheckedOutByUser = false;        // here, by the user of its project
    bool bCheckedOutByAnotherUser = false; // by anybody else, or by the user in another client
    bool bNewerOnServer = false;           // no local copy, or the server's is newer
    bool bChangedLocally = false;          // the local copy differs from the version it was made from
    CQelString strLockedBy;                // who holds it checked out ("" when nobody)
};

class QEL_XDK_API CQelSmartIntegrator : public CQelObject {
public:
    CQelSmartIntegrator();
    CQelSmartIntegrator(const CQelSmartIntegrator& other);
    CQelSmartIntegrator& operator=(const CQelSmartIntegrator& other);
    // The last holder of the mapper ends and deletes it with its
    // integrator; other copies keep it.
    ~CQelSmartIntegrator() override;

    // Makes the mapper (with a fresh integrator, not initialised) and
    // loads the projects; 0x8007000E when memory runs out.
    bool InitInstance(eInit_ConnectPolicy policy, const CQelString& connectionText);
    bool InitInstance(bool ask, const CQelString& connectionText);
    bool ExitInstance();
    CQelMapper* GetMapper() const;
    void SetParentWindow(long window);
    CQelIntegrator* GetIntegrator(eInit_ConnectPolicy policy) const;
    // Flushes the service's caches when the last flush of the process is
    // more than 15 seconds ago; true when it flushed.
    bool FlushIfRequired() const;

    // --- offline ---
    // Re-reads the registry first. Without a mapper false, the last error
    // unchanged.
    bool MapManagedPath(const CQelString& localPath, CQelString& namespacePath) const;
    bool FileIsManageable(const CQelString& localPath);
    bool FileExistsOnLocalHardDisk(const CQelString& localPath);

    // --- asking the database ---
    bool FileExistsInDatabase(const CQelString& localPath);
    // Files and folders.
    bool ExistsInDatabase(const CQelString& localPath);
    CQelNode* GetManagedNode(const CQelString& namespacePath, const CQelType& type);
    bool FileLockedOnUserMachine(const CQelString& localPath);
    bool FileCheckedOutByUser(const CQelString& localPath);
    bool FileCheckedOutByAnotherUser(const CQelString& localPath);
    // True also when the file's working copy is missing.
    bool NewerFileOnServer(const CQelString& localPath);
    // "dd.mm.yyyy hh:mm:ss" in local time: the server's time of a file in
    // the database, else the local file's; "" when there is no answer (a
    // server time that cannot be read sets the last error).
    CQelString GetModificationTimeString(const CQelString& localPath);
    // The server's size of a file in the database, else the local file's;
    // 0xFFFFFFFF when there is no answer: no file, a server size that
    // cannot be read (last error 0x1000003E) or a size of 4 GiB or more
    // (last error 0x80070216; GetFileSize64 tells it).
    unsigned long GetFileSize(const CQelString& localPath);
    // As GetFileSize, whatever the size; -1 when there is no answer.
    long long GetFileSize64(const CQelString& localPath);

    // --- many files ---
    // One record per local path, in their order, appended to `statuses`;
    // the number of managed paths. Connects (with the connect question)
    // only when a path is managed; offline the records say what the
    // registry knows. -1 without a mapper.
    int GetFileStatuses(const CQelArray<CQelString>& localPaths, CQelArray<sQelFileStatus>& statuses);

    // --- path parts ---
    CQelString GetFileNameOnly(const CQelString& path) const;
    CQelString GetPathOnly(const CQelString& path) const;

private:
    struct Shared;
    // The mapper; null with 0x10000FA1 when there is none.
    CQelMapper* MapperOrFail() const;
    // The file of a local path with its properties flushed; null when
    // there is none (or no mapper: 0x10000FA1).
    CQelFile* RefreshedFile(const CQelString& localPath);
    // The database's view of a managed file is preferred (see GetFileSize).
    bool PreferDatabase(const CQelString& localPath);

    std::shared_ptr<Shared> m_pShared;
    long m_lParentWindow = 0;
};

// Batches of registry changes: read back inside the batch, written to the
// hive files at the commit only, dropped when the batch ends without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HiveFiles.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

using namespace win;
using qeltest::HiveBytes;

namespace {

// Opens or creates the key, sets the value and closes the key again, so no handle stays open from
// one change to the next. The first error is returned; a failed set still closes the key.
LSTATUS SetNumber(HKEY root, const char* key, const char* name, DWORD number) {
    HKEY k = nullptr;
    LSTATUS rc = RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (rc) return rc;
    rc = RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(k);
    return rc;
}

// The number, or ERROR_FILE_NOT_FOUND's negation when it is missing.
long long Number(HKEY root, const char* key, const char* name) {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    const LSTATUS rc = RegGetValueA(root, key, name, RRF_RT_REG_DWORD, nullptr, &number, &bytes);
    // Errors come back negative to keep them apart from stored numbers: ERROR_FILE_NOT_FOUND is 2,
    // so a missing value reads as -2 and a stored 2 as 2.
    return rc ? -rc : number;
}

class RegistryBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Hives left by an earlier test must go first, or their keys would be part of the starting
        // state.
        std::filesystem::remove_all(QelRoot() / "registry");
        ASSERT_EQ(SetNumber(HKEY_CURRENT_USER, "Software\\Batch", "old", 1), ERROR_SUCCESS);
        ASSERT_EQ(SetNumber(HKEY_LOCAL_MACHINE, "Software\\Batch", "old", 1), ERROR_SUCCESS);
        // Taken after both values are written, so a later difference from it comes from the test's
        // own changes.
        m_before = HiveBytes();
    }
    // Changes both hives and the classes view of them.
    static void Change() {
        EXPECT_EQ(SetNumber(HKEY_CURRENT_USER, "Software\\Batch", "new", 2), ERROR_SUCCESS);
        // Sub is created here and deleted again below, so the batch must also handle a deletion of
        // a key that the hive files do not hold yet.
        EXPECT_EQ(SetNumber(HKEY_LOCAL_MACHINE, "Software\\Batch\\Sub", "new", 3), ERROR_SUCCESS);
        // Written through HKEY_CLASSES_ROOT, but ExpectChanged reads it below Software\Classes of
        // HKEY_LOCAL_MACHINE, so both paths must lead to the same key inside the batch as well.
        EXPECT_EQ(SetNumber(HKEY_CLASSES_ROOT, ".batch", "new", 4), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Batch\\Sub"), ERROR_SUCCESS);
        HKEY k = nullptr;
        // A failed ASSERT leaves Change only; the calling test goes on and then fails in
        // ExpectChanged, as "old" is still there.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Batch", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(k, "old"), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // What Change leaves; `changed` false: what was there before.
    static void ExpectChanged(bool changed) {
        EXPECT_EQ(Number(HKEY_CURRENT_USER, "Software\\Batch", "new"), changed ? 2 : -ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(Number(HKEY_CURRENT_USER, "Software\\Batch", "old"), changed ? -ERROR_FILE_NOT_FOUND : 1);
        EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Batch\\Sub", "new"), -ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Classes\\.batch", "new"), changed ? 4 : -ERROR_FILE_NOT_FOUND);
        // This value is 1 in both cases: deleting Sub must leave its parent key alone.
        EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Batch", "old"), 1);
    }
    std::string m_before;
};

TEST_F(RegistryBatchTest, ChangesAreReadBackInTheBatchAndWrittenAtItsCommit) {
    RegistryBatch batch;
    ASSERT_EQ(batch.Begin(), ERROR_SUCCESS);
    Change();
    ExpectChanged(true);
    // The reads just above saw the changes while the files still hold the old bytes, so the batch
    // keeps its changes outside the files until Commit.
    EXPECT_EQ(HiveBytes(), m_before);
    ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
    EXPECT_NE(HiveBytes(), m_before);
    ExpectChanged(true);
}

TEST_F(RegistryBatchTest, ABatchEndedWithoutCommitDropsItsChanges) {
    {
        // The inner scope ends this batch through its destructor, with neither Commit nor Abandon
        // called.
        RegistryBatch batch;
        ASSERT_EQ(batch.Begin(), ERROR_SUCCESS);
        Change();
    }
    ExpectChanged(false);
    RegistryBatch abandoned;
    ASSERT_EQ(abandoned.Begin(), ERROR_SUCCESS);
    Change();
    // The object lives on after this call, so the reads that follow show that Abandon itself drops
    // the changes and not the destructor.
    abandoned.Abandon();
    ExpectChanged(false);
    EXPECT_EQ(HiveBytes(), m_before);
    // Without a batch each change is written at once, as always.
    EXPECT_EQ(SetNumber(HKEY_CURRENT_USER, "Software\\Batch", "new", 2), ERROR_SUCCESS);
    EXPECT_NE(HiveBytes(), m_before);
}

TEST_F(RegistryBatchTest, AThreadOpensOneBatchAtATime) {
    RegistryBatch batch;
    EXPECT_EQ(batch.Commit(), LSTATUS(ERROR_INVALID_FUNCTION));
    ASSERT_EQ(batch.Begin(), ERROR_SUCCESS);
    RegistryBatch second;
    // The refused Begin must not spoil the object: the same one begins and commits below, once the
    // first batch is done.
    EXPECT_EQ(second.Begin(), LSTATUS(ERROR_BUSY));
    EXPECT_EQ(batch.Commit(), ERROR_SUCCESS);
    // A commit closes the batch, so a second one gets the same answer as a batch that was never
    // begun.
    EXPECT_EQ(batch.Commit(), LSTATUS(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(second.Begin(), ERROR_SUCCESS);
    EXPECT_EQ(second.Commit(), ERROR_SUCCESS);
}

} // namespace

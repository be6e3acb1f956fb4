// The records the reference service writes for the mapper: a project made,
// loaded or connected here maps offline afterwards; an unloaded one says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MappingFixture.h"
#include "ServiceTesting.h"
#include "integration/QelIntegrator.h"
#include "mapping/QelMapper.h"
#include "namespace/QelCommand.h"
#include "qelcontract/QelContract.h"
#include "qelplat/root.h"

namespace {

namespace fs = std::filesystem;
using qeltest::Text16;

// Sends project commands through a connected integrator, then asks a mapper what the registry now
// says about local paths. SetUp loads a small project into the service, clears the mapping
// registry and only then starts the mapper, which also supplies the integrator. A test calls Run
// to change a project and Mapped or GetManagedPaths to see the record that followed. The registry
// is shared state, so it is cleared both before and after a test.
class ProjectRecordsTest : public qelsvc::test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the model is used.
        if (HasFatalFailure()) return;
        Load("project Art\n  file a.txt\n    version 1 user=ann time=1700000000 content=one\n");
        qeltest::ClearMappingRegistry();
        ASSERT_TRUE(mapper.InitInstance(nullptr, eInit_ConnectAlways));
        integrator = mapper.GetIntegrator(eInit_ConnectStored);
        ASSERT_NE(integrator, nullptr);
    }
    void TearDown() override {
        // The mapper lets go before the registry is cleared and the service under it is taken
        // down.
        mapper.ExitInstance();
        qeltest::ClearMappingRegistry();
        ServiceTest::TearDown();
    }
    void Run(const char* opCode, const char16_t* path) {
        CQelCommand command(CQelString(opCode), CQelString(qeltest::W(path)), 20, 0, nullptr);
        ASSERT_TRUE(integrator->RunCommand(command)) << opCode << std::hex << integrator->GetLastError();
    }
    std::u16string Mapped(const fs::path& local) {
        // Refreshed on each question, so that a record written by the last command counts;
        // "(none)" stands for a path that did not map.
        mapper.RefreshManagedPaths();
        CQelString path;
        return mapper.MapManagedPath(CQelString(local.string().c_str()), path) ? Text16(path) : u"(none)";
    }

    CQelMapper mapper;
    CQelIntegrator* integrator = nullptr;
};

TEST_F(ProjectRecordsTest, ALoadedProjectMapsOfflineAndAnUnloadedOneIsMarked) {
    const fs::path folder = fs::weakly_canonical(win::QelRoot() / "workspace" / "files" / "Art");
    // Asked before any command, so that the mapping seen after the load can only come from the
    // load.
    EXPECT_EQ(Mapped(folder / "a.txt"), u"(none)") << "a fixture's project has no record";
    Run(qelcontract::op::kProjectLoad, u"\\Workspace\\Art");
    EXPECT_EQ(Mapped(folder / "a.txt"), u"\\Workspace\\Art\\a.txt");
    CQelArray<CQelMapperInfo> infos;
    ASSERT_EQ(mapper.GetManagedPaths(infos), 1);
    EXPECT_EQ(Text16(infos[0].strHostName), u"local");
    EXPECT_EQ(Text16(infos[0].strUserName), qelsvc::Text(TheModel().ProcessActor().user));
    EXPECT_FALSE(infos[0].bUnloaded);

    Run(qelcontract::op::kProjectUnload, u"\\Workspace\\Art");
    CQelArray<CQelMapperInfo> after;
    mapper.RefreshManagedPaths();
    // Unloading keeps the record: the count stays 1 and only the mark changes.
    ASSERT_EQ(mapper.GetManagedPaths(after), 1);
    EXPECT_TRUE(after[0].bUnloaded);
}

TEST_F(ProjectRecordsTest, ANewProjectGetsItsRecord) {
    // The command goes to the parent, \Workspace; the new project's name travels in a slot.
    CQelCommand command(CQelString(qelcontract::op::kProjectNewEx), CQelString("\\Workspace"), 20, 0, nullptr);
    command.SetAt(qelcontract::slots::ProjectNewEx::kName, CQelString("Plans"));
    ASSERT_TRUE(integrator->RunCommand(command)) << std::hex << integrator->GetLastError();
    const fs::path folder = fs::weakly_canonical(win::QelRoot() / "workspace" / "files" / "Plans");
    // Neither sub nor b.txt is created here: what follows the project's folder is carried over to
    // the namespace path.
    EXPECT_EQ(Mapped(folder / "sub" / "b.txt"), u"\\Workspace\\Plans\\sub\\b.txt");
}

} // namespace

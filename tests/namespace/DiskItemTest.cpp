// Disk items: the local disk below "\Workspace\DiskItem" as the service
// shows it (only the folders a user works in, no symbolic link followed),
// disk folders made through the namespace, and their import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ProjectFixture.h"
#include "QelDiskItem.h"
#include "QelFolder.h"
#include "QelNamespaceProxy.h"
#include "QelNodeList.h"
#include "QelPath.h"
#include "QelProperty.h"
#include "qelplat/root.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The namespace path of a local path.
std::u16string DiskPath(const fs::path& local) {
    std::string path = "\\Workspace\\DiskItem";
    for (const fs::path& part : local.relative_path()) path += "\\" + part.string();
    return std::u16string(path.begin(), path.end());
}

class DiskItemTest : public ProjectFixture {
protected:
    const char* Tree() const override { return "project Art\n  folder maps\n"; }
    void SetUp() override {
        ProjectFixture::SetUp();
        if (HasFatalFailure()) return;
        work = win::QelRoot() / "disk" / "work";
        fs::remove_all(work);
        Write(work / "a.txt", "alpha");
        Write(work / "sub" / "b.txt", "beta");
        folder = dynamic_cast<CQelDiskFolder*>(FindPath(work));
        ASSERT_TRUE(folder);
    }
    CQelNode* FindPath(const fs::path& local) { return Find(DiskPath(local).c_str()); }
    // What the service itself answers for the name of a disk path (the
    // proxy reads a refused property as empty).
    win::HRESULT Ask(const std::u16string& path) {
        IQelNamespace* ns = nullptr;
        OpenNamespace(&ns);
        if (!ns) return win::E_FAIL;
        qelsvc::test::Sys name(std::u16string_view(u"Name")), where{std::u16string_view(path)}, value;
        win::LONG flags = 0;
        const win::HRESULT hr = ns->GetProperty(0, where, name, 0, 0, &flags, 0, value.Out());
        ns->Release();
        return hr;
    }
    bool InDatabase(const char* path) { return TheModel().Find(path) != nullptr; }

    fs::path work;
    CQelDiskFolder* folder = nullptr;
};

TEST_F(DiskItemTest, TheDiskIsShownWithItsFilesAndFoldersTyped) {
    CQelDiskFile* file = folder->GetFile(S(u"a.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(Text(file->GetLocalPath()), fs::path(work / "a.txt").u16string());
    EXPECT_TRUE(file->IsOfType(CQelDiskFile::GetType()));
    EXPECT_TRUE(folder->GetFolder(S(u"sub")));
    struct Case {
        const char16_t* name;
        bool asFolder;
        std::uint32_t code;
    } cases[] = {
        {u"a.txt", true, QEL_E_NOTAFOLDER},
        {u"sub", false, QEL_E_NOTAFILE},
        {u"missing", false, QEL_E_NOSUBFOLDER},
        {u"missing", true, QEL_E_NOSUBFOLDER},
    };
    for (const Case& c : cases) {
        CQelNode* found = c.asFolder ? static_cast<CQelNode*>(folder->GetFolder(S(c.name)))
                                     : static_cast<CQelNode*>(folder->GetFile(S(c.name)));
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(folder->GetLastError(), c.code) << std::hex << c.code;
    }
    CQelNodeIterator it;
    std::vector<std::u16string> names;
    for (CQelNode* child = folder->GetFirstChild(&it); child; child = folder->GetNextChild(&it)) {
        names.push_back(Text(child->GetName()));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"sub"}));
}

TEST_F(DiskItemTest, AFolderListedAgainShowsWhatChangedOnTheDiskSince) {
    const auto names = [&] {
        std::vector<std::u16string> listed;
        CQelNodeIterator it;
        for (CQelNode* child = folder->GetFirstChild(&it); child; child = folder->GetNextChild(&it)) {
            listed.push_back(Text(child->GetName()));
        }
        return listed;
    };
    ASSERT_EQ(names(), (std::vector<std::u16string>{u"a.txt", u"sub"}));
    Write(work / "b.txt", "new");
    fs::remove(work / "a.txt");
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"b.txt", u"sub"}));
}

TEST_F(DiskItemTest, AFolderIsMadeOnTheDisk) {
    Controls().ClearLog();
    CQelDiskFolder* made = folder->CreateFolder(S(u"textures"), false);
    ASSERT_TRUE(made) << std::hex << folder->GetLastError();
    EXPECT_EQ(LastArgs("Namespace.RunCommand")[0], "-1"); // no dialog
    EXPECT_TRUE(fs::is_directory(work / "textures"));
    EXPECT_EQ(Text(made->GetName()), u"textures");
    ASSERT_TRUE(folder->CreateFolder(S(u"sounds"), true));
    EXPECT_NE(LastArgs("Namespace.RunCommand")[0], "-1");
    // There already, or a name no folder may have: the folder's own code.
    for (const char16_t* name : {u"textures", u"..", u""}) {
        EXPECT_EQ(folder->CreateFolder(S(name), true), nullptr);
        EXPECT_EQ(folder->GetLastError(), QEL_E_CREATEDISKFOLDER);
    }
}

TEST_F(DiskItemTest, ADeleteTheServiceRefusesLeavesTheItem) {
    // The service removes nothing of the disk through the namespace.
    CQelDiskItem* item = folder->GetFile(S(u"a.txt"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(folder->Delete(item));
    EXPECT_EQ(item, folder->GetFile(S(u"a.txt")));
    EXPECT_TRUE(fs::exists(work / "a.txt"));
    CQelDiskItem* none = nullptr;
    EXPECT_FALSE(folder->Delete(none));
    EXPECT_EQ(folder->GetLastError(), QEL_E_BADARGUMENT);
}

TEST_F(DiskItemTest, PathsLeavingTheShownFoldersAreRefused) {
    const fs::path outside = fs::temp_directory_path() / ("qel-outside-" + std::to_string(::getpid()));
    Write(outside / "secret.txt", "hunter2");
    fs::create_directory_symlink(outside, work / "out");
    fs::create_symlink(outside / "secret.txt", work / "secret-link");
    struct Case {
        std::u16string path;
        win::HRESULT result;
    } cases[] = {
        {DiskPath(work / "out"), static_cast<win::HRESULT>(0x80070005)},
        {DiskPath(work / "out" / "secret.txt"), static_cast<win::HRESULT>(0x80070005)},
        {DiskPath(work / "secret-link"), static_cast<win::HRESULT>(0x80070005)},
        {DiskPath(work) + u"\\..\\..\\..\\..\\etc", static_cast<win::HRESULT>(0x80070005)},
        {DiskPath(outside / "secret.txt"), static_cast<win::HRESULT>(0x80070003)},
        {u"\\Workspace\\DiskItem\\etc\\passwd", static_cast<win::HRESULT>(0x80070003)},
        {DiskPath(win::QelRoot() / "registry"), static_cast<win::HRESULT>(0x80070003)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(c.path), c.result) << std::string(c.path.begin(), c.path.end());
    }
    EXPECT_EQ(FindPath(work / "out" / "secret.txt"), nullptr);
    EXPECT_EQ(folder->GetFile(S(u"secret-link")), nullptr);
    // Nor are links listed.
    CQelNodeIterator it;
    for (CQelNode* child = folder->GetFirstChild(&it); child; child = folder->GetNextChild(&it)) {
        EXPECT_NE(Text(child->GetName()), u"out");
    }
    fs::remove_all(outside);
}

TEST_F(DiskItemTest, AListOfDiskItemsImportsInOneCommandAndEmpties) {
    CQelDiskItemList items;
    ASSERT_TRUE(items.Add(folder->GetFile(S(u"a.txt"))));
    ASSERT_TRUE(items.Add(folder->GetFolder(S(u"sub"))));
    EXPECT_TRUE(items.IsValid());
    ASSERT_TRUE(project->ImportDiskItems(items, false, S(u"from disk"), S(u""), false, false, true, S(u""), false,
                                         false, false))
        << std::hex << project->GetLastError();
    EXPECT_TRUE(items.IsEmpty());
    EXPECT_TRUE(InDatabase("\\Workspace\\Art\\a.txt"));
    EXPECT_TRUE(InDatabase("\\Workspace\\Art\\sub\\b.txt"));
}

TEST_F(DiskItemTest, OneDiskItemImportsAsItsDatabaseNode) {
    CQelDiskItem* item = folder->GetFile(S(u"a.txt"));
    ASSERT_TRUE(item);
    CQelDbNode* made =
        project->ImportDiskItem(item, false, S(u""), S(u""), false, false, true, S(u""), false, false, false);
    ASSERT_TRUE(made) << std::hex << project->GetLastError();
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(Text(made->GetName()), u"a.txt");
    EXPECT_TRUE(made->IsOfType(CQelFile::GetType()));
    CQelDiskItem* none = nullptr;
    EXPECT_EQ(project->ImportDiskItem(none, false, S(u""), S(u""), false, false, true, S(u""), false, false, false),
              nullptr);
    EXPECT_EQ(project->GetLastError(), QEL_E_BADARGUMENT);
}

TEST_F(DiskItemTest, ACollectionOfPathsImportsInOneCommand_APathWithTheSeparatorIsRefused) {
    CQelPathCollection paths;
    paths.Add(CQelString((work / "a.txt").c_str()), 0);
    paths.Add(CQelString((work / "sub").c_str()), 0);
    ASSERT_TRUE(
        project->ImportCollection(paths, false, S(u""), S(u""), false, false, true, S(u""), false, false, false));
    EXPECT_TRUE(InDatabase("\\Workspace\\Art\\sub\\b.txt"));
    Write(work / "odd|name.txt", "odd");
    CQelPathCollection odd;
    odd.Add(CQelString((work / "odd|name.txt").c_str()), 0);
    Controls().ClearLog();
    EXPECT_FALSE(
        project->ImportCollection(odd, false, S(u""), S(u""), false, false, true, S(u""), false, false, false));
    EXPECT_EQ(project->GetLastError(), QEL_E_BADARGUMENT);
    EXPECT_EQ(Calls(), 0u);
}

} // namespace
} // namespace qeltest

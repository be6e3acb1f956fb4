// A fresh store on disk per test below QEL_ROOT/<test name>: project Art on
// server "local" holding a.txt, imported with one version of kOneFileBytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "QelService.h"
#include "ServiceTesting.h"
#include "model/ContentStore.h"

namespace qelsvc::test {

constexpr const char* kOneFileProject = "\\Workspace\\Art";
constexpr const char* kOneFile = "\\Workspace\\Art\\a.txt";
constexpr const char* kOneFileBytes = "first bytes";

class OneFileStore : public ::testing::Test {
protected:
    void SetUp() override {
        base = std::filesystem::path(std::getenv("QEL_ROOT")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base);
        Open();
        ASSERT_EQ(RunOn(*model, "\\Workspace", "ProjectNewEx", {{0, "Art"}}).hr, win::S_OK);
        const std::filesystem::path source = base / "a.txt";
        Write(source, kOneFileBytes);
        ASSERT_EQ(RunOn(*model, kOneFileProject, "Import", {{0, source.string()}}).hr, win::S_OK);
    }
    void Open() {
        model.reset();
        model = std::make_unique<Model>(Location());
    }
    StoreLocation Location() const { return StoreLocation{base / "workspace", base / "servers", "local"}; }
    std::filesystem::path ObjectOf(const std::string& bytes) const {
        return model->Contents().PathOf(ContentStore::Hash(bytes));
    }
    static void Write(const std::filesystem::path& file, const std::string& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::filesystem::path base;
    std::unique_ptr<Model> model;
};

} // namespace qelsvc::test

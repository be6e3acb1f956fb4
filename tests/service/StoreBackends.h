// The backends the store and command tests run on, as one parameter: the
// server root on SQLite and a database server on PostgreSQL. The
// PostgreSQL runs take their server from QEL_TEST_POSTGRES_URL, each test
// on a database of its own (tests/support/PostgresTestDatabase.h), and skip
// when the variable is unset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "PostgresTestDatabase.h"
#include "model/Store.h"

namespace qelsvc::test {

struct StoreBackend {
    const char* name;
    bool postgres;
};

inline const StoreBackend kStoreBackends[] = {{"Sqlite", false}, {"Postgres", true}};

inline void PrintTo(const StoreBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string BackendName(const ::testing::TestParamInfo<StoreBackend>& info) { return info.param.name; }

class StoreBackendTest : public ::testing::TestWithParam<StoreBackend> {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test->name();
        for (char& c : name) c = c == '/' ? '.' : c;
        base = std::filesystem::path(std::getenv("QEL_ROOT")) / name;
        std::filesystem::create_directories(base);
        if (!GetParam().postgres) return;
        m_database = std::make_unique<qeltest::PostgresTestDatabase>();
        if (!m_database->Wanted()) GTEST_SKIP() << qeltest::PostgresTestDatabase::kNoPostgres;
        ASSERT_FALSE(m_database->Url().empty()) << "no test database: " << m_database->Error();
        serverUrl = m_database->Url();
    }
    // The database goes once the test's models have (TearDown runs before
    // a fixture's members are gone; WITH (FORCE) ends their connections).
    void TearDown() override { m_database.reset(); }
    // The store location of client root `name` on the backend's server.
    StoreLocation Client(const std::string& name) const {
        return StoreLocation{base / name / "workspace", base / "servers", "local", serverUrl};
    }

    std::filesystem::path base;
    std::string serverUrl; // empty on SQLite

private:
    std::unique_ptr<qeltest::PostgresTestDatabase> m_database;
};

} // namespace qelsvc::test

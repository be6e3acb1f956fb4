// The backends the store and command tests run on, as one parameter: the
// server root on SQLite and a database server on PostgreSQL. The
// PostgreSQL runs take their server from QEL_TEST_POSTGRES_URL (a
// connection string to a database the test may fill); each test makes a
// database of its own there and drops it at its end, and skips when the
// variable is unset.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "model/Postgres.h"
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
        const char* url = std::getenv("QEL_TEST_POSTGRES_URL");
        if (!url || !*url) {
            GTEST_SKIP() << "QEL_TEST_POSTGRES_URL is not set: the PostgreSQL backend is not tested "
                            "(.ci/pg-cluster starts a private server and prints it)";
        }
        static int made = 0;
        m_adminUrl = url;
        m_database = "qel_test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        PgConnection admin(m_adminUrl);
        admin.Exec("DROP DATABASE IF EXISTS " + m_database);
        admin.Exec("CREATE DATABASE " + m_database);
        serverUrl = WithDatabase(m_adminUrl, m_database);
    }
    void TearDown() override {
        if (m_database.empty()) return;
        try {
            PgConnection admin(m_adminUrl);
            admin.Exec("DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)");
        } catch (const StoreError& error) {
            ADD_FAILURE() << "the test database stays: " << error.what();
        }
    }
    // The store location of client root `name` on the backend's server.
    StoreLocation Client(const std::string& name) const {
        return StoreLocation{base / name / "workspace", base / "servers", "local", serverUrl};
    }

    std::filesystem::path base;
    std::string serverUrl; // empty on SQLite

private:
    std::string m_adminUrl;
    std::string m_database;
};

} // namespace qelsvc::test

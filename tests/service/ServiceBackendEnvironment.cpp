// With QEL_TEST_SERVICE_BACKEND=postgres the program runs its service on a
// PostgreSQL database of its own (made from QEL_TEST_POSTGRES_URL, dropped
// at the end; every test skipped where that is unset), so that the command
// tests written against the service's default store run on both backends:
// CTest discovers them a second time, "Postgres." before their names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "PostgresTestDatabase.h"

namespace {

class PostgresBackend : public ::testing::Environment {
public:
    void SetUp() override {
        m_database = std::make_unique<qeltest::PostgresTestDatabase>();
        if (!m_database->Wanted()) GTEST_SKIP() << qeltest::PostgresTestDatabase::kNoPostgres;
        ASSERT_FALSE(m_database->Url().empty()) << "no test database: " << m_database->Error();
        ::setenv("QEL_SERVER_URL", m_database->Url().c_str(), 1);
    }
    void TearDown() override { m_database.reset(); }

private:
    std::unique_ptr<qeltest::PostgresTestDatabase> m_database;
};

bool OnPostgres() {
    const char* backend = std::getenv("QEL_TEST_SERVICE_BACKEND");
    return backend && std::string_view(backend) == "postgres";
}

[[maybe_unused]] const ::testing::Environment* const kBackend =
    OnPostgres() ? ::testing::AddGlobalTestEnvironment(new PostgresBackend) : nullptr;

} // namespace

// A database of a test's own on the PostgreSQL server QEL_TEST_POSTGRES_URL
// names (a connection string to a database the test may fill): made when
// the object is, dropped (its connections ended) when it goes. Tests skip
// with kNoPostgres where the variable is unset (PostgresTest does).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qeltest {

class PostgresTestDatabase {
public:
    static constexpr const char* kNoPostgres =
        "QEL_TEST_POSTGRES_URL is not set: the PostgreSQL backend is not tested (.ci/pg-cluster starts a private "
        "server and prints it)";

    PostgresTestDatabase() {
        const char* admin = std::getenv("QEL_TEST_POSTGRES_URL");
        if (!admin || !*admin) return;
        static int made = 0;
        m_admin = admin;
        m_name = "qel_test_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        if (!Admin("DROP DATABASE IF EXISTS " + m_name) || !Admin("CREATE DATABASE " + m_name)) return;
        m_url = Naming(m_name);
    }
    ~PostgresTestDatabase() {
        if (!m_url.empty()) Admin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
    PostgresTestDatabase(const PostgresTestDatabase&) = delete;
    PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;

    bool Wanted() const { return !m_admin.empty(); }
    // The connection string of the test's database; empty where none was made.
    const std::string& Url() const { return m_url; }
    // Why it was not made.
    const std::string& Error() const { return m_error; }

private:
    bool Admin(const std::string& sql) {
        PGconn* conn = PQconnectdb(m_admin.c_str());
        bool done = PQstatus(conn) == CONNECTION_OK;
        if (done) {
            PQsetNoticeProcessor(
                conn, [](void*, const char*) {}, nullptr); // "does not exist, skipping"
            PGresult* result = PQexec(conn, sql.c_str());
            done = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
        }
        if (!done) m_error = PQerrorMessage(conn);
        PQfinish(conn);
        return done;
    }
    // The admin connection string with its database replaced by `dbname`.
    std::string Naming(std::string_view dbname) const {
        char* error = nullptr;
        std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(m_admin.c_str(), &error),
                                                                             &PQconninfoFree);
        if (error) PQfreemem(error);
        std::string out;
        for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o) {
            std::string value = std::string_view(o->keyword) == "dbname" ? std::string(dbname) : o->val ? o->val : "";
            if (value.empty()) continue;
            std::string quoted = "'";
            for (char c : value) quoted += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
            out += (out.empty() ? "" : " ") + std::string(o->keyword) + "=" + quoted + "'";
        }
        return out;
    }

    std::string m_admin;
    std::string m_name;
    std::string m_url;
    std::string m_error;
};

// A test on a database of its own, in a fresh folder `base` below QEL_ROOT
// named after it; skipped without QEL_TEST_POSTGRES_URL.
class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!database.Wanted()) GTEST_SKIP() << PostgresTestDatabase::kNoPostgres;
        ASSERT_FALSE(database.Url().empty()) << "no test database: " << database.Error();
        base = std::filesystem::path(std::getenv("QEL_ROOT")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
    }

    PostgresTestDatabase database;
    std::filesystem::path base;
};

} // namespace qeltest

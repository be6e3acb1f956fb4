// One transaction around a body, for any database connection of the store
// (SQLite's Database, PostgreSQL's PgConnection): committed when the body
// returns, rolled back when it throws.
#pragma once

#include <type_traits>

namespace qelsvc {

template <class Db, class Body>
auto InTransaction(Db& db, Body&& body) {
    db.Begin();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.Commit();
        } else {
            auto result = body();
            db.Commit();
            return result;
        }
    } catch (...) {
        db.Rollback();
        throw;
    }
}

} // namespace qelsvc

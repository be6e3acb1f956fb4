// The content objects of one server on PostgreSQL: a row per object (its
// size, written last, so that an object is there only whole) and its bytes
// in chunks of ContentStore::kCopyBuffer, so that no object is ever whole
// in memory on either side.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "model/ContentStore.h"
#include "model/Postgres.h"
#include "model/Store.h"

namespace qelsvc {

class PgObjects final : public ObjectServer {
public:
    PgObjects(PgConnection& db, ServerId server);

    bool Has(const std::string& name, long long size) override;
    void Upload(const std::string& name, const std::filesystem::path& file) override;
    bool Download(const std::string& name, const std::function<void(const char*, std::size_t)>& sink) override;

private:
    std::string On(const char* sql) const;

    PgConnection& m_db;
    std::string m_schema;
};

} // namespace qelsvc

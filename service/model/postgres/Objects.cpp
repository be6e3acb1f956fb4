/*
 * Keeps content objects in a server's PostgreSQL schema: a row of `objects` holds name and size,
 * and `chunks` holds the bytes in pieces numbered by seq from 0. Upload cuts a file into pieces of
 * ContentStore::kCopyBuffer and adds the `objects` row last, all in one transaction. Has goes by
 * that row, and Download asks Has before it hands out the pieces in order.
 */
#include "model/postgres/Objects.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "model/postgres/Schema.h"

namespace qelsvc {

namespace fs = std::filesystem;

namespace {

// Up to `size` bytes of `fd`; -1 when the read fails.
long ReadSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        // A read broken off by a signal is tried again; 0 means the end of the file.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

} // namespace

PgObjects::PgObjects(PgConnection& db, ServerId server) : m_db(db), m_schema(PgServerSchema(server)) {}

bool PgObjects::Has(const std::string& name, long long size) {
    PgResult r = m_db.Run(On("SELECT size FROM %.objects WHERE name = $1"), PgParams().Add(name));
    // A negative size asks for the name alone, as Download does.
    return r.Rows() > 0 && (size < 0 || r.Int(0, 0) == size);
}

void PgObjects::Upload(const std::string& name, const fs::path& file) {
    OpenedFile object = OpenRegularFile(file, Links::Refuse);
    if (object.found != FileRead::Found::Bytes) {
        throw StoreError(kDamagedObject, "store: the content object " + file.string() + " cannot be read");
    }
    const std::unique_ptr<char[]> buffer(new char[ContentStore::kCopyBuffer]);
    InTransaction(m_db, [&] {
        if (Has(name, object.Size())) return;
        long long size = 0;
        for (int seq = 0;; ++seq) {
            std::size_t got = 0;
            // A read may give less than asked, so the buffer is filled up first; a short piece
            // then means the end. An empty file still gets chunk 0, without bytes, while a file of
            // exactly two buffers gets chunks 0 and 1 and no empty third.
            while (got < ContentStore::kCopyBuffer) {
                const long n = ReadSome(object.Descriptor(), buffer.get() + got, ContentStore::kCopyBuffer - got);
                if (n < 0) throw StoreError(kStoreFailed, "store: cannot read the content object " + file.string());
                if (n == 0) break;
                got += static_cast<std::size_t>(n);
            }
            if (got == 0 && seq > 0) break;
            m_db.Run(On("INSERT INTO %.chunks(name, seq, bytes) VALUES($1, $2, $3) ON CONFLICT DO NOTHING"),
                     PgParams().Add(name).Add(seq).AddBytes(buffer.get(), got));
            size += static_cast<long long>(got);
            if (got < ContentStore::kCopyBuffer) break;
        }
        m_db.Run(On("INSERT INTO %.objects(name, size) VALUES($1, $2) ON CONFLICT DO NOTHING"),
                 PgParams().Add(name).Add(size));
        m_db.CountWrite();
    });
}

bool PgObjects::Download(const std::string& name, const std::function<void(const char*, std::size_t)>& sink) {
    if (!Has(name, -1)) return false;
    for (int seq = 0;; ++seq) {
        PgResult r = m_db.Run(On("SELECT bytes FROM %.chunks WHERE name = $1 AND seq = $2"),
                              PgParams().Add(name).Add(seq), true);
        if (r.Rows() == 0) return true;
        const std::string_view bytes = r.Bytes(0, 0);
        // The bytes belong to `r`, which goes at the end of this round, so the sink must use or
        // copy them before it returns.
        sink(bytes.data(), bytes.size());
    }
}

std::string PgObjects::On(const char* sql) const { return ForPgSchema(sql, m_schema); }

} // namespace qelsvc

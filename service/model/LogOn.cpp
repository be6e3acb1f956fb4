// Who acts on a server that asks for log-ons. A log-on leaves a ticket: 32
// random bytes this client root keeps in its workspace database (which
// only its owner may read), of which the server keeps only the hash, with
// the user, the client root and the expiry. A later process of the client
// root presents the ticket; nothing else (QEL_USER, the login name) makes
// anybody act there.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "model/NamespaceModel.h"
#include "model/Sqlite.h"

namespace qelsvc {

namespace {

constexpr std::size_t kTicketBytes = 32;
constexpr long long kDefaultTicketHours = 12;
constexpr long long kSecondsPerHour = 3600;
// A ticket lives at most this long, whatever QEL_TICKET_HOURS says.
constexpr long long kMostTicketHours = 24LL * 366 * 10;

std::string Hex(const unsigned char* bytes, std::size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

// The hash the server keeps of a ticket given in hexadecimal; "" for text
// that is no ticket.
std::string HashOfTicket(const std::string& ticketHex) {
    std::array<unsigned char, kTicketBytes> ticket{};
    std::size_t size = 0;
    if (sodium_hex2bin(ticket.data(), ticket.size(), ticketHex.data(), ticketHex.size(), nullptr, &size, nullptr) !=
            0 ||
        size != ticket.size()) {
        return {};
    }
    std::array<unsigned char, crypto_generichash_BYTES> hash{};
    crypto_generichash(hash.data(), hash.size(), ticket.data(), ticket.size(), nullptr, 0);
    sodium_memzero(ticket.data(), ticket.size());
    return Hex(hash.data(), hash.size());
}

} // namespace

long long Model::TicketNow() const { return m_clock ? m_clock() : static_cast<long long>(std::time(nullptr)); }

long long TicketSeconds() {
    const char* text = std::getenv("QEL_TICKET_HOURS");
    if (!text || !*text) return kDefaultTicketHours * kSecondsPerHour;
    const std::optional<long long> hours = WholeNumber(text, 0, kMostTicketHours);
    return (hours ? *hours : kDefaultTicketHours) * kSecondsPerHour;
}

// A ticket of this client root that no longer holds: its own row goes, and
// the server's (when there is one) with it.
struct Model::TicketCheck {
    Text user;
    std::string hash;
};

std::vector<ClientTicketRow> Model::ValidTickets(ServerId server, std::vector<TicketCheck>* spent) const {
    std::vector<ClientTicketRow> valid;
    const long long now = TicketNow();
    for (ClientTicketRow& ticket : m_store->ClientTickets(server)) {
        const std::string hash = HashOfTicket(ticket.ticket);
        sodium_memzero(ticket.ticket.data(), ticket.ticket.size());
        const std::optional<ServerTicketRow> kept = hash.empty() ? std::nullopt : m_store->ServerTicket(server, hash);
        // The user must still be one of the server's: a removed user's
        // tickets are worth nothing.
        const bool holds = kept && EqualNoCase(kept->user, ticket.user) && kept->workspace == m_store->WorkspaceId() &&
                           (kept->expires > now || HeldByThisProcess(server, hash)) &&
                           m_store->User(server, ticket.user);
        if (holds) {
            valid.push_back(std::move(ticket));
        } else if (spent) {
            spent->push_back(TicketCheck{ticket.user, kept ? hash : std::string()});
        }
    }
    return valid;
}

bool Model::AsksForLogOn(ServerId server) const {
    server = Resolved(server);
    // Asked at every read of an item: kept while the store shows the same rows.
    const bool fresh = Fresh();
    if (fresh) {
        if (auto kept = m_keptAsks.find(server); kept != m_keptAsks.end()) return kept->second;
    }
    const std::vector<UserRow> users = m_store->Users(server);
    const bool asks =
        std::any_of(users.begin(), users.end(), [](const UserRow& user) { return !user.passwordHash.empty(); });
    if (fresh) m_keptAsks[server] = asks;
    return asks;
}

std::optional<Text> Model::LoggedOnUser(ServerId server) const {
    server = Resolved(server);
    // A log-on of this process holds while the server keeps its ticket (a
    // log-off or a new password ends it) and, checked on each use so that
    // a long-running host stops at it, until the ticket expires.
    if (auto logon = m_logons.find(server); logon != m_logons.end()) {
        const std::optional<ServerTicketRow> kept = m_store->ServerTicket(server, logon->second.ticketHash);
        if (kept && (logon->second.processOnly || kept->expires > TicketNow())) return logon->second.actor.user;
    }
    const std::vector<ClientTicketRow> tickets = ValidTickets(server, nullptr);
    for (const ClientTicketRow& ticket : tickets) {
        if (EqualNoCase(ticket.user, m_actor.user)) return ticket.user;
    }
    if (!m_actor.named && tickets.size() == 1) return tickets.front().user;
    return std::nullopt;
}

const Actor& Model::ActorOn(ServerId server) const {
    server = Resolved(server);
    auto logon = m_logons.find(server);
    if (!AsksForLogOn(server)) {
        if (logon != m_logons.end()) return logon->second.actor;
        return m_actor;
    }
    Actor& acting = m_acting[server];
    acting = m_actor;
    if (std::optional<Text> user = LoggedOnUser(server)) acting.user = std::move(*user);
    return acting;
}

win::HRESULT Model::Admit(ServerId server) {
    server = Resolved(server);
    if (!AsksForLogOn(server)) return win::S_OK;
    std::vector<TicketCheck> spent;
    ValidTickets(server, &spent);
    if (!spent.empty()) {
        Transaction([&] {
            for (const TicketCheck& ticket : spent) {
                m_store->RemoveClientTicket(server, ticket.user);
                if (!ticket.hash.empty()) m_store->RemoveServerTicket(server, ticket.hash);
            }
        });
    }
    return LoggedOnUser(server) ? win::S_OK : kNotLoggedOn;
}

win::HRESULT Model::Admit(const Node& item) {
    const win::LONG handle = item.Handle();
    if (handle <= 0 || handle >= kLocalHandleBase) return win::S_OK;
    return Admit(m_store->ServerOf(handle));
}

void Model::LogOn(ServerId server, std::u16string_view user) {
    server = Resolved(server);
    LogOff(server, user);
    std::array<unsigned char, kTicketBytes> ticket{};
    randombytes_buf(ticket.data(), ticket.size());
    std::string ticketHex = Hex(ticket.data(), ticket.size());
    sodium_memzero(ticket.data(), ticket.size());
    const std::string hash = HashOfTicket(ticketHex);
    const long long seconds = TicketSeconds();
    m_store->PutServerTicket(server, ServerTicketRow{hash, Text(user), m_store->WorkspaceId(), TicketNow() + seconds});
    m_store->PutClientTicket(server, ClientTicketRow{Text(user), ticketHex});
    sodium_memzero(ticketHex.data(), ticketHex.size());
    Actor actor = m_actor;
    actor.user = Text(user);
    m_logons[server] = ProcessLogOn{std::move(actor), hash, /*processOnly=*/seconds == 0};
}

bool Model::HeldByThisProcess(ServerId server, const std::string& hash) const {
    auto logon = m_logons.find(server);
    return logon != m_logons.end() && logon->second.processOnly && logon->second.ticketHash == hash;
}

void Model::EndLogOns(ServerId server, std::u16string_view user) {
    server = Resolved(server);
    m_store->RemoveServerTicketsOf(server, user);
    if (auto logon = m_logons.find(server); logon != m_logons.end() && EqualNoCase(logon->second.actor.user, user)) {
        m_logons.erase(logon);
    }
}

bool Model::LogOff(ServerId server, std::u16string_view user) {
    server = Resolved(server);
    if (auto logon = m_logons.find(server); logon != m_logons.end() && EqualNoCase(logon->second.actor.user, user)) {
        m_logons.erase(logon);
    }
    bool had = false;
    for (ClientTicketRow& ticket : m_store->ClientTickets(server)) {
        if (!EqualNoCase(ticket.user, user)) continue;
        const std::string hash = HashOfTicket(ticket.ticket);
        sodium_memzero(ticket.ticket.data(), ticket.ticket.size());
        if (!hash.empty()) m_store->RemoveServerTicket(server, hash);
        had = m_store->RemoveClientTicket(server, user) || had;
    }
    return had;
}

} // namespace qelsvc

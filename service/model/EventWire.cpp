/*
 * Carries event texts between the processes that share a folder, as Unix datagrams sent to socket
 * files. Listen binds a socket named after this wire and starts a thread, which waits in Run and
 * unpacks each datagram in Receive before it calls the receiver. Send numbers an event, then walks
 * the folder and tries the other sockets without waiting. A descriptor that could not be opened
 * stays -1, and the methods test for that. StopListening undoes Listen and also runs from the
 * destructor, so it works on a wire that never listened.
 */
#include "model/EventWire.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

namespace qelsvc {

namespace {

constexpr std::string_view kMagic = "QEV1\n";
constexpr const char* kSuffix = ".sock";
constexpr std::size_t kMaxDatagram = std::size_t{60} * 1024;
constexpr int kReceiveBuffer = 1 << 20;

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The next line of `data` from `at` (without its newline); false at the end.
bool Line(std::string_view data, std::size_t& at, std::string_view& line) {
    const std::size_t end = data.find('\n', at);
    if (end == std::string_view::npos) return false;
    line = data.substr(at, end - at);
    at = end + 1;
    return true;
}

// Takes digits only, so "" and "-1" are refused; Send therefore writes the project as an unsigned
// number.
bool Number(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

} // namespace

EventWire::EventWire(std::filesystem::path folder) : m_folder(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(m_folder, ignored);
    ::chmod(m_folder.c_str(), 0700);
    m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_sendSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::random_device random;
    const std::uint64_t nonce = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    // The process number alone would not tell two wires of one process apart; with the random part
    // each has its own socket name and its own sequence at the receivers.
    m_sender = std::to_string(::getpid()) + "-" + std::to_string(nonce);
    m_name = m_sender + kSuffix;
}

EventWire::~EventWire() {
    StopListening();
    if (m_sendSocket >= 0) ::close(m_sendSocket);
    if (m_folderFd >= 0) ::close(m_folderFd);
}

void EventWire::StopListening() {
    // The thread must have ended before the socket, the pipe and the receiver go, since Run uses
    // all three. The byte wakes it from a poll without a timeout.
    if (m_listener.joinable()) {
        const char stop = 1;
        (void)!::write(m_stop[1], &stop, 1);
        m_listener.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        if (m_folderFd >= 0) ::unlinkat(m_folderFd, m_name.c_str(), 0);
        m_socket = -1;
    }
    for (int& fd : m_stop) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    m_receive = nullptr;
}

// The socket's address: its path, or, where that does not fit an address,
// the same file reached through this process's handle of the folder.
std::string EventWire::Address(const std::string& name) const {
    std::string path = (m_folder / name).string();
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, a path of 107
    // bytes is used as it is and one of 108 goes through /proc.
    if (path.size() < sizeof(sockaddr_un::sun_path)) return path;
    return "/proc/self/fd/" + std::to_string(m_folderFd) + "/" + name;
}

bool EventWire::Listen(Receiver receive) {
    if (m_socket >= 0) return true;
    if (m_folderFd < 0) return false;
    const std::string address = Address(m_name);
    if (address.size() >= sizeof(sockaddr_un::sun_path)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
    // bind creates the socket file under the umask in force, so the file is open to its owner only
    // from the start.
    const mode_t previous = ::umask(0077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(previous);
    if (bound != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    // The socket and the receiver are in place before the thread starts, because Run uses them
    // without a lock.
    m_socket = fd;
    m_receive = std::move(receive);
    m_listener = std::thread([this] { Run(); });
    return true;
}

void EventWire::Run() {
    std::vector<char> buffer(kMaxDatagram + 1);
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        for (;;) {
            const ssize_t got = ::recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0) break;
            Receive(buffer.data(), static_cast<std::size_t>(got));
        }
    }
}

void EventWire::Receive(const char* data, std::size_t size) {
    const std::string_view datagram(data, size);
    if (datagram.substr(0, kMagic.size()) != kMagic) return;
    std::size_t at = kMagic.size();
    std::string_view sender, sequenceText, projectText, clientRoot;
    std::uint64_t sequence = 0, project = 0;
    if (!Line(datagram, at, sender) || !Line(datagram, at, sequenceText) || !Line(datagram, at, projectText) ||
        !Line(datagram, at, clientRoot) || !Number(sequenceText, sequence) || !Number(projectText, project)) {
        return;
    }
    if (sender == m_sender) return;
    std::uint64_t& last = m_lastSeen[std::string(sender)];
    // With 4 last seen, a 7 means that 2 were lost (5 and 6). The first event heard from a sender
    // counts none, since earlier ones may predate this listener.
    const std::uint64_t lost = last != 0 && sequence > last + 1 ? sequence - last - 1 : 0;
    if (sequence > last) last = sequence;
    EventOrigin origin{std::string(clientRoot), static_cast<win::LONG>(project)};
    if (m_receive) m_receive(FromUtf8(datagram.substr(at)), origin, lost);
}

void EventWire::Send(const Text& text, const EventOrigin& origin) {
    if (m_folderFd < 0 || m_sendSocket < 0) return;
    std::string datagram(kMagic);
    // Numbers start at 1, so that 0 can mean "none seen" in Receive. A number is used up even when
    // the datagram proves too large below, so receivers count that event as lost. The text comes
    // last because it may hold line breaks.
    datagram += m_sender + "\n" + std::to_string(m_sequence.fetch_add(1) + 1) + "\n" +
                std::to_string(static_cast<std::uint32_t>(origin.project)) + "\n" + origin.clientRoot + "\n" +
                ToUtf8(text);
    if (datagram.size() > kMaxDatagram) return;
    // closedir closes the descriptor it works on, so it gets a duplicate and m_folderFd stays
    // open. The duplicate shares its read position, hence the rewind before reading.
    const int listing = ::dup(m_folderFd);
    if (listing < 0) return;
    DIR* folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return;
    }
    ::rewinddir(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!EndsWith(name, kSuffix) || name == m_name) continue;
        const std::string address = Address(name);
        if (address.size() >= sizeof(sockaddr_un::sun_path)) continue;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
        const ssize_t sent = ::sendto(m_sendSocket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        // Nobody bound there: the socket of a process that is gone.
        if (sent < 0 && errno == ECONNREFUSED) ::unlinkat(m_folderFd, name.c_str(), 0);
    }
    ::closedir(folder);
}

} // namespace qelsvc

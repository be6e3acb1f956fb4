#include "qelplat/mailslot.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "qelplat/lasterror.h"
#include "qelplat/root.h"
#include "qelplat/system.h"

namespace win {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargestMessage = std::size_t{64} * 1024;
constexpr const char* kSlotFolder = "mailslot";

bool FillAddress(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size());
    return true;
}

bool IsThisMachine(const std::string& machine) {
    if (machine.empty() || machine == ".") return true;
    char name[256] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return false;
    return strcasecmp(machine.c_str(), name) == 0;
}

// "\\machine\mailslot\name" -> machine and name.
bool SplitSlotPath(const std::string& path, std::string& machine, std::string& name) {
    if (path.size() < 3 || path[0] != '\\' || path[1] != '\\') return false;
    const std::size_t slash = path.find('\\', 2);
    if (slash == std::string::npos) return false;
    machine = path.substr(2, slash - 2);
    constexpr std::string_view kMiddle = "mailslot\\";
    if (path.compare(slash + 1, kMiddle.size(), kMiddle) != 0) return false;
    name = path.substr(slash + 1 + kMiddle.size());
    return !name.empty();
}

} // namespace

fs::path MailslotPath(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
    return QelRoot() / kSlotFolder / name;
}

int OpenMailslotForWriting(const char* slotPath) {
    std::string machine;
    std::string name;
    if (slotPath == nullptr || !SplitSlotPath(slotPath, machine, name) || !IsThisMachine(machine)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    sockaddr_un address{};
    const fs::path path = MailslotPath(name);
    if (path.empty() || !FillAddress(path, address)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    return fd;
}

BOOL WriteMailslot(int slot, const void* data, DWORD bytes) {
    if (slot < 0) return FALSE;
    const ssize_t sent = ::send(slot, data, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent == static_cast<ssize_t>(bytes) ? TRUE : FALSE;
}

void CloseMailslot(int slot) {
    if (slot >= 0) ::close(slot);
}

MailslotReader::~MailslotReader() {
    if (m_fd >= 0) {
        ::close(m_fd);
        std::error_code ec;
        fs::remove(m_path, ec);
    }
}

bool MailslotReader::Create(const std::string& name, std::string& why) {
    m_path = MailslotPath(name);
    sockaddr_un address{};
    if (m_path.empty() || !FillAddress(m_path, address)) {
        why = "the slot name \"" + name + "\" gives no socket path";
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_path.parent_path(), ec);
    // Only this user may reach the slots at all.
    ::chmod(m_path.parent_path().c_str(), 0700);
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        why = "another reader has the slot " + m_path.string();
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // A socket file nobody reads is left from a reader that ended.
    fs::remove(m_path, ec);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = "cannot create " + m_path.string() + ": " + std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::chmod(m_path.c_str(), 0600);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    return true;
}

bool MailslotReader::Receive(Message& message, std::chrono::milliseconds timeout) {
    if (m_fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count() > 0 ? left.count() : 0));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        message.bytes.assign(kLargestMessage, 0);
        iovec io{message.bytes.data(), message.bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bool ours = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                ours = credentials.uid == ::getuid();
                message.process = credentials.pid;
            }
        }
        if (!ours) {
            ++m_refused;
            continue;
        }
        message.bytes.resize(static_cast<std::size_t>(n));
        return true;
    }
}

} // namespace win

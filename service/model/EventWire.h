// Events between the processes that share a server root: one Unix datagram
// socket per listening process in a folder below the server root. Sending
// never waits: a datagram a full socket refuses is lost, and its receiver
// learns how many it lost from the senders' sequence numbers. Sockets of
// processes that are gone are removed by the next sender that meets them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "model/EventHub.h"

namespace qelsvc {

class EventWire {
public:
    // An event of another process, and how many of that sender's events
    // were lost before it.
    using Receiver = std::function<void(const Text& text, const EventOrigin& origin, std::uint64_t lost)>;

    // Opens (makes, 0700) the folder; throws nothing: a wire that cannot
    // open sends and receives nothing.
    explicit EventWire(std::filesystem::path folder);
    ~EventWire();
    EventWire(const EventWire&) = delete;
    EventWire& operator=(const EventWire&) = delete;

    // Binds this process's socket and hands every datagram to `receive`
    // on a thread of its own; false when the socket cannot be made.
    bool Listen(Receiver receive);
    // Ends listening and removes the socket (from a thread that is not
    // the listener's).
    void StopListening();
    bool Listening() const { return m_socket >= 0; }
    // To every other socket of the folder.
    void Send(const Text& text, const EventOrigin& origin);

private:
    std::string Address(const std::string& name) const;
    void Run();
    void Receive(const char* data, std::size_t size);

    std::filesystem::path m_folder;
    int m_folderFd = -1;
    std::string m_name;   // of this process's socket
    std::string m_sender; // this wire in the datagrams
    std::atomic<std::uint64_t> m_sequence{0};
    int m_sendSocket = -1;
    int m_socket = -1;        // listening
    int m_stop[2] = {-1, -1}; // wakes the listener to end
    Receiver m_receive;
    std::map<std::string, std::uint64_t> m_lastSeen; // listener thread only
    std::thread m_listener;
};

} // namespace qelsvc

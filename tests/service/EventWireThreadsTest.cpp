// The datagram wire between the processes of a server root: what one wire
// sends, every other listening wire of the folder receives, in order and
// with its origin; nobody hears itself; the socket of a process that is
// gone is removed by the next sender.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "model/EventWire.h"
#include "qelplat/root.h"

namespace qelsvc::test {
namespace {

namespace fs = std::filesystem;

struct Heard {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<Text, EventOrigin>> events;
    std::vector<std::uint64_t> lost;

    EventWire::Receiver Receiver() {
        return [this](const Text& text, const EventOrigin& origin, std::uint64_t missed) {
            std::lock_guard<std::mutex> hold(lock);
            events.emplace_back(text, origin);
            lost.push_back(missed);
            arrived.notify_all();
        };
    }
    // Waits (a generous while) for `count` events.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(30), [&] { return events.size() >= count; });
    }
};

fs::path Folder() { return fs::path(win::QelRoot()) / "servers" / ":events"; }

TEST(EventWire, ListenersHearOthersInOrderAndNeverThemselves) {
    EventWire sender(Folder());
    EventWire listener(Folder());
    Heard heardBySender, heardByListener;
    ASSERT_TRUE(sender.Listen(heardBySender.Receiver()));
    ASSERT_TRUE(listener.Listen(heardByListener.Receiver()));
    for (int i = 0; i < 3; ++i) sender.Send(FromUtf8("event " + std::to_string(i)), EventOrigin{"root-a", 7 + i});
    ASSERT_TRUE(heardByListener.WaitFor(3));
    listener.StopListening();
    sender.StopListening();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ToUtf8(heardByListener.events[static_cast<std::size_t>(i)].first), "event " + std::to_string(i));
        EXPECT_EQ(heardByListener.events[static_cast<std::size_t>(i)].second.clientRoot, "root-a");
        EXPECT_EQ(heardByListener.events[static_cast<std::size_t>(i)].second.project, 7 + i);
    }
    EXPECT_TRUE(heardBySender.events.empty());
    EXPECT_TRUE(fs::is_empty(Folder())); // every socket removed with its listener
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(EventWire, TheSocketOfAProcessThatIsGoneIsRemoved) {
    EventWire sender(Folder());
    // A socket file nobody listens on any more, as a killed process leaves it.
    const fs::path stale = Folder() / "99999-1.sock";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(stale.string().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, stale.c_str(), stale.string().size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(stale));
    sender.Send(u"event", EventOrigin{"root-a", 0});
    EXPECT_FALSE(fs::exists(stale));
}

// Sends `datagram` to the socket file `to`.
void SendRaw(const fs::path& to, const std::string& datagram) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, to.c_str(), to.string().size() + 1);
    EXPECT_EQ(
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address),
        static_cast<ssize_t>(datagram.size()));
    ::close(fd);
}

TEST(EventWire, AGapInASendersSequenceCountsTheEventsLostAndForeignDatagramsAreIgnored) {
    EventWire listener(Folder());
    Heard heard;
    ASSERT_TRUE(listener.Listen(heard.Receiver()));
    const fs::path socket = fs::directory_iterator(Folder())->path();
    SendRaw(socket, "not an event");
    SendRaw(socket, "QEV1\nother-1\n1\n0\nroot-b\nfirst");
    SendRaw(socket, "QEV1\nother-1\nx\n0\nroot-b\nbad sequence");
    SendRaw(socket, "QEV1\nother-1\n5\n3\nroot-b\nfifth");
    ASSERT_TRUE(heard.WaitFor(2));
    listener.StopListening();
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(ToUtf8(heard.events[1].first), "fifth");
    EXPECT_EQ(heard.events[1].second.project, 3);
    EXPECT_EQ(heard.lost, (std::vector<std::uint64_t>{0, 3}));
}

} // namespace
} // namespace qelsvc::test

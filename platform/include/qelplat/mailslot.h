// Mailslots of this machine: one reader creates a slot by name, any number
// of writers send it messages of one write each. Here a slot is a Unix
// datagram socket QEL_ROOT/mailslot/<name>; there are no other machines to
// reach, so a writer names the machine "." or this computer's name.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qelplat/export.h"
#include "qelplat/types.h"

QEL_PLATFORM_API_BEGIN

namespace win {

// The socket of slot `name`; empty for a name that is no plain file name.
std::filesystem::path MailslotPath(const std::string& name);

// A writer of an existing slot: "\\<machine>\mailslot\<name>". -1 with the
// last error set when the path names no slot of this machine or nobody
// reads it (ERROR_FILE_NOT_FOUND).
int OpenMailslotForWriting(const char* slotPath);
// One message; FALSE when it did not go (the reader went away, say).
BOOL WriteMailslot(int slot, const void* data, DWORD bytes);
void CloseMailslot(int slot);

// The reader of one slot. Only messages of this user's processes are
// taken; others are dropped where they arrive.
class MailslotReader {
public:
    struct Message {
        std::vector<std::uint8_t> bytes;
        int process; // the sender's process id
    };

    MailslotReader() = default;
    ~MailslotReader();
    MailslotReader(const MailslotReader&) = delete;
    MailslotReader& operator=(const MailslotReader&) = delete;

    // Creates the slot; false with `why` when it cannot (a live reader has
    // it already, or the folder cannot be made).
    bool Create(const std::string& name, std::string& why);
    // The next message of this user's processes, waiting at most
    // `timeout`; false when none came in time.
    bool Receive(Message& message, std::chrono::milliseconds timeout);
    // Messages dropped because another user's process sent them.
    std::size_t Refused() const { return m_refused; }

private:
    int m_fd = -1;
    std::filesystem::path m_path;
    std::size_t m_refused = 0;
};

} // namespace win

QEL_PLATFORM_API_END

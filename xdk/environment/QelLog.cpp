/*
 * Formats a message once and sends it two ways: messages at or above the file level are appended
 * to a log file, and then a binary record of the message goes to a mailslot. The file line is
 * written first, so an unreachable mailslot does not cost it. The open slot, the machine it leads
 * to and the retry times live in one function-local static and last from call to call. Nothing
 * runs in the background: a failed open or a changed registry value is dealt with by a later call.
 */
#include "environment/QelLog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "foundation/QelString.h"
#include "qelplat/mailslot.h"
#include "qelplat/registry.h"
#include "qelplat/resource.h"
#include "qelplat/root.h"
#include "qelplat/system.h"
#include "qelplat/time.h"

namespace fs = std::filesystem;

namespace {

constexpr long kFileLevel = 3;
constexpr win::DWORD kRetryMilliseconds = 10000;
constexpr std::size_t kMachineBytes = 260;
// One mark byte and three 32-bit values: 1 + 3 * 4 = 13.
constexpr std::size_t kHeaderBytes = 13;
constexpr unsigned char kRecordMark = 0x7C;
constexpr long kOutOfMemory = static_cast<long>(0x8007000Eu);
constexpr const char* kSlotName = "QelDebugOutputMailSlot";

// The log's process-wide state; hosts serialise their calls.
struct LogState {
    // Negative means that no mailslot is open, which sends the next call down the open path.
    int slot = -1;
    // Whether an attempt to open is pending its interval. The tick count
    // wraps after 49.7 days, so intervals are differences, never sums.
    bool waiting = false;
    win::DWORD lastOpen = 0;
    win::DWORD lastCheck = 0;
    std::string machine = ".";
};

LogState& State() {
    static LogState state;
    return state;
}

// Unsigned subtraction survives the wrap: since 0xFFFFF000 and now 0x1000 give 0x2000, or 8192 ms,
// which is still too short.
bool Elapsed(win::DWORD since, win::DWORD now) { return static_cast<win::DWORD>(now - since) >= kRetryMilliseconds; }

std::string ReadValue(win::HKEY hive) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(hive, "Software\\Qel", 0, win::KEY_READ, &key) != win::ERROR_SUCCESS) return {};
    char value[kMachineBytes] = {};
    // One byte is held back so that the zeroed buffer stays terminated even when the stored data
    // has no zero. A value longer than 259 bytes fails the query and counts as unset.
    win::DWORD size = sizeof value - 1;
    const bool read = win::RegQueryValueExA(key, "RemoteDebugger", nullptr, nullptr,
                                            reinterpret_cast<win::BYTE*>(value), &size) == win::ERROR_SUCCESS;
    win::RegCloseKey(key);
    return read ? std::string(value) : std::string();
}

std::string TargetMachine() {
    std::string machine = ReadValue(win::HKEY_CURRENT_USER);
    // The user's own setting wins; the machine-wide one is read only when that is missing or
    // empty.
    if (machine.empty()) machine = ReadValue(win::HKEY_LOCAL_MACHINE);
    return machine.empty() ? std::string(".") : machine;
}

void OpenSlot(LogState& state) {
    win::CloseMailslot(state.slot);
    const std::string path =
        "\\\\" + (state.machine.empty() ? std::string(".") : state.machine) + "\\mailslot\\" + kSlotName;
    state.slot = win::OpenMailslotForWriting(path.c_str());
}

// 8-bit text of `text`, as long as the conversion makes it.
std::string Ansi(const CQelString& text) {
    char* converted = nullptr;
    if (text.CopyTo(&converted) != 0 || converted == nullptr) return {};
    // The buffer CopyTo hands over is released here, so the text is copied out first.
    std::string out(converted);
    ::operator delete(converted);
    return out;
}

// The log file: beside the host program's name, in QEL_ROOT/Logs, or in
// its Machines/<computer> folder when that exists.
fs::path LogFile() {
    char self[4096] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, self, sizeof self);
    // A full buffer may hold a cut-off path, so the name then falls back to "host". Otherwise a
    // program "app.exe" logs to "app.log".
    fs::path name = n > 0 && n < sizeof self ? fs::path(self).filename() : fs::path("host");
    name.replace_extension("log");
    const fs::path folder = win::QelRoot() / "Logs";
    char computer[256] = {};
    win::DWORD size = sizeof computer;
    std::error_code ec;
    if (win::GetComputerNameA(computer, &size)) {
        const fs::path preferred = folder / "Machines" / computer;
        // The machine folder is used only where it already exists; it is not created here, unlike
        // Logs. The error code keeps a file-system failure from throwing.
        if (fs::is_directory(preferred, ec)) return preferred / name;
    }
    fs::create_directories(folder, ec);
    return folder / name;
}

void WriteFileLine(const char* file, long line, long level, const std::string& message) {
    const win::__time64_t now = win::_time64(nullptr);
    std::tm local{};
    if (win::_localtime64_s(&local, &now) != 0) return;
    char when[32] = {};
    std::strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &local);
    // Opening and closing for each line hands the text to the system before the call returns, and
    // append mode keeps the earlier lines.
    std::FILE* out = std::fopen(LogFile().c_str(), "a");
    if (out == nullptr) return;
    std::fprintf(out, "[%ld] [%s] %s(%ld): %s\n", level, when, file ? file : "", line, message.c_str());
    std::fclose(out);
}

void PutLong(unsigned char* at, long value) {
    const auto v = static_cast<std::uint32_t>(value);
    // Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

long _QelLog_Fn(const char* file, long line, long tag, long level, const unsigned short* format, ...) {
    CQelString message;
    if (format != nullptr) {
        std::va_list arguments;
        va_start(arguments, format);
        (void)message.FormatV(format, arguments);
        va_end(arguments);
    }
    const std::string text8 = Ansi(message.IsNull() ? CQelString("") : message);
    if (level >= kFileLevel) WriteFileLine(file, line, level, text8);

    LogState& state = State();
    const win::DWORD now = win::GetTickCount();
    if (state.slot < 0) {
        // The wait stays set after a failed open, so calls in the next ten seconds stop here
        // without touching the registry or the slot. The call that made the failed attempt itself
        // returns 0.
        if (state.waiting && !Elapsed(state.lastOpen, now)) return 1;
        state.waiting = true;
        state.lastOpen = now;
        state.lastCheck = now;
        state.machine = TargetMachine();
        OpenSlot(state);
    } else if (Elapsed(state.lastCheck, now)) {
        // While a slot is open the registry is read again at most every ten seconds, so a new
        // target machine is picked up without restarting the host.
        state.lastCheck = now;
        const std::string machine = TargetMachine();
        if (machine != state.machine) {
            state.machine = machine;
            OpenSlot(state);
            state.waiting = true;
            state.lastOpen = now;
        }
    }

    // Sized from the 8-bit text itself: a converted character may take
    // more bytes than the 16-bit units it came from.
    const std::string body =
        std::string("Unknown|") + (file ? file : "") + "|" + std::to_string(line) + "|" + text8 + "\n";
    const std::size_t bytes = kHeaderBytes + body.size() + 1;
    auto* record = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
    if (record == nullptr) return kOutOfMemory;
    record[0] = kRecordMark;
    PutLong(record + 1, tag);
    PutLong(record + 5, level);
    PutLong(record + 9, static_cast<long>(win::GetTickCount()));
    std::memcpy(record + kHeaderBytes, body.c_str(), body.size() + 1);
    if (state.slot >= 0 && win::WriteMailslot(state.slot, record, static_cast<win::DWORD>(bytes))) {
        // A write that went through clears the wait, so when this slot fails later the next call
        // reopens at once; the interval counts only if that attempt brings no successful write.
        state.waiting = false;
    } else {
        win::CloseMailslot(state.slot);
        state.slot = -1;
    }
    ::operator delete(record);
    return 0;
}

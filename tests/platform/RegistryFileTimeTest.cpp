// The registry hands out the time of a key's last change as the platform's
// own FILETIME, the type every time function takes.
#include <gtest/gtest.h>

#include <cstdint>

#include "qelplat/registry.h"
#include "qelplat/time.h"
#include "WideText.h"

using namespace win;

namespace {

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967296 + 5 = 4294967301.
std::uint64_t Ticks(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Reads the last-write time of `child`, the only subkey of `parent`: by
// enumerating `parent` or by asking `child` itself.
using LastWriteReader = LSTATUS (*)(HKEY parent, HKEY child, FILETIME* lastWrite);

// Index 0 finds the child because it is the parent's only subkey; the child's own handle is not
// needed.
LSTATUS ByEnumKeyExA(HKEY parent, HKEY, FILETIME* lastWrite) {
    char name[64];
    DWORD nameChars = sizeof name;
    return RegEnumKeyExA(parent, 0, name, &nameChars, nullptr, nullptr, nullptr, lastWrite);
}

LSTATUS ByEnumKeyExW(HKEY parent, HKEY, FILETIME* lastWrite) {
    WCHAR name[64];
    // The W function counts characters, not bytes: sizeof name would give 128 and promise twice
    // the room there is.
    DWORD nameChars = 64;
    return RegEnumKeyExW(parent, 0, name, &nameChars, nullptr, nullptr, nullptr, lastWrite);
}

// Asks the child directly and ignores the parent; the null pointers leave out the other facts the
// call can report.
LSTATUS ByQueryInfoKeyA(HKEY, HKEY child, FILETIME* lastWrite) {
    return RegQueryInfoKeyA(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, lastWrite);
}

LSTATUS ByQueryInfoKeyW(HKEY, HKEY child, FILETIME* lastWrite) {
    return RegQueryInfoKeyW(child, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, lastWrite);
}

// The name becomes part of the key path and of the test's name, so it must be unique among the
// rows and hold only letters and digits.
struct Reader {
    const char* name;
    LastWriteReader read;
};

class RegistryFileTime : public ::testing::TestWithParam<Reader> {};

TEST_P(RegistryFileTime, LastWriteIsAPlatformFileTimeOfTheChange) {
    HKEY parent = nullptr;
    // A key of its own for each reader keeps Child the only subkey, which reading at index 0
    // relies on.
    const std::string path = std::string("Software\\FileTime\\") + GetParam().name;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parent, nullptr),
        ERROR_SUCCESS);
    // The clock is read before and after Child is created, so the key's time must lie between the
    // two. The bounds are inclusive because the clock may not advance between the calls.
    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(parent, qeltest::W(u"Child"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    FILETIME after{};
    GetSystemTimeAsFileTime(&after);

    FILETIME lastWrite{};
    ASSERT_EQ(GetParam().read(parent, child, &lastWrite), ERROR_SUCCESS);
    EXPECT_LE(Ticks(before), Ticks(lastWrite));
    EXPECT_GE(Ticks(after), Ticks(lastWrite));

    // The value is a real file time: the calendar functions take it.
    SYSTEMTIME fields{};
    EXPECT_TRUE(FileTimeToSystemTime(&lastWrite, &fields));
    // A FILETIME of zero converts without error to the year 1601, so the success of the conversion
    // alone would not reveal a time that was left unset.
    EXPECT_GE(fields.wYear, 2000);
    RegCloseKey(child);
    RegCloseKey(parent);
}

// The last argument names each test after its row, so a failure shows which call gave the wrong
// time.
INSTANTIATE_TEST_SUITE_P(Calls, RegistryFileTime,
                         ::testing::Values(Reader{"EnumKeyExA", ByEnumKeyExA}, Reader{"EnumKeyExW", ByEnumKeyExW},
                                           Reader{"QueryInfoKeyA", ByQueryInfoKeyA},
                                           Reader{"QueryInfoKeyW", ByQueryInfoKeyW}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Conversions whose sizes do not fit the int the functions count in: they
// fail with ERROR_INVALID_PARAMETER instead of returning a wrapped count.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"

using namespace win;

namespace {

// Address space of `chunks` copies of one chunk of bytes, all backed by the
// same memory, and a last chunk of its own: gigabytes of input for the
// price of two chunks.
class RepeatedText {
public:
    static constexpr std::size_t kChunk = std::size_t(1) << 20;

    RepeatedText(const std::string& chunk, const std::string& last, std::size_t chunks) : m_size(chunks * kChunk) {
        m_fd = ::memfd_create("repeated-text", 0);
        if (m_fd < 0 || ::ftruncate(m_fd, off_t(2 * kChunk)) != 0) return;
        if (::pwrite(m_fd, chunk.data(), kChunk, 0) != ssize_t(kChunk) ||
            ::pwrite(m_fd, last.data(), kChunk, off_t(kChunk)) != ssize_t(kChunk))
            return;
        void* base = ::mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) return;
        m_base = static_cast<char*>(base);
        for (std::size_t i = 0; i < chunks; ++i) {
            const off_t from = i + 1 == chunks ? off_t(kChunk) : 0;
            if (::mmap(m_base + i * kChunk, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, m_fd, from) == MAP_FAILED) {
                ::munmap(m_base, m_size);
                m_base = nullptr;
                return;
            }
        }
    }
    ~RepeatedText() {
        if (m_base) ::munmap(m_base, m_size);
        if (m_fd >= 0) ::close(m_fd);
    }
    RepeatedText(const RepeatedText&) = delete;
    RepeatedText& operator=(const RepeatedText&) = delete;

    const char* Data() const { return m_base; }

private:
    std::size_t m_size;
    int m_fd = -1;
    char* m_base = nullptr;
};

// One chunk of the 16-bit unit `unit`, in memory order.
std::string UnitChunk(WCHAR unit) {
    std::string chunk(RepeatedText::kChunk, '\0');
    for (std::size_t i = 0; i < chunk.size(); i += 2) std::memcpy(&chunk[i], &unit, 2);
    return chunk;
}

} // namespace

TEST(CodePageLimits, Utf8SizeQueryBeyondIntFails) {
    const std::string chunk = UnitChunk(0x0800); // three UTF-8 bytes each
    const std::size_t unitsPerChunk = RepeatedText::kChunk / 2;
    const int overflowing = INT_MAX / 3 + 1; // 715,827,883 units make 2,147,483,649 bytes
    RepeatedText text(chunk, chunk, std::size_t(overflowing) / unitsPerChunk + 1);
    ASSERT_NE(text.Data(), nullptr);
    const auto* units = reinterpret_cast<const WCHAR*>(text.Data());
    struct Case {
        int units;
        int result;
        DWORD error;
    } cases[] = {
        {overflowing - 1, INT_MAX - 1, 0},
        {overflowing, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, units, c.units, nullptr, 0, nullptr, nullptr), c.result) << c.units;
        EXPECT_EQ(GetLastError(), c.error) << c.units;
    }
}

TEST(CodePageLimits, TerminatedTextLongerThanAnIntFails) {
    // 2^31 - 1 bytes and the terminator: the count with the terminator is 2^31.
    const std::string chunk(RepeatedText::kChunk, 'a');
    std::string last = chunk;
    last.back() = '\0';
    RepeatedText text(chunk, last, (std::size_t(1) << 31) / RepeatedText::kChunk);
    ASSERT_NE(text.Data(), nullptr);
    for (UINT codePage : {CP_UTF8, CP_1252}) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, text.Data(), -1, nullptr, 0), 0) << codePage;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << codePage;
    }
}

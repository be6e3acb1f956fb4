// Version records read from library files: the library's own record, the
// same file with its record patched, files without one, and the queries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WideText.h"
#include "qelplat/lasterror.h"
#include "qelplat/root.h"
#include "qelplat/version.h"

namespace {

using qeltest::U;
using qeltest::W;

// Reads version records out of library files with the 16-bit and 8-bit query functions, and builds
// one in memory to check its layout. Record asks for the size and then fetches a block of that
// size; Text looks up one path in such a block. The values a query returns point into the block,
// so the block must outlive them. Tests that need altered files write them below win::QelRoot(),
// so the library at QEL_XDK_LIBRARY is only ever read.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller opens it again.
void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each unit as two bytes, low byte first, the way the record stores text: "1" becomes 31 00.
std::string Utf16Bytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// The record of `file` through the 16-bit functions (empty when none).
std::vector<unsigned char> Record(const std::string& file) {
    // Widens byte by byte, which is right for ASCII paths only.
    const std::u16string name(file.begin(), file.end());
    // Starts at a value other than 0, so that the check below shows the function really sets it.
    win::DWORD handle = 7;
    const win::DWORD size = win::GetFileVersionInfoSizeW(W(name.c_str()), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    EXPECT_TRUE(win::GetFileVersionInfoW(W(name.c_str()), 0, size, block.data()));
    return block;
}

std::u16string Text(const std::vector<unsigned char>& block, const char16_t* path) {
    void* value = nullptr;
    win::UINT length = 0;
    if (!win::VerQueryValueW(block.data(), W(path), &value, &length)) return u"<none>";
    return U(static_cast<const unsigned short*>(value));
}

class VersionRecordTest : public ::testing::Test {
protected:
    std::filesystem::path Copy(const std::string& name) {
        const std::filesystem::path copy = win::QelRoot() / name;
        std::filesystem::copy_file(QEL_XDK_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
};

TEST_F(VersionRecordTest, TheLibraryCarriesItsVersion) {
    const std::vector<unsigned char> block = Record(QEL_XDK_LIBRARY);
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    win::UINT length = 0;
    ASSERT_TRUE(win::VerQueryValueW(block.data(), W(u"\\"), &value, &length));
    ASSERT_EQ(length, sizeof(win::VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const win::VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, win::VS_FFI_SIGNATURE);
    // Each half holds two 16-bit numbers, the higher-ranking one in the upper bits: 0x00010002 is
    // 1 and 2, 0x00030000 is 3 and 0. Together they match the text "1, 2, 3, 0" below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030000u);

    ASSERT_TRUE(win::VerQueryValueW(block.data(), W(u"\\VarFileInfo\\Translation"), &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* pair = static_cast<const unsigned char*>(value);
    // Language and code page are two 16-bit words stored low byte first. Written as hexadecimal
    // digits one after the other, they form the table name 040904B0 in the paths below.
    EXPECT_EQ(pair[0] | pair[1] << 8, 0x0409);
    EXPECT_EQ(pair[2] | pair[3] << 8, 0x04B0);

    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\FileVersion"), u"1, 2, 3, 0");
    EXPECT_EQ(Text(block, u"\\stringfileinfo\\040904b0\\fileversion"), u"1, 2, 3, 0") << "keys ignore case";
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\ProductVersion"), u"1.2.3");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040904B0\\Missing"), u"<none>");
    // A table for another language is not replaced by the one that exists.
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704B0\\FileVersion"), u"<none>");
}

TEST_F(VersionRecordTest, The8BitFormsGiveTextInTheCodePage) {
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSizeA(QEL_XDK_LIBRARY, &handle);
    ASSERT_GT(size, Record(QEL_XDK_LIBRARY).size()) << "room for the 8-bit texts";
    std::vector<unsigned char> block(size);
    // One byte less than the size reported is refused; the same call with the full size succeeds
    // below.
    EXPECT_FALSE(win::GetFileVersionInfoA(QEL_XDK_LIBRARY, 0, size - 1, block.data()));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(win::GetFileVersionInfoA(QEL_XDK_LIBRARY, 0, size, block.data()));
    void* value = nullptr;
    win::UINT length = 0;
    ASSERT_TRUE(win::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "1, 2, 3, 0");
    ASSERT_TRUE(win::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileDescription", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "korvane XDK class library");
    ASSERT_TRUE(win::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length))
        << "a text queried again";
    EXPECT_STREQ(static_cast<const char*>(value), "1, 2, 3, 0");

    const std::vector<unsigned char> wide = Record(QEL_XDK_LIBRARY);
    // The path asks for the fixed part, which holds no text, yet the 8-bit query still refuses a
    // block that the 16-bit function filled.
    EXPECT_FALSE(win::VerQueryValueA(wide.data(), "\\", &value, &length)) << "a block of the 16-bit form";
}

TEST_F(VersionRecordTest, APatchedRecordIsReadFromTheFile) {
    const std::filesystem::path copy = Copy("patched.so");
    std::string bytes = ReadAll(copy);
    const std::size_t at = bytes.find(Utf16Bytes(u"1, 2, 3, 0"));
    ASSERT_NE(at, std::string::npos);
    // Ten characters of two bytes make 20 bytes. The replacement is just as long, so nothing
    // behind it in the file moves and the lengths inside the record stay right.
    bytes.replace(at, 20, Utf16Bytes(u"2, 0, 0, 0"));
    WriteAll(copy, bytes);
    EXPECT_EQ(Text(Record(copy.string()), u"\\StringFileInfo\\040904B0\\FileVersion"), u"2, 0, 0, 0");
}

TEST_F(VersionRecordTest, FilesWithoutARecordSayWhy) {
    const std::filesystem::path root = win::QelRoot();
    WriteAll(root / "text.so", "not a shared object at all, only words\n");
    // Keeps the beginning of a real library, so the file starts as one should but ends long before
    // its content does.
    WriteAll(root / "truncated.so", ReadAll(QEL_XDK_LIBRARY).substr(0, 200));
    std::filesystem::create_directory(root / "folder.so");
    // Nobody writes to this pipe, and opening one for ordinary reading waits for a writer. The
    // queries must turn it away instead of waiting; they report it as not found, like the folder.
    ASSERT_EQ(::mkfifo((root / "fifo.so").c_str(), 0600), 0);
    struct Case {
        std::string file;
        win::DWORD error;
    };
    const Case cases[] = {
        {(root / "missing.so").string(), win::ERROR_FILE_NOT_FOUND},
        {(root / "folder.so").string(), win::ERROR_FILE_NOT_FOUND},
        {(root / "fifo.so").string(), win::ERROR_FILE_NOT_FOUND},
        {(root / "text.so").string(), win::ERROR_BAD_FORMAT},
        {(root / "truncated.so").string(), win::ERROR_BAD_FORMAT},
        {QEL_PLATFORM_LIBRARY, win::ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Clears the error of the case before, so that the code checked below comes from this
        // call.
        win::SetLastError(0);
        win::DWORD handle = 0;
        EXPECT_EQ(win::GetFileVersionInfoSizeA(c.file.c_str(), &handle), 0u);
        EXPECT_EQ(win::GetLastError(), c.error);
        std::vector<unsigned char> block(4096);
        // Asks for the data even though the size was 0: the second function must find the same
        // reason by itself. The buffer really has the 4096 bytes stated.
        EXPECT_FALSE(win::GetFileVersionInfoA(c.file.c_str(), 0, 4096, block.data()));
        EXPECT_EQ(win::GetLastError(), c.error);
    }
}

TEST(VersionRecordLayout, BuiltRecordsHoldWhatWasGiven) {
    win::VersionRecord record;
    record.version[0] = 4;
    record.version[3] = 9;
    record.language = 0x0407;
    record.strings = {{u"FileVersion", u"4, 0, 0, 9"}, {u"Comments", u"Caf\u00E9"}, {u"Empty", u""}};
    const std::vector<unsigned char> block = win::BuildVersionResource(record);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.size() % 4, 0u);
    // The first 16-bit word of the block, low byte first, is the length of the whole block. This
    // is what limits a record to 65535 bytes.
    EXPECT_EQ(static_cast<std::size_t>(block[0] | block[1] << 8), block.size());
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704B0\\Comments"), u"Caf\u00E9");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704B0\\Empty"), u"");
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704B0\\FileVersion"), u"4, 0, 0, 9");

    // 40000 characters take 80000 bytes, more than the length word can hold. The result is an
    // empty block rather than one with a wrong length.
    record.strings = {{u"Huge", std::u16string(40000, u'x')}};
    EXPECT_TRUE(win::BuildVersionResource(record).empty()) << "beyond 65535 bytes";
}

TEST(WindowsFolders, AreBelowTheRoot) {
    char buffer[4096];
    const win::UINT length = win::GetWindowsDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), (win::QelRoot() / "Windows").string());
    EXPECT_EQ(length, std::strlen(buffer));
    // On success the result leaves out the terminator. When the room is too small it is the size
    // to provide, terminator included, hence one more.
    EXPECT_EQ(win::GetWindowsDirectoryA(buffer, 3), length + 1) << "the size needed";
    win::GetSystemDirectoryA(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), (win::QelRoot() / "Windows" / "System32").string());
}

} // namespace

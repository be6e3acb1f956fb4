// Version records: building the Windows VS_VERSIONINFO layout, finding it
// in the ".qelversion" section of an ELF file, and querying its values.
#include "qelplat/version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "filename.h"
#include "qelplat/codepage.h"
#include "qelplat/lasterror.h"
#include "qelplat/root.h"
#include "qelplat/wstr.h"

namespace win {

namespace {

// A part's length is stored in 16 bits, and the root's length covers the whole record.
constexpr std::size_t kMaxRecord = 0xFFFF;
// Written after the record by GetFileVersionInfoA: the 8-bit texts follow.
constexpr char kAnsiSignature[4] = {'F', 'E', '2', 'X'};

// --- building ---------------------------------------------------------------

struct Part {
    // A part owns its children, so a record is a tree that Write flattens. The valueLength is kept
    // beside the bytes because its unit depends on the type.
    std::u16string key;
    WORD type = 0;           // 1: text, 0: binary
    std::vector<BYTE> value; // the value's bytes (text with its zero)
    WORD valueLength = 0;    // characters for text, bytes for binary
    std::vector<Part> children;
};

// Aligns relative to the start of the buffer. Offsets in the record are counted from there too,
// which is what ReadNode relies on.
void Pad(std::vector<BYTE>& out) {
    while (out.size() % 4) out.push_back(0);
}

void PutWord(std::vector<BYTE>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<BYTE>(value & 0xFF);
    out[at + 1] = static_cast<BYTE>(value >> 8 & 0xFF);
}

void Append16(std::vector<BYTE>& out, std::u16string_view text) {
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// Appends the part at a 4-byte boundary; false when a length exceeds 16 bits.
bool Write(const Part& part, std::vector<BYTE>& out) {
    // The padding before a part belongs to its parent's length and not to its own, so start is
    // taken after it.
    Pad(out);
    const std::size_t start = out.size();
    // Room for the three header words: length, value length and type. They are filled in last, as
    // the length is known only after the children are written.
    out.resize(start + 6, 0);
    Append16(out, part.key);
    Pad(out);
    out.insert(out.end(), part.value.begin(), part.value.end());
    for (const Part& child : part.children)
        if (!Write(child, out)) return false;
    // For "Translation" this is 6 + 24 bytes of header and key, 2 of padding and 4 of value: 36.
    // On false, out holds an unfinished record that must be dropped.
    const std::size_t length = out.size() - start;
    if (length > kMaxRecord) return false;
    PutWord(out, start, length);
    PutWord(out, start + 2, part.valueLength);
    PutWord(out, start + 4, part.type);
    return true;
}

Part TextPart(std::u16string key, std::u16string_view text) {
    // The count includes the terminating zero. A text long enough to wrap it takes more than
    // 0xFFFF bytes, so Write refuses that record anyway.
    Part part{std::move(key), 1, {}, static_cast<WORD>(text.size() + 1), {}};
    Append16(part.value, text);
    return part;
}

std::u16string Hex4(unsigned value) {
    // Gives the low 16 bits as four digits: 1033 becomes "0409" and 1200 becomes "04B0".
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text(4, u'0');
    for (int i = 3; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return text;
}

// --- reading ------------------------------------------------------------------

struct View {
    // Borrowed memory: a view, and the offsets of nodes read from it, are usable as long as the
    // block lives.
    const BYTE* base = nullptr;
    std::size_t size = 0;
};

// Reads low byte first, one byte at a time, so p needs no alignment.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Rounds up to a multiple of 4: 30 gives 32, and 32 stays.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One part of a record inside `limit` bytes from `at`.
struct Node {
    // All offsets count from the base of the view, not from the node.
    std::size_t at = 0, end = 0; // the part's bytes
    std::u16string key;
    WORD type = 0, valueLength = 0;
    std::size_t value = 0;    // offset of the value
    std::size_t children = 0; // offset of the first child
};

std::optional<Node> ReadNode(const View& view, std::size_t at, std::size_t limit) {
    // Bounds are checked before each access, since lengths in the block need not be consistent.
    // The parent's end is passed as limit, which keeps a child inside its parent.
    if (at + 6 > limit) return std::nullopt;
    Node node;
    node.at = at;
    const WORD length = Word(view.base + at);
    node.valueLength = Word(view.base + at + 2);
    node.type = Word(view.base + at + 4);
    // A length under 6 would not cover the header. Refusing it also guarantees that the walk over
    // children in Find moves forward.
    if (length < 6 || at + length > limit) return std::nullopt;
    node.end = at + length;
    std::size_t p = at + 6;
    for (;; p += 2) {
        // The key's terminator must lie inside the part; a key running to its end is refused.
        if (p + 2 > node.end) return std::nullopt;
        const WORD c = Word(view.base + p);
        if (c == 0) break;
        node.key += static_cast<char16_t>(c);
    }
    // Here p stands on the terminator, so the value begins at the next 4-byte boundary after it.
    node.value = Align4(p + 2);
    const std::size_t valueBytes = node.type == 1 ? std::size_t{node.valueLength} * 2 : node.valueLength;
    if (node.value + valueBytes > node.end) {
        // Texts of some writers count bytes; accept what fits.
        if (node.value > node.end) return std::nullopt;
        // A text of 4 units whose writer stored 8, its bytes, would need 16 bytes. If 8 remain in
        // the part, the length is cut to 4 units.
        node.valueLength = static_cast<WORD>((node.end - node.value) / (node.type == 1 ? 2 : 1));
    }
    // May lie a few bytes past the end when there are no children; the loop in Find then does not
    // run.
    node.children = Align4(node.value + (node.type == 1 ? std::size_t{node.valueLength} * 2 : node.valueLength));
    return node;
}

// Ignores the case of ASCII letters only; other characters must be identical.
bool SameKey(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The node that `path` ("\a\b", components split at "\") names.
std::optional<Node> Find(const View& view, std::u16string_view path) {
    // The root is the answer for an empty path or one of backslashes alone; its own key is not
    // part of the path.
    std::optional<Node> node = ReadNode(view, 0, view.size);
    if (!node) return std::nullopt;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == u'\\') ++i;
        if (i >= path.size()) break;
        std::size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) j = path.size();
        const std::u16string_view want = path.substr(i, j - i);
        std::optional<Node> found;
        // Takes the first child with a matching key. A damaged child ends the whole search,
        // because the position of its next sibling depends on its length.
        for (std::size_t at = node->children; at < node->end;) {
            std::optional<Node> child = ReadNode(view, at, node->end);
            if (!child) return std::nullopt;
            if (SameKey(child->key, want)) {
                found = child;
                break;
            }
            // A part's length leaves out the padding after it, so the next sibling starts at the
            // following boundary.
            at = Align4(child->end);
        }
        if (!found) return std::nullopt;
        node = found;
        i = j;
    }
    return node;
}

// The record's own length, from its first word (0 for a bad block).
std::size_t RecordLength(const void* block) { return block ? Word(static_cast<const BYTE*>(block)) : 0; }

// --- files --------------------------------------------------------------------

std::optional<std::string> NativeName(const char* fileName) {
    std::string native;
    if (!fileName || !detail::FileNameFromAnsi(fileName, native)) return std::nullopt;
    return native;
}

// Nothing is returned for a null name or one that does not convert; SizeOf and Copy report both as
// ERROR_NO_UNICODE_TRANSLATION.
std::optional<std::string> NativeName(const WCHAR* fileName) {
    std::string native;
    if (!fileName || !detail::FileNameFromWide(fileName, wcslen(fileName), native)) return std::nullopt;
    return native;
}

// Owns the descriptor of a regular file opened for reading. Any failure to open leaves IsOpen
// false, and callers test that before reading.
class File {
public:
    explicit File(const std::string& name) {
        // A FIFO or device named like a library must not block the reader.
        m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        // O_NONBLOCK lets the open of a FIFO return; this test then drops whatever is not a
        // regular file.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0) m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t count) const {
        // Compares by subtraction, since offset + count could wrap around with values taken from a
        // file header.
        if (offset > m_size || count > m_size - offset) return false;
        auto* p = static_cast<char*>(out);
        while (count > 0) {
            // Reads at an explicit offset, so no file position is shared between calls. A short
            // read continues with the rest; zero bytes before the end means the file has shrunk,
            // and fails.
            const ssize_t n = ::pread(m_fd, p, count, static_cast<off_t>(offset));
            if (n <= 0) return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// The record of an ELF file, or the error that explains why there is none.
std::vector<BYTE> ReadRecord(const std::string& name, DWORD& error) {
    File file(name);
    if (!file.IsOpen()) {
        error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    // Preset for the early returns below, so each malformed header or table reports a bad format.
    error = ERROR_BAD_FORMAT;
    Elf64_Ehdr header;
    // The structures are read straight from the file, so just 64-bit little-endian files with the
    // expected section entry size are accepted. The last test also refuses a file without sections
    // and makes the index into sections valid.
    if (!file.Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // Limits the memory that a size field in the file can request to 1 MiB.
    if (names.sh_size > (1u << 20)) return {};
    // The string adds a zero after its last byte, so a section name that runs to the end of the
    // table still ends.
    std::string nameTable(names.sh_size, '\0');
    if (!file.Read(names.sh_offset, nameTable.data(), nameTable.size())) return {};
    const std::string_view wanted(kVersionSection);
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= nameTable.size()) return {};
        const char* sectionName = nameTable.c_str() + section.sh_name;
        if (wanted != sectionName) continue;
        // At least a part header, and at most the largest record with three bytes of padding.
        if (section.sh_size < 6 || section.sh_size > kMaxRecord + 3) return {};
        std::vector<BYTE> record(section.sh_size);
        if (!file.Read(section.sh_offset, record.data(), record.size())) return {};
        const std::size_t length = Word(record.data());
        if (length < 6 || length > record.size()) return {};
        // Drops padding at the end of the section. The AnsiBlockSize arithmetic and the place of
        // the signature depend on the exact length.
        record.resize(length);
        error = ERROR_SUCCESS;
        return record;
    }
    // Reached when the section table was readable but holds no version section.
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return {};
}

// Size of the A block: the record, the signature, room for 8-bit texts.
std::size_t AnsiBlockSize(std::size_t record) { return record + sizeof kAnsiSignature + record * 3 / 2 + 4; }

// Returns 0 with the last error set on failure. An empty record can stand for failure because
// ReadRecord returns at least 6 bytes on success.
DWORD SizeOf(const std::optional<std::string>& name, DWORD* handle, bool ansi) {
    if (handle) *handle = 0;
    if (!name) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    DWORD error = 0;
    const std::vector<BYTE> record = ReadRecord(*name, error);
    if (record.empty()) {
        SetLastError(error);
        return 0;
    }
    // For a record of 100 bytes the A size is 100 + 4 + 150 + 4 = 258, while the W size is 100.
    return static_cast<DWORD>(ansi ? AnsiBlockSize(record.size()) : record.size());
}

BOOL Copy(const std::optional<std::string>& name, DWORD length, void* data, bool ansi) {
    if (!name) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = 0;
    const std::vector<BYTE> record = ReadRecord(*name, error);
    if (record.empty()) {
        SetLastError(error);
        return FALSE;
    }
    // The file is read again here, so the buffer is checked against the record as it is now and
    // not against an earlier size query.
    const std::size_t needed = ansi ? AnsiBlockSize(record.size()) : record.size();
    if (length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* out = static_cast<BYTE*>(data);
    std::memcpy(out, record.data(), record.size());
    if (ansi) {
        // The signature sits directly after the record, where VerQueryValueA looks for it using
        // the record's own length.
        std::memcpy(out + record.size(), kAnsiSignature, sizeof kAnsiSignature);
        std::memset(out + record.size() + sizeof kAnsiSignature, 0, needed - record.size() - sizeof kAnsiSignature);
    }
    return TRUE;
}

// Hands out a pointer into the block, not a copy, so it lasts as long as the block. The length
// counts characters for text and bytes for binary values. The node is passed back because
// VerQueryValueA needs its type and offset.
BOOL Query(const void* block, std::u16string_view path, void** buffer, UINT* length, std::optional<Node>& node) {
    if (!block || !buffer || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size comes from the record's first word; the caller gives no block size, so the block
    // must hold at least that many bytes.
    const View view{static_cast<const BYTE*>(block), RecordLength(block)};
    node = Find(view, path);
    if (!node) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<BYTE*>(view.base + node->value);
    *length = node->valueLength;
    return TRUE;
}

UINT CopyFolder(const std::filesystem::path& folder, char* buffer, UINT size) {
    const std::u16string wide = folder.u16string();
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(wide.c_str()), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    // The count includes the terminator here but not on success. A path of 10 bytes returns 11 for
    // a null or too small buffer, and 10 once it is copied.
    if (!buffer || size < static_cast<UINT>(bytes)) return static_cast<UINT>(bytes);
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(wide.c_str()), -1, buffer, bytes, nullptr, nullptr);
    return static_cast<UINT>(bytes - 1);
}

} // namespace

// Builds the root with the fixed information as its value and two children, StringFileInfo and
// VarFileInfo. The result is empty when the record would exceed 0xFFFF bytes.
std::vector<BYTE> BuildVersionResource(const VersionRecord& record) {
    const WORD* v = record.version;
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = DWORD{v[0]} << 16 | v[1];
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = DWORD{v[2]} << 16 | v[3];
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = VOS__WINDOWS32;
    fixed.dwFileType = VFT_DLL;
    Part root{u"VS_VERSION_INFO", 0, {}, sizeof fixed, {}};
    root.value.resize(sizeof fixed);
    std::memcpy(root.value.data(), &fixed, sizeof fixed);

    // The table's key is language and code page in hexadecimal, for example "040904B0".
    // Translation below holds the same pair as binary, from which a reader can form this key, so
    // the two must agree.
    Part table{Hex4(record.language) + Hex4(record.codePage), 1, {}, 0, {}};
    for (const auto& [name, value] : record.strings) table.children.push_back(TextPart(name, value));
    Part strings{u"StringFileInfo", 1, {}, 0, {std::move(table)}};
    Part translation{u"Translation", 0, {}, 4, {}};
    // Two words, low byte first: 0x0409 and 0x04B0 become 09 04 B0 04.
    translation.value = {static_cast<BYTE>(record.language & 0xFF), static_cast<BYTE>(record.language >> 8),
                         static_cast<BYTE>(record.codePage & 0xFF), static_cast<BYTE>(record.codePage >> 8)};
    Part vars{u"VarFileInfo", 1, {}, 0, {std::move(translation)}};
    root.children.push_back(std::move(strings));
    root.children.push_back(std::move(vars));

    std::vector<BYTE> out;
    if (!Write(root, out)) return {};
    return out;
}

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) {
    return SizeOf(NativeName(fileName), handle, true);
}
// The W block is the bare record without signature or text room, so VerQueryValueA does not accept
// it.
DWORD GetFileVersionInfoSizeW(const WCHAR* fileName, DWORD* handle) {
    return SizeOf(NativeName(fileName), handle, false);
}
BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD length, void* data) {
    return Copy(NativeName(fileName), length, data, true);
}
BOOL GetFileVersionInfoW(const WCHAR* fileName, DWORD, DWORD length, void* data) {
    return Copy(NativeName(fileName), length, data, false);
}

BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length) {
    std::optional<Node> node;
    // A null path means the root here, whereas VerQueryValueA refuses it.
    const std::u16string path = subBlock ? std::u16string(reinterpret_cast<const char16_t*>(subBlock)) : u"";
    return Query(block, path, buffer, length, node);
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length) {
    // A null block gives 0, and the test for null below comes before the signature is compared.
    const std::size_t record = RecordLength(block);
    if (!block || !subBlock ||
        std::memcmp(static_cast<const BYTE*>(block) + record, kAnsiSignature, sizeof kAnsiSignature) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int units = MultiByteToWideChar(CP_ACP, 0, subBlock, -1, nullptr, 0);
    if (units <= 0) return FALSE;
    std::vector<WCHAR> path(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, subBlock, -1, path.data(), units);
    std::optional<Node> node;
    if (!Query(block, std::u16string(reinterpret_cast<const char16_t*>(path.data())), buffer, length, node))
        return FALSE;
    // Binary values, such as the fixed information or Translation, are returned in place without
    // conversion.
    if (node->type != 1) return TRUE;
    // Texts: an 8-bit copy in the block's own room, at a place that only
    // this value uses (values are at least their terminator apart).
    auto* base = static_cast<BYTE*>(const_cast<void*>(block));
    // Scaling the offset by 3/2 gives a text of n units, 2n bytes in the record, 3n bytes of room.
    // A value at 100 with 4 units goes to 150 .. 161, and a value at 108 would start at 162. This
    // writes into the block despite its const pointer, so the block must be writable.
    char* text = reinterpret_cast<char*>(base + record + sizeof kAnsiSignature + node->value * 3 / 2);
    // Three bytes per 16-bit unit is the most that UTF-8 needs.
    const int room = static_cast<int>(std::size_t{node->valueLength} * 3 + 1);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(base + node->value),
                                          node->valueLength, text, room, nullptr, nullptr);
    if (bytes <= 0) {
        *buffer = nullptr;
        *length = 0;
        return FALSE;
    }
    *buffer = text;
    *length = static_cast<UINT>(bytes);
    return TRUE;
}

// Both folder functions return paths below QelRoot() and follow the size rules of CopyFolder.
UINT GetWindowsDirectoryA(char* buffer, UINT size) { return CopyFolder(QelRoot() / "Windows", buffer, size); }
UINT GetSystemDirectoryA(char* buffer, UINT size) {
    return CopyFolder(QelRoot() / "Windows" / "System32", buffer, size);
}

} // namespace win

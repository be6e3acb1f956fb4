// The path scanner and its component table on arbitrary text: every range
// resolves inside the text, adjacent ranges join to the range that spans
// them, and a namespace path's components joined again give the
// normalised path.
#include "FuzzCheck.h"
#include "QelPath.h"

namespace {

std::u16string Text(const CQelString& s) {
    const unsigned short* p = s;
    return p ? std::u16string(reinterpret_cast<const char16_t*>(p), s.GetLength()) : std::u16string();
}

std::u16string Text(const CQelPath& p) { return Text(p.GetString()); }

// Where both parts have text and the whole is present, the parts make the
// whole. (A part can be present and empty by the scanner's rules: in ".a"
// the last dot comes before the start of the name.)
void CheckJoin(const CQelPath& path, CQelPath::Range first, CQelPath::Range second, CQelPath::Range whole) {
    if (!path.HasA(first) || !path.HasA(second) || !path.HasA(whole)) return;
    const std::u16string a = Text(path.Get(first)), b = Text(path.Get(second)), all = Text(path.Get(whole));
    if (a.empty() || b.empty()) return;
    if (a + b != all) {
        std::fprintf(stderr, "path '%s': '%s' + '%s' != '%s'\n", static_cast<const char*>(path.GetString()),
                     static_cast<const char*>(path.Get(first).GetString()),
                     static_cast<const char*>(path.Get(second).GetString()),
                     static_cast<const char*>(path.Get(whole).GetString()));
    }
    QEL_FUZZ_CHECK(a + b == all);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1024) return 0;
    const std::vector<unsigned short> units = qelfuzz::Text(data, size);
    CQelPath path(units.data());
    const std::u16string original = Text(path);
    const bool scanned = path.Scan() == 0;
    for (const CQelPath::Range* range :
         {&CQelPath::PROTOCOL, &CQelPath::PROTOCOL_NAME, &CQelPath::COMPUTERNAME, &CQelPath::UNC_COMPUTERNAME,
          &CQelPath::DRIVE, &CQelPath::DRIVE_NAME, &CQelPath::DIRECTORY, &CQelPath::DIRECTORY_NAME, &CQelPath::FILENAME,
          &CQelPath::FILETITLE, &CQelPath::EXTENSION, &CQelPath::EXTENSION_NAME, &CQelPath::DISK_PATH,
          &CQelPath::NAMESPACE_PATH, &CQelPath::UNC_PATH, &CQelPath::URL_PATH}) {
        const std::u16string piece = Text(path.Get(*range));
        QEL_FUZZ_CHECK(piece.empty() || original.find(piece) != std::u16string::npos);
        (void)path.IsA(*range);
    }
    if (scanned) {
        CheckJoin(path, CQelPath::FILETITLE, CQelPath::EXTENSION, CQelPath::FILENAME);
        CheckJoin(path, CQelPath::DIRECTORY, CQelPath::FILENAME, CQelPath::DISK_PATH);
    }
    (void)path.GetName();
    (void)path.GetExtension(true);
    (void)path.GetParent(true);
    (void)path.GetShortName(20);
    CQelPath absolute(path);
    (void)absolute.MakeAbsolute();

    CQelPath ns(units.data());
    ns.StandardizeForNamespace();
    const std::u16string normal = Text(ns);
    // One trailing slash is removed, as documented: a text that still ends
    // in one had several.
    const bool severalTrailing = normal.size() > 1 && normal.back() == u'\\';
    if (!severalTrailing) {
        CQelPath twice(ns);
        twice.StandardizeForNamespace();
        QEL_FUZZ_CHECK(Text(twice) == normal);
    }
    if (normal.size() > 1 && !severalTrailing && normal.find(u"\\\\") == std::u16string::npos) {
        std::u16string joined;
        const int count = ns.CountComponents();
        for (int i = 0; i < count; ++i) joined += u"\\" + Text(ns.GetNamespacePart(i, false));
        QEL_FUZZ_CHECK(joined == normal);
    }
    return 0;
}

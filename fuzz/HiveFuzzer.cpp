// The registry hive reader on arbitrary bytes: it accepts a file or gives
// a reason, never more; an accepted tree written out again reads back as
// the same tree and the same bytes.
#include <string>

#include "FuzzCheck.h"
#include "hive.h"

namespace {

bool SameTree(const win::hive::Key& a, const win::hive::Key& b) {
    if (a.name != b.name || a.lastWrite != b.lastWrite || a.values.size() != b.values.size() ||
        a.subkeys.size() != b.subkeys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
            a.values[i].data != b.values[i].data)
            return false;
    for (std::size_t i = 0; i < a.subkeys.size(); ++i)
        if (!SameTree(a.subkeys[i], b.subkeys[i])) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    win::hive::Key root;
    std::uint64_t generation = 0;
    std::string reason;
    if (!win::hive::Parse(bytes, root, generation, reason)) {
        QEL_FUZZ_CHECK(!reason.empty());
        return 0;
    }
    const std::string written = win::hive::Serialize(root, generation, 42);
    win::hive::Key again;
    std::uint64_t generationAgain = 0;
    QEL_FUZZ_CHECK(win::hive::Parse(written, again, generationAgain, reason));
    QEL_FUZZ_CHECK(generationAgain == generation);
    QEL_FUZZ_CHECK(SameTree(root, again));
    QEL_FUZZ_CHECK(win::hive::Serialize(again, generation, 42) == written);
    return 0;
}

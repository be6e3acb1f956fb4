// The fixture format of the reference service: any text loads or is
// refused with a line and a message; what loads dumps to a text that loads
// again and dumps to the same text.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzCheck.h"
#include "model/Fixture.h"
#include "model/NamespaceModel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Version contents land below the root: keep them out of the way.
    static std::string root = (std::filesystem::temp_directory_path() / "qel-fuzz-fixture").string();
    std::filesystem::create_directories(root);
    ::setenv("QEL_ROOT", root.c_str(), 1);
    ::setenv("QEL_USER", "fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string dump;
    {
        qelsvc::Model model;
        const qelsvc::FixtureError error = qelsvc::LoadFixture(model, text);
        if (error) {
            QEL_FUZZ_CHECK(error.line > 0 && !error.message.empty());
            return 0;
        }
        dump = qelsvc::WriteFixture(model);
    }
    qelsvc::Model again;
    const qelsvc::FixtureError error = qelsvc::LoadFixture(again, dump);
    if (error)
        std::fprintf(stderr, "dump does not load: %d: %s\n%s\n", error.line, error.message.c_str(), dump.c_str());
    QEL_FUZZ_CHECK(!error);
    QEL_FUZZ_CHECK(qelsvc::WriteFixture(again) == dump);
    return 0;
}

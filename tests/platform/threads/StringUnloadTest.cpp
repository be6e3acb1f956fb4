// Strings loaded from a module while another thread unloads it: the text
// is copied whole or not at all, never from memory already given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "qelplat/resource.h"

using namespace win;

TEST(StringUnload, LoadStringRacingFreeLibraryCopiesWholeTextsOnly) {
    constexpr int kLength = 65535; // the module's string 1: that many 'x'
    constexpr int kCycles = 300;
    std::atomic<HMODULE> current{nullptr};
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kCycles; ++i) {
            HMODULE module = LoadLibraryA(QEL_TEST_STRING_MODULE);
            ASSERT_NE(module, nullptr);
            current.store(module);
            std::this_thread::yield();
            FreeLibrary(module);
        }
        done.store(true);
    });
    std::vector<WCHAR> buffer(kLength + 1);
    while (!done.load()) {
        HMODULE module = current.load();
        if (!module) continue;
        const int n = LoadStringW(module, 1, buffer.data(), int(buffer.size()));
        if (n == 0) continue;
        ASSERT_EQ(n, kLength);
        ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + n, [](WCHAR c) { return c == 'x'; }));
    }
    loader.join();
}

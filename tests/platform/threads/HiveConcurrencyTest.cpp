// Hives written from several threads at once: each hive has its own lock,
// so nothing they share may be left unguarded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "WideText.h"
#include "qelplat/registry.h"

using namespace win;
using qeltest::W;

// Two threads, one for the user's hive and one for the machine's, write the same value name 40
// times each, and the main thread reads both back after joining them. Each write stores the loop
// counter, so the last one leaves 39 in either hive.
TEST(HiveConcurrency, TwoHivesWrittenAtOnceKeepEveryValue) {
    constexpr DWORD kWrites = 40;
    const HKEY hives[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    std::vector<std::thread> writers;
    for (HKEY hive : hives) {
        // The handle is captured by value because the loop variable changes while the threads run.
        writers.emplace_back([hive] {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(hive, W(u"Concurrent"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            for (DWORD i = 0; i < kWrites; ++i)
                EXPECT_EQ(RegSetValueExW(key, W(u"Last"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i),
                          ERROR_SUCCESS);
            RegCloseKey(key);
        });
    }
    // Joining first makes sure the last writes are done before they are read.
    for (std::thread& t : writers) t.join();
    for (HKEY hive : hives) {
        DWORD value = 0, bytes = sizeof value;
        EXPECT_EQ(RegGetValueW(hive, W(u"Concurrent"), W(u"Last"), RRF_RT_REG_DWORD, nullptr, &value, &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, kWrites - 1);
    }
}

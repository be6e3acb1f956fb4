// Calls of the service's objects from several threads at once: each runs
// whole, and what one thread wrote reads back whole.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qelcontract/QelNamespaceContract.h"
#include "ServiceTesting.h"
#include "qelplat/com.h"

namespace qelsvc::test {
namespace {

// Four threads share one namespace object and one file, and each sets its own property, Note0 to
// Note3, fifty times, reading it back after every write. A failed read or a wrong text adds to
// that thread's own element of a count vector, so the counts need no lock. The main thread looks
// at them only after joining all four.
class ConcurrentCalls : public ServiceTest {};

TEST_F(ConcurrentCalls, ThreadsWriteAndReadTheirOwnPropertiesWhole) {
    Load("project Art\n  file a.txt\n");
    IQelNamespace* ns = nullptr;
    OpenNamespace(&ns);
    ASSERT_NE(ns, nullptr);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Sys path("\\Workspace\\Art\\a.txt"), property{std::string_view("Note" + std::to_string(t))};
            for (int i = 0; i < 50; ++i) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                Sys value{std::string_view(text)}, extra{std::string_view("")}, read;
                win::LONG result = 0, flags = 0;
                // The result is not looked at here: the text differs in every round, so if "2:7"
                // is not stored, the read still finds "2:6" and counts a mismatch.
                ns->SetProperty(-1, path, property, value, extra, &result, &flags);
                if (ns->GetProperty(-1, path, property, 0, 0, &flags, 0, read.Out()) != win::S_OK ||
                    read.Utf8() != text) {
                    ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The threads call through this pointer, so the reference is given up only after the joins.
    ns->Release();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

} // namespace
} // namespace qelsvc::test

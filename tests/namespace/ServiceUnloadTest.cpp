// Starting and stopping the integrator loads the reference service through
// COM and unloads it again, and each cycle gives back what the service
// took: its store connections and its memory. A program of its own that
// never holds the service's state itself, so that COM really unloads it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <filesystem>

#include "QelIntegrator.h"
#include "qelplat/resource.h"

namespace {

using RegisterEntry = win::HRESULT (*)();

// Registers the service in this process's QEL_ROOT through its own entry.
void RegisterService() {
    win::HMODULE module = win::LoadLibraryA(QEL_SERVICE_MODULE);
    ASSERT_NE(module, nullptr) << QEL_SERVICE_MODULE;
    auto entry = reinterpret_cast<RegisterEntry>(win::GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), win::S_OK);
    win::FreeLibrary(module);
}

long OpenDescriptors() {
    long count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void StartAndStop() {
    CQelIntegrator integrator;
    // As a host starts it: the service is told at once, so it opens its store.
    ASSERT_TRUE(integrator.SetupInitInstance(false));
    ASSERT_TRUE(integrator.InitInstance()) << std::hex << integrator.GetLastError();
    ASSERT_TRUE(integrator.ExitInstance()) << std::hex << integrator.GetLastError();
}

TEST(ServiceUnload, EachStartAndStopOfTheIntegratorGivesBackWhatTheServiceTook) {
    constexpr int kWarmUp = 5;
    constexpr int kCycles = 100;
    // A cycle that kept the service's state would hold 9 descriptors and
    // about 500 kB more each time.
    constexpr long kDescriptorSlack = 2;
    constexpr std::size_t kHeapSlack = 512 * 1024;
    RegisterService();
    for (int i = 0; i < kWarmUp; ++i) {
        StartAndStop();
        if (HasFatalFailure()) return;
    }
    const long descriptors = OpenDescriptors();
    const std::size_t heap = HeapInUse();
    for (int i = 0; i < kCycles; ++i) {
        StartAndStop();
        if (HasFatalFailure()) return;
    }
    EXPECT_LE(OpenDescriptors(), descriptors + kDescriptorSlack);
    EXPECT_LE(HeapInUse(), heap + kHeapSlack);
}

} // namespace

// Replacing the user interface while one of its boxes is shown: the
// replaced interface may be destroyed once SetUserInterface returns, so
// that must wait for the box.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "qelplat/ui.h"

using namespace win;

namespace {

// Shows a box that stays open until released, then reads its own state.
class HeldBox final : public IUserInterface {
public:
    int MessageBox(HWND, const WCHAR*, const WCHAR*, UINT) override {
        entered.store(true);
        while (!released.load()) std::this_thread::yield();
        return m_answer; // the object must still be alive here
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};

private:
    int m_answer = IDRETRY;
};

} // namespace

TEST(UserInterfaceSwap, ReplacedInterfaceOutlivesItsBoxInFlight) {
    auto* held = new HeldBox;
    ASSERT_EQ(SetUserInterface(held), HeadlessUserInterface());
    std::atomic<int> answer{0};
    std::thread shower([&] { answer.store(MessageBoxW(nullptr, nullptr, nullptr, MB_RETRYCANCEL)); });
    while (!held->entered.load()) std::this_thread::yield();

    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        IUserInterface* previous = SetUserInterface(nullptr);
        replaced.store(true);
        delete previous;
    });
    while (GetUserInterface() != HeadlessUserInterface()) std::this_thread::yield();
    for (int i = 0; i < 1000 && !replaced.load(); ++i) std::this_thread::yield();
    EXPECT_FALSE(replaced.load()) << "SetUserInterface returned while a box of the old interface was shown";
    held->released.store(true);
    shower.join();
    replacer.join();
    EXPECT_EQ(answer.load(), IDRETRY);
}

TEST(UserInterfaceSwap, BoxMayReplaceItsOwnInterface) {
    class Replacing final : public IUserInterface {
    public:
        int MessageBox(HWND, const WCHAR*, const WCHAR*, UINT) override {
            EXPECT_EQ(SetUserInterface(nullptr), this); // must not wait for itself
            return IDOK;
        }
    } replacing;
    SetUserInterface(&replacing);
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDOK);
    EXPECT_EQ(GetUserInterface(), HeadlessUserInterface());
}

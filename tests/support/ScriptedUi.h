// A scripted user interface for one test: installed while the object
// lives; a box or list nobody expected is a test failure, and so is an
// expectation left unshown at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qelplat/ui.h"

namespace qeltest {

class ScriptedUi {
public:
    ScriptedUi() {
        ui.SetFailureHandler([](const std::string& failure) { ADD_FAILURE() << "user interface: " << failure; });
        m_previous = win::SetUserInterface(&ui);
    }
    ~ScriptedUi() {
        win::SetUserInterface(m_previous);
        EXPECT_EQ(ui.PendingExpectations(), 0u);
    }
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    win::ScriptedUserInterface ui;

private:
    win::IUserInterface* m_previous = nullptr;
};

} // namespace qeltest

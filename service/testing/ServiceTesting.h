// Test support for code that runs against the reference namespace service:
// a GoogleTest fixture that registers the service in the process's
// QEL_ROOT, initialises COM on the test thread and starts every test with
// a fresh service state.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "qelcontract/QelNamespaceContract.h"
#include "QelService.h"
#include "qelplat/bstr.h"

namespace qelsvc::test {

// A system string owned by the test.
class Sys {
public:
    Sys() = default;
    explicit Sys(std::u16string_view text) : m_text(NewSys(text)) {}
    explicit Sys(std::string_view utf8) : m_text(NewSys(FromUtf8(utf8))) {}
    Sys(const Sys&) = delete;
    Sys& operator=(const Sys&) = delete;
    ~Sys() { win::SysFreeString(m_text); }

    operator win::BSTR() const { return m_text; }
    // For an out-string: whatever is held stays there for the callee to free.
    win::BSTR* Out() { return &m_text; }
    std::string Utf8() const { return ToUtf8(FromSys(m_text)); }

private:
    win::BSTR m_text = nullptr;
};

// What a command answered: its result and the slots it left filled.
struct CommandOutcome {
    win::HRESULT hr = 0;
    std::map<int, std::string> slots;
};

// The local path the service answers for a database item whose client root
// gave none: `below` ("Art/maps") in the service model's working folder
// (a fixture's local path of another machine is not used).
std::string WorkingPathOf(std::string_view below);
std::u16string WorkingPath16(std::string_view below);

// Runs a command through the namespace object with `max` slots, the
// slots of `in` filled (UTF-8).
CommandOutcome RunSlots(IQelNamespace* ns, const std::string& path, std::string_view op,
                        const std::map<int, std::string>& in = {}, int max = 20, win::LONG flags = 0);

// Runs a command on a model of any client root through the command table,
// with 20 slots, the slots of `in` filled (UTF-8).
CommandOutcome RunOn(Model& model, std::string_view path, std::string_view op,
                     const std::map<int, std::string>& in = {});

// Makes the current user one who has set up the client already (without a
// drive mapping), so that starting an integrator shows no first-run
// settings wizard; ServiceTest does it in SetUp.
void ConfigureClientUser();

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Service& TheService() { return Service::Instance(); }
    Model& TheModel() { return Service::Instance().GetModel(); }
    TestControls& Controls() { return Service::Instance().GetControls(); }
    // Replaces the model with the fixture's; a broken fixture fails the test.
    void Load(std::string_view fixture);
    // A namespace object of the service, reached as the library reaches it
    // (CoCreateInstance of the object registry, GetNamedObject); the caller
    // releases it. A failure fails the test.
    void OpenNamespace(IQelNamespace** ns);
    // `user` (by default the process's actor) logs on to `server`, as a
    // host does before it acts on a server whose users have passwords.
    void LogOnAsActor(ServerId server = kDefaultServer, std::u16string_view user = {}) {
        TheModel().Transaction(
            [&] { TheModel().LogOn(server, user.empty() ? TheModel().ProcessActor().user : Text(user)); });
    }
    // The arguments of the last logged call of `op` (empty when none).
    std::vector<std::string> LastArgs(std::string_view op);

private:
    bool m_comInitialized = false;
};

} // namespace qelsvc::test

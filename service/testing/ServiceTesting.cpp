#include "ServiceTesting.h"

#include "model/CommandEngine.h"
#include "qelplat/com.h"
#include "qelplat/registry.h"
#include "qelplat/root.h"

namespace qelsvc::test {

void ConfigureClientUser() {
    const std::string key = "Software\\Qel\\korvane_client\\Workspace";
    const std::string root = (win::QelRoot() / "work").string() + "/";
    win::HKEY hkey = nullptr;
    if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, win::KEY_READ | win::KEY_WRITE,
                             nullptr, &hkey, nullptr) != win::ERROR_SUCCESS) {
        return;
    }
    win::DWORD size = 0;
    if (win::RegQueryValueExA(hkey, "WorkingPathRootUnmapped", nullptr, nullptr, nullptr, &size) !=
        win::ERROR_SUCCESS) {
        const win::DWORD off = 0;
        win::RegSetValueExA(hkey, "WorkingPathRootUnmapped", 0, win::REG_SZ,
                            reinterpret_cast<const win::BYTE*>(root.c_str()), static_cast<win::DWORD>(root.size() + 1));
        win::RegSetValueExA(hkey, "UseDriveMapping", 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&off),
                            sizeof off);
    }
    win::RegCloseKey(hkey);
}

void ServiceTest::SetUp() {
    Service::Instance().Reset();
    ASSERT_EQ(RegisterServer(), win::S_OK);
    ConfigureClientUser();
    m_comInitialized = win::SUCCEEDED(win::CoInitializeEx(nullptr, win::COINIT_APARTMENTTHREADED));
    ASSERT_TRUE(m_comInitialized);
}

void ServiceTest::TearDown() {
    // Balances only a successful CoInitializeEx; teardown also runs when an assertion ended SetUp
    // early.
    if (m_comInitialized) win::CoUninitialize();
    m_comInitialized = false;
    Service::Instance().Reset();
}

void ServiceTest::Load(std::string_view fixture) {
    FixtureError error = Service::Instance().Load(fixture);
    ASSERT_FALSE(error) << "fixture line " << error.line << ": " << error.message;
}

void ServiceTest::OpenNamespace(IQelNamespace** ns) {
    *ns = nullptr;
    IQelObjectRegistry* registry = nullptr;
    ASSERT_EQ(win::CoCreateInstance(CLSID_QelObjectRegistry, nullptr, 7, IID_IQelObjectRegistry,
                                    reinterpret_cast<void**>(&registry)),
              win::S_OK);
    Sys name("QelNamespace");
    win::HRESULT hr =
        registry->GetNamedObject(name, IID_IQelNamespace, CLSID_QelNamespace, reinterpret_cast<void**>(ns));
    registry->Release();
    ASSERT_EQ(hr, win::S_OK);
}

std::string WorkingPathOf(std::string_view below) {
    return (Service::Instance().GetModel().WorkingFolder() / below).string();
}

std::u16string WorkingPath16(std::string_view below) { return FromUtf8(WorkingPathOf(below)); }

CommandOutcome RunSlots(IQelNamespace* ns, const std::string& path, std::string_view op,
                        const std::map<int, std::string>& in, int max, win::LONG flags) {
    std::vector<win::BSTR> slots(static_cast<std::size_t>(max), nullptr);
    win::LONG count = 0;
    for (const auto& [i, text] : in) {
        // Keys must lie in 0..max-1, as the index is unchecked.
        slots[static_cast<std::size_t>(i)] = NewSys(FromUtf8(text));
        // Highest filled index plus one: keys 0 and 3 give 4, with slots 1 and 2 left null.
        count = std::max<win::LONG>(count, i + 1);
    }
    Sys p(path), o(op);
    CommandOutcome outcome;
    outcome.hr = ns->RunCommand(0, p, o, flags, nullptr, max, &count, slots.data());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i]) outcome.slots[static_cast<int>(i)] = ToUtf8(FromSys(slots[i]));
        // Frees inputs and answers alike; null is allowed.
        win::SysFreeString(slots[i]);
    }
    return outcome;
}

CommandOutcome RunOn(Model& model, std::string_view path, std::string_view op, const std::map<int, std::string>& in) {
    CommandEngine engine;
    InstallModelCommands(engine);
    CommandContext command(model);
    command.opCode = FromUtf8(op);
    command.path = FromUtf8(path);
    command.node = model.Find(command.path);
    command.maxParams = 20;
    for (const auto& [i, text] : in) command.SetParam(i, FromUtf8(text));
    CommandOutcome outcome;
    outcome.hr = engine.Run(command);
    for (std::size_t i = 0; i < command.params.size(); ++i) {
        if (command.params[i]) outcome.slots[static_cast<int>(i)] = ToUtf8(*command.params[i]);
    }
    return outcome;
}

std::vector<std::string> ServiceTest::LastArgs(std::string_view op) {
    std::vector<Call> calls = Controls().CallsOf(op);
    return calls.empty() ? std::vector<std::string>() : calls.back().args;
}

} // namespace qelsvc::test

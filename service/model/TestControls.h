// Test controls of the reference service: a bounded log of the calls it
// received with their arguments and results, and results injected for the
// next calls of an operation (optionally only for one path).
//
// Operations are named "<object>.<method>": Registry.GetNamedObject,
// Namespace.<method of IQelNamespace>, Objects.GetObject,
// Item.GetItemObject / GetAuxiliaryObject / GetChildCount,
// ItemObject.GetWorkspaceService / GetHandleProperty,
// WorkspaceService.RunCommandByHandle, Response.<method of
// IQelResponseObject>; a command is also "Command.<op-code>" (op-code as
// sent), so that one op-code on one path can be made to fail. For
// Registry.GetNamedObject the object's name stands in the place of the
// path. An injection for "QueryInterface" with the braced interface
// identifier as its path makes the next query of any service object for
// that interface answer the injected result (queries are not logged).
// Arguments are logged as UTF-8 text in the order of the method (windows
// and numbers in decimal, in/out numbers with the value they brought,
// objects as "null" or "object"); a command's entry also holds its
// parameter slots after them, "***" for a slot that carries a password.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Text.h"
#include "qelplat/types.h"

namespace qelsvc {

struct Call {
    std::string op;
    std::vector<std::string> args;
    win::HRESULT result = 0;
};

// The text the log shows for a secret.
inline constexpr const char* kMasked = "***";

// Whether slot `slot` of command `opCode` carries a password, and whether
// a property of that name holds one.
bool IsPasswordSlot(std::u16string_view opCode, int slot);
// Whether any slot of the op-code carries a password.
bool HasPasswordSlot(std::u16string_view opCode);
bool IsPasswordProperty(std::u16string_view name);

class TestControls {
public:
    // The log keeps the newest calls up to this many.
    static constexpr std::size_t kLogLimit = 10000;

    // --- call log ---
    void Record(Call call);
    std::vector<Call> Calls() const { return {m_calls.begin(), m_calls.end()}; }
    std::vector<Call> CallsOf(std::string_view op) const;
    std::size_t CountOf(std::string_view op) const;
    void ClearLog() { m_calls.clear(); }

    // --- injected results ---
    // The next `count` calls of `op` (for `path` when it is not empty,
    // compared ignoring case and a trailing "\") answer `result` at once,
    // without doing anything. Later injections for the same call wait
    // behind earlier ones.
    void Inject(std::string op, win::HRESULT result, int count = 1, std::string path = {});
    // The result to answer for this call, if one is injected (used up).
    [[nodiscard]] std::optional<win::HRESULT> TakeInjected(std::string_view op, std::u16string_view path);
    std::size_t PendingInjections() const;
    void ClearInjections() { m_injections.clear(); }

    // --- the slots of each command as the service leaves them (its copies
    // of passwords wiped), for a test to look at ---
    using CommandEndHook =
        std::function<void(std::u16string_view opCode, const std::vector<std::optional<Text>>& slots)>;
    void SetCommandEndHook(CommandEndHook hook) { m_commandEnd = std::move(hook); }
    void CommandEnded(std::u16string_view opCode, const std::vector<std::optional<Text>>& slots) const {
        if (m_commandEnd) m_commandEnd(opCode, slots);
    }

    void Reset() {
        ClearLog();
        ClearInjections();
        m_commandEnd = nullptr;
    }

private:
    struct Injection {
        std::string op;
        Text path;
        win::HRESULT result;
        int remaining;
    };

    std::deque<Call> m_calls;
    std::vector<Injection> m_injections;
    CommandEndHook m_commandEnd;
};

} // namespace qelsvc

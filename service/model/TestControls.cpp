/*
 * Keeps a log of calls and a list of results waiting to replace real ones, both in memory. An
 * injected result is found by operation and path and counted down until it is used up. The
 * password lookups stand apart from this state and go by a fixed table or by the property's name.
 */
#include "model/TestControls.h"

#include <algorithm>

namespace qelsvc {

namespace {

std::u16string_view WithoutTrailingBackslash(std::u16string_view path) {
    // Takes off one backslash at most, so "\" and an empty path compare equal.
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    return path;
}

namespace slots = qelcontract::slots;

// Commands and their slots that carry passwords.
struct SecretSlot {
    std::u16string_view opCode;
    long slot;
};
// Both lookups below read this table alone, so a command that gains a password slot needs a row
// here; one with two such slots has two rows.
constexpr SecretSlot kSecretSlots[] = {
    {contract::op::kSignOn, slots::SignOn::kPassword},
    {contract::op::kLogon, slots::SignOn::kPassword},
    {contract::op::kUserAdd, slots::SignOn::kPassword},
    {contract::op::kUserSetPassword, slots::UserSetPassword::kPassword},
    {contract::op::kUserSetPassword, slots::UserSetPassword::kPassword2},
    {contract::op::kProjectLoadEx, slots::ProjectLoadEx::kPassword},
    {contract::op::kConnectToServer, slots::ConnectToServer::kPassword},
    {contract::op::kServerAdd, slots::ServerAdd::kPassword},
};

} // namespace

bool IsPasswordSlot(std::u16string_view opCode, int slot) {
    for (const SecretSlot& secret : kSecretSlots) {
        if (secret.slot == slot && EqualNoCase(secret.opCode, opCode)) return true;
    }
    return false;
}

bool HasPasswordSlot(std::u16string_view opCode) {
    for (const SecretSlot& secret : kSecretSlots) {
        if (EqualNoCase(secret.opCode, opCode)) return true;
    }
    return false;
}

bool IsPasswordProperty(std::u16string_view name) {
    // Matches anywhere in the name and in any case, so "OldPassword2" counts too.
    Text lower = LowerCase(name);
    return lower.find(u"password") != Text::npos;
}

void TestControls::Record(Call call) {
    // Appended before trimming, so the 10001st call pushes out the oldest.
    m_calls.push_back(std::move(call));
    while (m_calls.size() > kLogLimit) m_calls.pop_front();
}

std::vector<Call> TestControls::CallsOf(std::string_view op) const {
    std::vector<Call> calls;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(calls),
                 [&](const Call& call) { return call.op == op; });
    return calls;
}

std::size_t TestControls::CountOf(std::string_view op) const {
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& call) { return call.op == op; }));
}

void TestControls::Inject(std::string op, win::HRESULT result, int count, std::string path) {
    // A count of 0 would become -1 at its first use, miss the test for zero and stay for good.
    if (count <= 0) return;
    m_injections.push_back(Injection{std::move(op), FromUtf8(path), result, count});
}

std::optional<win::HRESULT> TestControls::TakeInjected(std::string_view op, std::u16string_view path) {
    for (auto it = m_injections.begin(); it != m_injections.end(); ++it) {
        if (it->op != op) continue;
        // An injection without a path fits any path.
        if (!it->path.empty() && !EqualNoCase(WithoutTrailingBackslash(it->path), WithoutTrailingBackslash(path))) {
            continue;
        }
        // Copied first, because erasing the entry makes the iterator invalid. With a count of 2,
        // the first call leaves 1 and the second removes the entry.
        win::HRESULT result = it->result;
        if (--it->remaining == 0) m_injections.erase(it);
        return result;
    }
    return std::nullopt;
}

std::size_t TestControls::PendingInjections() const { return m_injections.size(); }

} // namespace qelsvc

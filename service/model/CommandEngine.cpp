/*
 * Finds the handler of an op-code and runs it within the transaction its scope asks for.
 * m_installed keeps the rows of the service, and m_entries is the live table that Register and
 * Unregister change and Reset rebuilds from those rows. Run looks up the live table, puts the
 * command's events around the handler where the op-code has them, and leaves the transaction to
 * RunIn. The context carries the slots both ways: handlers read them with Param and answer with
 * SetParam.
 */
#include "model/CommandEngine.h"

#include <algorithm>

#include "model/CommandEvents.h"

namespace qelsvc {

namespace {

constexpr Command kBuiltinCommands[] = {
    {contract::op::kGetProperties, &ReadNamedProperties, CommandScope::ReadSnapshot},
};

} // namespace

win::HRESULT ReadNamedProperties(CommandContext& context) {
    if (!context.node) return kNoSuchPath;
    for (win::LONG i = 0; i < context.actualParams; ++i) {
        Text value;
        win::LONG flags = 0;
        if (!context.node->GetProperty(context.Param(i), value, flags)) value.clear();
        context.SetParam(i, value);
    }
    return win::S_OK;
}

Text CommandContext::Param(win::LONG i) const {
    // `params` may be shorter than the count of slots in use, so both bounds are tested.
    if (i < 0 || i >= actualParams || static_cast<std::size_t>(i) >= params.size() || !params[i]) return {};
    return *params[static_cast<std::size_t>(i)];
}

bool CommandContext::SetParam(win::LONG i, std::u16string_view value) {
    if (i < 0 || i >= maxParams) return false;
    auto index = static_cast<std::size_t>(i);
    // Both vectors grow only as slots are written: writing slot 5 of an empty context makes them
    // six long, leaves slots 0 to 4 empty and sets the count to 6. Writing slot 2 after that keeps
    // the count at 6.
    if (params.size() <= index) params.resize(index + 1);
    if (changed.size() <= index) changed.resize(index + 1, false);
    params[index] = Text(value);
    changed[index] = true;
    actualParams = std::max(actualParams, i + 1);
    return true;
}

CommandEngine::CommandEngine() { Install(kBuiltinCommands); }

void CommandEngine::Install(CommandTable commands) {
    // Rows are kept in order, repeated op-codes too, so that Reset lets the same later row win
    // again. A row only views its op-code, whose text must outlive the engine.
    m_installed.insert(m_installed.end(), commands.begin(), commands.end());
    for (const Command& command : commands) Register(command.opCode, command.run, command.scope);
}

void CommandEngine::Reset() {
    m_entries.clear();
    for (const Command& command : m_installed) Register(command.opCode, command.run, command.scope);
}

const CommandEngine::Entry* CommandEngine::Find(std::u16string_view opCode) const {
    for (const Entry& entry : m_entries) {
        if (EqualNoCase(entry.opCode, opCode)) return &entry;
    }
    return nullptr;
}

void CommandEngine::Register(std::u16string_view opCode, CommandHandler handler, CommandScope scope) {
    // Replacing in place keeps one entry per op-code, which Find relies on when it stops at the
    // first match.
    for (Entry& entry : m_entries) {
        if (EqualNoCase(entry.opCode, opCode)) {
            entry.handler = std::move(handler);
            entry.scope = scope;
            return;
        }
    }
    m_entries.push_back(Entry{Text(opCode), std::move(handler), scope});
}

bool CommandEngine::Unregister(std::u16string_view opCode) {
    // m_installed is not touched, so Reset brings an installed command back.
    return std::erase_if(m_entries, [&](const Entry& entry) { return EqualNoCase(entry.opCode, opCode); }) > 0;
}

bool CommandEngine::Has(std::u16string_view opCode) const { return Find(opCode) != nullptr; }

bool CommandEngine::OnlyReads(std::u16string_view opCode) const {
    const Entry* entry = Find(opCode);
    return entry && entry->scope == CommandScope::ReadSnapshot;
}

win::HRESULT CommandEngine::Run(CommandContext& context) const {
    const Entry* entry = Find(context.opCode);
    if (!entry || !entry->handler) return kUnknownCommand;
    // A copy, so that a handler may change the table.
    CommandHandler handler = entry->handler;
    // `entry` is not read after this: a handler that registers an op-code may move the vector's
    // elements.
    const CommandScope scope = entry->scope;
    EventHub* hub = CommandEventHub();
    if (!hub || !AnnouncesEvents(context.opCode)) return RunIn(scope, handler, context);
    CommandEvents events(*hub, context);
    // The answer when Begin reports an abort; End still announces it.
    win::HRESULT result = win::E_ABORT;
    try {
        if (events.Begin()) result = RunIn(scope, handler, context);
    } catch (...) {
        // An exception also gets its "Post_" event, so receivers see the context end, and then
        // goes on to the caller.
        events.End(win::E_FAIL);
        throw;
    }
    events.End(result);
    return result;
}

win::HRESULT CommandEngine::RunIn(CommandScope scope, const CommandHandler& handler, CommandContext& context) {
    if (scope == CommandScope::OwnTransactions) return handler(context);
    if (scope == CommandScope::ReadSnapshot) {
        ReadScope snapshot(context.model.TheStore());
        return handler(context);
    }
    // Carries a failed result out of Transaction as an exception, which makes it roll back; caught
    // below, it becomes a plain result again. Other exceptions pass through.
    struct Failed {
        win::HRESULT result;
    };
    try {
        return context.model.Transaction([&] {
            const win::HRESULT result = handler(context);
            if (win::FAILED(result)) throw Failed{result};
            return result;
        });
    } catch (const Failed& failed) {
        return failed.result;
    }
}

} // namespace qelsvc

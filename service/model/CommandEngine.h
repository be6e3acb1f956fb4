// The command engine of the reference service: a table from op-code to
// handler. A command arrives with its path, flags, window, optional
// response object and its text parameters; the handler reads and
// overwrites parameters and answers a result. An op-code without a
// handler answers kUnknownCommand.
//
// Every command of the service, whatever room answers it, is one row of a
// CommandTable that its room installs here (the engine's own built-ins,
// model/VersionCommands, model/ProjectCommands, com/ServiceCommands,
// com/NodeCommands); Reset brings the installed commands back. A test
// registers a handler for any op-code, an installed one too, which then
// runs instead until the next Reset.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/NamespaceModel.h"

class IQelResponseObject;

namespace qelsvc {

constexpr win::HRESULT kUnknownCommand = static_cast<win::HRESULT>(0x80004001u); // E_NOTIMPL

struct CommandContext {
    Model& model;
    Text opCode;
    Text path;
    Node* node = nullptr; // the node of `path`, null when there is none
    win::LONG window = 0;
    win::LONG flags = 0;
    IQelResponseObject* response = nullptr;
    bool byHandle = false; // arrived through the workspace service
    win::LONG result = 0;  // the out value of a command run by handle
    win::LONG maxParams = 0;
    win::LONG actualParams = 0;
    // The parameter slots (maxParams of them); nullopt for an empty slot.
    std::vector<std::optional<Text>> params;
    std::vector<bool> changed;

    explicit CommandContext(Model& m) : model(m) {}
    // The text of slot `i`, "" when it is empty or not in use.
    Text Param(win::LONG i) const;
    // Overwrites slot `i` and raises the count to at least i + 1; false
    // when `i` is outside the slots.
    bool SetParam(win::LONG i, std::u16string_view value);
};

using CommandHandler = std::function<win::HRESULT(CommandContext&)>;

// How a command meets the store's transactions: one transaction for the
// whole command (all its changes or none), or its own, for the commands
// that open servers (SQLite attaches no database inside a transaction),
// or one read snapshot for a command that only reads (the batch reads),
// which then neither takes nor waits for the write lock.
enum class CommandScope { OneTransaction, OwnTransactions, ReadSnapshot };

// One row of a room's command table.
struct Command {
    std::u16string_view opCode;
    win::HRESULT (*run)(CommandContext&);
    CommandScope scope = CommandScope::OneTransaction;
};
using CommandTable = std::span<const Command>;

// Slot i (of those in use) names a property of the command's node and is
// overwritten with its value ("" for one the node does not have). The
// built-in "GetProperties" (the batch read by handle) is this.
[[nodiscard]] win::HRESULT ReadNamedProperties(CommandContext& context);

class CommandEngine {
public:
    // With the built-in commands.
    CommandEngine();

    // Adds a room's commands to those of the service, which Reset keeps;
    // a later row of an op-code replaces an earlier one.
    void Install(CommandTable commands);
    // Installs (or replaces) the handler of an op-code (ignoring case)
    // until the next Reset.
    void Register(std::u16string_view opCode, CommandHandler handler,
                  CommandScope scope = CommandScope::OneTransaction);
    void Register(std::string_view opCode, CommandHandler handler) { Register(FromUtf8(opCode), std::move(handler)); }
    bool Unregister(std::u16string_view opCode);
    bool Has(std::u16string_view opCode) const;
    // Whether the command runs in a read snapshot (CommandScope::ReadSnapshot).
    bool OnlyReads(std::u16string_view opCode) const;
    // Back to the installed commands only.
    void Reset();

    // Runs the command in its scope: in one transaction of the context's
    // model, rolled back when the command fails. A command that may change
    // the store raises its "Pre_" and "Post_" events around it
    // (model/CommandEvents.h).
    [[nodiscard]] win::HRESULT Run(CommandContext& context) const;

private:
    struct Entry {
        Text opCode;
        CommandHandler handler;
        CommandScope scope;
    };
    const Entry* Find(std::u16string_view opCode) const;
    // Runs the handler in its scope (the command's events around it are Run's).
    [[nodiscard]] static win::HRESULT RunIn(CommandScope scope, const CommandHandler& handler, CommandContext& context);

    std::vector<Command> m_installed;
    std::vector<Entry> m_entries;
};

} // namespace qelsvc

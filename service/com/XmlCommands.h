// XML commands: a command whose slot 0 holds a command document (an
// element "XML" with a "Command" named like the op-code; a comment or
// processing instruction may stand before it) runs with its named
// in-parameters in the slots they stand for, through the one command
// engine, and answers in slot 0 the same document with OutParameters,
// Events (and, of "Find", Results) added to its Command element.
// docs/service.md, "XML commands", has the names, the dialog
// instructions and the verbosity.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/CommandEngine.h"

namespace qelsvc {

// Whether a slot's text is meant as a command document: after blanks it
// opens with "<XML", "<?xml" or "<!--".
bool LooksLikeXmlCommand(std::u16string_view text);

// Runs the command of `context` when its slot 0 is a command document
// (nullopt when it is none): kBadArgument for a document that does not
// parse, names no Command of the op-code, or goes with a command whose
// slots carry passwords; else the result of the command.
[[nodiscard]] std::optional<win::HRESULT> RunXmlCommand(CommandContext& context);

// A member of a command on several paths that could not be done.
struct FailedMember {
    Text path; // its namespace path
    win::HRESULT result;
};

// `document` (a command document, or the answer of a run of it) with an
// Error event for each failed member added to its Command's Events;
// unchanged when it is no command document.
Text WithFailedMembers(const Text& document, const std::vector<FailedMember>& failed);

} // namespace qelsvc

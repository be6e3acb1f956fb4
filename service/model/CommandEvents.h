// The events of the service's commands: "Pre_<op-code>" before a command
// that may change the store runs, "Post_<op-code>" after it ended (its
// result in "EventResult"), both with "OpCode", "NamespacePath",
// "EventHandle" (the node's handle), "EventUser" and one "ContextID", the
// first with "ContextBegin" and the second with "ContextEnd". A handler
// of the "Pre_" event on the command's own thread may set "AbortCommand"
// to 1: the command does not run and answers E_ABORT (the "Post_" event
// still follows). Commands that only read raise nothing.
//
// Dialogs raise "Pre_Dialog" (a handler may set "HideDialog" to 1: the
// dialog is not shown and its default answer holds) and "Post_Dialog"
// with the answer; long walks raise "Progress".
#pragma once

#include <string_view>

#include "model/CommandEngine.h"
#include "model/EventHub.h"

namespace qelsvc {

// Whether a command of `opCode` raises events (it may change the store).
bool AnnouncesEvents(std::u16string_view opCode);
// Whether it may load or unload projects: its "Post_" event then carries
// "LoadedProjects", the handles its client root has loaded, joined by "|".
bool ChangesLoadedProjects(std::u16string_view opCode);

class CommandEvents {
public:
    CommandEvents(EventHub& hub, const CommandContext& context);
    // Raises the "Pre_" event; false when a handler aborted the command.
    bool Begin();
    // Raises the "Post_" event with the command's result.
    void End(win::HRESULT result);

private:
    Text Message(std::u16string_view prefix, std::u16string_view mark) const;

    EventHub& m_hub;
    const CommandContext& m_context;
    EventOrigin m_origin;
    Text m_contextId;
    win::LONG m_handle = 0; // the node's, taken before the command may remove it
};

// The projects loaded in the model's workspace, by handle.
std::vector<win::LONG> LoadedProjects(const Model& model);

// The hub the commands raise their events with (null: none); the service
// sets it, and the dialogs of the rooms find it here.
void SetCommandEventHub(EventHub* hub);
EventHub* CommandEventHub();

// Raises "Pre_Dialog" for a dialog of `caption` and `text` about to show;
// true when a handler asked to hide it (its default answer then holds).
bool AnnounceDialog(std::u16string_view caption, std::u16string_view text);
// Raises "Post_Dialog" with the answer given.
void DialogAnswered(std::u16string_view caption, std::u16string_view answer);
// Raises "Progress": `done` of `total` steps (0: not known yet) of the
// command on `path`; a walk over many items announces every kProgressStep.
// True when a handler on the command's thread asked the walk to stop
// there ("StopCommand"=1): the walk then answers results::kStopped.
inline constexpr long long kProgressStep = 64;
[[nodiscard]] bool AnnounceProgress(std::u16string_view path, long long done, long long total);

} // namespace qelsvc

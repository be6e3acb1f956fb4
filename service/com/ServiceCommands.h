// Commands of the service's COM layer, installed into the service's engine
// with those of NodeCommands.h: reads that need more than one node of the
// model, and the host session.
//
// "GetChildNodeInfos" on a parent path: the descriptions of a run of its
// children in one call.
//   in:  slot 0 the current child (ignored when slot 1 is "1"), slot 1 "1"
//        to start at the first child, slot 2 the largest number of entries,
//        slot 3 "1" for names and types only (the other two slots of each
//        entry empty: what an enumeration needs, read at a fraction of
//        the cost)
//   out: slot 0 the number of entries, slot 1 "0" when further children
//        may follow, else the result that ends the enumeration (1: no
//        more children), then per entry four slots: name, "NamespaceType",
//        "WkspcFlags", "LocalPath" (missing properties as "")
//   slot 3 "2" and "3" (what a walk needs, "3" with the children of
//        each child below it): see qelcontract::slots::GetChildNodeInfos.
//   result: 0; kNoSuchPath for an unknown parent, kNoSuchItem when the
//        current child is not one of its children, kBadArgument when the
//        slots cannot hold one entry.
//
// The commands of the host's integrator, which change the host session
// of the process (HostSession.h), not the store:
// "WorkspaceCreate" on the root: opens the workspace; slot 0 names its
//        file. kBadArgument on any other path.
// "WorkspaceClose" on "\Workspace": closes it; kNoSuchItem when no
//        workspace is open, kBadArgument on any other path.
// "SuppressInsertProjectDlg" on the root: the service asks no questions
//        when a project is inserted. kBadArgument on any other path.
//
// "GetPropertyNames" on a node: the names of the properties it answers.
//   out: slot 0 the number of names, then as many names as the slots
//        hold: first those the service derives (in a fixed order), then
//        the stored ones in the order they were first set. A caller with
//        too few slots asks again with more.
//   result: 0; kNoSuchPath for an unknown node, kBadArgument without room
//        for the count.
//
// "Service_LastError" on the root: the calling thread's last failed call
// of the service's objects. Answered before the model is opened, so that it
// works when the store cannot open.
//   out: slot 0 its result as 8 hex digits ("00000000" when none failed),
//        slot 1 the store's text of the failure ("" when none gave one)
//   result: 0; kBadArgument on any other path or with fewer than 2 slots.
//
// The root's property "MainWindow" is the host's main window, kept in the
// host session: a 32-bit number (else kBadArgument on setting),
// kNoSuchItem on reading before a host set it.
#pragma once

#include <optional>
#include <string_view>

#include "model/CommandEngine.h"

namespace qelsvc {

// Installs these commands and those of NodeCommands.h into `engine`.
void InstallComCommands(CommandEngine& engine);

// Runs a command that needs no model ("Service_LastError"); nullopt for
// every other op-code.
[[nodiscard]] std::optional<win::HRESULT> RunModelFreeCommand(std::u16string_view opCode, std::u16string_view path,
                                                              win::LONG maxParams, win::LONG* actualParams,
                                                              win::BSTR* params);

// Reading and writing a property the host session keeps ("MainWindow" of
// the root); nullopt for every other property, which the node answers.
[[nodiscard]] std::optional<win::HRESULT> GetSessionProperty(const Node& node, std::u16string_view name, Text& value);
[[nodiscard]] std::optional<win::HRESULT> SetSessionProperty(const Node& node, std::u16string_view name,
                                                             std::u16string_view value);

} // namespace qelsvc

// The slots of "VC_AddLabel" that a history's AddLabel and a project's
// share; not installed.
#pragma once

#include "foundation/QelTime.h"
#include "namespace/QelCommand.h"

// Slots: qelcontract::slots::AddLabel (a file) or AddLabelBelow (a folder
// or project); the slots filled here are the same in both.
template <class Slots>
void QelSetLabelSlots(CQelCommand& command, const CQelString& name, bool moveExistingLabel, const CQelString& comment,
                      const CQelTime& time, bool slot4Flag) {
    command.SetAt(Slots::kTime, time.ToStorageString());
    command.SetAt(Slots::kName, name);
    command.SetAt(Slots::kComment, comment);
    command.SetBoolAt(Slots::kReplace, moveExistingLabel);
    command.SetBoolAt(Slots::kOption4, slot4Flag);
}

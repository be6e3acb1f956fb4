// The library's texts for message ids and result codes, and its message
// box, as the namespace core uses them.
#pragma once

#include "QelString.h"
#include "qelplat/types.h"

// The language module's text of a message id; empty when the id has none.
CQelString QelMessageText(unsigned int messageId);

// The readable text of a result code.
CQelString QelErrorText(win::HRESULT code);

// Shows the text of `messageId` with its "%1s" filled by `arg1`, captioned
// "QEL korvane", owned by the host's main window, in the given style; the
// button pressed.
int QelShowMessage(unsigned int messageId, const CQelString& arg1, win::UINT style);

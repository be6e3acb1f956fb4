// The library's texts for message ids and result codes, and its message
// box with the window that owns it, as the layers above use them.
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelString.h"
#include "qelplat/types.h"

// The caller window the integrator stores (null at load): the host's main
// window once the host has named it; the owner of the message box.
QEL_XDK_API void SetGlobalCallerWindow(win::HWND window);
QEL_XDK_API win::HWND GetGlobalCallerWindow();

// The language module's text of a message id; empty when the id has none.
QEL_XDK_API CQelString QelMessageText(unsigned int messageId);

// The readable text of a result code: for the library's own codes the
// text of their message id, otherwise the English error text (the
// last-error message of objects).
QEL_XDK_API CQelString QelErrorText(win::HRESULT code);

// The localised error text of a result code (the "Common" language
// module), for the texts shown in message boxes.
QEL_XDK_API CQelString QelErrorTextLocalized(win::HRESULT code);

// Shows the text of `messageId` with its "%1s" filled by `arg1`, captioned
// "QEL korvane", owned by the host's main window, in the given style; the
// button pressed.
QEL_XDK_API int QelShowMessage(unsigned int messageId, const CQelString& arg1, win::UINT style);

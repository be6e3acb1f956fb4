// Where CQelObject takes the message of a result code from. The texts are
// the language layer's (environment/QelMessages.cpp installs its source
// when the library loads); the base of the library only asks for them.
#pragma once

#include "foundation/QelString.h"
#include "qelplat/types.h"

using QelResultTextFn = CQelString (*)(win::HRESULT code);

// Replaces the source; null leaves the messages empty.
void QelSetResultTextSource(QelResultTextFn source);

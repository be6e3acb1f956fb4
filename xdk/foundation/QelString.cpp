// CQelString and its body Qel::CQelBSTR.
#include "QelString.h"

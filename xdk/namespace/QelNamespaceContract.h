// The binary contract with the namespace service, where plug-ins have
// always included it; it lives in contract/ with the names both sides use.
#pragma once

#include "qelcontract/QelNamespaceContract.h"

/*
 * Answers each set-up call with true and touches no state.
 */
#include "QelEnvironmentApi.h"

bool CQelEnvironmentApi::SetupUserEnvironment() { return true; }

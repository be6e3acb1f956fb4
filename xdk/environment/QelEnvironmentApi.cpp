#include "environment/QelEnvironmentApi.h"

bool CQelEnvironmentApi::SetupUserEnvironment() { return true; }

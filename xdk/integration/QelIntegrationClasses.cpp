// The type paths of the integration layer's classes.
#include "integration/QelEventManager.h"
#include "integration/QelGlobalSelection.h"
#include "integration/QelIntegrator.h"
#include "namespace/internal/QelInternal.h"
#include "namespace/internal/QelNodeFactory.h"

QEL_DEFINE_CLASS_TYPE(CQelIntegrator, kQelIntegratorTypePath)
QEL_DEFINE_CLASS_TYPE(CQelGlobalSelection, "GlobalSelection")
QEL_DEFINE_CLASS_TYPE(CQelEventManager, "EventManager")

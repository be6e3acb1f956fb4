#include "QelWorkspace.h"

#include "QelIntegrator.h"

bool CQelWorkspace::IsOpened() const {
    const CQelNode* parent = GetParent();
    return parent && parent->IsOfType(CQelIntegrator::GetType());
}

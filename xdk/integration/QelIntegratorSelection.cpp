// The integrator's global selection.
#include <new>

#include "integration/QelGlobalSelection.h"
#include "integration/QelIntegrator.h"

CQelGlobalSelection* CQelIntegrator::CreateGlobalSelection() {
    if (!m_pGlobalSelection) {
        m_pGlobalSelection = new (std::nothrow) CQelGlobalSelection(this);
        if (!m_pGlobalSelection) {
            SetLastError(win::E_OUTOFMEMORY);
            return nullptr;
        }
    }
    SetLastError(0);
    return m_pGlobalSelection;
}

CQelGlobalSelection* CQelIntegrator::GetGlobalSelection() const {
    SetLastError(0);
    return m_pGlobalSelection;
}

bool CQelIntegrator::DestroyGlobalSelection() {
    delete m_pGlobalSelection;
    m_pGlobalSelection = nullptr;
    SetLastError(0);
    return true;
}

bool CQelIntegrator::GetGlobalSelection(CQelItemCollection& selection) const {
    selection.Init(new (std::nothrow) CQelSelection());
    return GetLastError() == 0;
}

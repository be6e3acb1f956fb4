#include "integration/QelEventManager.h"

bool CQelEventManager::InitInstance() {
    m_bRunning = true;
    SetLastError(0);
    return true;
}

bool CQelEventManager::ExitInstance() {
    m_bRunning = false;
    SetLastError(0);
    return true;
}

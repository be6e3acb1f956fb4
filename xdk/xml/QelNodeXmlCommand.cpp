// The node tree's runner of XML commands. CQelNode lives in a lower layer
// and knows the command only by name; its runner is defined here, where
// the command is.
#include <cstdint>

#include "namespace/QelCommand.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelNode.h"
#include "namespace/QelParam.h"
#include "xml/QelVarCommand.h"

namespace {

constexpr long kXmlCommandParams = 20;
constexpr std::intptr_t kCallerWindow = -2;

} // namespace

bool CQelNode::RunCommand(CQelVarCommand& command, win::HWND window) {
    if (!m_pNamespaceProxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelParam params(kXmlCommandParams);
    const CQelString path = GetNamespacePath();
    params.SetAt(0, command.GetParams());
    command.SetPath(path);
    if (reinterpret_cast<std::intptr_t>(window) == kCallerWindow) window = GetCallerWindow();
    const win::HRESULT hr = params.Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return m_pNamespaceProxy->RunCommand(static_cast<long>(reinterpret_cast<std::intptr_t>(window)), path,
                                             command.GetOpcode(), command.GetFlags(), nullptr, maximum, actual, texts);
    });
    SetLastError(static_cast<unsigned long>(hr));
    // The namespace's text goes to the command whatever the outcome.
    command.SetResult(params.GetString(0));
    return win::SUCCEEDED(hr);
}

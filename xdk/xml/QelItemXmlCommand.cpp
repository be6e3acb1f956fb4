// The XML command runners of items and item collections. They live in the
// integration layer, below the command, and know it only by name; their
// runners are defined here, where the command is.
#include <cstdint>

#include "integration/QelGlobalSelection.h"
#include "integration/QelItem.h"
#include "integration/QelItemCollection.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelParam.h"
#include "qelcontract/QelContract.h"
#include "xml/QelVarCommand.h"

namespace {

constexpr long kXmlCommandParams = 20;
constexpr std::intptr_t kCallerWindow = -2;
// The path that makes the namespace run a command on its whole selection.
constexpr const char* kSelectionPath = qelcontract::word::kSelectionPath;

// Sends `command` for `path` and hands the answer to the command; the
// namespace's result.
win::HRESULT RunXml(CQelNamespaceProxy& proxy, const CQelString& path, CQelVarCommand& command, win::HWND window) {
    CQelParam params(kXmlCommandParams);
    params.SetAt(0, command.GetParams());
    if (reinterpret_cast<std::intptr_t>(window) == kCallerWindow) window = GetCallerWindow();
    const win::HRESULT hr = params.Exchange([&](long maximum, long* actual, unsigned short** texts) {
        return proxy.RunCommand(static_cast<long>(reinterpret_cast<std::intptr_t>(window)), path, command.GetOpcode(),
                                command.GetFlags(), nullptr, maximum, actual, texts);
    });
    // The namespace's text goes to the command whatever the outcome.
    command.SetResult(params.GetString(0));
    return hr;
}

} // namespace

bool CQelItem::RunCommand(CQelVarCommand& command, win::HWND window) {
    if (!Usable(true)) return false;
    command.SetPath(m_strPath);
    const win::HRESULT hr = RunXml(*CQelNode::GetNamespace(), m_strPath, command, window);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelItem::RunXmlVersionCommand(const char* opCode, long flags, const CQelString& path, const CQelString& param0,
                                    const char* inName, const CQelString& params) {
    CQelVarCommand command(CQelString(opCode), flags, params);
    if (inName) command.SetIn(CQelString(inName), param0);
    CQelItem target(*this);
    target.Init(path);
    const bool done = target.RunCommand(command, reinterpret_cast<win::HWND>(kCallerWindow));
    SetLastError(target.GetLastError());
    return done;
}

bool CQelItemList::RunCommand(CQelVarCommand& command, win::HWND window) {
    SetLastError(1);
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    const CQelString paths = GetJoinedPaths();
    command.SetPath(paths);
    const win::HRESULT hr = RunXml(*proxy, paths, command, window);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

bool CQelSelection::RunCommand(CQelVarCommand& command, win::HWND window) {
    SetLastError(1);
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    if (!proxy) {
        SetLastError(QEL_E_INTERNALDATA);
        return false;
    }
    CQelItem first;
    if (GetFirstItem(first)) command.SetPath(first.GetPath());
    const win::HRESULT hr = RunXml(*proxy, CQelString(kSelectionPath), command, window);
    SetLastError(static_cast<unsigned long>(hr));
    return hr == 0;
}

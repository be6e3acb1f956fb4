#include "integration/QelItem.h"

#include "foundation/QelPath.h"
#include "namespace/QelNamespaceProxy.h"
#include "namespace/QelNode.h"

bool CQelItem::GetItem(const CQelString& path, CQelItem& item) {
    CQelNamespaceProxy* proxy = CQelNode::GetNamespace();
    if (!proxy) return false;
    CQelPath standard(path);
    standard.StandardizeForNamespace();
    if (!proxy->Exists(standard.GetString())) return false;
    item.Init(standard.GetString());
    return true;
}

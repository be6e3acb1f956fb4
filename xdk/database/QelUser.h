// User administration of a project: groups whose leaves are user entries.
#pragma once

#include "database/QelDbNode.h"

QEL_DECLARE_NODE_CLASS(CQelUserManagementItem, CQelDbNode);
QEL_DECLARE_NODE_CLASS(CQelUser, CQelUserManagementItem);

class QEL_XDK_API CQelUserGroup : public CQelUserManagementItem {
public:
    explicit CQelUserGroup(CQelNode* parent = nullptr) : CQelUserManagementItem(parent) {}
    static CQelObject* _Create();
    static CQelType GetType();

    // The children that are user entries; a null iterator: 0x10000fa2.
    CQelUser* GetFirstUser(CQelNodeIterator* iterator);
    CQelUser* GetNextUser(CQelNodeIterator* iterator);
    // The children whose type is exactly the group type (user entries,
    // whose type extends it, are skipped).
    CQelUserGroup* GetFirstGroup(CQelNodeIterator* iterator);
    CQelUserGroup* GetNextGroup(CQelNodeIterator* iterator);

private:
    CQelNode* Walk(CQelNodeIterator* iterator, bool first, bool groups);
};

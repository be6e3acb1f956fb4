#include "database/QelUser.h"

namespace {

constexpr std::uint32_t kBadArgument = 0x10000fa2u;

} // namespace

CQelNode* CQelUserGroup::Walk(CQelNodeIterator* iterator, bool first, bool groups) {
    if (!iterator) {
        SetLastError(kBadArgument);
        return nullptr;
    }
    const CQelString groupType = CQelUserGroup::GetType().GetString();
    // The flag chooses only the first step; children that do not match are passed over.
    for (CQelNode* child = first ? GetFirstChild(iterator) : GetNextChild(iterator); child;
         child = GetNextChild(iterator)) {
        if (groups) {
            CQelString type = child->GetNamespaceType().GetString();
            // IsOfType would not do here, since it also accepts types derived from the group type.
            if (type.GetLength() == groupType.GetLength() && type.Compare(groupType) == 0) return child;
        } else if (child->IsOfType(CQelUser::GetType())) {
            return child;
        }
    }
    return nullptr;
}

CQelUser* CQelUserGroup::GetFirstUser(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelUser*>(Walk(iterator, /*first=*/true, /*groups=*/false));
}

CQelUser* CQelUserGroup::GetNextUser(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelUser*>(Walk(iterator, /*first=*/false, /*groups=*/false));
}

CQelUserGroup* CQelUserGroup::GetFirstGroup(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelUserGroup*>(Walk(iterator, /*first=*/true, /*groups=*/true));
}

CQelUserGroup* CQelUserGroup::GetNextGroup(CQelNodeIterator* iterator) {
    return dynamic_cast<CQelUserGroup*>(Walk(iterator, /*first=*/false, /*groups=*/true));
}

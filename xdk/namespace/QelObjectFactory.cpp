// The object factory: the host's factory first, then the classes the
// layers above registered, else a plain node.
#include "namespace/QelObjectFactory.h"

#include <cstring>
#include <vector>

#include "namespace/QelMenu.h"
#include "namespace/QelNode.h"
#include "namespace/internal/QelNodeFactory.h"

QelCreateUserObjectFn pfnCreateUserObject = nullptr;

namespace {

// Built on first use: registrations run from other files' initialisers.
std::vector<QelNodeClassEntry>& Registered() {
    static std::vector<QelNodeClassEntry> classes;
    return classes;
}

} // namespace

bool QelRegisterNodeClasses(const QelNodeClassEntry* classes, std::size_t count) {
    Registered().insert(Registered().end(), classes, classes + count);
    return true;
}

CQelNode* CreateQelObject(const CQelType& type) {
    if (pfnCreateUserObject) {
        if (CQelNode* node = pfnCreateUserObject(type)) return node;
    }
    // The paths `type` inherits from lie on one line above it, so the
    // longest is the most specific.
    const QelNodeClassEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const QelNodeClassEntry& entry : Registered()) {
        const std::size_t length = std::strlen(entry.typePath);
        if (length > bestLength && type.InheritsFrom(CQelString(entry.typePath))) {
            best = &entry;
            bestLength = length;
        }
    }
    return best ? best->create() : QelMakeNode<CQelNode>();
}

QEL_DEFINE_CLASS_TYPE(CQelMenu, "Menu")

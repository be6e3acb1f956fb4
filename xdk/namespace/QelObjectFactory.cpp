// The object factory: the host's factory first, then the classes the
// layers above registered, else a plain node.
#include "namespace/QelObjectFactory.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "namespace/QelMenu.h"
#include "namespace/QelNode.h"
#include "namespace/internal/QelInternal.h"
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
    // A walk makes thousands of nodes of a handful of types: the class of
    // each type text is looked for once (again when classes were added).
    static std::mutex lock;
    static std::map<CQelString, std::ptrdiff_t, QelNoCaseLess> classOf;
    static std::size_t classesSeen = 0;
    const std::vector<QelNodeClassEntry>& classes = Registered();
    std::ptrdiff_t index = -1;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The type asked for last, as the entry of `classOf` that answered it.
        static const std::pair<const CQelString, std::ptrdiff_t>* last = nullptr;
        if (classesSeen != classes.size()) {
            classOf.clear();
            last = nullptr;
            classesSeen = classes.size();
        }
        const CQelString text = type.GetString();
        if (last && text.Compare(last->first) == 0) {
            index = last->second;
        } else if (auto known = classOf.find(text); known != classOf.end()) {
            index = known->second;
            last = &*known;
        } else {
            // The paths `type` inherits from lie on one line above it, so
            // the longest is the most specific.
            std::size_t bestLength = 0;
            for (std::size_t i = 0; i < classes.size(); ++i) {
                const std::size_t length = std::strlen(classes[i].typePath);
                if (length > bestLength && type.InheritsFrom(CQelString(classes[i].typePath))) {
                    index = static_cast<std::ptrdiff_t>(i);
                    bestLength = length;
                }
            }
            last = &*classOf.emplace(text, index).first;
        }
    }
    return index >= 0 ? classes[static_cast<std::size_t>(index)].create() : QelMakeNode<CQelNode>();
}

QEL_DEFINE_CLASS_TYPE(CQelMenu, "Menu")

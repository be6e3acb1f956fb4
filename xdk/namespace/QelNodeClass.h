// Declares a node class that so far has only its place in the type
// hierarchy: its base, its static creator for the object factory and its
// type path (defined with the factory).
#pragma once

#include "foundation/QelExport.h"
#include "namespace/QelNode.h"

#define QEL_DECLARE_NODE_CLASS(Class, Base)                          \
    class QEL_XDK_API Class : public Base {                          \
    public:                                                          \
        explicit Class(CQelNode* parent = nullptr) : Base(parent) {} \
        static CQelObject* _Create();                                \
        static CQelType GetType();                                   \
    }

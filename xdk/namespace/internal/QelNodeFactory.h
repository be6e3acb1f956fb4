// How the layers above the node tree give the object factory their
// classes: each registers a table when the library loads. The factory
// makes the class of the most specific type path `type` inherits from.
#pragma once

#include <cstddef>
#include <new>

#include "foundation/QelString.h"
#include "foundation/QelType.h"

class CQelNode;

struct QelNodeClassEntry {
    const char* typePath;
    CQelNode* (*create)();
};

template <class T>
CQelNode* QelMakeNode() {
    return new (std::nothrow) T();
}

// Adds `count` classes to the factory; true, for a registration at load.
bool QelRegisterNodeClasses(const QelNodeClassEntry* classes, std::size_t count);

// The static creator and the type path of a class.
#define QEL_DEFINE_CLASS_TYPE(Class, TypePath)                          \
    CQelObject* Class::_Create() { return new (std::nothrow) Class(); } \
    CQelType Class::GetType() { return CQelType(CQelString(TypePath)); }

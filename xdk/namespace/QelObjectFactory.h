// The object factory: it turns a type the service reports into an object
// of the matching library class; a host may put its own factory in front
// (pfnCreateUserObject).
#pragma once

#include "foundation/QelExport.h"
#include "foundation/QelType.h"

class CQelNode;

// A host's factory, asked first; null at load. A null result leaves the
// decision to the library's own classes.
using QelCreateUserObjectFn = CQelNode* (*)(const CQelType&);
extern "C++" QEL_XDK_API QelCreateUserObjectFn pfnCreateUserObject;

// A new object of the library class for `type` (a plain CQelNode for types
// the library has no class for), without parent and name; null only when
// memory runs out.
QEL_XDK_API CQelNode* CreateQelObject(const CQelType& type);

// The exported array instances and the iterator base.
#include "foundation/QelArray.h"

CQelIterator::~CQelIterator() = default;

template class CQelArray<CQelNode*>;
template class CQelArray<CQelDbNode*>;
template class CQelArray<CQelMenu*>;
template class CQelArray<CQelEventTarget*>;
template class CQelArray<CQelDiskItem*>;

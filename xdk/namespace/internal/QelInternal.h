// Helpers of the namespace core's sources; not installed.
#pragma once

#include <new>
#include <utility>

#include "environment/QelLanguage.h"
#include "foundation/QelString.h"
#include "qelplat/memory.h"

// The type path of the integrator, the root of the node tree (its class
// is the integration layer's; the layers below know it by this type).
constexpr const char* kQelIntegratorTypePath = "Integrator";

// The order of the caches and collections keyed by name: ignoring case.
struct QelNoCaseLess {
    bool operator()(const CQelString& a, const CQelString& b) const { return a.CompareNoCase(b) < 0; }
};

// Text `id` of the library's language module; `fallback` when the module
// has none (or an empty one).
inline CQelString QelLibraryText(unsigned int id, const char* fallback) {
    CQelLanguageString text(QelLibraryLanguage());
    if (text.LoadText(id) && !text.IsEmpty()) return CQelString(text.GetText());
    return CQelString(fallback);
}

// Objects made in the library's own allocation, so that tests can make
// their creation fail (win::testing::FailLibraryAllocations).

// A new T, or null when memory runs out (or T's constructor throws).
template <class T, class... Args>
T* QelLibraryNew(Args&&... args) noexcept {
    void* block = nullptr;
    try {
        block = win::LibraryAlloc(sizeof(T));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!block) return nullptr;
    try {
        return ::new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        win::LibraryFree(block);
        return nullptr;
    }
}

// Destroys and releases an object of QelLibraryNew (null does nothing).
template <class T>
void QelLibraryDelete(T* object) noexcept {
    if (!object) return;
    object->~T();
    win::LibraryFree(object);
}

// CQelArray<T>: the library's growable array of values, and CQelIterator,
// the abstract base of the library's enumerations.
//
// The element block comes from the COM task allocator, so that an array
// filled inside the library may be used and released by a host built with
// another C runtime. Elements are constructed, copied and destroyed with T's
// own operations; for pointer elements the array owns only the pointers.
// When an element is added to a full block, the block grows to
// size + max(size, 1) elements.
//
// Errors are exceptions (the only ones the library throws):
//   CQelOutOfMemoryException   - storage could not be allocated (construction
//                                or growth); the array is left as it was;
//   CQelNotInitializedException - a member was called on an array without
//                                storage (one whose contents were moved away).
// Indexes are not checked: callers pass 0 .. count - 1.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/QelExport.h"
#include "qelplat/memory.h"

class QEL_XDK_API CQelOutOfMemoryException {};
class QEL_XDK_API CQelNotInitializedException {};

class QEL_XDK_API CQelIterator {
public:
    CQelIterator() = default;
    CQelIterator(const CQelIterator&) = default; // there is nothing to copy
    CQelIterator& operator=(const CQelIterator&) = default;
    virtual bool IsEnd() const = 0;
    // After IsEnd, so that IsEnd keeps the first slot.
    virtual ~CQelIterator();
};

template <class T>
class QEL_XDK_API CQelArray {
public:
    CQelArray() : m_pStorage(NewStorage()) {}

    CQelArray(const CQelArray& other) : m_pStorage(NewStorage()) {
        try {
            RemoveAllAndCopyFrom(other);
        } catch (...) {
            Destroy();
            throw;
        }
    }

    // The source keeps no storage; assigning to it gives it new storage.
    CQelArray(CQelArray&& other) noexcept : m_pStorage(std::exchange(other.m_pStorage, nullptr)) {}

    virtual ~CQelArray() { Destroy(); }

    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): RemoveAllAndCopyFrom keeps an array copied onto itself
    const CQelArray& operator=(const CQelArray& other) {
        if (!m_pStorage) m_pStorage = NewStorage();
        RemoveAllAndCopyFrom(other);
        return *this;
    }

    const CQelArray& operator=(CQelArray&& other) noexcept {
        std::swap(m_pStorage, other.m_pStorage);
        return *this;
    }

    // Removes all elements, then appends other's in order. Copying an array
    // into itself changes nothing.
    void RemoveAllAndCopyFrom(const CQelArray& other) {
        Storage& s = Checked();
        const Storage& o = other.Checked();
        if (&s == &o) return;
        const std::size_t count = static_cast<std::size_t>(o.end - o.begin);
        if (count > static_cast<std::size_t>(s.capacity - s.begin)) {
            // Copy into a new block first: on failure nothing has changed.
            Replace(s, BlockFrom<false>(o.begin, o.end, count), count, count);
            return;
        }
        RemoveAll();
        for (const T* p = o.begin; p != o.end; ++p) {
            ::new (static_cast<void*>(s.end)) T(*p);
            ++s.end;
        }
    }

    // Appends a copy; always true. `element` may be one of the array's own.
    bool Add(const T& element) {
        Storage& s = Checked();
        if (s.end == s.capacity) {
            T copy(element); // the block that holds `element` is about to go
            Grow(s);
            ::new (static_cast<void*>(s.end)) T(std::move(copy));
        } else {
            ::new (static_cast<void*>(s.end)) T(element);
        }
        ++s.end;
        return true;
    }

    T GetAt(long index) const { return Checked().begin[index]; }

    bool SetAt(long index, const T& element) {
        Checked().begin[index] = element;
        return true;
    }

    T& ElementAt(long index) { return Checked().begin[index]; }
    T& operator[](int index) { return Checked().begin[index]; }
    T operator[](int index) const { return Checked().begin[index]; }

    // The following elements move down by one.
    void RemoveAt(long index) {
        Storage& s = Checked();
        T* at = s.begin + index;
        std::move(at + 1, s.end, at);
        --s.end;
        std::destroy_at(s.end);
    }

    // The element block stays allocated.
    void RemoveAll() {
        Storage& s = Checked();
        std::destroy(s.begin, s.end);
        s.end = s.begin;
    }

    long GetCount() const { return static_cast<long>(Checked().end - Checked().begin); }
    long GetSize() const { return GetCount(); }
    bool IsEmpty() const { return Checked().end == Checked().begin; }

private:
    struct Storage {
        T* begin;
        T* end;
        T* capacity;
    };

    static Storage* NewStorage() {
        void* p = win::CoTaskMemAlloc(sizeof(Storage));
        if (!p) throw CQelOutOfMemoryException();
        return ::new (p) Storage{nullptr, nullptr, nullptr};
    }

    static T* AllocBlock(std::size_t count) {
        // NOLINTBEGIN(bugprone-sizeof-expression): T may be a pointer type
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw CQelOutOfMemoryException();
        void* p = win::CoTaskMemAlloc(count * sizeof(T));
        // NOLINTEND(bugprone-sizeof-expression)
        if (!p) throw CQelOutOfMemoryException();
        return static_cast<T*>(p);
    }

    // A block of size + max(size, 1) elements, the elements carried over.
    static void Grow(Storage& s) {
        const std::size_t size = static_cast<std::size_t>(s.end - s.begin);
        const std::size_t grown = size + (size > 0 ? size : 1);
        if constexpr (std::is_trivially_copyable_v<T>) {
            // NOLINTBEGIN(bugprone-sizeof-expression): T may be a pointer type
            if (grown > static_cast<std::size_t>(-1) / sizeof(T)) throw CQelOutOfMemoryException();
            void* p = win::CoTaskMemRealloc(s.begin, grown * sizeof(T));
            // NOLINTEND(bugprone-sizeof-expression)
            if (!p) throw CQelOutOfMemoryException();
            s.begin = static_cast<T*>(p);
            s.end = s.begin + size;
            s.capacity = s.begin + grown;
        } else {
            Replace(s, BlockFrom<std::is_nothrow_move_constructible_v<T>>(s.begin, s.end, grown), size, grown);
        }
    }

    // A new block of `capacity` elements holding moves or copies of
    // [first, last); nothing is left allocated when a copy throws.
    template <bool Move, class Pointer>
    static T* BlockFrom(Pointer first, Pointer last, std::size_t capacity) {
        T* block = AllocBlock(capacity);
        try {
            if constexpr (Move)
                std::uninitialized_move(first, last, block);
            else
                std::uninitialized_copy(first, last, block);
        } catch (...) {
            win::CoTaskMemFree(block);
            throw;
        }
        return block;
    }

    // Destroys the elements, releases the block and installs `block`.
    static void Replace(Storage& s, T* block, std::size_t count, std::size_t capacity) noexcept {
        std::destroy(s.begin, s.end);
        win::CoTaskMemFree(s.begin);
        s.begin = block;
        s.end = block + count;
        s.capacity = block + capacity;
    }

    Storage& Checked() const {
        if (!m_pStorage) throw CQelNotInitializedException();
        return *m_pStorage;
    }

    void Destroy() noexcept {
        if (!m_pStorage) return;
        std::destroy(m_pStorage->begin, m_pStorage->end);
        win::CoTaskMemFree(m_pStorage->begin);
        win::CoTaskMemFree(m_pStorage);
        m_pStorage = nullptr;
    }

    Storage* m_pStorage;
};

// The instances the library exports; they are built once, in QelArray.cpp.
class QEL_XDK_API CQelNode;
class QEL_XDK_API CQelDbNode;
class QEL_XDK_API CQelMenu;
class QEL_XDK_API CQelEventTarget;
class QEL_XDK_API CQelDiskItem;
extern template class CQelArray<CQelNode*>;
extern template class CQelArray<CQelDbNode*>;
extern template class CQelArray<CQelMenu*>;
extern template class CQelArray<CQelEventTarget*>;
extern template class CQelArray<CQelDiskItem*>;

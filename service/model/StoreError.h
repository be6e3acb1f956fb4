// The store's failures: an exception that carries the result a caller of
// the service sees, and the codes of the store's own failures.
#pragma once

#include <stdexcept>
#include <string>

#include "qelplat/types.h"

namespace qelsvc {

constexpr win::HRESULT kStoreBusy = static_cast<win::HRESULT>(0x800700AAu);   // ERROR_BUSY
constexpr win::HRESULT kStoreFailed = static_cast<win::HRESULT>(0x8007001Fu); // ERROR_GEN_FAILURE
constexpr win::HRESULT kStoreTooNew = static_cast<win::HRESULT>(0x8007047Eu); // ERROR_OLD_WIN_VERSION

// A failure of the store; `result` is what a caller of the service sees.
class StoreError : public std::runtime_error {
public:
    StoreError(win::HRESULT result, const std::string& what) : std::runtime_error(what), m_result(result) {}
    win::HRESULT Result() const { return m_result; }

private:
    win::HRESULT m_result;
};

// Where the calling thread keeps the text of its last store failure while
// the service answers a call (null outside one): a caller sees the result
// only, so the text is asked for afterwards. A plain pointer, not a
// thread_local string, whose destructor would keep the shared object loaded.
void SetStoreFailureNote(std::string* note);
std::string* StoreFailureNote();
// Keeps `error`'s text in the calling thread's note, if it has one.
void NoteStoreFailure(const StoreError& error) noexcept;

// Runs a model operation: a store failure becomes its result.
template <class Body>
win::HRESULT Guarded(Body&& body) {
    try {
        return body();
    } catch (const StoreError& error) {
        NoteStoreFailure(error);
        return error.Result();
    }
}

} // namespace qelsvc

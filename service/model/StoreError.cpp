/*
 * Lends each thread a borrowed pointer through which a failure's text reaches its owner.
 */
#include "model/StoreError.h"

namespace qelsvc {

namespace {

thread_local std::string* t_note = nullptr;

} // namespace

void SetStoreFailureNote(std::string* note) { t_note = note; }

std::string* StoreFailureNote() { return t_note; }

void NoteStoreFailure(const StoreError& error) noexcept {
    if (!t_note) return;
    try {
        *t_note = error.what();
    } catch (...) {
        // Copying can throw; clearing cannot, and leaves no older text.
        t_note->clear();
    }
}

} // namespace qelsvc

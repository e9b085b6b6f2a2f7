/*
 * Holds the current hook set as an immutable shared object, so a taker's copy outlives a later
 * store.
 */
#include "fb/engine_hooks.h"

#include <mutex>

namespace qn::fb {

namespace {

std::mutex slot_mutex;
std::shared_ptr<const EngineHooks> slot;

}  // namespace

void store_engine_hooks(EngineHooks hooks) {
    auto fresh = std::make_shared<const EngineHooks>(std::move(hooks));
    std::lock_guard lock(slot_mutex);
    // The replaced set leaves in `fresh`, which is declared before the lock and so destroyed after
    // the mutex is released.
    slot.swap(fresh);
}

std::shared_ptr<const EngineHooks> engine_hooks() {
    std::lock_guard lock(slot_mutex);
    return slot;
}

}  // namespace qn::fb

#include "files/path_lock.h"

#include <mutex>
#include <unordered_map>

namespace qn::files {

struct PathLock::Slot {
    std::mutex mutex;
    int users = 0;  // guarded by the registry's mutex
};

namespace {

struct Registry {
    std::mutex mutex;
    // Nodes stay where they are while the map grows.
    std::unordered_map<std::string, PathLock::Slot> slots;
};

Registry& registry() {
    static Registry* instance = new Registry;  // outlives every static that may still lock
    return *instance;
}

}  // namespace

PathLock::PathLock(const std::filesystem::path& path) : key_(path.lexically_normal().string()) {
    Registry& r = registry();
    {
        std::lock_guard guard(r.mutex);
        slot_ = &r.slots[key_];
        ++slot_->users;
    }
    slot_->mutex.lock();
}

PathLock::~PathLock() {
    slot_->mutex.unlock();
    Registry& r = registry();
    std::lock_guard guard(r.mutex);
    if (--slot_->users == 0) r.slots.erase(key_);
}

}  // namespace qn::files

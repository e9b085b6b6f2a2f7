/*
 * Keeps a map from path text to the time of its latest note and tells whether a key is still
 * fresh. note_own_change builds the key and stamps it in the one shared registry; a lookup must
 * build its key with own_change_key too, or the texts will not match.
 */
#include "projects/own_changes.h"

#include "base/text.h"

namespace qn::projects {

namespace {

using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr seconds kForgetAfter{5};
constexpr seconds kHoldBack{1};

// Ages count in whole seconds: 4.999 s is 4.
seconds whole_seconds(std::chrono::steady_clock::duration age) {
    return std::chrono::duration_cast<seconds>(age);
}

}  // namespace

void OwnChanges::note(const std::string& key) {
    std::lock_guard lock(mutex_);
    const TimePoint now = this->now();
    std::erase_if(notes_, [&](const auto& entry) {
        // A stamp ahead of the clock stays, since its age would be negative.
        return entry.second <= now && whole_seconds(now - entry.second) >= kForgetAfter;
    });
    notes_[key] = now;
}

bool OwnChanges::holds_back(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (notes_.empty()) return false;
    auto it = notes_.find(key);
    if (it == notes_.end()) return false;
    const TimePoint now = this->now();
    if (it->second > now) return true;  // an age that cannot be formed
    // A key noted at 10.0 s is held back at 10.999 s (age 0) and let through at 11.0 s (age 1).
    return whole_seconds(now - it->second) < kHoldBack;
}

void OwnChanges::set_clock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// Callers hold mutex_, which guards clock_ against set_clock, so the clock function must not call
// back into this registry.
TimePoint OwnChanges::now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

OwnChanges& own_changes() {
    // Never destroyed: the watcher's threads may look it up to the very end.
    static auto* registry = new OwnChanges;
    return *registry;
}

std::string own_change_key(const std::filesystem::path& path) { return base::text::to_valid_utf8(path.native()); }

void note_own_change(const std::filesystem::path& path) { own_changes().note(own_change_key(path)); }

}  // namespace qn::projects

#pragma once
// The project folder watcher: watches the folders the interface names,
// recursively, gathers the changed paths for 400 ms after the first change of
// a burst and tells the page in one "projfs-changed" event (a non-empty JSON
// array of path texts, each once). Changes the program itself has just made
// (note_own_change) are left out.
//
// One watch at a time: each projfs_watch replaces the one before, and every
// projfs_watch has a batching thread of its own, which ends once its watcher
// is dropped (by the next projfs_watch, projfs_unwatch or the shut-down).
// When the notifier loses changes (its queue overflowed, or a new folder got
// no watch), the next batch names the affected roots themselves, so that the
// page lists them again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "platform/file_watcher.h"

namespace qn::projects {

inline constexpr std::string_view kChangedEvent = "projfs-changed";
inline constexpr std::chrono::milliseconds kBatchGather{400};

struct ProjfsWatchArgs {
    std::vector<std::string> roots;
    static constexpr auto fields = std::tuple{base::field("roots", &ProjfsWatchArgs::roots)};
};

// `projfs_watch` {roots} — task. Watches each root that is a folder (links
// followed); answers how many are watched. The tree walk runs before the
// swap, so projfs_watched and projfs_unwatch never wait for it; whichever
// of two calls began later wins.
base::Result<std::uint64_t> projfs_watch(const ProjfsWatchArgs& args);

// `projfs_watched` — main thread. The watched roots as sent, in their order.
std::vector<std::string> projfs_watched();

// `projfs_unwatch` — main thread. Stops watching; the batching thread ends
// after reporting what it was already woken for.
base::Result<void> projfs_unwatch();

// The shut-down: drops the watcher and waits at most `bound` for the
// batching threads, which skip their gathering wait.
void projfs_shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

// Where the watcher reaches outside itself; the defaults are the platform's
// notifier and the page's event channel.
struct WatcherHooks {
    std::function<base::Result<std::unique_ptr<platform::FileWatcher>>(platform::FileWatchCallback)> create_watcher;
    std::function<void(const std::string& name, const std::string& payload_json)> emit;
};
WatcherHooks default_watcher_hooks();
// Tests: replaces the hooks for later projfs_watch calls.
void set_watcher_hooks(WatcherHooks hooks);

// Batching threads not yet ended (tests and diagnostics).
std::size_t running_batch_threads();

}  // namespace qn::projects

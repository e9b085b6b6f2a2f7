/*
 * Serialises changes to the review store's files with one mutex and runs the two upload job
 * lookups under it. The guard owns the mutex, while a thread-local mark remembers where this
 * thread took it; that mark serves both the re-entry stop and the question whether the thread
 * holds the lock. The journal functions take the guard before they load, so no other holder can
 * change the journal between their load and their save.
 */
#include "fb/store/store_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/ids.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"

namespace qn::fb {

namespace {

std::mutex g_store_mutex;

// Where the calling thread took the lock, while it holds it.
thread_local std::optional<std::source_location> t_held_at;

[[maybe_unused]] void stop_on_reentry(const std::source_location& again) {
    const std::source_location& first = *t_held_at;
    std::fprintf(stderr,
                 "review store lock taken again by the thread that holds it: %s (%s:%u), "
                 "held since %s (%s:%u)\n",
                 again.function_name(), again.file_name(), static_cast<unsigned>(again.line()),
                 first.function_name(), first.file_name(), static_cast<unsigned>(first.line()));
    std::fflush(stderr);
    std::abort();
}

}  // namespace

StoreGuard::StoreGuard(std::source_location where) {
#ifndef NDEBUG
    // Checked before locking, since a second lock by the same thread would never get as far as a
    // later check.
    if (t_held_at) stop_on_reentry(where);
#endif
    lock_ = std::unique_lock(g_store_mutex);
    t_held_at = where;
}

// This body runs before lock_ is destroyed, so the mark is cleared while the mutex is still held.
StoreGuard::~StoreGuard() { t_held_at.reset(); }

StoreGuard lock_review_store(std::source_location where) { return StoreGuard(where); }

bool review_store_locked_here() { return t_held_at.has_value(); }

std::string new_uuid() { return base::ids::uuid_v4(); }

base::Result<std::optional<UpJob>> journal_find_up(const std::filesystem::path& folder, std::string_view id) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return std::unexpected(journal.error());
    for (UpJob& job : journal->ups) {
        // Moved out of the loaded journal, which belongs to this call and is not saved again.
        if (job.id == id) return std::optional<UpJob>(std::move(job));
    }
    return std::optional<UpJob>();
}

base::Result<void> journal_remove_up(const std::filesystem::path& folder, std::string_view id) {
    auto guard = lock_review_store();
    auto journal = load_journal(folder);
    if (!journal) return std::unexpected(journal.error());
    std::erase_if(journal->ups, [&](const UpJob& job) { return job.id == id; });
    if (auto saved = save_journal(folder, *journal); !saved) return base::fail(std::string(kDiskIo));
    return {};
}

}  // namespace qn::fb

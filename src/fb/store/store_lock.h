#pragma once
// The one process-wide lock over the review store's files, the maker of the
// store's identifiers and the two lookups of upload jobs the engine and the
// drop command share.
//
// Every change of a store file is one sequence on one thread: lock, load,
// change, save, release. The loaders and savers never lock; a reader that
// changes nothing may read without the lock, since every file is replaced
// whole. The lock is never held across a request, a transfer or a render.
#include <filesystem>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fb/store/records.h"

namespace qn::fb {

// Holds the review store lock from construction to destruction. Not
// reentrant: taking it again on the thread that holds it would wait for
// ever, so debug builds stop there with the place of both takings.
class StoreGuard {
public:
    explicit StoreGuard(std::source_location where = std::source_location::current());
    ~StoreGuard();
    StoreGuard(const StoreGuard&) = delete;
    StoreGuard& operator=(const StoreGuard&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

[[nodiscard]] StoreGuard lock_review_store(std::source_location where = std::source_location::current());
// Whether the calling thread holds the lock now.
bool review_store_locked_here();

// A new identifier: a version 4 UUID in lower case from the system's random
// source. Job ids double as idempotency keys, so they are not guessable and
// never repeat across processes.
std::string new_uuid();

// Under the lock: a copy of the first upload job with this `id` (byte for
// byte), or none. "disk:io" when the journal cannot be read.
base::Result<std::optional<UpJob>> journal_find_up(const std::filesystem::path& folder, std::string_view id);
// Under the lock: removes every upload job with this `id`, keeping the order
// of the others, and saves the journal also when none matched. "disk:io"
// when the journal cannot be read or saved; nothing is written then.
base::Result<void> journal_remove_up(const std::filesystem::path& folder, std::string_view id);

}  // namespace qn::fb

#pragma once
// The journal's download jobs, one per received version or answer (named
// by kind and id): queued without duplicates, found, removed, marked short
// of space or failed, and the registry side of an item the service no
// longer has. Every call is one lock, load, change, save sequence.
#include <cstdint>
#include <functional>
#include <optional>

#include "fb/api/fb_error.h"
#include "fb/engine/job_outcome.h"
#include "fb/frame.h"
#include "fb/store/records.h"
#include "fb/store/registry.h"

namespace qn::fb {

// The current time in Unix seconds; 0 before 1970.
std::int64_t unix_now();

// The first download job of this kind and id in `journal`, or null.
DlJob* find_dl_job(Journal& journal, ItemKind kind, std::int64_t id);

// Adds a job unless one of this kind and id is there (then nothing is
// written). Whether one was added. The caller wakes the engine.
bool queue_download(const FbContext& ctx, ItemKind kind, std::int64_t id, std::int64_t thread_id, std::int64_t n,
                    std::optional<std::int64_t> expires_at);
// Under the lock: changes the first job of this kind and id and saves;
// whether it was there (nothing is written when not).
bool update_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const std::function<void(DlJob&)>& change);
std::optional<DlJob> journal_find_dl(const FbContext& ctx, ItemKind kind, std::int64_t id);
// Removes every match; saves also when none matched.
void journal_remove_dl(const FbContext& ctx, ItemKind kind, std::int64_t id);
void mark_no_space(const FbContext& ctx, ItemKind kind, std::int64_t id);

// Later for what waiting may cure (5xx, a "net:" code without a status,
// "rate_limited", "disk:…"), Stuck for the rest.
JobOutcome classify_dl_failure(const FbError& error);
// Counts the failure on the job, sends "dl-fail" and classifies it; a
// Stuck outcome marks the job stuck.
JobOutcome fail_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const FbError& error);

// The service has dropped the item: the registry entry is marked expired
// and gone unless its files are still whole; a placeholder when there is none.
void mark_download_gone(const FbContext& ctx, ItemKind kind, std::int64_t id, std::int64_t thread_id,
                        std::int64_t n);

}  // namespace qn::fb

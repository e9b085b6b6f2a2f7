#pragma once
// Turning a version handed in for sending into one queued upload job: the
// checks in their fixed order, a montage's media staged in the store's tmp,
// the append to journal.json under the store lock and the engine's wake-up.
#include <filesystem>
#include <string>

#include "fb/api/fb_error.h"
#include "fb/api/me.h"
#include "fb/frame.h"
#include "fb/store/records.h"
#include "fb/version_rules.h"
#include "storage/env.h"

namespace qn::fb {

// The limits of the profile last cached in cache.json, read without the
// lock; none at all when there is no readable profile.
Limits cached_limits(const std::filesystem::path& store);

// Under the store lock: load the journal, append `job` to its uploads, save,
// then log "fb.up.queue" with `detail`. "disk:io" when the journal cannot be
// read or saved (nothing logged then). Does not wake the engine.
FbResult<void> append_up_job(const std::filesystem::path& store, UpJob job, std::string_view detail);

// The new job's id once it is in the journal and the engine was woken; the
// first failing check's error otherwise, with the journal as it was and no
// staging folder left behind. `env` only says where the storage root is.
// "net:other" without a state; a montage's snapshot that is not an object but
// names export files is refused with "bad_request".
FbResult<std::string> build_version_job(const FbState* state, const storage::StorageEnv& env, SendVersion req);

}  // namespace qn::fb

#pragma once
// A version sent from this computer uploaded again from its sent record
// (from the kept files while they are intact, else from the preparation that
// made them), and a sent version withdrawn at the service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/store/records.h"
#include "fb/store/registry.h"

namespace qn::fb {

inline constexpr std::string_view kReuploadNoSource = "reupload:no_source";

// What a sent version can be sent again from.
struct Restaged {
    enum class From { files, prep, nothing };
    From from = From::nothing;
    std::vector<UpSrc> files;  // one per kept file, in order (From::files)
    std::optional<Prep> prep;  // a copy of the record's (From::prep)
};

// The kept files when every one is a regular file of its recorded size
// (and, with `check_hashes`, of its recorded SHA-256); else the record's
// preparation unless its snapshot names an assets folder that is gone;
// else nothing. A file that cannot be hashed counts as changed.
Restaged stage_reupload_files(const SentEntry& entry, bool check_hashes);
// Only what restaging would take from, with nothing made.
Restaged::From restage_source(const SentEntry& entry, bool check_hashes);

// fb_reupload: the id of the version's re-upload job, a new one queued (and
// logged "fb.up.reupload") unless one is in the journal already; the engine
// is woken either way. "reupload:no_source" without a sent record or
// anything to send; "disk:io" when the journal could not be saved.
FbResult<std::string> reupload_reply(const FbState* state, std::int64_t version_id);

// fb_version_withdraw: one POST to the service, its answer as it came;
// nothing local changes.
FbResult<base::json::Value> version_withdraw(const FbState* state, std::int64_t version_id,
                                             const KeySource& key = account_key_source());

}  // namespace qn::fb

#pragma once
// One turn of a queued upload: the video preparation, the thread, the
// declaration, each file sent to its (renewed when due) storage target, the
// commit, and at the end the sent copies, the registry entry and the job's
// removal. Every step's result is in the journal before the next step is
// chosen from a fresh copy of the job, so a cut turn resumes where it
// stopped. Blocking; the engine runs it off the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fb/api/fb_error.h"
#include "fb/engine/job_outcome.h"
#include "fb/frame.h"
#include "fb/xfer/upload.h"

namespace qn::fb {

// A target due within this many seconds is renewed before it is used.
inline constexpr std::int64_t kRenewAheadSecs = 60;
// Commits that name files to send again, per turn.
inline constexpr int kCommitRedos = 5;
// Renewals due by the clock alone, per turn: a local clock ahead of the
// service's would renew for ever.
inline constexpr int kRenewalsPerTurn = 3;

struct UpJobEnv {
    XferLimits limits;
    bool local_service = service_on_loopback();
    std::function<std::int64_t()> now;  // Unix seconds; empty: the clock
    // Asked after each step that succeeded: true ends the turn there, as a
    // quitting program would (tests of the resumption).
    std::function<bool()> cut;
};

// The file ids a commit error asks to send again: "upload_incomplete" its
// "missing" integers, "size_mismatch" its "file_id"; none otherwise.
std::vector<std::int64_t> redo_file_ids(const FbError& error);

// Never fails by itself: every failure is a Later or Stuck with its code.
JobOutcome run_up_job(const FbContext& ctx, std::string_view job_id, const UpJobEnv& env = {});

}  // namespace qn::fb

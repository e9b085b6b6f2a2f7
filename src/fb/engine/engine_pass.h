#pragma once
// One turn of the engine over the journal: the queued messages, then the
// uploads, then the downloads, one job at a time from lists taken once at
// the start, ending early as soon as the service cannot be reached.
// Blocking; the engine task runs it off the main thread.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/engine/job_outcome.h"
#include "fb/frame.h"
#include "fb/store/registry.h"

namespace qn::fb {

struct PassResult {
    std::uint64_t reuploads = 0;  // completed upload jobs that were re-uploads
    bool offline = false;         // ended early on a network failure
    bool operator==(const PassResult&) const = default;
};

// The per-job steps a pass drives; the real jobs unless a test says.
struct PassJobs {
    std::function<FbResult<base::json::Value>(const FbContext&, std::string_view job)> msg;
    std::function<JobOutcome(const FbContext&, std::string_view job)> up;
    std::function<JobOutcome(const FbContext&, ItemKind kind, std::int64_t id)> dl;
};
PassJobs real_pass_jobs();

// Whether a message failure means the service is out of reach: a "net:"
// code with no HTTP status.
bool unreachable(const FbError& error);

// {0, false} at once while the exchange is switched off.
PassResult run_engine_pass(const FbContext& ctx, const PassJobs& jobs = real_pass_jobs());

}  // namespace qn::fb

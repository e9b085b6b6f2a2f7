#pragma once
// The command that starts a paid generation job and waits for its answer,
// with the bookkeeping that lets the page survive its reloads and the
// program its restarts.
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "agg/agg_job.h"
#include "agg/agg_records.h"
#include "agg/gen_progress.h"
#include "base/json.h"

namespace qn::agg {

// What a paid job needs of the shell: the list of waited-for jobs, the
// registry of answers by idempotency key and the registry of cancellations
// by job id.
class JobBooks {
public:
    struct CancelRun {
        std::uint64_t run = 0;
        std::stop_token token;
    };
    virtual ~JobBooks() = default;
    // Writes the request to the list that the next start resumes from.
    virtual void waiting_add(const AggReq& req) = 0;
    // A new run under the request's idempotency key (0 for a blank key).
    virtual std::uint64_t jobs_begin(const AggReq& req) = 0;
    // Kept only while `run` is still the key's run.
    virtual void jobs_finish(std::string_view key, std::uint64_t run, JobAnswerValue answer) = 0;
    // Cancels an older run under the same job id.
    virtual CancelRun aborts_register(std::string_view job) = 0;
    virtual void aborts_release_own(std::string_view job, std::uint64_t run) = 0;
};

// `agg_generate`: the offer check, the registrations, one run of the job
// with "agg-progress" to the page, and the answer stored and given. A
// cancellation by job id wins over a reply that is ready at the same moment.
// `program_end` abandons the job too (the list keeps it for the next start).
std::expected<base::json::Record, AggErr> agg_generate(const AggReq& req, JobBooks& books, const EventSink& app,
                                                       std::stop_token program_end = {});

}  // namespace qn::agg

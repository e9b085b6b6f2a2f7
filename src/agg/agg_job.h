#pragma once
// One paid generation job on the AI service: POST /v1/ai/generate once,
// wait for the reply within the job's limits, download it (picture replies
// under the process's gate of download slots) and read it into the usage
// record or the failure. Repeating a failed job is the caller's choice; the
// failure carries the status and the service's retry hint for it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "agg/agg_records.h"
#include "agg/gen_progress.h"
#include "base/json.h"

namespace qn::agg {

using ProgressSink = std::function<void(const AggProgress&)>;

// The header wait T in seconds: 300 without a time-out, else the time-out
// held between 30 and 900.
std::uint64_t header_wait_seconds(const std::optional<std::uint64_t>& timeout_sec);

// The bounds of one job at the current time scale.
struct JobLimits {
    std::chrono::milliseconds total;  // from sending to the last byte of the body
    std::chrono::milliseconds stall;  // longest pause between two pieces of the body
    std::chrono::milliseconds load_gap{200};  // least time between two "load" reports
    // 7200 s and 45 s.
    static JobLimits standard();
};

inline constexpr std::uint64_t kStallSeconds = 45;

// The request body: the account key, the request's idempotency key as
// given, kind, model, and params ({} for null).
base::json::Record generate_body(const AggReq& req, const std::string& account_key);

// Runs the job once. `progress` (may be empty) hears "draw" before the
// request goes out; a picture reply (2xx to kind "image") adds "queue" when
// it must wait for a download slot and "load" while it arrives. A stop
// request abandons the request at once, whatever it waits for, and gives
// the slot back; the failure is then "Запрос отменён".
std::expected<AggUsage, AggErr> agg_run_job(const AggReq& req, const ProgressSink& progress, std::stop_token stop = {},
                                            const JobLimits& limits = JobLimits::standard());

// The answer a finished job stores: the usage or the failure as JSON.
using JobAnswerValue = std::expected<base::json::Value, base::json::Value>;
base::json::Value usage_json(const AggUsage& usage);
JobAnswerValue job_answer(const std::expected<AggUsage, AggErr>& outcome);

// Stores the answer of a run under its key (the shell's answer registry).
using FinishJob = std::function<void(std::string_view key, std::uint64_t run, JobAnswerValue answer)>;

// A job resumed after a restart: run with "agg-progress" to the page and
// its answer stored for `run` under its idempotency key. It answers nobody
// and cannot be cancelled; `stop` is the program's end.
void agg_job_task(const EventSink& app, const AggReq& req, std::uint64_t run, const FinishJob& finish,
                  std::stop_token stop = {});

inline constexpr std::string_view kCancelledText = "Запрос отменён";

}  // namespace qn::agg

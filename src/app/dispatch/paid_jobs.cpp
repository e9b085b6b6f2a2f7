/*
 * Connects paid jobs to the waiting file, the run registry and the cancellation registry, and
 * builds the hooks that start stored jobs again. The idempotency key names a job in both the
 * waiting file and the run registry, while cancellation goes by the job name.
 */
#include "app/dispatch/paid_jobs.h"

#include "agg/reply_parts.h"
#include "base/runtime.h"

namespace qn::app {

void ShellJobBooks::waiting_add(const agg::AggReq& req) {
    waiting_.add(Waiting{req.idempotency_key, req.job, req.model, waiting_.now_ms(), agg::agg_req_json(req)});
}

std::uint64_t ShellJobBooks::jobs_begin(const agg::AggReq& req) {
    return jobs_.begin(req.idempotency_key, req.job, "agg", req.page);
}

void ShellJobBooks::jobs_finish(std::string_view key, std::uint64_t run, agg::JobAnswerValue answer) {
    jobs_.finish(key, run, std::move(answer));
}

agg::JobBooks::CancelRun ShellJobBooks::aborts_register(std::string_view job) {
    AbortRun registered = aborts_.register_run(job);
    return CancelRun{registered.run, registered.token};
}

void ShellJobBooks::aborts_release_own(std::string_view job, std::uint64_t run) { aborts_.release_own(job, run); }

WaitingResumeHooks paid_job_resume_hooks(Jobs& jobs, agg::EventSink app, PaidJobLauncher launch) {
    WaitingResumeHooks hooks;
    hooks.request_readable = [](const base::json::Value& req) { return agg::read_agg_req(req).has_value(); };
    // The hook and the jobs it launches keep a reference to `jobs`, so the registry must outlive
    // them.
    hooks.start = [&jobs, app = std::move(app), launch = std::move(launch)](const Waiting& entry, std::uint64_t run) {
        auto req = agg::read_agg_req(entry.req);
        if (!req) return;
        const agg::FinishJob finish = [&jobs](std::string_view key, std::uint64_t r, agg::JobAnswerValue answer) {
            jobs.finish(key, r, std::move(answer));
        };
        (void)launch([app, req = std::move(*req), run, finish] {
            // The task owns copies of the sink, the request and the finish callback, because it
            // may run after `start` has returned and its locals are gone.
            agg::agg_job_task(app, req, run, finish, base::Runtime::global().stop_token());
        });
    };
    return hooks;
}

}  // namespace qn::app

#include "agg/agg_generate.h"

#include "agg/agg_call.h"
#include "base/text.h"

namespace qn::agg {

namespace {

// The job's own stop: its cancellation by job id or the program's end.
class JobStop {
public:
    JobStop(const std::stop_token& cancel, const std::stop_token& program_end)
        : on_cancel_(cancel, Request{&source_}), on_end_(program_end, Request{&source_}) {}
    std::stop_token token() const { return source_.get_token(); }

private:
    struct Request {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    std::stop_source source_;
    std::stop_callback<Request> on_cancel_;
    std::stop_callback<Request> on_end_;
};

}  // namespace

std::expected<base::json::Record, AggErr> agg_generate(const AggReq& req, JobBooks& books, const EventSink& app,
                                                       std::stop_token program_end) {
    if (auto refusal = offer_refusal()) return std::unexpected(*refusal);
    // A blank key can be neither resumed nor acknowledged: no entry for it.
    if (req.kind == "image" && !base::text::trim_unicode(req.idempotency_key).empty()) books.waiting_add(req);
    const std::uint64_t run = books.jobs_begin(req);
    JobBooks::CancelRun cancel;
    if (!req.job.empty()) cancel = books.aborts_register(req.job);

    std::expected<AggUsage, AggErr> outcome;
    {
        JobStop stop(cancel.token, program_end);
        const ProgressSink sink = [&app](const AggProgress& progress) { emit_agg_progress(app, progress); };
        outcome = agg_run_job(req, sink, stop.token());
        // Looked at first: a cancellation that has fired beats a ready reply.
        if (cancel.token.stop_requested()) outcome = std::unexpected(local_error(std::string(kCancelledText)));
    }
    if (!req.job.empty()) books.aborts_release_own(req.job, cancel.run);
    books.jobs_finish(req.idempotency_key, run, job_answer(outcome));
    if (!outcome) return std::unexpected(outcome.error());
    return agg_usage_value(*outcome);
}

}  // namespace qn::agg

/*
 * Runs one paid generation request and turns its reply into usage figures. agg_run_job checks the
 * request, builds the body and hands the transfer to net::perform, whose callbacks share one
 * Attempt: the head may wait for a download slot, the chunks gather the reply, and the ticks watch
 * for silence. A callback ends the transfer by returning false and leaves the reason in the
 * Attempt, unless the stop token was the cause. agg_job_task wraps the same run for callers that
 * take the answer through a callback.
 */
#include "agg/agg_job.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "agg/agg_call.h"
#include "agg/download_gate.h"
#include "agg/reply_parts.h"
#include "base/text.h"
#include "net/classify.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/netlog.h"

namespace qn::agg {

using base::json::Record;
using base::json::Value;
using namespace std::chrono_literals;

// An absent value means 300 seconds; others are pulled into 30 to 900, so 0 gives 30, 120 stays
// and 2000 gives 900.
std::uint64_t header_wait_seconds(const std::optional<std::uint64_t>& timeout_sec) {
    if (!timeout_sec) return 300;
    return std::clamp<std::uint64_t>(*timeout_sec, 30, 900);
}

JobLimits JobLimits::standard() { return JobLimits{scaled(7200s), scaled(std::chrono::seconds(kStallSeconds))}; }

Record generate_body(const AggReq& req, const std::string& account_key) {
    Record body = Record::object();
    body["key"] = account_key;
    body["idempotency_key"] = req.idempotency_key;
    body["kind"] = req.kind;
    body["model"] = req.model;
    body["params"] = req.params.is_null() ? Value::object() : req.params;
    return body;
}

namespace {

using Clock = std::chrono::steady_clock;

// One attempt's state, shared by the transfer's callbacks. Every wait of
// the job is bounded here: the header wait, the slot, the body's pauses.
struct Attempt {
    Attempt(const AggReq& request, const ProgressSink& sink, const JobLimits& bounds, std::stop_token stop_token)
        : req(request), progress(sink), limits(bounds), stop(std::move(stop_token)),
          header_seconds(header_wait_seconds(request.timeout_sec)) {}

    // These three are borrowed from agg_run_job's arguments, so an Attempt must not outlive that
    // call.
    const AggReq& req;
    const ProgressSink& progress;
    const JobLimits& limits;
    std::stop_token stop;
    std::uint64_t header_seconds;
    // Start of both the header wait and the slot's deadline; agg_run_job sets it again just before
    // the transfer.
    Clock::time_point sent = Clock::now();

    net::HttpResponse response;
    // Tells on_tick which of its two limits applies, and agg_run_job whether the connection broke
    // midway or never gave an answer.
    bool head_seen = false;
    bool picture = false;
    std::uint64_t total = 0;
    // Held until the Attempt is destroyed, so it covers the reading of the whole body.
    std::optional<DownloadGate::Slot> slot;
    Clock::time_point last_piece{};
    Clock::time_point last_report{};
    std::optional<AggErr> failure;

    void report(std::string_view phase, std::uint64_t got) const {
        if (progress) progress(AggProgress{req.idempotency_key, req.job, std::string(phase), got, total});
    }

    // A picture reply waits for its slot here, before its body is read.
    bool take_slot() {
        // Trying first means that "queue" is reported only when the job really has to wait.
        if (auto free = download_gate().try_take()) {
            slot.emplace(std::move(*free));
        } else {
            report("queue", 0);
            // The deadline counts from the sending, so time spent in the queue comes out of the
            // job's total limit.
            auto granted = download_gate().take(stop, sent + limits.total);
            if (!granted) {
                // A stop leaves no failure here, because agg_run_job gives the cancellation text
                // itself.
                if (!stop.stop_requested()) failure = local_error("связь оборвалась: общий срок запроса истёк");
                return false;
            }
            slot.emplace(std::move(*granted));
        }
        report("load", 0);
        return true;
    }

    bool on_head(const net::HttpHead& head) {
        response.head = head;
        head_seen = true;
        const bool success = head.status >= 200 && head.status <= 299;
        picture = success && req.kind == "image";
        total = head.content_length.value_or(0);
        if (picture && !take_slot()) return false;
        // Set after the slot is granted; otherwise a long queue would count as silence and on_tick
        // could end the transfer at once.
        last_piece = last_report = Clock::now();
        return true;
    }

    bool on_chunk(std::string_view piece) {
        // Checked before appending, so the gathered body never grows past the limit.
        if (response.body.size() + piece.size() > kMaxAnswerBytes) {
            failure = local_error("связь оборвалась: ответ больше 64 МиБ");
            return false;
        }
        response.body.append(piece);
        const auto now = Clock::now();
        last_piece = now;
        const std::uint64_t got = response.body.size();
        // Reports are spaced by load_gap, but the piece that completes a known length is reported
        // regardless: with a total of 1000, reaching 1000 is shown even right after 990. An
        // unknown length is 0 and switches that exception off.
        if (picture && (now - last_report >= limits.load_gap || (total > 0 && got >= total))) {
            report("load", got);
            last_report = now;
        }
        return true;
    }

    // Before the head the wait is measured from the sending, afterwards from the last piece, so a
    // slow but steady body isn't cut off here.
    bool on_tick() {
        const auto now = Clock::now();
        if (!head_seen && now - sent >= scaled(std::chrono::seconds(header_seconds))) {
            failure = local_error(fmt::format("сервер не ответил за {} с", header_seconds));
            return false;
        }
        if (head_seen && now - last_piece >= limits.stall) {
            failure = local_error(fmt::format("связь замолчала: {} с без новых данных", kStallSeconds));
            return false;
        }
        return true;
    }
};

AggUsage usage_of(const Value& reply) {
    AggUsage usage;
    Value result;
    if (reply.is_object()) {
        if (auto it = reply.find("result"); it != reply.end()) result = *it;
    }
    usage.result = agg_reply_parts(result);
    usage.credits_charged = int_field(reply, "credits_charged").value_or(0);
    usage.credits_left = int_field(reply, "credits_left").value_or(0);
    usage.tokens_in = int_field(reply, "tokens_in").value_or(0);
    usage.tokens_out = int_field(reply, "tokens_out").value_or(0);
    // These two stay optional, so a figure missing from the reply isn't turned into 0 as the ones
    // above are.
    usage.tokens_charged = float_field(reply, "tokens_charged");
    usage.token_rate_kopecks = int_field(reply, "token_rate_kopecks");
    return usage;
}

}  // namespace

std::expected<AggUsage, AggErr> agg_run_job(const AggReq& req, const ProgressSink& progress, std::stop_token stop,
                                            const JobLimits& limits) {
    if (base::text::trim_unicode(req.idempotency_key).empty()) {
        return std::unexpected(local_error(std::string(kNoIdempotencyKey)));
    }
    auto key = account_key_for_call();
    if (!key) return std::unexpected(key.error());
    auto url = keyed_url(service_base(), "/v1/ai/generate");
    if (!url) return std::unexpected(url.error());
    std::string body;
    try {
        body = base::json::write(generate_body(req, *key));
    } catch (const std::exception& e) {
        return std::unexpected(local_error(std::string("запрос не собрался: ") + e.what()));
    }

    net::HttpRequest request;
    request.client = net::client_for_url(*url);
    request.method = "POST";
    request.url = std::move(*url);
    request.headers = {{"content-type", "application/json"}};
    request.body = std::move(body);
    request.total_timeout = limits.total;
    keep_key_on_service(request);

    Attempt a(req, progress, limits, stop);
    a.report("draw", 0);
    // Restarted after the first report, so the time spent in the progress callback isn't taken
    // from the header wait.
    a.sent = Clock::now();
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) { return a.on_head(head); };
    handlers.on_chunk = [&](std::string_view piece) { return a.on_chunk(piece); };
    handlers.on_tick = [&] { return a.on_tick(); };
    auto done = net::perform(request, handlers, stop);

    // The order matters: a stop also makes the transfer fail, and it wins over a finished reply.
    // Next comes the callbacks' own reason, which says more than the transport error their false
    // return leads to.
    if (stop.stop_requested()) return std::unexpected(local_error(std::string(kCancelledText)));
    if (a.failure) return std::unexpected(*a.failure);
    if (!done) {
        const std::string_view sentence = a.head_seen ? "связь оборвалась: " : "сервер недоступен: ";
        net::netlog_push(std::string(sentence) + done.error().description);
        return std::unexpected(local_error(std::string(sentence) + net::user_failure_detail(done.error())));
    }
    if (auto refusal = refused(a.response, true)) return std::unexpected(*refusal);
    const Value reply = parse_or_null(net::body_text(a.response));
    // Without a readable reply there is no result to hand over, so this is an error even with a
    // success status.
    if (reply.is_null()) return std::unexpected(local_error("ответ сервера не разбирается"));
    return usage_of(reply);
}

Value usage_json(const AggUsage& usage) { return Value(agg_usage_value(usage)); }

// Both branches become JSON values, so the receiver can keep a success and a failure in the same
// form.
JobAnswerValue job_answer(const std::expected<AggUsage, AggErr>& outcome) {
    if (outcome) return usage_json(*outcome);
    return std::unexpected(Value(agg_error_value(outcome.error())));
}

void agg_job_task(const EventSink& app, const AggReq& req, std::uint64_t run, const FinishJob& finish,
                  std::stop_token stop) {
    const ProgressSink sink = [&app](const AggProgress& progress) { emit_agg_progress(app, progress); };
    auto outcome = agg_run_job(req, sink, stop);
    if (finish) finish(req.idempotency_key, run, job_answer(outcome));
}

}  // namespace qn::agg

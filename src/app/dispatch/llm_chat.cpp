#include "app/dispatch/llm_chat.h"

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agg/agg_job.h"
#include "ai/first_outcome.h"
#include "app/dispatch/reply.h"

namespace qn::app {

namespace {

using Outcome = base::Result<ai::LlmReply>;

Outcome cancelled() { return base::fail(std::string(agg::kCancelledText)); }

// What a call keeps while its turn runs: the one answer, the turn's own
// stop, and the two hooks that set it off (the job's cancellation, which
// also answers at once, and the program's end).
struct ChatCall {
    ChatCall(std::function<void(Outcome)> finish, const std::stop_token& cancel, const std::stop_token& program_end)
        : answer(std::make_shared<ai::FirstOutcome<Outcome>>(std::move(finish))),
          on_cancel(cancel, Cancel{answer, &stop}),
          on_end(program_end, End{&stop}) {}

    struct Cancel {
        std::shared_ptr<ai::FirstOutcome<Outcome>> answer;
        std::stop_source* stop;
        void operator()() const {
            stop->request_stop();
            answer->give(cancelled());
        }
    };
    struct End {
        std::stop_source* stop;
        void operator()() const { stop->request_stop(); }
    };

    std::shared_ptr<ai::FirstOutcome<Outcome>> answer;
    std::stop_source stop;
    std::stop_callback<Cancel> on_cancel;
    std::stop_callback<End> on_end;
};

}  // namespace

base::json::Value llm_reply_json(const ai::LlmReply& reply) {
    base::json::Value out(to_json(reply));
    // Kept as a value, not only written: a NaN would never equal the null the page reads.
    if (reply.tokens_charged && !std::isfinite(*reply.tokens_charged)) out["tokens_charged"] = nullptr;
    return out;
}

void llm_chat(Jobs& jobs, Aborts& aborts, ai::LlmReq req, const ChatTurnRunner& turn, Completion<ai::LlmReply> reply,
              std::stop_token program_end) {
    const std::string job = req.job;
    const std::string claim = req.claim;
    const std::uint64_t run_claim = claim.empty() ? 0 : jobs.begin(claim, job, "chat", "");
    std::optional<AbortRun> abort_run;
    if (!job.empty()) abort_run = aborts.register_run(job);

    auto finish = [&jobs, &aborts, job, claim, run_claim, abort_run, reply = std::move(reply)](Outcome outcome) {
        if (abort_run) aborts.release_own(job, abort_run->run);
        if (run_claim != 0) {
            jobs.finish(claim, run_claim,
                        outcome ? JobAnswer(llm_reply_json(*outcome))
                                : JobAnswer(std::unexpected(base::json::Value(outcome.error().message))));
        }
        reply(std::move(outcome));
    };
    auto call = std::make_shared<ChatCall>(std::move(finish), abort_run ? abort_run->token : std::stop_token(),
                                           program_end);
    // Cancelled before it began (a newer call under the same job came first):
    // already answered, nothing to run.
    if (call->stop.stop_requested()) {
        call->answer->give(cancelled());
        return;
    }
    auto turn_done = [call](Outcome outcome) {
        // The stop is looked at first: a cancellation beats an answer that
        // is ready at the same moment.
        if (call->stop.stop_requested()) outcome = cancelled();
        call->answer->give(std::move(outcome));
    };
    try {
        turn(std::move(req), call->stop.get_token(), std::move(turn_done));
    } catch (const std::exception& e) {
        call->answer->give(base::fail(std::string("внутренняя ошибка: ") + e.what()));
    } catch (...) {
        call->answer->give(base::fail("внутренняя ошибка"));
    }
}

}  // namespace qn::app

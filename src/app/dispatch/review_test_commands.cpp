/*
 * Gives tests a direct way into the review client: storing the account key, making one service
 * call, and running one job turn without waiting for an engine pass. The functions take the state
 * and key source as parameters, while the rows registered at the end supply the global state.
 * Errors from each step are handed on as they are, so the page sees what a review command would
 * show.
 */
#include "app/dispatch/review_test_commands.h"

#include <utility>

#include "app/dispatch/review_rows.h"
#include "fb/api/account_key.h"
#include "fb/api/api_call.h"
#include "fb/engine/engine_task.h"
#include "fb/engine/msg_job.h"
#include "fb/store/registry.h"

namespace qn::app {

fb::FbResult<void> test_set_account_key(const SetAccountKeyArgs& args) { return fb::set_account_key(args.key); }

fb::FbResult<base::json::Value> test_fb_call(const FbCallArgs& args, fb::FbState* state, const fb::KeySource& key) {
    fb::FbRequest request;
    request.method = args.method;
    request.path_template = args.path;
    request.path = args.path;
    request.body = args.body;
    request.idempotency_key = args.idem;
    // A missing query counts as an empty list. A pair without exactly two members ends the command
    // here, before the key is fetched or anything is sent.
    for (const auto& pair : args.query.value_or(std::vector<std::vector<std::string>>{})) {
        if (pair.size() != 2) return std::unexpected(fb::fb_error("bad_request"));
        request.query.emplace_back(pair[0], pair[1]);
    }
    // Fetching the key can refuse the call. That error returns at once, so neither a request nor a
    // "test-call" event follows.
    auto fetched = fb::service_key_or_off(state, key);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    request.key = std::move(*fetched);
    auto answer = fb::fb_api_call(request);
    // The event is sent for a failed answer too, with ok false; the answer itself is returned
    // unchanged.
    if (state != nullptr) {
        base::json::Value event = base::json::Value::object();
        event["path"] = args.path;
        event["ok"] = answer.has_value();
        fb::emit_fb_event(state->sink, "test-call", std::move(event));
    }
    return answer;
}

namespace {

std::string_view outcome_text(fb::JobOutcome::Kind kind) {
    switch (kind) {
        case fb::JobOutcome::Kind::done: return "done";
        case fb::JobOutcome::Kind::later: return "later";
        case fb::JobOutcome::Kind::stuck: return "stuck";
    }
    // Reached only by a value outside the three kinds. The switch has no default, so a compiler
    // can warn when a kind is added without a text.
    return "done";
}

}  // namespace

fb::FbResult<base::json::Value> test_fb_run_job(const FbRunJobArgs& args, fb::FbState* state, const fb::KeySource& key) {
    const auto item = args.kind == "dl" ? fb::parse_item_key(args.id) : std::nullopt;
    // An unknown kind leaves `item` empty just as a malformed download id does, so one test
    // refuses both. For "up" the id is passed on unparsed.
    if (args.kind != "up" && !item) return std::unexpected(fb::fb_error("bad_request"));
    auto ctx = fb::store_client_context(state, key);
    if (!ctx) return std::unexpected(std::move(ctx.error()));
    // The same per-job steps the engine pass drives.
    const fb::PassJobs jobs = fb::real_pass_jobs();
    // `item` is set only for "dl", so its presence also picks the job type.
    const fb::JobOutcome outcome = item ? jobs.dl(*ctx, item->kind, item->id) : jobs.up(*ctx, args.id);
    return base::json::Value{{"outcome", outcome_text(outcome.kind)}, {"code", outcome.code}};
}

fb::FbResult<base::json::Value> test_run_msg_job(const FbRunMsgJobArgs& args, fb::FbState* state,
                                                 const fb::KeySource& key) {
    auto context = fb::store_client_context(state, key);
    if (!context) return std::unexpected(std::move(context.error()));
    return fb::run_msg_job(*context, args.job);
}

void add_review_test_commands(CommandTable& table) {
    table.add(review_task<SetAccountKeyArgs, void>("qn_test_set_account_key", test_set_account_key));
    // The lambdas look the state up at each call rather than at registration, and leave the key
    // source at its default.
    table.add(review_task<FbCallArgs, base::json::Value>(
        "qn_test_fb_call", [](const FbCallArgs& args) { return test_fb_call(args, fb::fb_state()); }));
    table.add(review_task<FbRunJobArgs, base::json::Value>(
        "qn_test_fb_run_job", [](const FbRunJobArgs& args) { return test_fb_run_job(args, fb::fb_state()); }));
    table.add(review_task<FbRunMsgJobArgs, base::json::Value>(
        "qn_test_fb_run_msg_job", [](const FbRunMsgJobArgs& args) { return test_run_msg_job(args, fb::fb_state()); }));
    table.add(review_task<FbEngineHoldArgs, void>("qn_test_fb_engine_hold", [](const FbEngineHoldArgs& args) {
        fb::hold_engine(args.hold);
        return fb::FbResult<void>{};
    }));
}

}  // namespace qn::app

/*
 * Carries one model call from request to answer. chat_turn packs the request, the callback and the
 * stop token into a shared Turn; a local request that names a model first waits for the engine
 * step, while others go straight to continue_turn. That moves the work to the blocking pool, where
 * rest_of_turn loads the files and then chooses the local stream or service_chat. The stop token
 * is looked at between these steps, and the outcome goes to done.
 */
#include "ai/chat_turn.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "agg/agg_call.h"
#include "agg/agg_job.h"
#include "agg/agg_records.h"
#include "ai/chat_attachments.h"
#include "ai/chatwire.h"
#include "ai/llama_server.h"
#include "ai/members.h"
#include "ai/model_pictures.h"
#include "ai/texttools.h"
#include "base/file_io.h"
#include "base/runtime.h"
#include "base/text.h"

namespace qn::ai {

namespace json = base::json;

namespace {

constexpr std::string_view kTurnCancelled = "cancelled";

bool offers_tools(const json::Value& tools) { return tools.is_array() && !tools.empty(); }

// Nothing but system messages (or nothing at all) is no conversation.
bool nothing_to_send(const std::vector<json::Value>& messages) {
    // A message that is no object, or whose role is missing or not a string, counts as something
    // to send; an empty list falls through to true.
    for (const json::Value& m : messages) {
        if (!m.is_object()) return false;
        const json::Value* role = member(m, "role");
        if (role == nullptr || !role->is_string() || role->get_ref<const std::string&>() != "system") return false;
    }
    return true;
}

// The streamed request of the local road; the engine note goes before a
// failure it explains.
base::Result<LlmReply> local_chat(const ChatTurnEnv& env, const LlmReq& req, const std::string& note,
                                  std::stop_token stop) {
    // The note is dropped when the stream succeeds; on failure it stands first, with the stream's
    // own error after a blank line.
    auto reply = llm_stream_chat(req, answer_limit(req.max_tokens), env.on_delta, std::move(stop), env.stream);
    if (reply || note.empty()) return reply;
    return base::fail(fmt::format("{}\n\n{}", note, reply.error().message));
}

// What follows the engine step: the files, then the model call.
base::Result<LlmReply> rest_of_turn(const ChatTurnEnv& env, LlmReq& req, const LlamaEngineStep& step,
                                    const std::stop_token& stop) {
    if (stop.stop_requested()) return base::fail(std::string(kTurnCancelled));
    // Replaces the messages in the Turn's own request. Reading files can take a while, hence the
    // second look at the stop token before the conversation goes out.
    req.messages = messages_with_loaded_files(req.messages, env.cache != nullptr ? *env.cache : image_cache());
    if (stop.stop_requested()) return base::fail(std::string(kTurnCancelled));
    if (req.kind == "local") {
        // A server of other weights on the engine's port is nobody the
        // conversation may go to; a server the user named elsewhere is.
        if (!step.refused_url.empty() && models_url(req.base_url) == models_url(step.refused_url)) {
            // Both sides were compared through models_url, so spelling does not matter: host:8080/
            // and host:8080/v1 both become host:8080/v1/models.
            return base::fail(step.note);
        }
        return local_chat(env, req, step.note, stop);
    }
    if (req.kind == "server") return service_chat(req, stop);
    return base::fail(fmt::format("неизвестный род модели: {}", req.kind));
}

// Lives on the heap under shared ownership, because the engine callback and the pool task run on
// after chat_turn has returned.
struct Turn {
    ChatTurnEnv env;
    LlmReq req;
    std::stop_token stop;
    ChatTurnDone done;
};

// Runs the rest on the blocking pool: the gate's thread is never held by
// a conversation, and the files and the stream block.
void continue_turn(std::shared_ptr<Turn> turn, LlamaEngineStep step) {
    if (turn->stop.stop_requested()) {
        turn->done(base::fail(std::string(kTurnCancelled)));
        return;
    }
    // Holds its own copy of the pointer, so that turn is still usable below when the pool refuses
    // the task.
    auto work = [turn, step = std::move(step)] {
        // Result needs a starting value; each path through the try block replaces it.
        base::Result<LlmReply> outcome = base::fail(std::string(kTurnCancelled));
        try {
            outcome = rest_of_turn(turn->env, turn->req, step, turn->stop);
        } catch (const std::exception& e) {
            base::report_task_panic(e.what());
            outcome = base::fail(std::string("внутренняя ошибка: ") + e.what());
        } catch (...) {
            base::report_task_panic("unknown exception");
            outcome = base::fail("внутренняя ошибка");
        }
        // Stands outside the try block, so an exception thrown by done itself is not turned into a
        // second call of done.
        turn->done(std::move(outcome));
    };
    if (!base::Runtime::global().spawn_blocking(work)) turn->done(base::fail("программа завершается"));
}

}  // namespace

std::uint32_t answer_limit(std::uint32_t max_tokens) { return max_tokens == 0 ? kDefaultAnswerLimit : max_tokens; }

// A clock set before 1970 gives 0 for the time part. The process id is widened to 64 bits before
// the multiplication, so a 32-bit id cannot overflow; id 1 ends the key with 9e3779b1.
std::string fresh_chat_key() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::uint64_t mixed = std::uint64_t{base::file_io::process_id()} * 2654435761ULL;
    return fmt::format("qn-{:x}-{:x}", static_cast<std::uint64_t>(ns), mixed);
}

base::Result<LlmReply> service_chat(const LlmReq& req, std::stop_token stop) {
    // Asked before the messages are built, so a refused offer ends here without starting a job.
    if (auto refusal = agg::offer_refusal()) return base::fail(std::move(refusal->message));
    const std::string system = req.system + tool_prompt_append(req.tools);
    std::vector<json::Value> messages = messages_for_text_tools(system, req.messages);
    if (nothing_to_send(messages)) return base::fail("нечего отправлять: разговор пуст");

    agg::AggReq job;
    const std::string_view claim = base::text::trim_unicode(req.claim);
    // Trimming only decides whether a claim is present: one of white space alone gets a fresh key,
    // while a real one is passed on exactly as given.
    job.idempotency_key = claim.empty() ? fresh_chat_key() : std::string(req.claim);
    job.kind = "text";
    job.model = req.model;
    job.job = req.job;
    job.params = json::Value::object();
    job.params["messages"] = std::move(messages);
    auto usage = agg::agg_run_job(job, {}, std::move(stop));
    if (!usage) {
        // Should composing the full error text throw, the plain message is still returned.
        try {
            return base::fail(agg::write_agg_error(usage.error()));
        } catch (...) {
            return base::fail(usage.error().message);
        }
    }

    LlmReply reply;
    reply.text = text_of(usage->result, "text");
    // Without offered tools the text stays untouched, even if it happens to look like a tool call.
    if (offers_tools(req.tools)) {
        TextToolCall call = parse_text_tool_call(reply.text);
        reply.text = std::move(call.text);
        for (auto& c : call.calls) reply.calls.push_back({std::move(c.id), std::move(c.name), std::move(c.args)});
    }
    reply.charged = usage->credits_charged;
    reply.left = usage->credits_left;
    reply.tokens_in = usage->tokens_in;
    reply.tokens_out = usage->tokens_out;
    reply.tokens_charged = usage->tokens_charged;
    reply.token_rate_kopecks = usage->token_rate_kopecks;
    return reply;
}

void chat_turn(ChatTurnEnv env, LlmReq req, LlamaState& state, std::stop_token stop, ChatTurnDone done) {
    auto turn = std::make_shared<Turn>(Turn{std::move(env), std::move(req), std::move(stop), std::move(done)});
    if (turn->req.kind != "local" || turn->req.model_id.empty()) {
        // Without a model id there is no engine step to run, but the engine state is still
        // touched. This must precede the move of turn on the next line.
        if (turn->req.kind == "local") llama_touch(state, turn->env.llama);
        continue_turn(std::move(turn), {});
        return;
    }
    // Copies, because the request stays in the Turn for the steps that follow the callback.
    std::string model_id = turn->req.model_id;
    std::string file = turn->req.weights_file;
    llama_engine_step(state, turn->env.llama, std::move(model_id), std::move(file),
                      [turn](LlamaEngineStep step) { continue_turn(turn, std::move(step)); });
}

}  // namespace qn::ai

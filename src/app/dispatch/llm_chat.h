#pragma once
// `llm_chat`: one model call of the assistant, cancellable under the
// request's job and collectable later under its claim. The turn races the
// job's cancellation: whichever comes first is the one outcome, given both
// as the reply and as the answer kept under the claim.
#include <functional>
#include <stop_token>
#include <tuple>

#include "ai/chat_turn.h"
#include "ai/llmreq.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/command_args.h"
#include "app/dispatch/dispatch.h"
#include "app/dispatch/jobs.h"

namespace qn::app {

struct LlmChatArgs {
    ai::LlmReq req;
    static constexpr auto fields = std::tuple{arg("req", &LlmChatArgs::req)};
};

// Starts the turn and answers through `done` once; it must not block.
using ChatTurnRunner = std::function<void(ai::LlmReq req, std::stop_token stop, ai::ChatTurnDone done)>;

// Returns at once; `reply` is called exactly once, from whichever thread
// ends the race (the one that cancels, or the turn's). `program_end` stops
// the turn too. `jobs` and `aborts` outlive every call.
void llm_chat(Jobs& jobs, Aborts& aborts, ai::LlmReq req, const ChatTurnRunner& turn, Completion<ai::LlmReply> reply,
              std::stop_token program_end = {});

// The reply as a JSON value, as `Jobs` keeps it.
base::json::Value llm_reply_json(const ai::LlmReply& reply);

}  // namespace qn::app

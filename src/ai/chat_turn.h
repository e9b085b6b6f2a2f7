#pragma once
// One model call of the assistant, routed by the request's kind: "local"
// streams from an OpenAI-style server (after making sure the program's own
// server runs, when the request names an installed model); "server" sends
// the conversation to the maker's service as one paid text job, the tools
// written into the system text. The files of the conversation are loaded
// first on either road.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/llama_state.h"
#include "ai/llmreq.h"
#include "ai/stream.h"
#include "base/error.h"

namespace qn::ai {

class ImageCache;

inline constexpr std::uint32_t kDefaultAnswerLimit = 2048;

// The request's answer limit: 2048 when it gives 0.
std::uint32_t answer_limit(std::uint32_t max_tokens);

struct ChatTurnEnv {
    LlamaEnv llama;      // the engine step's storage root, probe and bounds
    DeltaSink on_delta;  // each new piece of streamed text
    StreamOptions stream;
    ImageCache* cache = nullptr;  // null: the process's picture cache
};

using ChatTurnDone = std::function<void(base::Result<LlmReply>)>;

// Answers through `done` once, from the gate's or the blocking pool's
// thread. A stop request drops the turn where it stands: no further step
// starts, the request in flight is abandoned, and `done` hears "cancelled";
// a server it started stays recorded and keeps loading. `state` outlives
// the turn.
void chat_turn(ChatTurnEnv env, LlmReq req, LlamaState& state, std::stop_token stop, ChatTurnDone done);

// The service road alone (blocking): the offer check, the text tool
// protocol and one paid job. The idempotency key is the request's claim,
// so that repeating one user action is not charged again; a request
// without a claim gets a new key.
base::Result<LlmReply> service_chat(const LlmReq& req, std::stop_token stop);

// "qn-<ns since 1970>-<pid × 2654435761>", both in lower-case hexadecimal.
std::string fresh_chat_key();

}  // namespace qn::ai

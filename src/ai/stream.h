#pragma once
// One streamed model call against an OpenAI-style chat server: every new
// piece of visible text goes out at once, the whole answer comes back as an
// LlmReply.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <tuple>

#include "ai/llmreq.h"
#include "base/error.h"
#include "base/fields.h"

namespace qn::ai {

// The payload of "llm:delta".
struct LlmDelta {
    std::string job;
    std::string text;
    bool start = false;
    static constexpr auto fields = std::tuple{base::field("job", &LlmDelta::job), base::field("text", &LlmDelta::text),
                                              base::field("start", &LlmDelta::start)};
};

inline constexpr const char* llm_delta_event = "llm:delta";

struct StreamOptions {
    // A half-open server must not hold the turn for ever: this long without a
    // byte ends the call as a broken stream.
    std::chrono::milliseconds silence_bound = std::chrono::seconds(120);
};

using DeltaSink = std::function<void(const LlmDelta&)>;

// Blocks for the network: call it from the blocking pool. A stop request
// ends it at once with "cancelled".
base::Result<LlmReply> llm_stream_chat(const LlmReq& req, std::uint32_t max_tokens, const DeltaSink& on_delta,
                                       std::stop_token stop = {}, StreamOptions options = {});

}  // namespace qn::ai

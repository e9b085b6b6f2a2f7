#pragma once
// The records of one model call of the assistant: the request as the
// interface sends it and the reply that goes back.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ai/chatreply.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::ai {

struct LlmReq {
    std::string kind;
    std::string job;
    std::string model;
    std::string base_url;
    std::string system;
    base::json::Value messages;
    base::json::Value tools;
    std::uint32_t max_tokens = 0;
    float temperature = 0.0F;
    bool think = true;
    std::string model_id;
    std::string weights_file;
    std::string claim;

    // An object of the 13 keys (an unknown key refused as a whole), or an
    // array read in that order; the reader's texts for every refusal.
    static base::Result<LlmReq> from_json(const base::json::Value& value);
};

struct LlmToolCall {
    std::string id;
    std::string name;
    base::json::Value args;
    static constexpr auto fields = std::tuple{base::field("id", &LlmToolCall::id), base::field("name", &LlmToolCall::name),
                                              base::field("args", &LlmToolCall::args)};
};

struct LlmReply {
    std::string text;
    std::vector<LlmToolCall> calls;
    bool truncated = false;
    std::int64_t charged = 0;
    std::int64_t left = 0;
    std::int64_t tokens_in = 0;
    std::int64_t tokens_out = 0;
    std::optional<double> tokens_charged;
    std::optional<std::int64_t> token_rate_kopecks;
    static constexpr auto fields = std::tuple{
        base::field("text", &LlmReply::text),
        base::field("calls", &LlmReply::calls),
        base::field("truncated", &LlmReply::truncated),
        base::field("charged", &LlmReply::charged),
        base::field("left", &LlmReply::left),
        base::field("tokens_in", &LlmReply::tokens_in),
        base::field("tokens_out", &LlmReply::tokens_out),
        base::field("tokens_charged", &LlmReply::tokens_charged),
        base::field("token_rate_kopecks", &LlmReply::token_rate_kopecks),
    };
};

// A reply of the local path: no charges, no counts.
LlmReply local_reply(ChatReply reply);

}  // namespace qn::ai

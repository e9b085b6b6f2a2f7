/*
 * Turns a JSON value into an LlmReq and a ChatReply into an LlmReply. A request may come as an
 * object with named fields or as an array in the declared order; both forms are reduced to a
 * position in `keys` and read by read_field. Reading stops at the first error, and the half-filled
 * request is dropped with it.
 */
#include "ai/llmreq.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace qn::ai {

namespace json = base::json;

namespace {

// The order is a contract: an array is read by it, and the case numbers in read_field and the two
// positions below follow it. A new key needs its own case, and the count in the array error text
// must change too.
constexpr std::array<std::string_view, 13> keys = {"kind",        "job",   "model",      "base_url", "system",
                                                   "messages",    "tools", "max_tokens", "temperature",
                                                   "think",       "model_id", "weights_file", "claim"};
constexpr std::size_t kind_position = 0;
constexpr std::size_t messages_position = 5;

std::string expected_keys() {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", keys[i]);
    }
    return out;
}

base::Result<void> read_text(const json::Value& v, std::string& out) {
    auto text = json::as_string(v);
    if (!text) return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
}

// One field by its position in the declared order.
base::Result<void> read_field(std::size_t position, const json::Value& v, LlmReq& r) {
    switch (position) {
        case 0: return read_text(v, r.kind);
        case 1: return read_text(v, r.job);
        case 2: return read_text(v, r.model);
        case 3: return read_text(v, r.base_url);
        case 4: return read_text(v, r.system);
        // Messages and tools are kept as raw JSON of whatever type, null included; their shape is
        // not checked here.
        case 5: r.messages = v; return {};
        case 6: r.tools = v; return {};
        case 7: {
            auto n = json::as_u32(v);
            if (!n) return std::unexpected(std::move(n.error()));
            r.max_tokens = *n;
            return {};
        }
        case 8: {
            // Whole numbers pass as well, so 1 is read as 1.0.
            if (!v.is_number()) return std::unexpected(json::invalid_type(v, "f32"));
            r.temperature = static_cast<float>(v.get<double>());
            return {};
        }
        case 9: {
            auto b = json::as_bool(v);
            if (!b) return std::unexpected(std::move(b.error()));
            r.think = *b;
            return {};
        }
        case 10: return read_text(v, r.model_id);
        case 11: return read_text(v, r.weights_file);
        // Stands for position 12 alone, because from_json passes no position beyond the last key.
        default: return read_text(v, r.claim);
    }
}

}  // namespace

base::Result<LlmReq> LlmReq::from_json(const json::Value& value) {
    LlmReq out;
    if (value.is_array()) {
        const std::size_t n = value.size();
        if (n > keys.size()) return std::unexpected(json::invalid_length(n, "fewer elements in array"));
        for (std::size_t i = 0; i < n; ++i) {
            if (auto read = read_field(i, value[i], out); !read) return std::unexpected(std::move(read.error()));
        }
        // With messages at position 5, at least six elements are needed; later ones may be left
        // out and keep their defaults. The test follows the reading, so in an array of three a
        // wrong type is reported before the short length.
        if (n <= kind_position || n <= messages_position) {
            return std::unexpected(json::invalid_length(n, "struct LlmReq with 13 elements"));
        }
        return out;
    }
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct LlmReq"));
    for (auto it = value.begin(); it != value.end(); ++it) {
        // The key count serves as "not found", being one past the last valid position.
        std::size_t position = keys.size();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == it.key()) position = i;
        }
        if (position == keys.size()) {
            return base::fail(fmt::format("unknown field `{}`, expected one of {}", it.key(), expected_keys()));
        }
        if (auto read = read_field(position, *it, out); !read) return std::unexpected(std::move(read.error()));
    }
    // Checked after the loop, so an unknown key or a wrong type is reported before a missing
    // field. Only these two are required.
    if (!value.contains("kind")) return std::unexpected(json::missing_field("kind"));
    if (!value.contains("messages")) return std::unexpected(json::missing_field("messages"));
    return out;
}

// The reply is taken by value so that its strings can be moved out; the calls keep their order.
LlmReply local_reply(ChatReply reply) {
    LlmReply out;
    out.text = std::move(reply.text);
    out.truncated = reply.truncated;
    for (auto& call : reply.calls) out.calls.push_back({std::move(call.id), std::move(call.name), std::move(call.args)});
    return out;
}

}  // namespace qn::ai

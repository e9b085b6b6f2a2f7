#pragma once
// Reading a chat server's answer: streamed events into an accumulator, or
// one whole JSON document, into a ChatReply; and the texts for failures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace qn::ai {

struct ToolCall {
    std::string id;
    std::string name;
    base::json::Value args;
    bool operator==(const ToolCall&) const = default;
};

struct ChatReply {
    std::string text;
    std::vector<ToolCall> calls;
    bool truncated = false;
};

struct PartialToolCall {
    std::string id;
    std::string name;
    std::string arguments;
};

struct StreamAccumulator {
    std::string text;
    std::vector<PartialToolCall> calls;
    bool truncated = false;
};

namespace chunk {
struct Text {
    std::string piece;
};
struct Nothing {};
struct Done {};
struct Failure {
    std::string message;
};
}  // namespace chunk
using ChunkOutcome = std::variant<chunk::Text, chunk::Nothing, chunk::Done, chunk::Failure>;

// A call's arguments as a JSON value: a text is parsed (an object when it
// does not parse), an object is copied, anything else is an empty object.
base::json::Value tool_args_object(const base::json::Value& arguments);

ChunkOutcome llm_stream_chunk(StreamAccumulator& accumulator, std::string_view event);
ChatReply finish_stream_reply(StreamAccumulator accumulator);
ChatReply llm_parse_reply(const base::json::Value& answer);
std::vector<ToolCall> parse_tool_calls(const base::json::Value& tool_calls);

std::optional<std::string> llm_error_message(const base::json::Value& body);
std::string llm_error_hint(std::string_view text);
std::string llm_status_error_text(std::string_view address, std::uint16_t status);

// The engine's own texts.
std::string no_server_text(std::string_view address);
std::string not_json_text(std::string_view address, std::string_view rest);
std::string broken_stream_text(std::string_view cause);

}  // namespace qn::ai

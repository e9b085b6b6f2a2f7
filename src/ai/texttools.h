#pragma once
// The text tool protocol for chat services that take plain messages only:
// the tools described in the system text, the conversation rewritten into
// plain messages, and a tool call found as JSON inside the answer text.
#include <string>
#include <string_view>
#include <vector>

#include "ai/chatreply.h"
#include "base/json_fwd.h"

namespace qn::ai {

// The fixed instruction that opens the tool text.
std::string_view tool_instruction();
std::string tool_prompt_append(const base::json::Value& tools);
std::vector<base::json::Value> messages_for_text_tools(std::string_view system, const base::json::Value& conversation);

struct TextToolCall {
    std::string text;
    std::vector<ToolCall> calls;  // none or one
};
TextToolCall parse_text_tool_call(std::string_view answer);

}  // namespace qn::ai

#pragma once
// What goes out to an OpenAI-style chat server: the addresses derived from
// the server address the user typed, the messages and tools in the
// server's form, and the request body.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qn::ai {

std::string chat_completions_url(std::string_view address);
std::string models_url(std::string_view address);
// The address as error texts show it: trimmed, "(не задан)" when empty.
std::string address_or_unset(std::string_view address);

std::string attachments_to_text(const base::json::Value& message);
std::vector<base::json::Value> llm_message_part(const base::json::Value& loaded);
std::vector<base::json::Value> build_chat_messages(std::string_view system, const base::json::Value& conversation);
std::vector<base::json::Value> tools_to_json(const base::json::Value& tools);

struct ChatBodyInput {
    std::string_view model;
    std::string_view system;
    const base::json::Value* messages = nullptr;
    const base::json::Value* tools = nullptr;
    std::uint32_t max_tokens = 2048;
    float temperature = 0.0F;
    bool think = true;
};

// The compact JSON text of the streamed chat request.
std::string chat_request_body(const ChatBodyInput& input);

// The usual addresses of the three local servers the 404 advice names.
inline constexpr std::string_view llama_cpp_address = "http://127.0.0.1:8080";
inline constexpr std::string_view ollama_address = "http://127.0.0.1:11434/v1";
inline constexpr std::string_view lm_studio_address = "http://127.0.0.1:1234/v1";

}  // namespace qn::ai

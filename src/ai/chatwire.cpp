/*
 * Builds what is sent to an OpenAI-style server. The address functions accept the forms a user may
 * type and derive the chat and model list endpoints from them. chat_request_body assembles the
 * streamed request: build_chat_messages converts the conversation, drawing on attachments_to_text
 * and llm_message_part for loaded files, and tools_to_json converts the tools. Nothing here
 * touches the network or keeps state between calls.
 */
#include "ai/chatwire.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "ai/members.h"
#include "base/json.h"
#include "base/text.h"

namespace qn::ai {

namespace json = base::json;

namespace {

// Drops surrounding white space and then all trailing slashes, so the suffix tests in
// chat_completions_url see the bare path.
std::string_view trimmed_address(std::string_view address) {
    std::string_view s = base::text::trim_unicode(address);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

constexpr std::string_view chat_tail = "/chat/completions";

// The float's own shortest digits, so 0.7f goes out as 0.7 rather than as
// the double nearest to it.
json::Value float_number(float value) {
    // JSON has no infinity or NaN, so such a value becomes null.
    if (!std::isfinite(value)) return nullptr;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return static_cast<double>(value);
    // to_chars writes no terminating zero, hence the string built from the exact range before
    // strtod reads it.
    return std::strtod(std::string(buffer, end).c_str(), nullptr);
}

}  // namespace

// Completes the address by what it already ends with: host:8080/ gains /v1/chat/completions,
// host:8080/v1 gains /chat/completions, and a full endpoint stays as it is. A blank address gives
// an empty string.
std::string chat_completions_url(std::string_view address) {
    std::string_view s = trimmed_address(address);
    if (s.empty()) return {};
    if (s.ends_with(chat_tail)) return std::string(s);
    if (s.ends_with("/v1")) return std::string(s) + std::string(chat_tail);
    return std::string(s) + "/v1" + std::string(chat_tail);
}

// Goes through the chat address so that both endpoints follow the same rules: host:8080 becomes
// host:8080/v1/chat/completions, loses that tail and ends as host:8080/v1/models.
std::string models_url(std::string_view address) {
    std::string chat = chat_completions_url(address);
    if (chat.empty()) return {};
    std::string_view s = chat;
    while (s.ends_with(chat_tail)) s.remove_suffix(chat_tail.size());
    return std::string(s) + "/models";
}

std::string address_or_unset(std::string_view address) {
    std::string_view s = base::text::trim_unicode(address);
    return s.empty() ? std::string("(не задан)") : std::string(s);
}

// Appends each loaded file to the message text under a heading, in the order of the "loaded"
// array. Pictures and other kinds add nothing here; pictures are sent separately by
// llm_message_part.
std::string attachments_to_text(const json::Value& message) {
    if (!message.is_object()) return {};
    std::string out = text_of(message, "text");
    const json::Value* loaded = member(message, "loaded");
    if (loaded == nullptr || !loaded->is_array()) return out;
    for (const auto& entry : *loaded) {
        const json::Value* kind_value = member(entry, "kind");
        if (kind_value == nullptr || !kind_value->is_string()) continue;
        const auto& kind = kind_value->get_ref<const std::string&>();
        const std::string name = text_of(entry, "name");
        const std::string text = text_of(entry, "text");
        if (kind == "text") {
            out += "\n\n--- файл: " + name + " ---\n" + text;
        } else if (kind == "error") {
            out += "\n\n--- не приложился: " + name + " ---\n" + text;
        } else if (kind == "pdf") {
            const std::string about = text_of(entry, "about");
            const std::string label = about.empty() ? name : name + " (" + about + ")";
            // A PDF whose text is blank is reported as not attached, with the entry's own reason
            // or a general one, so the model learns that the file was there.
            if (!base::text::is_blank(text)) {
                out += "\n\n--- файл: " + label + " ---\n" + text;
            } else {
                std::string why = text_of(entry, "why");
                if (why.empty()) why = "текста в документе нет";
                out += "\n\n--- не приложился: " + label + " ---\n" + why;
            }
        }
    }
    return out;
}

// Makes one image part per loaded picture, with the bytes inline as a base64 data URL, so the
// server needs no access to the file.
std::vector<json::Value> llm_message_part(const json::Value& loaded) {
    std::vector<json::Value> parts;
    if (!loaded.is_array()) return parts;
    for (const auto& entry : loaded) {
        if (!entry.is_object() || text_of(entry, "kind") != "image") continue;
        std::string url = "data:" + text_of(entry, "mime") + ";base64," + text_of(entry, "b64");
        parts.push_back({{"image_url", {{"url", std::move(url)}}}, {"type", "image_url"}});
    }
    return parts;
}

std::vector<json::Value> build_chat_messages(std::string_view system, const json::Value& conversation) {
    std::vector<json::Value> out;
    // An empty system text adds no message at all.
    if (!system.empty()) out.push_back({{"content", std::string(system)}, {"role", "system"}});
    if (!conversation.is_array()) return out;
    for (const auto& message : conversation) {
        const std::string role = text_of(message, "role");
        // Assistant and tool messages have their own forms; all other roles, including a missing
        // one, go out as "user".
        if (role == "assistant") {
            json::Value m = {{"content", text_of(message, "text")}, {"role", "assistant"}};
            const json::Value* calls = member(message, "calls");
            // The tool_calls member is left out when there are no calls.
            if (calls != nullptr && calls->is_array() && !calls->empty()) {
                json::Value list = json::Value::array();
                for (const auto& call : *calls) {
                    const json::Value* args = member(call, "args");
                    // The protocol wants arguments as a string holding JSON, not as a nested
                    // object; missing ones are sent as {}.
                    list.push_back({{"function", {{"arguments", args ? json::write(*args) : std::string("{}")},
                                                  {"name", text_of(call, "name")}}},
                                    {"id", text_of(call, "id")},
                                    {"type", "function"}});
                }
                m["tool_calls"] = std::move(list);
            }
            out.push_back(std::move(m));
        } else if (role == "tool") {
            const json::Value* result = member(message, "result");
            // The result is also sent as JSON text, and tool_call_id ties it to the assistant's
            // call with the same id.
            out.push_back({{"content", result ? json::write(*result) : std::string()},
                           {"role", "tool"},
                           {"tool_call_id", text_of(message, "id")}});
        } else {
            std::string text = attachments_to_text(message);
            const json::Value* loaded = member(message, "loaded");
            auto pictures = loaded ? llm_message_part(*loaded) : std::vector<json::Value>{};
            // Without pictures the content is a plain string. With them it becomes a list of
            // parts, the text first and the pictures after it.
            if (pictures.empty()) {
                out.push_back({{"content", std::move(text)}, {"role", "user"}});
            } else {
                json::Value parts = json::Value::array();
                parts.push_back({{"text", std::move(text)}, {"type", "text"}});
                for (auto& p : pictures) parts.push_back(std::move(p));
                out.push_back({{"content", std::move(parts)}, {"role", "user"}});
            }
        }
    }
    return out;
}

std::vector<json::Value> tools_to_json(const json::Value& tools) {
    std::vector<json::Value> out;
    if (!tools.is_array()) return out;
    for (const auto& tool : tools) {
        const json::Value* parameters = member(tool, "parameters");
        // A tool without parameters gets the schema of an object with no properties.
        json::Value p = parameters ? *parameters
                                   : json::Value{{"properties", json::Value::object()}, {"type", "object"}};
        out.push_back({{"function",
                        {{"description", text_of(tool, "description")}, {"name", text_of(tool, "name")},
                         {"parameters", std::move(p)}}},
                       {"type", "function"}});
    }
    return out;
}

std::string chat_request_body(const ChatBodyInput& input) {
    // Stands in for absent messages or tools, so both converters can take a reference; not being
    // an array, it yields no entries.
    static const json::Value null_value;
    json::Value body = json::Value::object();
    // Sent only to switch thinking off; otherwise the member is absent and the server's own
    // default applies.
    if (!input.think) body["chat_template_kwargs"] = {{"enable_thinking", false}};
    body["max_tokens"] = input.max_tokens;
    body["messages"] = build_chat_messages(input.system, input.messages ? *input.messages : null_value);
    // An empty model name is sent as "local", so the member is always filled.
    body["model"] = input.model.empty() ? std::string("local") : std::string(input.model);
    body["stream"] = true;
    // Zero or less leaves the member out, and the choice to the server; a NaN fails this
    // comparison as well.
    if (input.temperature > 0.0F) body["temperature"] = float_number(input.temperature);
    auto tools = tools_to_json(input.tools ? *input.tools : null_value);
    // tool_choice is sent only together with a non-empty tool list.
    if (!tools.empty()) {
        body["tool_choice"] = "auto";
        body["tools"] = std::move(tools);
    }
    return json::write(body);
}

}  // namespace qn::ai

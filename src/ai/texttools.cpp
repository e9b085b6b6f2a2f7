/*
 * Lets tools work over plain chat messages. tool_prompt_append describes them in the system text,
 * messages_for_text_tools rewrites the conversation into system, user and assistant messages, and
 * parse_text_tool_call finds a call in the model's answer. The three must agree on one shape, an
 * object with "tool" and "args", since earlier calls are replayed to the model in the same form it
 * is asked to write.
 */
#include "ai/texttools.h"

#include "ai/chatwire.h"
#include "ai/members.h"
#include "base/json.h"
#include "base/text.h"

namespace qn::ai {

namespace json = base::json;

namespace {

constexpr std::string_view fence = "```";

}  // namespace

std::string_view tool_instruction() {
    return "\n\n"
           "ТЕБЕ ДОСТУПНЫ ИНСТРУМЕНТЫ. Чтобы позвать инструмент, ответь ТОЛЬКО одним объектом JSON без пояснений "
           "вокруг:\n"
           "{\"tool\": \"имя\", \"args\": { … }}\n"
           "Один вызов за ответ. Получив результат, продолжай работу или ответь человеку обычным текстом. Если "
           "инструмент не нужен — просто ответь текстом, без JSON.\n"
           "\n"
           "Список инструментов:\n";
}

std::string tool_prompt_append(const json::Value& tools) {
    // No tools means no text at all, so the system prompt stays free of the instruction.
    if (!tools.is_array() || tools.empty()) return {};
    std::string out(tool_instruction());
    for (const auto& tool : tools) {
        const std::string name = text_of(tool, "name");
        // A tool without a name could not be called, so it is left out of the list.
        if (!tool.is_object() || name.empty()) continue;
        const json::Value* parameters = member(tool, "parameters");
        out += "- " + name + ": " + text_of(tool, "description") + "\n  аргументы: " +
               json::write(parameters ? *parameters : json::Value::object()) + "\n";
    }
    return out;
}

std::vector<json::Value> messages_for_text_tools(std::string_view system, const json::Value& conversation) {
    std::vector<json::Value> out;
    if (!base::text::is_blank(system)) out.push_back({{"content", std::string(system)}, {"role", "system"}});
    if (!conversation.is_array()) return out;
    for (const auto& message : conversation) {
        const json::Value* role_value = member(message, "role");
        // A missing or non-text role counts as the user's. Roles other than "assistant" and "tool"
        // also end up in the user branch below.
        const std::string role = role_value && role_value->is_string() ? role_value->get<std::string>() : "user";
        const std::string text = text_of(message, "text");
        if (role == "assistant") {
            // Text takes precedence: the calls are written out only for an assistant message whose
            // text is blank.
            if (!base::text::is_blank(text)) {
                out.push_back({{"content", text}, {"role", "assistant"}});
                continue;
            }
            const json::Value* calls = member(message, "calls");
            if (calls == nullptr || !calls->is_array() || calls->empty()) continue;
            std::string joined;
            for (const auto& call : *calls) {
                const json::Value* args = member(call, "args");
                json::Value line = {{"args", args ? *args : json::Value::object()}, {"tool", text_of(call, "name")}};
                // Several calls become one message with one JSON object per line.
                if (!joined.empty()) joined += '\n';
                joined += json::write(line);
            }
            out.push_back({{"content", std::move(joined)}, {"role", "assistant"}});
        } else if (role == "tool") {
            const json::Value* result = member(message, "result");
            // The result goes out under the user role, because plain services are not assumed to
            // know a tool role. The heading tells the model which tool it came from.
            std::string content = "[результат инструмента " + text_of(message, "name") + "]\n" +
                                  json::write(result ? *result : json::Value());
            out.push_back({{"content", std::move(content)}, {"role", "user"}});
        } else {
            std::string body = attachments_to_text(message);
            const json::Value* loaded = member(message, "loaded");
            auto pictures = loaded ? llm_message_part(*loaded) : std::vector<json::Value>{};
            const bool blank = base::text::is_blank(body);
            if (blank && pictures.empty()) continue;
            // Without pictures the content is a plain string; with them it becomes an array of
            // parts, the text first when there is any.
            if (pictures.empty()) {
                out.push_back({{"content", std::move(body)}, {"role", "user"}});
                continue;
            }
            json::Value parts = json::Value::array();
            if (!blank) parts.push_back({{"text", std::move(body)}, {"type", "text"}});
            for (auto& p : pictures) parts.push_back(std::move(p));
            out.push_back({{"content", std::move(parts)}, {"role", "user"}});
        }
    }
    return out;
}

// For example, Ищу {"tool":"find","args":{"q":"a"}} gives the text "Ищу" and one call named "find"
// with the id "call-find". Anything that does not hold a valid call comes back whole, trimmed, as
// ordinary text without calls.
TextToolCall parse_text_tool_call(std::string_view answer) {
    const std::string t(base::text::trim_unicode(answer));
    if (t.empty()) return {};
    std::string s;
    s.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        // The seven characters of a JSON fence shrink to the bare three, so the search below has
        // one marker to look for.
        if (t.compare(i, 7, "```json") == 0) {
            s += fence;
            i += 7;
        } else {
            s += t[i++];
        }
    }
    std::string_view body = s;
    if (std::size_t open = body.find(fence); open != std::string_view::npos) {
        body.remove_prefix(open + fence.size());
        // When no closing fence follows, the search gives npos and the whole remainder is kept.
        body = body.substr(0, body.find(fence));
    }
    body = base::text::trim_unicode(body);
    // From the first opening brace to the last closing one, so braces nested in the arguments stay
    // inside the piece that is parsed.
    const std::size_t first = body.find('{');
    const std::size_t last = body.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return {t, {}};
    auto parsed = json::parse(body.substr(first, last - first + 1));
    if (!parsed || !parsed->is_object()) return {t, {}};
    const json::Value* tool = member(*parsed, "tool");
    if (tool == nullptr || !tool->is_string()) return {t, {}};
    const std::string name(base::text::trim_unicode(tool->get_ref<const std::string&>()));
    if (name.empty()) return {t, {}};
    const json::Value* args = member(*parsed, "args");
    TextToolCall out;
    // Taken from the fenced part when there is a fence, so words before the fence are not
    // included.
    out.text = std::string(base::text::trim_unicode(body.substr(0, first)));
    out.calls.push_back({"call-" + name, name, tool_args_object(args ? *args : json::Value())});
    return out;
}

}  // namespace qn::ai

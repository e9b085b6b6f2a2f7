/*
 * Turns what a chat server sends back into a ChatReply or into a text for the user. On the
 * streamed road llm_stream_chunk is fed one event at a time and gathers text and tool call
 * fragments in a StreamAccumulator, which finish_stream_reply converts once the events have ended.
 * On the other road llm_parse_reply reads one complete document. Both roads build call arguments
 * with tool_args_object, and the remaining functions word the failures.
 */
#include "ai/chatreply.h"

#include <fmt/format.h>

#include "ai/chatwire.h"
#include "ai/members.h"
#include "base/text.h"

namespace qn::ai {

namespace json = base::json;

namespace {

// A server that numbers its calls absurdly must not make us allocate for it.
constexpr std::uint64_t max_tool_index = 1024;

// A null pointer is a plain mismatch, so lookup results can be passed in unchecked.
bool is_string_value(const json::Value* v, std::string_view wanted) {
    return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == wanted;
}

// Missing, non-string and empty all come back as null, so an empty fragment cannot overwrite an id
// or name already gathered. The pointer refers into the object and lives as long as it does.
const std::string* non_empty_text(const json::Value& object, const char* key) {
    const json::Value* v = member(object, key);
    if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) return nullptr;
    return &v->get_ref<const std::string&>();
}

// A missing index, or one that is not an unsigned number, means call 0, so a server that sends a
// single unnumbered call still gets its fragments joined.
std::uint64_t index_of(const json::Value& element) {
    const json::Value* index = member(element, "index");
    if (index == nullptr) return 0;
    if (index->is_number_unsigned()) return index->get<std::uint64_t>();
    return 0;
}

}  // namespace

// A text yields whatever JSON value it holds, so "[1]" gives an array and callers cannot count on
// an object. An empty text does not parse and gives {}, which is how a streamed call without
// arguments ends up.
json::Value tool_args_object(const json::Value& arguments) {
    if (arguments.is_object()) return arguments;
    if (arguments.is_string()) {
        auto parsed = json::parse(arguments.get_ref<const std::string&>());
        if (parsed) return std::move(*parsed);
    }
    return json::Value::object();
}

ChunkOutcome llm_stream_chunk(StreamAccumulator& a, std::string_view event) {
    // The end marker is not valid JSON, so it has to be recognised before parsing; otherwise it
    // would pass as Nothing and the end would be missed.
    if (base::text::trim_unicode(event) == "[DONE]") return chunk::Done{};
    auto parsed = json::parse(event);
    // An event that does not parse is passed over and leaves the accumulator as it was.
    if (!parsed) return chunk::Nothing{};
    const json::Value& v = *parsed;
    // The error may be an object with a message or a bare string. Where neither gives a non-blank
    // text, as with "error": null, the event is read on as an ordinary one.
    if (const json::Value* error = member(v, "error")) {
        std::string_view text;
        if (error->is_object()) {
            const json::Value* message = member(*error, "message");
            if (message != nullptr && message->is_string()) text = message->get_ref<const std::string&>();
        } else if (error->is_string()) {
            text = error->get_ref<const std::string&>();
        }
        text = base::text::trim_unicode(text);
        if (!text.empty()) return chunk::Failure{std::string(text)};
    }
    // Checked ahead of the delta, since an event carrying the finish reason need not carry a
    // delta, and the function returns early without one.
    if (is_string_value(at_pointer(v, "/choices/0/finish_reason"), "length")) a.truncated = true;
    const json::Value* delta = at_pointer(v, "/choices/0/delta");
    if (delta == nullptr || !delta->is_object()) return chunk::Nothing{};
    if (const json::Value* calls = member(*delta, "tool_calls"); calls != nullptr && calls->is_array()) {
        for (const auto& element : *calls) {
            if (!element.is_object()) continue;
            const std::uint64_t index = index_of(element);
            if (index >= max_tool_index) continue;
            // Calls are stored by index, so the list may get gaps: index 2 on an empty list makes
            // three entries, and 0 and 1 stay nameless unless later fragments fill them. The
            // reference below is taken after the resize, which may move the elements.
            if (a.calls.size() < index + 1) a.calls.resize(index + 1);
            PartialToolCall& call = a.calls[index];
            // Id and name are replaced by a later non-empty value, while arguments are joined:
            // {"a" followed by :1} makes {"a":1}.
            if (const std::string* id = non_empty_text(element, "id")) call.id = *id;
            const json::Value* function = member(element, "function");
            if (function != nullptr && function->is_object()) {
                if (const std::string* name = non_empty_text(*function, "name")) call.name = *name;
                const json::Value* arguments = member(*function, "arguments");
                if (arguments != nullptr && arguments->is_string()) {
                    call.arguments += arguments->get_ref<const std::string&>();
                }
            }
        }
        return chunk::Nothing{};
    }
    if (const std::string* content = non_empty_text(*delta, "content")) {
        // The piece is kept for the final reply and also returned, so the caller can show it at
        // once.
        a.text += *content;
        return chunk::Text{*content};
    }
    return chunk::Nothing{};
}

// Takes the accumulator by value so that its strings can be moved out.
ChatReply finish_stream_reply(StreamAccumulator a) {
    ChatReply reply;
    reply.text = std::move(a.text);
    reply.truncated = a.truncated;
    for (auto& call : a.calls) {
        // Drops the gaps left by skipped indexes, along with calls whose name did not arrive.
        if (call.name.empty()) continue;
        // Arguments are parsed only here, because a single fragment is usually not valid JSON by
        // itself.
        reply.calls.push_back({std::move(call.id), std::move(call.name), tool_args_object(json::Value(call.arguments))});
    }
    return reply;
}

// Reads complete calls, in the order given. An entry without a function object or a string name is
// skipped; a missing or non-string id becomes "", and missing arguments become {}.
std::vector<ToolCall> parse_tool_calls(const json::Value& tool_calls) {
    std::vector<ToolCall> out;
    if (!tool_calls.is_array()) return out;
    for (const auto& element : tool_calls) {
        const json::Value* function = member(element, "function");
        if (function == nullptr || !function->is_object()) continue;
        const json::Value* name = member(*function, "name");
        if (name == nullptr || !name->is_string()) continue;
        const json::Value* id = member(element, "id");
        const json::Value* arguments = member(*function, "arguments");
        out.push_back({id != nullptr && id->is_string() ? id->get<std::string>() : std::string(), name->get<std::string>(),
                       tool_args_object(arguments ? *arguments : json::Value())});
    }
    return out;
}

ChatReply llm_parse_reply(const json::Value& answer) {
    ChatReply reply;
    // Read before the message, so the truncation mark survives even when the answer has no message
    // object.
    reply.truncated = is_string_value(at_pointer(answer, "/choices/0/finish_reason"), "length");
    const json::Value* message = at_pointer(answer, "/choices/0/message");
    if (message == nullptr || !message->is_object()) return reply;
    // Content that is null or absent, as may happen beside tool calls, leaves the text empty.
    if (const json::Value* content = member(*message, "content"); content != nullptr && content->is_string()) {
        reply.text = content->get<std::string>();
    }
    if (const json::Value* calls = member(*message, "tool_calls"); calls != nullptr) reply.calls = parse_tool_calls(*calls);
    return reply;
}

// Looks for error.message first, then for error as a bare string; both pass through
// llm_error_hint. With neither form the result is nullopt, which tells the caller that the body
// names no error.
std::optional<std::string> llm_error_message(const json::Value& body) {
    if (const json::Value* message = at_pointer(body, "/error/message"); message != nullptr && message->is_string()) {
        return llm_error_hint(message->get_ref<const std::string&>());
    }
    if (const json::Value* error = member(body, "error"); error != nullptr && error->is_string()) {
        return llm_error_hint(error->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::string llm_error_hint(std::string_view text) {
    // The search runs on a lower-cased copy, so the phrases below must be written in lower case. A
    // text that matches none of them is returned in its original spelling.
    const std::string lower = base::text::lowercase_full(text);
    auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (has("image input is not supported") || has("mmproj")) {
        return "Эта локальная модель не умеет смотреть картинки — она только текстовая.\n\n"
               "Чтобы разбирать скриншоты, нужна модель со зрением (к её весам идёт отдельный файл mmproj, и сервер "
               "запускают с ключом `--mmproj`) — либо облачный ключ в «Настройки → ИИ → Модели»: облачные модели "
               "видят картинки все.\n\n"
               "Текстовые вопросы работают как работали.";
    }
    // Either phrase is enough, since servers word the overflow differently.
    if (has("context size has been exceeded") || has("exceed the available context")) {
        return "Разговор перестал помещаться в контекст модели.\n\n"
               "Начните новый диалог — или увеличьте «Длину памяти разговора» в «Настройки → ИИ → Тувра». Факты о "
               "вас при этом не теряются: они лежат в долгой памяти отдельно от переписки.";
    }
    return std::string(text);
}

// 404 and 503 get their own advice, because they suggest a wrong address and a model still
// loading; other codes share the general text with the number in it.
std::string llm_status_error_text(std::string_view address, std::uint16_t status) {
    const std::string addr = address_or_unset(address);
    if (status == 404) {
        return fmt::format(
            "По адресу {} что-то отвечает, но OpenAI-совместимого API там нет (404).\n\n"
            "Проверьте адрес: у llama.cpp это обычно {}, у Ollama — {}, у LM Studio — {}. Кнопка «Проверить» в "
            "«Настройки → ИИ → Тувра» скажет, что отвечает по адресу.",
            addr, llama_cpp_address, ollama_address, lm_studio_address);
    }
    if (status == 503) {
        return fmt::format(
            "Сервер по адресу {} ответил 503 — «сейчас не могу».\n\n"
            "У llama.cpp это означает, что модель ещё грузится: пятигигабайтные веса читаются с диска минуту-другую, "
            "подождите и повторите. Если сервер вы не запускали, отвечает кто-то другой — например системный прокси.",
            addr);
    }
    return fmt::format(
        "Сервер модели по адресу {} ответил {}.\n\n"
        "Если сервер запущен, посмотрите его собственный вывод: чаще всего это несовпадение имени модели или нехватка "
        "памяти.",
        addr, status);
}

std::string no_server_text(std::string_view address) {
    return fmt::format(
        "Локальная модель установлена, но считать ею некому: по адресу {} не отвечает сервер вывода.\n\n"
        "Приложение НЕ поставляет движок вывода в комплекте — по той же причине, по которой не поставляет ffmpeg: он "
        "собирается под конкретную видеокарту и обновляется своим чередом. Запустите любой OpenAI-совместимый сервер "
        "на скачанном файле весов (llama.cpp, Ollama, LM Studio) и укажите его адрес в «Настройки → ИИ → Тувра». Путь "
        "к весам показан там же на карточке модели.\n\n"
        "Либо переключитесь на облачного провайдера — он работает без всякого сервера.",
        address_or_unset(address));
}

std::string not_json_text(std::string_view address, std::string_view rest) {
    std::string_view trimmed = base::text::trim_unicode(rest);
    // Shows the start of the body, at most 160 characters: a body of <html> surrounded by blanks
    // gives ": <html>", and a blank one gives the remark that it is empty.
    std::string tail = trimmed.empty() ? std::string(" (тело ответа пустое)")
                                       : ": " + std::string(base::text::cut_chars(trimmed, 160));
    return fmt::format(
        "Сервер по адресу {} ответил успехом, но не JSON-ом{}.\n\n"
        "Похоже, это не OpenAI-совместимый сервер вывода: по этому адресу отвечает что-то другое. Проверьте адрес в "
        "«Настройки → ИИ → Тувра» — кнопка «Проверить» рядом с полем покажет, что там на самом деле.",
        address_or_unset(address), tail);
}

std::string broken_stream_text(std::string_view cause) {
    return fmt::format("оборвался ответ: {}: {}", "сервер модели", cause);
}

}  // namespace qn::ai

/*
 * Talks to an MCP server over HTTP POST, either to probe it (handshake, then tool list) or to run
 * one tool and turn the outcome into chat text. Both paths normalise the address, initialize a
 * conversation and send one more request through the same object, so a session id learned from the
 * first answer travels with the later ones. Trouble comes in two layers: transport, status and
 * parse failures are a failed Result, while a JSON-RPC error is a successfully parsed reply that
 * has to be inspected separately.
 */
#include "ai/mcp.h"

#include <fmt/format.h>

#include "ai/members.h"
#include "base/text.h"
#include "net/http_request.h"
#include "net/settings.h"

namespace qn::ai {

namespace json = base::json;

namespace {

// Goes out twice, in the header of each POST and in the initialize params; one constant keeps the
// two equal.
constexpr std::string_view protocol_version = "2024-11-05";

// Meant for a reply that already parsed. Only a string at /error/message counts as a message.
std::optional<std::string> error_message(const json::Value& reply) {
    const json::Value* message = at_pointer(reply, "/error/message");
    if (message != nullptr && message->is_string()) return message->get<std::string>();
    return std::nullopt;
}

}  // namespace

// Surrounding blanks and trailing slashes go first, so the suffix test sees the real last segment:
// "host/api//" becomes "host/api/mcp", while "host/rpc/" becomes "host/rpc". A blank or slash-only
// address gives an empty string, which the callers report as a missing address.
std::string mcp_endpoint_url(std::string_view address) {
    std::string_view s = base::text::trim_unicode(address);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.empty()) return {};
    if (s.ends_with("/mcp") || s.ends_with("/rpc") || s.ends_with("/messages")) return std::string(s);
    return std::string(s) + "/mcp";
}

json::Value mcp_initialize_params() {
    return {{"capabilities", json::Value::object()},
            {"clientInfo", {{"name", "QN Veduzade"}, {"version", std::string(net::app_version())}}},
            {"protocolVersion", protocol_version}};
}

std::string mcp_request_body(std::string_view method, std::uint32_t id, const json::Value& params) {
    return json::write(json::Value{{"id", id}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}});
}

// The server may answer with plain JSON or with an event stream, so the whole body is tried first
// and the stream's lines only after that fails.
base::Result<json::Value> mcp_parse_reply(std::string_view body) {
    if (auto whole = json::parse(base::text::trim_unicode(body))) return std::move(*whole);
    std::string_view rest = body;
    // Each data line is parsed on its own and the first that is valid JSON wins; event names,
    // blank lines and unparsable data are passed over.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // On the last line, which has no newline, find gives npos: the line takes all that is left
        // and the empty rest ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("data:")) continue;
        if (auto value = json::parse(base::text::trim_unicode(line.substr(5)))) return std::move(*value);
    }
    // The excerpt is cut to 160 characters, so a long HTML error page does not fill the message.
    return base::fail(fmt::format("сервер MCP ответил не JSON-ом: {}", base::text::cut_chars(body, 160)));
}

// A tool without a string name cannot be called, so it is dropped. A missing description becomes
// empty, and a missing schema becomes an object schema without properties.
std::optional<McpTool> mcp_tool_list_parse(const json::Value& element) {
    const json::Value* name = member(element, "name");
    if (name == nullptr || !name->is_string()) return std::nullopt;
    const json::Value* schema = member(element, "inputSchema");
    return McpTool{name->get<std::string>(), text_of(element, "description"),
                   schema ? *schema : json::Value{{"properties", json::Value::object()}, {"type", "object"}}};
}

std::vector<McpTool> mcp_tools_from_reply(const json::Value& reply) {
    std::vector<McpTool> out;
    const json::Value* tools = at_pointer(reply, "/result/tools");
    if (tools == nullptr || !tools->is_array()) return out;
    for (const auto& element : *tools) {
        if (auto tool = mcp_tool_list_parse(element)) out.push_back(std::move(*tool));
    }
    return out;
}

// A JSON-RPC error becomes a failed Result. An error the tool itself reports through isError stays
// a successful Result with a prefixed text, so it reads as the tool's output.
base::Result<std::string> mcp_tool_result_text(const json::Value& reply) {
    if (auto message = error_message(reply)) return base::fail(std::move(*message));
    const json::Value* flag = at_pointer(reply, "/result/isError");
    const bool is_error = flag != nullptr && flag->is_boolean() && flag->get<bool>();
    std::string text;
    if (const json::Value* content = at_pointer(reply, "/result/content"); content != nullptr && content->is_array()) {
        for (const auto& part : *content) {
            const json::Value* type = member(part, "type");
            if (type == nullptr || !type->is_string()) continue;
            const auto& kind = type->get_ref<const std::string&>();
            if (kind == "image") {
                // The line break goes between parts only, never before the first.
                if (!text.empty()) text += '\n';
                text += "[сервер вернул изображение — оно не передано в чат]";
            } else if (kind == "text") {
                if (!text.empty()) text += '\n';
                text += text_of(part, "text");
            }
        }
    }
    // Content without usable text still yields a sentence, so the result is never empty.
    if (text.empty()) text = is_error ? "инструмент сообщил об ошибке без описания" : "готово";
    if (is_error) return fmt::format("Ошибка инструмента: {}", text);
    return text;
}

std::optional<std::string> mcp_session_id(std::string_view header) {
    constexpr std::size_t longest = 1024;
    if (header.empty() || header.size() > longest) return std::nullopt;
    for (const char c : header) {
        // Also refuses bytes from 0x80 up: where char is signed they are negative and fail the
        // first test, elsewhere the second.
        if (c < 0x21 || c > 0x7e) return std::nullopt;
    }
    return std::string(header);
}

struct McpConversation::Answer {
    unsigned status = 0;
    net::HttpResponse response;
};

// Collects the whole body in memory and returns it only for a 2xx status.
base::Result<McpConversation::Answer> McpConversation::post(std::string body) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"content-type", "application/json"},
                       {"accept", "application/json, text/event-stream"},
                       {"mcp-protocol-version", std::string(protocol_version)}};
    if (!session_.empty()) request.headers.emplace_back("mcp-session-id", session_);
    request.body = std::move(body);
    request.protocols = "http,https";
    // A redirect is not followed, so a 3xx status ends up as an error in the status check below.
    request.follow_redirects = false;
    request.total_timeout = options_.bound;
    bool head_seen = false;
    Answer answer;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
        head_seen = true;
        answer.status = head.status;
        answer.response.head = head;
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        answer.response.body.append(piece);
        return true;
    };
    auto done = net::perform(request, handlers, options_.stop);
    // Tested before the transfer's own outcome, so a stop is reported as "cancelled" and not as a
    // lost connection.
    if (options_.stop.stop_requested()) return base::fail("cancelled");
    // Whether the head arrived tells a server that was not reached from an answer that broke off
    // midway.
    if (!done && !head_seen) return base::fail(fmt::format("нет связи с сервером MCP: {}", done.error().description));
    if (!done) return base::fail(fmt::format("оборвался ответ сервера MCP: {}", done.error().description));
    if (answer.status < 200 || answer.status > 299) {
        return base::fail(fmt::format("сервер MCP ответил {} {}", answer.status, net::http_reason_phrase(answer.status)));
    }
    return answer;
}

// A JSON-RPC error inside the reply is still returned as a value; the caller has to look for it.
base::Result<json::Value> McpConversation::request(std::string_view method, std::uint32_t id, const json::Value& params) {
    auto answer = post(mcp_request_body(method, id, params));
    if (!answer) return std::unexpected(std::move(answer.error()));
    return mcp_parse_reply(net::body_text(answer->response));
}

base::Result<json::Value> McpConversation::initialize() {
    auto answer = post(mcp_request_body("initialize", 1, mcp_initialize_params()));
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (auto header = answer->response.head.header("mcp-session-id")) {
        // The id is stored before the notification below is posted, because post() reads session_
        // to add the header. An id that fails the check leaves the conversation without a session.
        if (auto id = mcp_session_id(*header)) session_ = std::move(*id);
    }
    auto reply = mcp_parse_reply(net::body_text(answer->response));
    if (!session_.empty() && reply && !error_message(*reply)) {
        // Its answer (202 and no body) carries nothing to read.
        auto sent = post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
        // A notification that cannot be delivered fails the whole handshake, even though the
        // initialize reply was good.
        if (!sent) return std::unexpected(std::move(sent.error()));
    }
    return reply;
}

base::Result<json::Value> mcp_rpc(std::string_view endpoint, std::string_view method, std::uint32_t id,
                                  const json::Value& params, const McpCallOptions& options) {
    return McpConversation(std::string(endpoint), options).request(method, id, params);
}

McpProbeResult mcp_probe(std::string_view base_url, const McpCallOptions& options) {
    McpProbeResult out;
    const std::string endpoint = mcp_endpoint_url(base_url);
    if (endpoint.empty()) {
        out.error = "адрес не задан";
        return out;
    }
    McpConversation conversation(endpoint, options);
    auto init = conversation.initialize();
    if (!init) {
        out.error = std::move(init.error().message);
        return out;
    }
    if (auto message = error_message(*init)) {
        out.error = std::move(*message);
        return out;
    }
    // Filled in before the tool list is requested, so the server's name survives a failure of that
    // second step.
    if (const json::Value* info = at_pointer(*init, "/result/serverInfo")) out.server = text_of(*info, "name");
    auto list = conversation.request("tools/list", 2, json::Value::object());
    if (!list) {
        out.error = std::move(list.error().message);
        return out;
    }
    if (auto message = error_message(*list)) {
        out.error = std::move(*message);
        return out;
    }
    // Set only after both exchanges succeeded; on every earlier return ok stays false and error
    // holds the reason.
    out.ok = true;
    out.tools = mcp_tools_from_reply(*list);
    return out;
}

base::Result<std::string> mcp_call(std::string_view base_url, std::string_view name, const json::Value& args,
                                   const McpCallOptions& options) {
    const std::string endpoint = mcp_endpoint_url(base_url);
    if (endpoint.empty()) return base::fail("адрес сервера MCP не задан");
    McpConversation conversation(endpoint, options);
    if (auto init = conversation.initialize(); !init) {
        return std::unexpected(std::move(init.error()));
    }
    auto reply = conversation.request("tools/call", 3, json::Value{{"arguments", args}, {"name", std::string(name)}});
    if (!reply) return std::unexpected(std::move(reply.error()));
    return mcp_tool_result_text(*reply);
}

}  // namespace qn::ai

/*
 * Asks a chat server for its model list in one blocking request and sorts the result into a
 * success flag, model names or an error text. It also builds the graphics adapter record, where a
 * software renderer counts as having no video memory.
 */
#include "ai/probe.h"

#include <fmt/format.h>

#include "ai/chatreply.h"
#include "ai/chatwire.h"
#include "ai/members.h"
#include "base/json.h"
#include "net/classify.h"
#include "net/http_request.h"

namespace qn::ai {

LlmProbeResult llm_probe(std::string_view base_url, std::stop_token stop, std::chrono::milliseconds bound) {
    LlmProbeResult out;
    const std::string url = models_url(base_url);
    if (url.empty()) {
        out.error = "адрес не задан";
        return out;
    }
    net::HttpRequest request;
    request.url = url;
    request.protocols = "http,https";
    // A redirect is not followed, so a 302 falls outside 200 to 299 and is reported as an error.
    request.follow_redirects = false;
    request.total_timeout = bound;
    auto response = net::send(request, stop);
    if (!response) {
        out.error = "нет связи: " + net::transport_words(response.error());
        return out;
    }
    auto parsed = base::json::parse(net::body_text(*response));
    // An unreadable body becomes an empty object, leaving the status to decide.
    const base::json::Value body = parsed ? std::move(*parsed) : base::json::Value::object();
    const unsigned status = response->status();
    if (status < 200 || status > 299) {
        auto message = llm_error_message(body);
        out.error = message ? std::move(*message)
                            : fmt::format("сервер ответил {} {}", status, net::http_reason_phrase(status));
        return out;
    }
    // A 2xx status alone is success; without a "data" array the model list just stays empty.
    out.ok = true;
    const base::json::Value* data = member(body, "data");
    if (data == nullptr || !data->is_array()) return out;
    for (const auto& entry : *data) {
        const base::json::Value* id = member(entry, "id");
        if (id != nullptr && id->is_string()) out.models.push_back(id->get<std::string>());
    }
    return out;
}

AdapterRecord adapter_record(std::uint64_t vram_mb, std::string name, std::string source) {
    if (source == "vulkan-software") vram_mb = 0;
    return {vram_mb, std::move(name), std::move(source)};
}

}  // namespace qn::ai

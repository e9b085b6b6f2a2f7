#include "update/update_check.h"

#include <chrono>
#include <utility>

#include <fmt/core.h>

#include "base/json.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/settings.h"
#include "update/version.h"
#include "update/wire.h"

namespace qn::update {
namespace {

constexpr std::chrono::seconds manifest_timeout{15};

using base::text::is_blank;

}  // namespace

std::string update_manifest_url() { return "https://" + net::service_host() + "/v1/update"; }

std::string_view http_reason_phrase(unsigned status) {
    static constexpr std::pair<unsigned, std::string_view> phrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"}, {425, "Too Early"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return phrase;
    }
    return "<unknown status code>";
}

base::Result<UpdateInfo> update_info_parse(std::string_view body) {
    auto object = wire_object(body);
    if (!object) return std::unexpected(object.error());
    UpdateInfo info;
    if (auto r = wire_text(*object, "version", info.version, true); !r) return std::unexpected(r.error());
    if (auto r = wire_text(*object, "url", info.url, true); !r) return std::unexpected(r.error());
    if (auto r = wire_text(*object, "notes", info.notes); !r) return std::unexpected(r.error());
    return info;
}

base::Result<std::optional<UpdateInfo>> update_check(std::string_view current) {
    net::HttpRequest request;
    request.url = update_manifest_url();
    request.client = net::client_for_url(request.url);
    request.total_timeout = manifest_timeout;
    request.accept_compressed = true;
    // A failure after the head counts as an unreadable body, not a missing reply.
    std::optional<net::HttpHead> head;
    std::string body;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& h) {
        head = h;
        return h.status >= 200 && h.status <= 299;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    auto sent = net::perform(request, handlers);
    if (!head) {
        return base::fail("манифест обновлений недоступен: " + (sent ? std::string("no answer") : sent.error().description));
    }
    const unsigned status = head->status;
    if (status < 200 || status > 299) {
        return base::fail(fmt::format("манифест обновлений: HTTP {} {}", status, http_reason_phrase(status)));
    }
    if (!sent) return base::fail("манифест обновлений не разбирается: " + sent.error().description);
    auto info = update_info_parse(body);
    if (!info) return base::fail("манифест обновлений не разбирается: " + info.error().message);
    if (is_blank(info->version) || is_blank(info->url)) {
        return base::fail("манифест обновлений неполон: нужны version и url");
    }
    if (!version_newer(current, info->version)) return std::nullopt;
    if (!package_kind_fits(info->url, config::updater_target())) info->url.clear();
    return std::move(*info);
}

}  // namespace qn::update

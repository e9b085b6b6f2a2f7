/*
 * Builds a network call from a review request, sends it and reduces the outcome to parsed JSON or
 * one error. The steps run in a fixed order: method check, transport, status, blank body, parse,
 * and the first one that settles the outcome ends the call. Failures after the method check go
 * through one helper that writes the action log and returns the error.
 */
#include "fb/api/api_call.h"

#include <fmt/core.h>

#include "base/percent.h"
#include "base/text.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

// The characters HTTP permits in a token. A space, slash or control byte fails, so a method cannot
// run on into the rest of the request line.
bool is_tchar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ascii_slug_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ':';
}

// Service bodies are read leniently: a repeated member keeps its last value.
base::Result<base::json::Value> parse_reply(std::string_view body) {
    base::json::ReadOptions options;
    options.duplicates_last_wins = true;
    return base::json::parse(body, options);
}

FbResult<base::json::Value> failed(FbError error) { return std::unexpected(note_fb_request_failure(std::move(error))); }

}  // namespace

bool is_http_method_token(std::string_view method) {
    if (method.empty()) return false;
    for (unsigned char c : method) {
        if (!is_tchar(c)) return false;
    }
    return true;
}

std::string fb_call_label(const FbRequest& request) {
    return fmt::format("фидбэк {} {}", request.method, request.path_template);
}

net::ServiceCall build_fb_request(const FbRequest& request) {
    net::ServiceCall call;
    call.label = fb_call_label(request);
    call.method = request.method;
    call.path = request.path;
    if (!request.query.empty()) {
        // A path that already carries a query is continued: "/a?x=1" with y=2 becomes
        // "/a?x=1&y=2", while plain "/a" becomes "/a?y=2".
        call.path += call.path.find('?') == std::string::npos ? '?' : '&';
        bool first = true;
        for (const auto& [name, value] : request.query) {
            if (!first) call.path += '&';
            call.path += base::form_urlencode(name) + "=" + base::form_urlencode(value);
            first = false;
        }
    }
    call.timeout = request.timeout;
    call.json = request.body;
    call.headers.emplace_back("x-qn-key", request.key);
    if (request.idempotency_key) call.headers.emplace_back("Idempotency-Key", *request.idempotency_key);
    call.max_body = kFbReplyLimit;
    call.reason_phrase = true;
    return call;
}

FbError parse_fb_error_body(std::uint16_t status, std::string_view body) {
    // A body that is not JSON becomes null here and leaves through the non-object return below,
    // with a code made from the status and an empty object as data.
    base::json::Value value = parse_reply(body).value_or(nullptr);
    FbError error;
    error.http = status;
    // Status 404 gives "http:404" and 503 gives "server_error". This is the fallback; a text
    // member "error" in the body replaces it.
    error.code = status <= 499 ? fmt::format("http:{}", status) : "server_error";
    error.data = base::json::Value::object();
    if (!value.is_object()) return error;
    // An empty "error" text is still the service's code.
    if (auto code = value.find("error"); code != value.end() && code->is_string()) error.code = code->get<std::string>();
    if (auto message = value.find("message"); message != value.end() && message->is_string()) {
        error.message = cut_fb_message(message->get_ref<const std::string&>());
    }
    // Erased after both were read, and whatever their type, so data keeps just the other members:
    // {"error":"x","limit":5} leaves {"limit":5}.
    value.erase("error");
    value.erase("message");
    error.data = std::move(value);
    return error;
}

std::string fb_failure_slug(std::string_view code) {
    std::string_view head = code;
    if (auto first = code.find(':'); first != std::string_view::npos) {
        auto second = code.find(':', first + 1);
        // "net:other:detail" is cut to "net:other". With a single colon the second search finds
        // nothing and substr keeps the whole code.
        head = code.substr(0, second);
    }
    std::string slug;
    for (char c : head) {
        // The limit counts kept characters; those filtered out do not use it up.
        if (slug.size() == 40) break;
        if (ascii_slug_char(c)) slug.push_back(c);
    }
    return slug.empty() ? "other" : slug;
}

FbError note_fb_request_failure(FbError error) {
    if (error.code == "fb_disabled") return error;
    support::actionlog_append("review", "net", "fb.req.fail",
                              fmt::format("code={} http={}", fb_failure_slug(error.code), error.http), false);
    return error;
}

FbResult<base::json::Value> fb_api_call(const FbRequest& request, std::stop_token stop) {
    if (!is_http_method_token(request.method)) return std::unexpected(fb_error("net:other"));
    auto answer = net::service_call(build_fb_request(request), stop);
    if (!answer) return failed(fb_error(answer.error().message));
    const unsigned status = answer->status();
    const std::string body = net::body_text(*answer);
    if (status < 200 || status > 299) return failed(parse_fb_error_body(static_cast<std::uint16_t>(status), body));
    // Tested before parsing, because empty text is not valid JSON and a successful reply without a
    // body would otherwise end as "net:parse".
    if (base::text::trim_unicode(body).empty()) return base::json::Value(nullptr);
    auto value = parse_reply(body);
    if (!value) {
        FbError error = fb_error("net:parse");
        // A local error starts with http 0; the real status is put in to show that a reply did
        // arrive.
        error.http = static_cast<std::uint16_t>(status);
        return failed(std::move(error));
    }
    return std::move(*value);
}

}  // namespace qn::fb

/*
 * Sends a service request over the usable routes one by one until a response head arrives.
 * service_call takes the list from service_routes, asks the cool-down, then builds each attempt
 * with attempt_request and runs it through perform. A head of any status settles the call: the
 * route is remembered and the cool-down cleared; if no route gets that far, the cool-down records
 * a failure. The remembered route changes the order of the next call. Failed exchanges and non-2xx
 * answers also go to a sink kept under its own mutex.
 */
#include "net/service_call.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/core.h>

#include "base/text.h"
#include "net/classify.h"
#include "net/cooldown.h"
#include "net/curl_global.h"
#include "net/http_client.h"
#include "net/netlog.h"
#include "net/settings.h"

namespace qn::net {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

NetFailSink& sink_slot() {
    static NetFailSink sink;
    return sink;
}

// The sink is copied under the lock and called after its release, so a slow sink blocks nobody and
// one that calls set_net_fail_sink does not deadlock.
void report_fail(std::string_view detail) {
    NetFailSink sink;
    {
        std::lock_guard lock(sink_mutex());
        sink = sink_slot();
    }
    if (sink) sink(detail);
}

// An empty result marks a route without an address, and service_routes leaves it out. The DNS and
// pinned routes share one address and differ only in the client that route_client picks.
std::string base_address(RouteId route) {
    if (route == kRouteDns || route == kRoutePinned) return "https://" + service_host();
    return {};
}

ClientPtr route_client(RouteId route) {
    switch (route) {
        case kRoutePinned:
            return service_client_pinned();
        case kRouteStub:
            return local_client();
        default:
            return service_client_default();
    }
}

// curl_url_get hands over an allocated string, which must go back through curl_free. A part that
// is absent gives an empty string.
std::string part_of(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

HttpRequest attempt_request(const ServiceCall& call, RouteId route) {
    HttpRequest request;
    request.client = route_client(route);
    request.method = call.method;
    request.url = base_address(route) + call.path;
    request.query = call.query;
    request.headers = call.headers;
    request.accept_compressed = call.stream == nullptr;
    if (call.json) {
        request.body = base::json::write(*call.json);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(call.timeout);
    return request;
}

}  // namespace

// With kRoutePinned remembered the list is {1, 0}; with nothing remembered it is {0, 1}. The check
// against `last` keeps a route from being tried twice.
std::vector<RouteId> service_routes() {
    std::vector<RouteId> routes;
    const RouteId last = route_last_working();
    auto usable = [](RouteId r) { return !base::text::trim_unicode(base_address(r)).empty(); };
    if (last != kNoRoute && route_info(last) && usable(last)) routes.push_back(last);
    for (RouteId r : {kRouteDns, kRoutePinned, kRouteSpare}) {
        if (r != last && usable(r)) routes.push_back(r);
    }
    return routes;
}

void set_net_fail_sink(NetFailSink sink) {
    std::lock_guard lock(sink_mutex());
    sink_slot() = std::move(sink);
}

std::string url_log_text(std::string_view url) {
    curl_global();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // The copy into std::string gives curl the terminating zero that a string_view doesn't
    // promise.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
        return std::string(url.substr(0, url.find_first_of("?#")));
    }
    return part_of(parsed.get(), CURLUPART_SCHEME) + "://" + part_of(parsed.get(), CURLUPART_HOST) +
           part_of(parsed.get(), CURLUPART_PATH);
}

base::Result<HttpResponse> service_call(const ServiceCall& call, std::stop_token stop) {
    const auto routes = service_routes();
    if (routes.empty()) return base::fail("net:other");
    const std::string host = service_host();
    // Asked once before the loop: a refused call sends nothing and does not count as a new
    // failure.
    if (auto refusal = cooldown_refusal(host)) {
        netlog_push(fmt::format("{}: ждём {} с до следующей попытки", call.label, cooldown_left(host)));
        return base::fail(std::move(*refusal));
    }
    std::string last_error = "net:other";
    for (RouteId route : routes) {
        // Dereferencing is fine without a check because service_routes lists only routes that
        // route_info knows.
        const auto info = *route_info(route);
        HttpRequest request = attempt_request(call, route);
        auto url = prepared_url(request);
        // Headers are checked only when the address could be built. A failed preparation skips to
        // the next route and leaves last_error as it was.
        auto valid = url ? check_header_values(request.headers) : base::Result<void>{};
        if (!url || !valid) {
            const auto& why = !url ? url.error().message : valid.error().message;
            netlog_push(fmt::format("{}: [{}] -> net:other ({})", call.label, info.label, why));
            continue;
        }
        HttpResponse response;
        bool got_head = false;
        bool too_long = false;
        StreamHandlers handlers;
        // The head is kept before the caller's handler runs, so even a handler that stops the
        // transfer at once leaves got_head set and the attempt counts as answered.
        handlers.on_head = [&](const HttpHead& head) {
            response.head = head;
            got_head = true;
            return call.stream == nullptr || !call.stream->on_head || call.stream->on_head(head);
        };
        if (call.stream != nullptr) handlers.on_tick = call.stream->on_tick;
        handlers.on_chunk = [&](std::string_view chunk) {
            if (call.stream != nullptr) return !call.stream->on_chunk || call.stream->on_chunk(chunk);
            // Checked before appending, so the kept body never passes the limit: with max_body 10
            // and 8 bytes held, a chunk of 3 is refused whole.
            if (call.max_body && response.body.size() + chunk.size() > *call.max_body) {
                too_long = true;
                return false;
            }
            response.body.append(chunk);
            return true;
        };
        auto done = perform(request, handlers, stop);
        // The arrival of a head decides, not the outcome of the transfer. A body that breaks off
        // later must not cause a retry elsewhere, since the service has already received the
        // request.
        if (got_head) {
            route_set_working(route);
            cooldown_clear(host);
            const unsigned status = response.status();
            std::string status_text = std::to_string(status);
            if (call.reason_phrase) status_text += fmt::format(" {}", http_reason_phrase(status));
            std::string size_note;
            if (too_long) {
                // A packed body's announced length is not the size that counts.
                const auto announced = response.head.header("content-encoding") ? std::nullopt
                                                                                : response.head.content_length;
                size_note = announced ? fmt::format(" (ответ {} байт, больше {})", *announced, *call.max_body)
                                      : fmt::format(" (ответ больше {} байт)", *call.max_body);
            }
            netlog_push(fmt::format("{}: {} [{}] -> HTTP {}{}", call.label, url_log_text(*url), info.label,
                                    status_text, size_note));
            // A non-2xx status is recorded as a failure for the sink but still returned to the
            // caller as an ordinary response.
            if (status < 200 || status > 299) report_fail(fmt::format("entry={} code=http:{}", info.id, status));
            // Must come before the transport check: refusing a chunk breaks the transfer off on
            // purpose, and the size is the real cause.
            if (too_long) return base::fail("net:other");
            if (!done) return base::fail(classify_net_error(done.error()));
            return response;
        }
        const std::string code = classify_net_error(done.error());
        netlog_push(fmt::format("{}: {} [{}] -> {} ({})", call.label, url_log_text(*url), info.label, code,
                                done.error().description));
        report_fail(fmt::format("entry={} code={}", info.id, code));
        last_error = code;
        // Stopping here makes "net:cert" the code that the cool-down and the caller get, where a
        // later route could replace it.
        if (code == "net:cert") break;
    }
    cooldown_fail(host, last_error);
    return base::fail(last_error);
}

// The status is tested before the body, so an HTML error page with status 502 gives "http:502" and
// not "net:parse".
base::Result<base::json::Value> read_json_answer(const HttpResponse& response) {
    if (response.status() < 200 || response.status() > 299) return base::fail(fmt::format("http:{}", response.status()));
    auto value = base::json::parse(response.body);
    if (!value) return base::fail("net:parse");
    return std::move(*value);
}

// The caller has to perform the request; the cool-down is neither asked nor updated.
HttpRequest service_get_keyed(std::string_view url, std::string_view key, std::chrono::seconds timeout) {
    HttpRequest request;
    request.client = client_for_url("https://" + service_host());
    request.method = "GET";
    request.url = std::string(url);
    request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    request.headers.emplace_back("x-qn-key", std::string(key));
    return request;
}

}  // namespace qn::net

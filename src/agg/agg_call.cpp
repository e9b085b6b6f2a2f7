/*
 * Holds the common steps around a service call: preconditions that yield an AggErr, one bounded
 * HTTP exchange, and the reading of a refusal. keyed_url, account_key_for_call and offer_refusal
 * report problems before anything is sent; send_once separates transport failures from answers,
 * and refused then turns an answer's status into an error.
 */
#include "agg/agg_call.h"

#include <atomic>

#include "fb/api/account_key.h"
#include "net/http_client.h"
#include "net/settings.h"
#include "support/legal_gate.h"

namespace qn::agg {

namespace {

// Atomic, so set_time_scale may run while other threads call scaled. At 10, a time-out of 30
// seconds becomes 300 milliseconds.
std::atomic<std::int64_t> g_ms_per_second{1000};

}  // namespace

std::string service_base() { return "https://" + net::service_host(); }

std::expected<std::string, AggErr> keyed_url(std::string_view base, std::string_view path) {
    if (!base.starts_with("https://")) return std::unexpected(local_error("адрес сервиса не https: запрос с ключом не отправлен"));
    return std::string(base) + std::string(path);
}

std::expected<std::string, AggErr> account_key_for_call() {
    auto key = fb::account_key();
    if (key) return std::move(*key);
    if (key.error().code == fb::kNoKeyCode) return std::unexpected(AggErr{401, std::string(kNoKeyText), 0});
    // The store's own (English) text is in the network journal.
    return std::unexpected(AggErr{401, "ключ учётной записи не прочитался: хранилище ключей системы не ответило", 0});
}

std::optional<AggErr> offer_refusal() {
    if (!support::legal_is_current(support::legal_snapshot(), "offer")) return AggErr{451, "legal:offer", 0};
    return std::nullopt;
}

std::chrono::milliseconds scaled(std::chrono::seconds seconds) {
    return std::chrono::milliseconds(seconds.count() * g_ms_per_second.load());
}

void set_time_scale(std::chrono::milliseconds per_second) { g_ms_per_second.store(per_second.count()); }

std::expected<net::HttpResponse, net::TransportError> send_once(net::HttpRequest request) {
    if (!request.client) request.client = net::client_for_url(request.url);
    request.accept_compressed = true;
    net::HttpResponse response;
    bool too_large = false;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
        response.head = head;
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        // Checked before appending, so the body never grows past the limit; an answer of exactly
        // that size still passes.
        if (response.body.size() + piece.size() > kMaxAnswerBytes) {
            too_large = true;
            return false;
        }
        response.body.append(piece);
        return true;
    };
    auto done = net::perform(request, handlers);
    // Looked at before done, because a stop requested by on_chunk should be reported as an
    // oversized answer, whatever perform returns for it.
    if (too_large) return std::unexpected(net::TransportError{net::kUnpreparedRequest, "ответ больше 64 МиБ"});
    if (!done) return std::unexpected(done.error());
    return response;
}

void keep_key_on_service(net::HttpRequest& request) {
    request.protocols = "https";
    request.follow_redirects = false;
}

std::optional<AggErr> refused(const net::HttpResponse& response, bool header_wait) {
    const unsigned status = response.status();
    // A redirect counts as refused as well, which matters for requests prepared by
    // keep_key_on_service, where 3xx answers are not followed.
    if (status >= 200 && status <= 299) return std::nullopt;
    const auto header = header_wait ? response.head.header("retry-after") : std::nullopt;
    return refusal_error(status, net::body_text(response),
                         header ? std::optional<std::string_view>(*header) : std::nullopt);
}

}  // namespace qn::agg

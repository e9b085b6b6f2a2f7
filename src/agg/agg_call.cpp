#include "agg/agg_call.h"

#include <atomic>
#include <charconv>
#include <vector>

#include "fb/api/account_key.h"
#include "net/http_client.h"
#include "net/settings.h"

namespace qn::agg {

namespace {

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
    return std::unexpected(AggErr{401, "ключ учётной записи не прочитался: " + key.error().message, 0});
}

int compare_versions(std::string_view a, std::string_view b) {
    auto parts = [](std::string_view v) {
        std::vector<std::uint64_t> out;
        while (true) {
            auto dot = v.find('.');
            auto piece = v.substr(0, dot);
            std::uint64_t n = 0;
            std::from_chars(piece.data(), piece.data() + piece.size(), n);
            out.push_back(n);
            if (dot == std::string_view::npos) break;
            v.remove_prefix(dot + 1);
        }
        while (out.size() > 1 && out.back() == 0) out.pop_back();
        return out;
    };
    auto pa = parts(a);
    auto pb = parts(b);
    return pa < pb ? -1 : (pa == pb ? 0 : 1);
}

bool legal_acceptance_needed(const support::LegalState& snapshot, std::string_view document) {
    const std::string doc(document);
    std::string required = document == "offer" ? "1.1" : "";
    if (auto it = snapshot.versions.find(doc); it != snapshot.versions.end() && it->second) {
        if (required.empty() || compare_versions(*it->second, required) > 0) required = *it->second;
    }
    auto accepted = snapshot.accepted.find(doc);
    if (accepted == snapshot.accepted.end()) return true;
    return !required.empty() && compare_versions(accepted->second.version, required) < 0;
}

std::optional<AggErr> offer_refusal() {
    if (legal_acceptance_needed(support::legal_snapshot(), "offer")) return AggErr{451, "legal:offer", 0};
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
        if (response.body.size() + piece.size() > kMaxAnswerBytes) {
            too_large = true;
            return false;
        }
        response.body.append(piece);
        return true;
    };
    auto done = net::perform(request, handlers);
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
    if (status >= 200 && status <= 299) return std::nullopt;
    const auto header = header_wait ? response.head.header("retry-after") : std::nullopt;
    return refusal_error(status, net::body_text(response),
                         header ? std::optional<std::string_view>(*header) : std::nullopt);
}

}  // namespace qn::agg

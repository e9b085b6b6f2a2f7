#include "fb/xfer/download.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/settings.h"

namespace qn::fb {

namespace {

// Loopback, private, link-local and unspecified addresses, and local names.
bool host_is_internal(const std::string& host) {
    if (net::host_is_local(host)) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const std::uint32_t a = ntohl(v4.s_addr);
        return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE ||
               (a >> 22) == 0x191;  // 100.64/10, shared address space
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        const auto b = v6.s6_addr;
        if ((b[0] & 0xFE) == 0xFC) return true;                 // unique local
        if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local
        static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, kMapped.data(), kMapped.size()) == 0) {
            return host_is_internal(fmt::format("{}.{}.{}.{}", b[12], b[13], b[14], b[15]));
        }
    }
    return false;
}

bool service_on_loopback() {
    const auto settings = net::service_settings();
    return net::host_is_local(net::service_host_name()) ||
           (!settings.pinned_address.empty() && net::host_is_local(settings.pinned_address));
}

}  // namespace

bool storage_url_allowed(std::string_view url) {
    const std::string text = base::text::lowercase_ascii(url);
    const bool https = text.starts_with("https://");
    const std::string host = net::url_host(url);
    if (host.empty()) return false;
    if (service_on_loopback()) return https || text.starts_with("http://");
    return https && !host_is_internal(host);
}

DlProgressState::DlProgressState(std::string kind, std::int64_t id, std::uint64_t total, FbEmit emit)
    : kind_(std::move(kind)), id_(id), total_(total), emit_(std::move(emit)) {}

void DlProgressState::reset(std::uint64_t done_before) {
    done_before_ = done_before;
    last_pct_ = std::numeric_limits<std::uint64_t>::max();
}

void DlProgressState::report(std::uint64_t position) {
    const std::uint64_t got = done_before_ + position;
    std::uint64_t pct = 100;
    if (total_ > 0 && got < total_) {
        constexpr std::uint64_t kExact = std::numeric_limits<std::uint64_t>::max() / 100;
        pct = got <= kExact ? got * 100 / total_ : std::min<std::uint64_t>(got / (total_ / 100), 99);
    }
    if (pct == last_pct_) return;
    last_pct_ = pct;
    if (!emit_) return;
    emit_("progress", base::json::Value{{"dir", "dl"}, {"kind", kind_}, {"id", id_}, {"pct", pct}, {"got", got},
                                        {"total", total_}});
}

std::expected<void, XferError> download_to_part(std::string_view url, const std::filesystem::path& part,
                                                std::int64_t file_id, DlProgressState& progress,
                                                const net::DlOptions& options) {
    net::HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.client = net::client_for_url(url);
    // Redirects must not carry the fetch off to another scheme.
    request.protocols = "http,https";
    const std::string label = fmt::format("фидбэк: файл {}", file_id);
    auto done = net::download_resumable(std::move(request), part, label,
                                        [&](std::uint64_t got, std::uint64_t) { progress.report(got); }, options);
    if (done) return {};
    const net::DlError& e = done.error();
    switch (e.kind) {
        case net::DlError::Kind::http: return std::unexpected(XferError::http(e.status));
        case net::DlError::Kind::io: return std::unexpected(XferError::disk(e.io_text));
        case net::DlError::Kind::code: break;
    }
    // A stop asked for by the caller counts like any other broken transfer.
    if (!e.code.starts_with("net:")) return std::unexpected(XferError::net("net:other"));
    return std::unexpected(XferError::net(e.code));
}

std::string dl_xfer_code(const XferError& error) {
    if (error.kind == XferError::Kind::http) return "net:other";
    return xfer_error_code(error);
}

}  // namespace qn::fb

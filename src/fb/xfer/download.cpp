/*
 * Fetches one file with a GET into a part file and turns the HTTP client's failures into the error
 * type shared with uploads. A caller resets the progress state before a file and passes it in; the
 * byte callback of the resumable download then feeds it, and it emits an event when the item's
 * whole percentage moves. The error that comes back becomes the recorded code through a separate
 * mapping.
 */
#include "fb/xfer/download.h"

#include <algorithm>

#include <fmt/format.h>

#include "net/http_client.h"
#include "net/http_request.h"

namespace qn::fb {

DlProgressState::DlProgressState(std::string kind, std::int64_t id, std::uint64_t total, Emitter emit)
    : kind_(std::move(kind)), id_(id), total_(total), emit_(std::move(emit)) {}

void DlProgressState::reset(std::uint64_t done_before) {
    done_before_ = done_before;
    // whole_percent returns at most 100, so this value matches no percentage and the next report
    // is sent even when it repeats the previous file's last one.
    last_pct_ = std::numeric_limits<std::uint64_t>::max();
}

void DlProgressState::report(std::uint64_t position) {
    // With 300 bytes done before, position 100 and a total of 800, got is 400 and the event says
    // 50.
    const std::uint64_t got = done_before_ + position;
    const std::uint64_t pct = whole_percent(got, total_);
    if (pct == last_pct_) return;
    last_pct_ = pct;
    if (!emit_) return;
    emit_("progress", base::json::Value{{"dir", "dl"}, {"kind", kind_}, {"id", id_}, {"pct", pct}, {"got", got},
                                        {"total", total_}});
}

std::expected<void, XferError> download_to_part(std::string_view url, const std::filesystem::path& part,
                                                std::int64_t file_id, DlProgressState& progress,
                                                const net::DlOptions& options, bool local_service) {
    // Runs before the request is built, so a refused address leaves the part file untouched.
    if (auto allowed = check_upload_target(url, local_service); !allowed) return allowed;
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
    // A 403 from storage is recorded as "net:other", where xfer_error_code would give "http:403".
    if (error.kind == XferError::Kind::http) return "net:other";
    return xfer_error_code(error);
}

}  // namespace qn::fb

/*
 * Sends one file to a storage address with a PUT, after checking that the address does not lead
 * into an internal network and that the file still has its recorded size. The HTTP client pulls
 * the body in pieces from the open file, and an atomic byte count, raised as pieces are read,
 * links that reading to the periodic tick. The tick turns the count into progress events and ends
 * a transfer whose count stands still. The outcome is then decided in a fixed order: an answered
 * status, a stall, a transport fault.
 */
#include "fb/xfer/upload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/net_socket.h"
#include "base/text.h"
#include "net/classify.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/netlog.h"
#include "net/settings.h"

namespace qn::fb {

std::string xfer_error_code(const XferError& error) {
    switch (error.kind) {
        case XferError::Kind::net: return error.text;
        case XferError::Kind::http: return "http:" + std::to_string(error.status);
        case XferError::Kind::local: return "local:changed";
        case XferError::Kind::disk: return "disk:io";
        case XferError::Kind::target: return "upload_target";
    }
    return "net:other";
}

std::uint64_t whole_percent(std::uint64_t got, std::uint64_t total) {
    // Also keeps a total of 0 away from the division below.
    if (total == 0 || got >= total) return 100;
    // got × 100 would wrap only past 184 PB; there a coarser step is as good.
    constexpr std::uint64_t kExact = std::numeric_limits<std::uint64_t>::max() / 100;
    // Here got is below total, so the exact branch rounds down to 99 at most: 999 of 1000 gives
    // 99. In the coarse branch total / 100 is itself rounded down, which could lift the quotient
    // to 100; the cap keeps 100 for a finished transfer.
    return got <= kExact ? got * 100 / total : std::min<std::uint64_t>(got / (total / 100), 99);
}

UpProgress::UpProgress(std::string job, std::string session, std::uint64_t total, std::uint64_t base, Emitter emit)
    : job_(std::move(job)), session_(std::move(session)), total_(total), base_(base), emit_(std::move(emit)) {}

void UpProgress::report(std::uint64_t bytes) {
    const std::uint64_t got = base_ + bytes;
    const std::uint64_t pct = whole_percent(got, total_);
    // last_pct_ starts empty and an empty optional equals no number, so the first report is sent
    // even at 0 percent.
    if (last_pct_ == pct) return;
    last_pct_ = pct;
    if (!emit_) return;
    emit_("progress", base::json::Value{{"job", job_},
                                        {"dir", "up"},
                                        {"session", session_},
                                        {"pct", pct},
                                        {"got", got},
                                        {"total", total_}});
}

UploadBody::UploadBody(std::FILE* file, std::atomic<std::uint64_t>& sent)
    : file_(file), sent_(sent), piece_(kUploadPiece) {}

// The body owns the file from construction on; this closes it when the transfer ends before read
// has reached the end.
UploadBody::~UploadBody() {
    if (file_ != nullptr) std::fclose(file_);
}

std::expected<std::size_t, std::string> UploadBody::read(std::span<char> out) {
    // The next piece is read only once the current one is fully handed out, so the buffer is not
    // overwritten while bytes in it are still owed.
    if (at_ == filled_) {
        if (file_ == nullptr) return 0;
        const std::size_t n = std::fread(piece_.data(), 1, piece_.size(), file_);
        // fread gives 0 both at the end and on an error. The error flag and errno are taken before
        // fclose, which ends the stream and may change errno.
        if (n == 0) {
            const bool failed = std::ferror(file_) != 0;
            const int err = errno;
            std::fclose(file_);
            file_ = nullptr;
            if (failed) return std::unexpected(std::string("read error: ") + std::strerror(err));
            return 0;
        }
        at_ = 0;
        filled_ = n;
        // Counts the whole piece when it is read from disk, so the count can run ahead of the
        // bytes handed out by up to one piece.
        sent_.fetch_add(n);
    }
    // With a full piece of 262144 bytes and an out of 100000, three calls give 100000, 100000 and
    // 62144; the fourth reads a new piece.
    const std::size_t n = std::min(out.size(), filled_ - at_);
    std::copy_n(piece_.data() + at_, n, out.data());
    at_ += n;
    return n;
}

base::Result<std::vector<std::string>> resolve_host_addresses(const std::string& host) {
    auto found = base::net_socket::resolve(host, 443);
    if (!found) return std::unexpected(found.error());
    std::vector<std::string> out;
    for (const auto& address : *found) out.push_back(address.text);
    return out;
}

bool address_is_internal(std::string_view address) {
    return base::net_socket::address_is_internal(address);
}

namespace {

struct TargetParts {
    std::string scheme;
    std::string host;
};

// Scheme and host of an address, the host without user, port or brackets;
// only the authority is looked at, never the path or the query.
TargetParts target_parts(std::string_view url) {
    TargetParts parts;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return parts;
    parts.scheme = base::text::lowercase_ascii(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return parts;
    rest.remove_prefix(2);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The authority is already cut off at this point, so an "@" in the path or query cannot be
    // taken for the end of the user part. The last "@" counts: "a@b@host" gives "host".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) {
        // "[::1]:8443" becomes "::1". The brackets need their own branch because cutting at the
        // first colon would break an IPv6 address.
        rest = rest.substr(1, rest.find(']') - 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    parts.host = base::text::lowercase_ascii(rest);
    return parts;
}

}  // namespace

std::expected<void, XferError> check_upload_target(std::string_view url, bool local_service,
                                                   const ResolveHost& resolve) {
    if (local_service) return {};
    const TargetParts parts = target_parts(url);
    const auto refuse = [&parts](std::string_view why) {
        net::netlog_push(fmt::format("фидбэк: адрес хранилища {} отклонён: {}", parts.host, why));
        return std::unexpected(XferError::target(parts.host));
    };
    if (parts.scheme != "https") return refuse("не https");
    if (parts.host.empty()) return refuse("нет узла");
    // Asked before any lookup, so a host already known as local is refused without a DNS query.
    if (net::host_is_local(parts.host)) return refuse("внутренний адрес");
    std::vector<std::string> addresses;
    // A numeric host is judged as it stands; only a name goes through resolve.
    if (base::net_socket::is_numeric_address(parts.host)) {
        addresses = {parts.host};
    } else if (auto found = resolve(parts.host)) {
        addresses = std::move(*found);
    }
    // One internal address among several is enough to refuse the host.
    if (std::ranges::any_of(addresses, address_is_internal)) return refuse("внутренний адрес");
    return {};
}

bool service_on_loopback() {
    const net::ServiceSettings settings = net::service_settings();
    return net::host_is_local(net::service_host_name()) ||
           (!settings.pinned_address.empty() && net::host_is_local(settings.pinned_address));
}

namespace {

// "45" for whole seconds, "0.3" for the short limits of tests.
std::string stall_seconds_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000);
    return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

std::expected<void, XferError> upload_one_file(const UpTransfer& job, const UpSrc& file, const UpFile& target,
                                               std::stop_token stop) {
    if (auto allowed = check_upload_target(target.url, job.local_service); !allowed) return allowed;
    std::error_code ec;
    const std::uint64_t on_disk = std::filesystem::file_size(file.path, ec);
    if (ec) return std::unexpected(XferError::local(ec.message()));
    // file.size is handed to the request as the body's size, so a file that has since grown or
    // shrunk is turned away before it is opened.
    if (on_disk != file.size) return std::unexpected(XferError::local("the size differs from the recorded one"));
    std::FILE* opened = std::fopen(file.path.c_str(), "rb");
    if (opened == nullptr) return std::unexpected(XferError::local(std::strerror(errno)));

    std::atomic<std::uint64_t> sent{0};
    // From here on body closes the file on each way out. It keeps a reference to sent, and the
    // request's lambda one to body, so both must outlive the perform call.
    UploadBody body(opened, sent);
    net::HttpRequest request;
    request.client = net::client_for_url(target.url);
    request.method = "PUT";
    request.url = target.url;
    request.total_timeout = job.limits.whole;
    request.headers = target.headers;
    request.body_stream = net::HttpRequest::BodyStream{
        file.size, [&body](std::span<char> out) { return body.read(out); }, kUploadPiece};

    UpProgress progress(job.job, job.session, job.total, job.base, job.emit);
    // Sends the job's position before any byte moves: a base of 500 in a total of 1000 gives 50.
    progress.report(0);

    using Clock = std::chrono::steady_clock;
    Clock::time_point last_move = Clock::now();
    Clock::time_point next_tick = last_move;  // the first tick comes at once
    std::uint64_t seen = 0;
    bool stalled = false;
    std::optional<unsigned> status;
    net::StreamHandlers handlers;
    // The answer's status is all that counts; its body is never read.
    handlers.on_head = [&status](const net::HttpHead& head) {
        status = head.status;
        return false;
    };
    handlers.on_tick = [&] {
        const auto now = Clock::now();
        // The client may tick more often than the configured interval; calls in between just let
        // the transfer go on.
        if (now < next_tick) return true;
        next_tick = now + job.limits.tick;
        const std::uint64_t count = sent.load();
        if (count != seen) {
            // Only a changed count restarts the stall clock. With the defaults a new 256 KiB piece
            // must be taken within 45 seconds, about 5.8 KB per second. After the last piece the
            // count stands still, so the wait for the answer falls under the same limit.
            seen = count;
            last_move = now;
            // The body reads to the file's real end, so a file growing during the transfer could
            // push the count past the recorded size.
            progress.report(std::min(count, file.size));
        } else if (now - last_move >= job.limits.stall) {
            stalled = true;
            return false;
        }
        return true;
    };
    const auto done = net::perform(request, handlers, stop);

    const std::string id = std::to_string(target.file_id);
    // A received status decides the result whatever perform returned, since on_head itself stops
    // the request by returning false.
    if (status && *status >= 200 && *status <= 299) {
        // Covers bytes taken since the last tick; nothing is emitted if that percentage was
        // already sent.
        progress.report(file.size);
        net::netlog_push(fmt::format("фидбэк: файл {} загружен, {} байт", id, file.size));
        return {};
    }
    if (status) {
        net::netlog_push(fmt::format("фидбэк: загрузка файла {} — хранилище ответило HTTP {}", id, *status));
        return std::unexpected(XferError::http(static_cast<std::uint16_t>(*status)));
    }
    const std::uint64_t count = sent.load();
    // Tested before the transport error, because the tick handler ended the request itself and the
    // reason is known to be a timeout.
    if (stalled) {
        net::netlog_push(fmt::format("фидбэк: загрузка файла {} — {} с без продвижения на {} из {} байт, обрыв", id,
                                     stall_seconds_text(job.limits.stall), count, file.size));
        return std::unexpected(XferError::net("net:timeout"));
    }
    // A finished request always has a head; its absence is a transport fault too.
    const std::string code = done ? std::string("net:other") : net::classify_net_error(done.error());
    net::netlog_push(fmt::format("фидбэк: загрузка файла {} оборвалась на {} из {} байт: {}", id, count, file.size, code));
    return std::unexpected(XferError::net(code));
}

}  // namespace qn::fb

/*
 * Fetches a file by GET into a part file, continuing from what an earlier attempt left, and checks
 * the result in a separate step that the caller runs afterwards. Attempt holds the state shared by
 * the three transfer callbacks: one that wants to end the transfer notes why and returns false,
 * and download_resumable reads those notes before the transfer's own error. Broken transfers leave
 * the part file for the next attempt, while check_download removes one that is not worth
 * continuing.
 */
#include "net/download.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "net/classify.h"
#include "net/netlog.h"
#include "net/sha256.h"

namespace qn::net {

DlError DlError::of_code(std::string code) {
    DlError e;
    e.kind = Kind::code;
    e.code = std::move(code);
    return e;
}

DlError DlError::of_status(unsigned status) {
    DlError e;
    e.kind = Kind::http;
    e.status = static_cast<std::uint16_t>(status);
    return e;
}

DlError DlError::of_errno(int errnum) {
    DlError e;
    e.kind = Kind::io;
    e.errnum = errnum;
    e.io_text = base::os_error(errnum).message;
    return e;
}

// An HTTP refusal reads like "http:404". Lack of permission gets a code of its own, and other
// system errors carry the system's text.
std::string dl_error_text(const DlError& error) {
    switch (error.kind) {
        case DlError::Kind::code:
            return error.code;
        case DlError::Kind::http:
            return fmt::format("http:{}", error.status);
        case DlError::Kind::io:
            if (error.errnum == EACCES || error.errnum == EPERM) return "dl:denied";
            return "dl:io:" + error.io_text;
    }
    return error.code;
}

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t current_length(const std::filesystem::path& part) {
    const auto info = base::file_read::path_info(part);
    // A path that is missing or is not a regular file counts as empty, so the download asks for
    // the whole file.
    if (!info || info->kind != base::file_read::FileKind::regular) return 0;
    return info->size;
}

// One attempt's state, shared by the transfer callbacks.
struct Attempt {
    Attempt(const std::filesystem::path& part_path, std::string_view journal_label, const DlProgress& on_progress,
            const DlOptions& limits)
        : part(part_path), label(journal_label), progress(on_progress), options(limits) {}

    // Borrowed from the arguments of download_resumable; an Attempt must not outlive that call.
    const std::filesystem::path& part;
    std::string_view label;
    const DlProgress& progress;
    const DlOptions& options;
    // The part file's length before this attempt, and the offset the server is asked to continue
    // from.
    std::uint64_t have = 0;
    // Counted from the start of the file, so it includes the bytes kept from an earlier attempt.
    std::uint64_t received = 0;
    // Length of the whole file, 0 while unknown.
    std::uint64_t total = 0;
    base::Fd file;
    bool body_started = false;
    Clock::time_point last_byte{};
    std::optional<DlError> failure;  // set by a callback that stopped the transfer
    bool stalled = false;

    bool on_head(const HttpHead& head) {
        // Refused before the file is opened, so a 503 leaves the bytes of earlier attempts
        // untouched.
        if (head.status < 200 || head.status > 299) {
            failure = DlError::of_status(head.status);
            return false;
        }
        // 206 means the server honoured the Range header; any other 2xx brings the file from its
        // first byte, even when a range was asked for.
        const bool resumed = head.status == 206;
        if (have > 0) {
            netlog_push(resumed ? fmt::format("{}: докачка с {} байт (206)", label, have)
                                : fmt::format("{}: сервер не продолжает (200) — с нуля, хвост {} байт убран", label, have));
        }
        const std::uint64_t start = resumed ? have : 0;
        // The length of a 206 answer covers the remaining bytes alone: 1,000 kept and 4,000
        // announced make a total of 5,000.
        total = head.content_length ? start + *head.content_length : 0;
        auto opened = resumed ? base::file_read::open_write_at_no_follow(part, have)
                              : base::file_read::create_no_follow(part, 0644);
        if (!opened) {
            failure = DlError::of_errno(opened.error());
            return false;
        }
        file = std::move(*opened);
        received = start;
        body_started = true;
        last_byte = Clock::now();
        // Reported before any chunk, so a resumed download shows its earlier bytes at once.
        if (progress) progress(start, total);
        return true;
    }

    bool on_chunk(std::string_view chunk) {
        if (const int err = base::file_io::write_all(file, chunk); err != 0) {
            failure = DlError::of_errno(err);
            return false;
        }
        // Raised only after the write succeeded, so a chunk that could not be written is not
        // counted.
        received += chunk.size();
        last_byte = Clock::now();
        if (progress) progress(received, total);
        return true;
    }

    bool on_tick() {
        // The silence is measured from the head or the last chunk; waiting for the head does not
        // count as a stall.
        if (body_started && Clock::now() - last_byte >= options.stall_limit) {
            stalled = true;
            return false;
        }
        return true;
    }
};

std::uint64_t whole_seconds_up(std::chrono::milliseconds d) {
    // Rounds up, so 1,500 ms is logged as 2 s and a limit below a second does not read as 0.
    return static_cast<std::uint64_t>((d.count() + 999) / 1000);
}

}  // namespace

std::expected<DlDone, DlError> download_resumable(HttpRequest request, const std::filesystem::path& part,
                                                  std::string_view label, const DlProgress& progress,
                                                  const DlOptions& options) {
    std::error_code ec;
    if (part.has_parent_path()) std::filesystem::create_directories(part.parent_path(), ec);
    // A directory that already exists is no error here.
    if (ec) return std::unexpected(DlError::of_errno(ec.value()));

    Attempt a{part, label, progress, options};
    a.have = current_length(part);
    request.method = "GET";
    request.total_timeout = options.overall;
    // Offsets and lengths are compared with the bytes on disk, and a compressed body would make
    // the two differ.
    request.accept_compressed = false;
    // The range is open-ended and counts from zero: with 1,000 bytes kept, "bytes=1000-" asks for
    // the first missing one onward.
    if (a.have > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", a.have));

    StreamHandlers handlers;
    handlers.on_head = [&](const HttpHead& head) { return a.on_head(head); };
    handlers.on_chunk = [&](std::string_view chunk) { return a.on_chunk(chunk); };
    handlers.on_tick = [&] { return a.on_tick(); };
    auto done = perform(request, handlers, options.stop);

    // Looked at before `done`, because a callback that ended the transfer itself knows the cause:
    // a status or a disk error, not a network failure.
    if (a.failure) return std::unexpected(*a.failure);
    if (a.stalled) {
        netlog_push(fmt::format("{}: {} с без единого байта — обрыв, докачается с {}", label,
                                whole_seconds_up(options.stall_limit), a.received));
        // The part file stays, and the next call continues from its length.
        return std::unexpected(DlError::of_code("net:timeout"));
    }
    // Tested before the transfer's error, so a cancelled download is not reported as a network
    // failure. A stop that arrives just as the transfer ends counts as well.
    if (options.stop.stop_requested()) return std::unexpected(DlError::of_code("dl:cancelled"));
    if (!done) {
        const std::string code = classify_net_error(done.error());
        if (a.body_started) {
            netlog_push(fmt::format("{}: поток оборвался на {}: {} ({})", label, a.received, code, done.error().description));
        } else {
            netlog_push(fmt::format("{}: {} ({})", label, code, done.error().description));
        }
        return std::unexpected(DlError::of_code(code));
    }
    return DlDone{a.received, a.total};
}

std::expected<void, DlError> check_download(const std::filesystem::path& part, const DlDone& done,
                                            const DlExpect& expect) {
    std::error_code ec;
    if (done.received == 0) {
        // The result of the removal is ignored; the caller gets the reason for the rejection
        // either way.
        std::filesystem::remove(part, ec);
        return std::unexpected(DlError::of_code("dl:empty"));
    }
    // The one length mismatch that keeps the file: the bytes so far can be continued. An unknown
    // total skips the test.
    if (done.total != 0 && done.received < done.total) return std::unexpected(DlError::of_code("dl:cut"));
    // An expected size of 0 means no check. A file of the wrong size is removed, since a later
    // attempt would otherwise continue from it.
    if (expect.size != 0 && done.received != expect.size) {
        std::filesystem::remove(part, ec);
        return std::unexpected(DlError::of_code("dl:size"));
    }
    if (!expect.sha256.empty()) {
        auto digest = sha256_file(part);
        // A file that could not be read has not been proven wrong, so it is kept.
        if (!digest) return std::unexpected(DlError::of_code("dl:io:" + digest.error().message));
        // Compared as text, so the expected sum must be spelled just as sha256_file spells its
        // own, letter case included.
        if (*digest != expect.sha256) {
            std::filesystem::remove(part, ec);
            return std::unexpected(DlError::of_code("dl:sum:" + expect.file_name));
        }
    }
    return {};
}

}  // namespace qn::net

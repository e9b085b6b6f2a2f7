#pragma once
// One file of a queued upload sent to its pre-signed storage target with a
// PUT: the body read from the file one 256 KiB piece at a time, a watcher
// that gives up when no piece is taken for the stall limit, and "progress"
// events for the whole job on each change of its whole percentage.
//
// The target's address carries its access in the query; it is never logged
// (the journal lines name the file id only).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fb/frame.h"
#include "fb/store/records.h"

namespace qn::fb {

// A failed transfer; shared with the download job, which raises `disk`.
struct XferError {
    enum class Kind { net, http, local, disk, target };
    Kind kind = Kind::net;
    std::string text;          // net: the "net:" code; target: the host; local, disk: a detail that goes nowhere
    std::uint16_t status = 0;  // http only

    static XferError net(std::string code) { return {Kind::net, std::move(code), 0}; }
    static XferError http(std::uint16_t status) { return {Kind::http, {}, status}; }
    static XferError local(std::string detail) { return {Kind::local, std::move(detail), 0}; }
    static XferError disk(std::string detail) { return {Kind::disk, std::move(detail), 0}; }
    static XferError target(std::string host) { return {Kind::target, std::move(host), 0}; }
    bool operator==(const XferError&) const = default;
};

// What the jobs record and log: the "net:" code, "http:<status>",
// "local:changed", "disk:io" or "upload_target".
std::string xfer_error_code(const XferError& error);

inline constexpr std::size_t kUploadPiece = 262'144;

// The watcher's clock; tests shorten it.
struct XferLimits {
    std::chrono::milliseconds tick{200};
    std::chrono::milliseconds stall{45'000};     // no new piece taken for this long: "net:timeout"
    std::chrono::milliseconds whole{7'200'000};  // the whole request
};

// The whole percentage `got` is of `total`: 100 once `got` reaches it (or
// nothing is to come), never 100 before.
std::uint64_t whole_percent(std::uint64_t got, std::uint64_t total);

// "progress" {job, dir "up", session, pct, got, total} for one file of a
// job: sent only when the job's whole percentage differs from the last one
// sent for this file, so every file sends one at its start.
class UpProgress {
public:
    // `total`: the job's bytes; `base`: the bytes of its files already done.
    UpProgress(std::string job, std::string session, std::uint64_t total, std::uint64_t base, Emitter emit);
    // `bytes` of this file counted so far.
    void report(std::uint64_t bytes);

private:
    std::string job_;
    std::string session_;
    std::uint64_t total_;
    std::uint64_t base_;
    Emitter emit_;
    std::optional<std::uint64_t> last_pct_;
};

// The request body over an open file: each piece is one blocking read of up
// to 256 KiB into the one buffer, counted in `sent` as it is taken, then
// handed out to the HTTP client in the sizes it asks for.
class UploadBody {
public:
    UploadBody(std::FILE* file, std::atomic<std::uint64_t>& sent);
    ~UploadBody();
    UploadBody(const UploadBody&) = delete;
    UploadBody& operator=(const UploadBody&) = delete;

    // Bytes written into `out`; 0 once the file is at its end (it is closed
    // then); the read error's text.
    std::expected<std::size_t, std::string> read(std::span<char> out);

private:
    std::FILE* file_;
    std::atomic<std::uint64_t>& sent_;
    std::vector<char> piece_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
};

// The addresses a host name stands for, as texts ("10.0.0.1", "::1"); an
// error when it cannot be resolved.
using ResolveHost = std::function<base::Result<std::vector<std::string>>(const std::string& host)>;
base::Result<std::vector<std::string>> resolve_host_addresses(const std::string& host);

// Whether `address` (IPv4 or IPv6 text) is loopback, link-local, private,
// shared or unspecified: nowhere a storage service on the internet lives.
bool address_is_internal(std::string_view address);

// A pre-signed target must be "https:" on a host none of whose addresses is
// internal, so that a service reply cannot point uploads into the user's own
// network. `local_service` (the service itself on loopback: a test double)
// lets anything through. A name that does not resolve is left to the
// request, which fails with "net:dns". Refused: `target` with the host and
// a journal line that names only the host.
std::expected<void, XferError> check_upload_target(std::string_view url, bool local_service,
                                                   const ResolveHost& resolve = resolve_host_addresses);
// Whether the review service is reached on loopback (its host or its pinned address).
bool service_on_loopback();

// The job a file belongs to, as the transfer needs it.
struct UpTransfer {
    std::string job;
    std::string session;
    std::uint64_t total = 0;  // all the job's files
    std::uint64_t base = 0;   // the files done before this one
    Emitter emit;
    XferLimits limits;
    bool local_service = service_on_loopback();  // see check_upload_target
};

// Sends `file` (its `path` and `size`) to `target` (its `url`, `headers`
// and `file_id`). Not sent: a file whose size is not the recorded one
// (`local`), a target check_upload_target refuses. The target's headers
// follow the client's; one named like a header the client sets
// (Content-Length, Host …) takes its place. A redirect is not followed: its
// status is the answer. Writes one network-journal line; never the store.
std::expected<void, XferError> upload_one_file(const UpTransfer& job, const UpSrc& file, const UpFile& target,
                                               std::stop_token stop = {});

}  // namespace qn::fb

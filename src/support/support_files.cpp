/*
 * Turns an attachment id into bytes, either from a local folder of hashed files or from a streamed
 * POST to the service, and hands them to a callback. Preview and save both run through
 * support_file_fetch and differ in their limit, their progress flag and what the callback does. A
 * download collects the body in memory, restarts from nothing after a rate-limit wait, and reaches
 * the cache once the callback has run. The cache folder is the state shared between calls: a read
 * renews a file's time, and a write uses those times to choose what to remove.
 */
#include "support/support_files.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "files/file_index.h"
#include "files/pictures/media.h"
#include "files/pictures/view_cache.h"
#include "files/sanitize.h"
#include "net/netlog.h"
#include "net/service_call.h"
#include "net/sha256.h"
#include "storage/atomic.h"
#include "support/actionlog.h"
#include "support/support_rules.h"

namespace qn::support {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kFileLabel = "файл поддержки";
constexpr std::chrono::seconds kFileTimeout{3600};
constexpr std::chrono::seconds kDefaultRetryAfter{30};
constexpr std::chrono::seconds kLongestRetryAfter{300};
constexpr std::size_t kLoggedIdMax = 40;
constexpr std::size_t kSaveNameMax = 100;   // characters
constexpr std::size_t kSaveExtensionMax = 12;  // bytes, the dot included

bool is_logged_id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || base::text::is_ascii_digit(c) || c == '.' || c == '_' ||
           c == '-';
}

// The body of one download attempt, taken piece by piece.
class Download {
public:
    // The id is held as a view, so the caller's string must outlive the object.
    Download(std::string_view id, std::uint64_t limit, bool progress, std::chrono::milliseconds chunk_timeout)
        : id_(id), limit_(limit), progress_(progress), chunk_timeout_(chunk_timeout) {}

    // The handlers capture this, so the object must stay where it is and outlive the service call
    // that uses them.
    net::StreamHandlers handlers() {
        net::StreamHandlers h;
        h.on_head = [this](const net::HttpHead& head) { return on_head(head); };
        h.on_chunk = [this](std::string_view chunk) { return on_chunk(chunk); };
        h.on_tick = [this] { return on_tick(); };
        return h;
    }

    bool too_big() const { return too_big_; }
    bool stalled() const { return stalled_; }
    bool started() const { return started_; }
    std::string& bytes() { return bytes_; }

    // The last event of a download: the whole size against the larger of it and the announced one.
    void finish() {
        // Without an announced length the earlier events carried a total of 0. Taking the larger
        // value closes such a transfer with done equal to total, for example 700000 of 700000.
        if (progress_) (void)emit_support_file_progress(id_, bytes_.size(), std::max<std::uint64_t>(announced_, bytes_.size()));
    }

private:
    bool on_head(const net::HttpHead& head) {
        started_ = true;
        last_byte_ = Clock::now();
        success_ = support_success(head.status);
        if (!success_) return true;  // the refusal's body is read and dropped
        // A missing length counts as 0 and passes the check below, so on_chunk has to enforce the
        // limit again on the bytes received.
        announced_ = head.content_length.value_or(0);
        if (announced_ > limit_) {
            too_big_ = true;
            return false;
        }
        // Reserving the announced size up front spares the buffer repeated growth and copying. The
        // check above has already held that size to the limit.
        bytes_.reserve(static_cast<std::size_t>(std::min(limit_, announced_)));
        return true;
    }

    bool on_chunk(std::string_view chunk) {
        // The clock is renewed before the status check, so the body of a refusal also counts as
        // activity and is not taken for a stall while it still arrives.
        last_byte_ = Clock::now();
        if (!success_) return true;
        // The check comes before the append, so the buffer never grows past the limit; a body of
        // exactly the limit is accepted.
        if (bytes_.size() + chunk.size() > limit_) {
            too_big_ = true;
            return false;
        }
        bytes_.append(chunk);
        // Events are spaced by bytes since the last one, not by chunks. With chunks of 100 KiB and
        // a step of 256 KiB they go out at 300 KiB and then at 600 KiB.
        if (progress_ && bytes_.size() - last_event_ >= kSupportProgressStep) {
            last_event_ = bytes_.size();
            (void)emit_support_file_progress(id_, bytes_.size(), announced_);
        }
        return true;
    }

    bool on_tick() {
        // Silence is measured only once the head has arrived. Until then last_byte_ holds no real
        // time, and the wait is left to the call's own timeout.
        if (started_ && Clock::now() - last_byte_ >= chunk_timeout_) {
            stalled_ = true;
            return false;
        }
        return true;
    }

    std::string_view id_;
    std::uint64_t limit_;
    bool progress_;
    std::chrono::milliseconds chunk_timeout_;
    std::string bytes_;
    std::uint64_t announced_ = 0;
    std::uint64_t last_event_ = 0;
    Clock::time_point last_byte_{};
    bool started_ = false;
    bool success_ = false;
    bool too_big_ = false;
    bool stalled_ = false;
};

// A wait hook takes the place of the real sleep. A false answer makes download give up its retries
// and report the 429.
bool wait_out(const SupportHooks& hooks, std::chrono::seconds seconds) {
    if (hooks.wait) return hooks.wait(seconds);
    return base::sleep_unless_stopped(seconds, hooks.stop);
}

base::Result<void> gone(std::string_view id) {
    support_file_log("support.file.gone", id, 0, false);
    return base::fail(std::string(kSupportFileGone));
}

// Downloads the file into `into`: the service call, tried again after each
// of up to three rate-limit answers.
base::Result<void> download(const SupportHooks& hooks, const std::string& id, std::uint64_t limit, bool progress,
                            std::string& into) {
    auto key = support_account_key();
    if (!key) return std::unexpected(std::move(key.error()));
    json::Value body = json::Value::object();
    body["license_key"] = std::move(*key);
    body["attachment_id"] = support_attachment_id_json(id);
    net::ServiceCall call;
    call.label = std::string(kFileLabel);
    call.method = "POST";
    call.path = "/v1/support/attachment";
    call.timeout = kFileTimeout;
    call.json = std::move(body);
    for (int retries = 0;; ++retries) {
        // Each attempt gets a fresh object, so bytes, flags and progress counters from a refused
        // attempt cannot leak into the next one.
        Download attempt(id, limit, progress, hooks.chunk_timeout);
        const net::StreamHandlers handlers = attempt.handlers();
        call.stream = &handlers;
        auto answer = net::service_call(call, hooks.stop);
        // The two flags are read before the answer because a handler that returned false ended the
        // transfer itself. Checked later, its specific reason would be lost behind the call's
        // general result.
        if (attempt.too_big()) return base::fail(std::string(kSupportFileBig));
        if (attempt.stalled()) return base::fail("net:timeout");
        // A failure after the head is reported as "net:other", while one before it keeps the
        // service call's own error.
        if (!answer) return attempt.started() ? base::fail("net:other") : std::unexpected(std::move(answer.error()));
        const unsigned status = answer->status();
        // Three waits allow four attempts in all. A fourth 429, or a wait that was cut short,
        // falls through to the status error below.
        if (status == 429 && retries < kSupportRateLimitRetries) {
            const auto wait = support_retry_after(answer->head.header("retry-after"));
            net::netlog_push(fmt::format("{}: 429, ждём {} с", kFileLabel, wait.count()));
            if (wait_out(hooks, wait)) continue;
        }
        if (status == 404 || status == 410) return gone(id);
        if (!support_success(status)) return base::fail(http_status_error(static_cast<std::uint16_t>(status)));
        attempt.finish();
        into = std::move(attempt.bytes());
        return {};
    }
}

bool is_trimmed_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

base::Result<fs::path> support_files_dir() {
    const SupportHooks hooks = support_hooks();
    std::optional<fs::path> data = hooks.local_data_dir ? hooks.local_data_dir() : std::nullopt;
    if (!data) return base::fail("unknown path");
    return *data / kSupportFilesFolder;
}

// Hashing gives every id a name of 64 hex digits plus the suffix, so no character of the id, such
// as a slash, reaches the path.
std::string support_file_cache_name(std::string_view id) { return net::sha256_text(id) + ".bin"; }

std::optional<std::string> support_file_cache_get(const fs::path& folder, std::string_view id) {
    const fs::path path = folder / support_file_cache_name(id);
    auto bytes = base::file_io::read_all(path);
    if (!bytes) return std::nullopt;
    (void)files::touch_mtime(path);
    return std::move(*bytes);
}

// The total is taken from the folder's listing after the write, so it includes the new file. With
// a limit of 200, a new file of 60 and older ones of 90 and 80, the sum is 230; removing the 90,
// if it is the oldest, leaves 140 and the loop stops.
void support_file_cache_put(const fs::path& folder, std::string_view id, std::string_view bytes, std::uint64_t limit) {
    if (bytes.size() > limit) return;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return;
    const fs::path written = folder / support_file_cache_name(id);
    if (!storage::atomic_write(written, bytes)) return;
    auto listing = base::file_io::DirReader::open(folder);
    if (!listing) return;
    std::vector<files::BinFile> cached;
    std::uint64_t sum = 0;
    while (auto file = files::next_dir_entry(*listing)) {
        sum += file->size;
        cached.push_back(std::move(*file));
    }
    if (sum <= limit) return;
    std::stable_sort(cached.begin(), cached.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    for (const files::BinFile& file : cached) {
        if (sum <= limit) break;
        if (file.path == written) continue;
        // A file that cannot be removed stays in the sum, so the loop goes on to the next oldest
        // to make room.
        if (base::file_io::unlink_file(file.path) != 0) continue;
        sum -= std::min(sum, file.size);
    }
}

json::Value support_attachment_id_json(std::string_view id) {
    std::string_view digits = id;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t number = 0;
    // from_chars takes a leading "-" but not a "+", and never a blank.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // "42" and "+42" become the number 42 and "-5" becomes -5. "12a", an empty id, "+-5" and
    // 9223372036854775808, one past the signed range, stay strings.
    const bool whole = !digits.empty() && ec == std::errc{} && end == digits.data() + digits.size() &&
                       !(id.starts_with('+') && digits.starts_with('-'));
    if (whole) return number;
    return std::string(id);
}

// " +5 " gives 5, "0" gives 1 and "900" gives 300. An HTTP date is not all digits, so it gives the
// default of 30.
std::chrono::seconds support_retry_after(const std::optional<std::string>& header) {
    if (!header) return kDefaultRetryAfter;
    for (const char c : *header) {
        const auto u = static_cast<unsigned char>(c);
        if (c != '\t' && (u < 0x20 || u > 0x7e)) return kDefaultRetryAfter;
    }
    std::string_view text = *header;
    while (!text.empty() && is_trimmed_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_trimmed_blank(text.back())) text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), base::text::is_ascii_digit)) return kDefaultRetryAfter;
    std::uint64_t seconds = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // A run of digits too long for 64 bits fails here and yields the default of 30 seconds, not
    // the upper bound of 300.
    if (ec != std::errc{} || end != text.data() + text.size()) return kDefaultRetryAfter;
    seconds = std::clamp<std::uint64_t>(seconds, 1, static_cast<std::uint64_t>(kLongestRetryAfter.count()));
    return std::chrono::seconds(seconds);
}

bool emit_support_file_progress(std::string_view id, std::uint64_t done, std::uint64_t total) {
    const SupportHooks hooks = support_hooks();
    if (!hooks.emit) return false;
    json::Record payload = json::Record::object();
    payload["id"] = std::string(id);
    payload["done"] = done;
    payload["total"] = total;
    hooks.emit(std::string(kSupportFileProgressEvent), json::write(payload));
    return true;
}

// The callback runs synchronously, before this returns, so it may capture the caller's locals by
// reference. Its view of the bytes ends with the call, so it must copy or write what it needs.
// When it refuses cached bytes, the error is returned and no download follows.
base::Result<bool> support_file_fetch(const std::string& id, std::uint64_t limit, bool progress,
                                      const SupportFileUse& use) {
    auto folder = support_files_dir();
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto cached = support_file_cache_get(*folder, id)) {
        if (auto used = use(*cached, true); !used) return std::unexpected(std::move(used.error()));
        return true;
    }
    const SupportHooks hooks = support_hooks();
    std::string bytes;
    if (auto got = download(hooks, id, limit, progress, bytes); !got) return std::unexpected(std::move(got.error()));
    auto used = use(bytes, false);
    // Kept whatever the caller made of the bytes: a refused preview stays cached.
    support_file_cache_put(*folder, id, bytes, kSupportCacheLimit);
    if (!used) return std::unexpected(std::move(used.error()));
    return false;
}

void support_file_log(std::string_view name, std::string_view id, std::uint64_t bytes, bool ok) {
    // An id with other characters or a greater length is left out, so a space or "=" in it cannot
    // blur the fields of the entry.
    const bool show_id = !id.empty() && id.size() <= kLoggedIdMax && std::all_of(id.begin(), id.end(), is_logged_id_char);
    const std::string detail = show_id ? fmt::format("id={} bytes={}", id, bytes) : fmt::format("bytes={}", bytes);
    (void)actionlog_append("app", "net", name, detail, ok);
}

std::optional<std::string_view> support_file_sniff_mime(std::string_view bytes) {
    auto mime = files::sniff_image_mime(bytes);
    if (!mime) return std::nullopt;
    // Other image types that the sniffer may recognise are turned away here, whatever type was
    // declared for the file.
    if (*mime == "image/jpeg" || *mime == "image/webp" || *mime == "image/png" || *mime == "image/gif") return mime;
    return std::nullopt;
}

bool support_file_previewable(std::string_view mime, bool inline_safe) {
    if (!inline_safe) return false;
    return base::text::lowercase_ascii(base::text::trim_unicode(mime)).starts_with("image/");
}

std::string support_file_save_name(std::string_view name) {
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    name = base::text::trim_unicode(name);
    if (name.empty()) return "file";
    const std::string safe = files::sanitize_file_name(name);
    if (base::text::scalar_count(safe) <= kSaveNameMax) return safe;
    std::string_view stem = safe;
    std::string_view extension;
    // A dot in first place starts no extension, so ".profile" is all stem. The 12-byte bound also
    // keeps the subtraction below from going under 88.
    if (const auto dot = safe.rfind('.'); dot != std::string::npos && dot > 0 && safe.size() - dot <= kSaveExtensionMax) {
        stem = std::string_view(safe).substr(0, dot);
        extension = std::string_view(safe).substr(dot);
    }
    // A stem of 120 characters with ".jpeg" is cut to 95, which gives 100 in all. Dots and spaces
    // left at the cut are then dropped so that they do not sit before the extension.
    std::string_view kept = base::text::cut_chars(stem, kSaveNameMax - base::text::scalar_count(extension));
    while (!kept.empty() && (kept.back() == '.' || kept.back() == ' ')) kept.remove_suffix(1);
    return std::string(kept) + std::string(extension);
}

// The declared type and flag are checked first, which spares a download that could not be shown;
// the bytes themselves then decide the type in the data URL.
base::Result<SupportFilePreview> support_file_preview(const SupportFilePreviewArgs& args) {
    if (!support_file_previewable(args.mime, args.inline_safe)) return base::fail(std::string(kSupportFileNotImage));
    SupportFilePreview out;
    auto cached = support_file_fetch(args.id, kSupportPreviewLimit, false,
                                     [&](std::string_view bytes, bool) -> base::Result<void> {
                                         const auto mime = support_file_sniff_mime(bytes);
                                         if (!mime) return base::fail(std::string(kSupportFileNotImage));
                                         out.data = fmt::format("data:{};base64,", *mime);
                                         out.data += base::base64::encode(bytes);
                                         // This counts the raw bytes, not the base64 text, which
                                         // is about a third longer.
                                         out.bytes = bytes.size();
                                         return {};
                                     });
    if (!cached) return std::unexpected(std::move(cached.error()));
    out.cached = *cached;
    support_file_log("support.file.preview", args.id, out.bytes, true);
    return out;
}

// If the write to the chosen path fails, its error is returned and no entry is logged. A download
// within the cache limit is still offered to the cache, so another try may need no network.
base::Result<SavedSupportFile> support_file_save_to(const std::string& id, const std::string& path) {
    SavedSupportFile out{path, 0};
    auto fetched = support_file_fetch(id, kSupportSaveLimit, true, [&](std::string_view bytes, bool) {
        out.bytes = bytes.size();
        return storage::atomic_write(path, bytes);
    });
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    support_file_log("support.file.save", id, out.bytes, true);
    return out;
}

}  // namespace qn::support

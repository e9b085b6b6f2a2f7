/*
 * Keeps one crash record as JSON on disk and, on a later start, hands it to a sender and removes
 * it. Ordinary failures go through crash_record_save, which builds, scrubs and writes the record
 * with normal library calls. A fatal signal takes a second path: crash_prepare_for_signals fills
 * fixed buffers ahead of time, and crash_record_in_signal joins them without allocating or
 * locking. Both paths write the same four members to the same file, where the first record wins.
 * The stage index and the consent flag are atomics so that the handler can read them at whatever
 * moment it interrupts the program.
 */
#include "support/crash.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/file_io.h"
#include "base/first_file.h"
#include "base/json.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "net/netlog.h"
#include "net/settings.h"
#include "support/actionlog.h"
#include "support/diag.h"
#include "support/heartbeat.h"
#include "support/legal.h"
#include "support/scrub.h"
#include "support/telemetry.h"

namespace qn::support {

namespace {

// stage_index points into this array. The signal handler passes data() of an entry to a loop that
// stops at NUL, so the entries must be views of whole string literals, as these four are.
constexpr std::array<std::string_view, 4> stages = {stage_starting, stage_running, stage_exiting, stage_session_end};
std::atomic<int> stage_index{0};

// Kept current by crash_reports_flag_refresh for the fatal-signal handler.
std::atomic<bool> reports_on_flag{true};

// Room for a path with its NUL, so 4095 bytes is the longest path that fits.
constexpr std::size_t path_room = 4096;
constexpr std::size_t head_room = 512;

// Everything a fatal-signal handler needs, filled before the handler exists.
struct SignalPrep {
    char folder[path_room] = {};
    char target[path_room] = {};
    char head[head_room] = {};  // {"app_version":"…","error_type":"panic","error_message":"[
    // The handler reads the three buffers only after it has seen true here.
    std::atomic<bool> ready{false};
};
SignalPrep signal_prep;

std::mutex published_lock;
// Never destroyed: the detached telemetry thread may still write it while the
// exit runs the static destructors.
std::optional<std::filesystem::path>& published_path() {
    static auto* path = new std::optional<std::filesystem::path>;
    return *path;
}

// The graphics probe is bounded by its own 15 s; this only guards the pool.
constexpr std::chrono::seconds diag_bound{30};

// Refuses a text that does not fit instead of cutting it, since a shortened path would name
// another file. The extra byte is the NUL.
bool copy_into(char* out, std::size_t room, const std::string& text) {
    if (text.size() + 1 > room) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Appends at `at` and moves it on. One byte of room stays unused, so `at` ends at room - 1 at the
// latest and the rest of a longer text is dropped. No NUL is written; the caller works with the
// length.
void append_signal_safe(char* out, std::size_t& at, std::size_t room, const char* text) noexcept {
    while (*text != '\0' && at + 1 < room) out[at++] = *text++;
}

}  // namespace

// Stores the position instead of the text, so a reader needs one atomic load and no lock or
// allocation.
void set_crash_stage(std::string_view text) {
    for (std::size_t i = 0; i < stages.size(); ++i) {
        if (stages[i] == text) stage_index.store(static_cast<int>(i));
    }
}

std::string crash_stage() {
    const int i = stage_index.load();
    if (i < 0 || static_cast<std::size_t>(i) >= stages.size()) return std::string(stage_unknown);
    return std::string(stages[static_cast<std::size_t>(i)]);
}

std::string crash_record_json(const CrashRecord& record) {
    base::json::Record out = base::json::Record::object();
    out["app_version"] = record.app_version;
    out["error_type"] = record.error_type;
    out["error_message"] = record.error_message;
    out["at"] = record.at;
    return base::json::write(out);
}

base::Result<CrashRecord> crash_record_parse(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(base::json::invalid_type(*value, "a map"));
    CrashRecord record;
    // Copies one string member out of the parsed object; a missing key and a wrong type give
    // different errors.
    auto text_member = [&](const char* key, std::string& into) -> base::Result<void> {
        auto it = value->find(key);
        if (it == value->end()) return std::unexpected(base::json::missing_field(key));
        auto read = base::json::as_string(*it);
        if (!read) return std::unexpected(read.error());
        into = std::move(*read);
        return {};
    };
    // Checked in this order, so with several bad members the error names the first of them.
    for (auto [key, into] : {std::pair{"app_version", &record.app_version}, std::pair{"error_type", &record.error_type},
                             std::pair{"error_message", &record.error_message}}) {
        if (auto read = text_member(key, *into); !read) return std::unexpected(read.error());
    }
    auto at = value->find("at");
    if (at == value->end()) return std::unexpected(base::json::missing_field("at"));
    auto seconds = base::json::as_i64(*at);
    if (!seconds) return std::unexpected(seconds.error());
    record.at = *seconds;
    return record;
}

// Scrubbing comes before cutting: a cut through the middle of a user name could leave a fragment
// that the scrubber no longer recognises. The stage prefix is added before both steps, so it
// counts towards the limit of the message.
CrashRecord make_crash_record(std::string_view error_type, std::string_view message) {
    CrashRecord record;
    record.app_version = std::string(net::app_version());
    record.error_type = cut_chars(scrub_user_name(error_type), kCrashTypeChars);
    const std::string headed = "[" + crash_stage() + "] " + std::string(message);
    record.error_message = cut_chars(scrub_user_name(headed), kCrashMessageChars);
    record.at = unix_now_secs();
    return record;
}

std::string crash_detail(std::string_view error_type) {
    std::string kept;
    // Characters outside the set are skipped, not replaced, and do not count towards the 32:
    // "Type-Error 7" gives "type=typeerror7".
    for (char c : error_type) {
        if (kept.size() == 32) break;
        if (c >= 'A' && c <= 'Z') kept += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') kept += c;
    }
    return "type=" + (kept.empty() ? std::string("unknown") : kept);
}

bool crash_reports_on() {
    if (consent_telemetry_on()) return true;
    std::lock_guard lock(consent_lock());
    // An unset choice counts as on; only a stored false turns the anonymous reports off.
    return live_legal_state().crash_anon.value_or(true);
}

void crash_reports_flag_refresh() { reports_on_flag.store(crash_reports_on()); }

std::optional<std::filesystem::path> crash_report_path() {
    auto folder = telemetry_app_dir();
    if (!folder) return std::nullopt;
    return *folder / kCrashFileName;
}

// The catch-all is needed because an exception leaving a noexcept function ends the process.
CrashSave crash_record_save(std::string_view error_type, std::string_view message) noexcept {
    try {
        if (!crash_reports_on()) return CrashSave::off;
        const auto path = crash_report_path();
        if (!path) return CrashSave::no_folder;
        std::error_code ec;
        // A cheap early exit that spares building the record. It does not settle a race: two
        // threads can both pass it, and write_first then tells the loser `taken`. If the check
        // itself fails, exists gives false and the write decides.
        if (std::filesystem::exists(*path, ec)) return CrashSave::waiting;
        const CrashRecord record = make_crash_record(error_type, message);
        switch (base::first_file::write_first(*path, crash_record_json(record))) {
            case base::first_file::Outcome::taken: return CrashSave::waiting;
            case base::first_file::Outcome::failed: return CrashSave::failed;
            case base::first_file::Outcome::written: break;
        }
        // Reached only by the writer that won, so a failure that found a record waiting adds no
        // entry to the action log.
        actionlog_append("app", "error", "error.crash", crash_detail(record.error_type), false);
        return CrashSave::written;
    } catch (...) {
        return CrashSave::failed;
    }
}

std::string panic_place() {
    const std::string name = base::current_thread_name();
    return " (" + (name.empty() ? std::string("?") : name) + ")";
}

// crash_record_save catches its own exceptions; this try covers joining the message and the thread
// name, which allocates before that call begins.
void panic_crash_text(std::string_view message) noexcept {
    try {
        (void)crash_record_save(kPanicType, std::string(message) + panic_place());
    } catch (...) {
        // Nothing more can be done for a failing crash record.
    }
}

void crash_prepare_for_signals() {
    crash_reports_flag_refresh();
    const auto path = crash_report_path();
    if (!path) return;
    base::json::Record head = base::json::Record::object();
    head["app_version"] = std::string(net::app_version());
    head["error_type"] = std::string(kPanicType);
    head["error_message"] = "";
    std::string text = base::json::write(head);
    // The empty message ends the object with `""}`. Dropping the last two characters, the closing
    // quote and the brace, leaves the string open for the handler to continue. This relies on
    // error_message being the last member set above.
    text.resize(text.size() - 2);  // open the last string: …"error_message":"
    text += "[";
    // Cleared before the buffers change, so a repeated preparation that fails halfway leaves the
    // handler switched off instead of with mixed contents.
    signal_prep.ready.store(false);
    if (!copy_into(signal_prep.folder, path_room, path->parent_path().string()) ||
        !copy_into(signal_prep.target, path_room, path->string()) || !copy_into(signal_prep.head, head_room, text)) {
        return;
    }
    // The release store pairs with the acquire load in crash_record_in_signal: a handler that sees
    // true also sees the filled buffers.
    signal_prep.ready.store(true, std::memory_order_release);
}

// Builds the JSON by plain appending: prepared head, stage, signal name, time, closing brace.
// Nothing is escaped here, so signal_name must be plain text without quotes, backslashes or
// control characters.
void crash_record_in_signal(const char* signal_name) noexcept {
    if (!signal_prep.ready.load(std::memory_order_acquire) || !reports_on_flag.load()) return;
    constexpr std::size_t room = head_room + 256;
    char record[room];
    std::size_t at = 0;
    append_signal_safe(record, at, room, signal_prep.head);
    const int i = stage_index.load();
    const bool known = i >= 0 && static_cast<std::size_t>(i) < stages.size();
    append_signal_safe(record, at, room, known ? stages[static_cast<std::size_t>(i)].data() : stage_unknown.data());
    append_signal_safe(record, at, room, "] fatal signal ");
    append_signal_safe(record, at, room, signal_name != nullptr ? signal_name : "?");
    append_signal_safe(record, at, room, "\",\"at\":");
    // A 64-bit number takes at most 20 characters with its sign, so 24 are enough. The digits are
    // copied by count and need no NUL.
    char digits[24];
    const std::size_t n = base::first_file::format_decimal(base::first_file::unix_seconds_in_signal(), digits);
    for (std::size_t k = 0; k < n && at + 1 < room; ++k) record[at++] = digits[k];
    append_signal_safe(record, at, room, "}");
    (void)base::first_file::write_first_in_signal(signal_prep.folder, signal_prep.target, record, at);
}

bool crash_record_waiting() {
    const auto path = crash_report_path();
    std::error_code ec;
    return path && std::filesystem::exists(*path, ec);
}

PreviousCrash handle_previous_crash(const CrashSender& send) {
    const auto path = crash_report_path();
    if (!path) return PreviousCrash::none;
    {
        // Published before the file is read, so a consent withdrawal during the sending can
        // already find the file and delete it. The lock is released before the slow work starts.
        std::lock_guard lock(published_lock);
        published_path() = path;
    }
    base::temp_files::sweep_stale_once(path->parent_path());
    auto text = base::file_io::read_all(*path);
    // A file that cannot be read stays where it is; from here on the file goes whatever the
    // outcome, so a failed sending is not tried again at the next start.
    if (!text) return PreviousCrash::none;
    PreviousCrash outcome = PreviousCrash::unreadable;
    if (auto record = crash_record_parse(*text)) {
        if (!crash_reports_on()) {
            outcome = PreviousCrash::refused;
        } else {
            outcome = send(*record) ? PreviousCrash::sent : PreviousCrash::failed;
        }
    }
    (void)base::file_io::unlink_file(*path);
    return outcome;
}

std::optional<std::filesystem::path> published_crash_report_path() {
    std::lock_guard lock(published_lock);
    return published_path();
}

base::Result<void> send_crash_report(const CrashRecord& record) {
    // Asked again here because handle_previous_crash checks consent for the sender it is given,
    // while this function can also be called directly.
    if (!crash_reports_on()) return base::fail("отчёты выключены");
    // Only with the telemetry consent does a report name its sender.
    const std::optional<TelemetryIdentity> identity =
        consent_telemetry_on() ? telemetry_identity() : std::nullopt;
    // Before the page has named its workspace the snapshot speaks of the app.
    std::string area = current_workspace();
    if (base::text::is_blank(area)) area = "app";
    // Blocks the calling thread for up to diag_bound. A snapshot that is late arrives as an empty
    // optional, and the report is still sent.
    const auto snapshot = collect_diag_wait(std::move(area), base::json::Value::object(), diag_bound);
    auto status = telemetry_post("/v1/crash-report", base::json::write(telemetry_identity_json(record, identity, snapshot)));
    if (!status) return std::unexpected(status.error());
    // Reached for every HTTP answer, also a refusing one; a transport failure has returned above
    // and leaves no journal line.
    net::netlog_push("отчёт о сбое: /v1/crash-report -> HTTP " + std::to_string(*status));
    if (*status < 200 || *status > 299) return base::fail("HTTP " + std::to_string(*status));
    return {};
}

}  // namespace qn::support

#pragma once
// Crash records: the first bad failure of a run (a panic of native code, a
// fatal signal, a frozen main thread, a crash the interface reports) leaves
// crash_report.json in the settings folder; the next start sends it once to
// the maker's service with a diagnostic snapshot and deletes it.
//
// The stage of the run heads every recorded message.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::support {

// ---- Stage of the run --------------------------------------------------------

inline constexpr std::string_view stage_starting = "при запуске";
inline constexpr std::string_view stage_running = "в работе";
inline constexpr std::string_view stage_exiting = "при выходе";
inline constexpr std::string_view stage_session_end = "при завершении сеанса Windows";
inline constexpr std::string_view stage_unknown = "этап неизвестен";

// Replaces the stage with one of the four texts above (others are ignored).
// Any thread; kept in an atomic, so a fatal-signal handler reads it too.
void set_crash_stage(std::string_view text);
// The current stage text; "при запуске" until the first set.
std::string crash_stage();

// ---- The record -------------------------------------------------------------

struct CrashRecord {
    std::string app_version;
    std::string error_type;     // at most 100 characters
    std::string error_message;  // "[stage] message", at most 3000 characters
    std::int64_t at = 0;        // Unix seconds

    bool operator==(const CrashRecord&) const = default;
};

inline constexpr std::string_view kCrashFileName = "crash_report.json";
inline constexpr std::string_view kPanicType = "panic";
inline constexpr std::size_t kCrashTypeChars = 100;
inline constexpr std::size_t kCrashMessageChars = 3000;

// Compact, members in the order app_version, error_type, error_message, at.
std::string crash_record_json(const CrashRecord& record);
// The strict reading: an object with all four members of their types; a
// repeated member or trailing text makes it unreadable.
base::Result<CrashRecord> crash_record_parse(std::string_view text);

// The record of a failure now: the type scrubbed and cut to 100 characters,
// "[stage] " and the message scrubbed and cut to 3000.
CrashRecord make_crash_record(std::string_view error_type, std::string_view message);
// "type=" and the type's ASCII letters, digits and "_" (at most 32, letters
// in lower case), or "type=unknown".
std::string crash_detail(std::string_view error_type);

// ---- Writing ------------------------------------------------------------------

// Whether crash records may be written and sent: with telemetry consent, or
// while anonymous crash reports are not switched off.
bool crash_reports_on();
// Re-reads the consent state into the flag the fatal-signal handler reads;
// call after every change of the consent state.
void crash_reports_flag_refresh();

// telemetry_app_dir() / "crash_report.json"; none without the folder.
std::optional<std::filesystem::path> crash_report_path();

enum class CrashSave { written, off, no_folder, waiting, failed };
// Writes the record unless reports are off, the folder is unknown or a
// record waits already (the first failure of a run wins, also against a
// failure on another thread at the same moment); a written record adds
// "error.crash" to the action log. Any thread; never throws.
CrashSave crash_record_save(std::string_view error_type, std::string_view message) noexcept;

// A panic: the message and " (" + the failing thread's name + ")", saved as
// type "panic". C++ exceptions carry no source position; the thread names
// where the failure happened.
void panic_crash_text(std::string_view message) noexcept;
// " (<thread name>)", "(?)" for a thread without a name.
std::string panic_place();

// Prepares what the fatal-signal handler writes (path, version, flag); call
// once the settings folder is known, before the handler is installed.
void crash_prepare_for_signals();
// The record of a fatal signal, async-signal-safe: "panic" and "[stage]
// fatal signal <name>". Writes nothing when unprepared, when reports are off
// or when a record waits. No action-log entry.
void crash_record_in_signal(const char* signal_name) noexcept;

// ---- The next start -----------------------------------------------------------

// A record waits from an earlier run.
bool crash_record_waiting();

enum class PreviousCrash { none, unreadable, refused, sent, failed };
using CrashSender = std::function<base::Result<void>(const CrashRecord&)>;
// Publishes the record's path, reads a waiting record, sends it when
// crash_reports_on allows and deletes it whenever it could be read. Also
// removes temporary files that a kill left in the folder.
PreviousCrash handle_previous_crash(const CrashSender& send);
// The path handle_previous_crash published; none before.
std::optional<std::filesystem::path> published_crash_report_path();

// The crash report: POST "https://<service host>/v1/crash-report" with the
// record and a diagnostic snapshot of the current workspace, 15 s for the
// whole request, one journal line per answer; the account key and the
// machine identifier only with the telemetry consent. Errors: "отчёты
// выключены", the client's transport text, "HTTP <status>".
base::Result<void> send_crash_report(const CrashRecord& record);

}  // namespace qn::support

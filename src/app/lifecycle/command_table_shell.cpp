// The shell's own commands in the command table: jobs and their aborts,
// quitting, the tray, the watchdog, the action log, telemetry and start-up
// reports.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/desktop/assetproto.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/jobs.h"
#include "app/dispatch/waiting.h"
#include "app/lifecycle/shutdown.h"
#include "app/lifecycle/single_instance.h"
#include "app/lifecycle/startup_report.h"
#include "app/lifecycle/tray.h"
#include "app/lifecycle/watchdog.h"
#include "app/lifecycle/window_theme.h"
#include "support/actionlog.h"
#include "support/crash.h"
#include "support/diag.h"
#include "support/telemetry_commands.h"

namespace qn::app {

namespace {

// Argument records of the commands below, with the keys the page sends.

struct KeyArgs {
    // One record serves job_claim, job_peek, job_ack and abort_job; each handler copies or moves
    // the key into the argument type of the function it calls.
    std::string key;
    static constexpr auto fields = std::tuple{arg("key", &KeyArgs::key)};
};

struct SecsArgs {
    // Passed on as an optional, so the meaning of an absent value is left to hang_selftest.
    std::optional<std::uint64_t> secs;
    static constexpr auto fields = std::tuple{arg("secs", &SecsArgs::secs)};
};

// Gives the entry list its own conversion from JSON, so that PushArgs can name it as an ordinary
// field. The element rules stay in support::action_entries_from_json, whose error is handed back
// unchanged.
struct ActionEntries {
    std::vector<support::ActionEntry> list;
    static base::Result<ActionEntries> from_json(const base::json::Value& value) {
        auto entries = support::action_entries_from_json(value);
        if (!entries) return std::unexpected(entries.error());
        return ActionEntries{std::move(*entries)};
    }
};

struct PushArgs {
    ActionEntries entries;
    static constexpr auto fields = std::tuple{arg("entries", &PushArgs::entries)};
};

struct DiagArgs {
    std::string area;
    // Kept as raw JSON and handed to actionlog_diag without looking inside, so the page may change
    // its shape without a change here.
    base::json::Value context;
    static constexpr auto fields = std::tuple{arg("area", &DiagArgs::area), arg("context", &DiagArgs::context)};
};

struct NoteArgs {
    std::string feature;
    std::optional<std::int64_t> times;
    static constexpr auto fields = std::tuple{arg("feature", &NoteArgs::feature), arg("times", &NoteArgs::times)};
};

struct WorkspaceArgs {
    std::string name;
    static constexpr auto fields = std::tuple{arg("name", &WorkspaceArgs::name)};
};

struct CrashArgs {
    // The page's key is errorType while the member is error_type; the string in fields is the part
    // that has to match the page.
    std::string error_type;
    std::string message;
    static constexpr auto fields = std::tuple{arg("errorType", &CrashArgs::error_type), arg("message", &CrashArgs::message)};
};

}  // namespace

// Registers each command under the name the page calls, with an adapter that unpacks the page's
// arguments and fetches shared state through state_of. Handlers registered with a "later" helper
// receive a done callback and answer through it; the others answer with their return value.
void add_shell_commands(CommandTable& table) {
    table.add(task_command<AllowAssetPathArgs>("allow_asset_path",
                                               [](const AllowAssetPathArgs& args) { return allow_asset_path(args); }));
    table.add(task_command_later_json<KeyArgs>(
        "job_claim", [](KeyArgs args, const CommandContext& context, std::function<void(JsonReply)> done) {
            // The arguments come in by value so that the key can be moved out. The reply is
            // whatever job_claim later passes to done, so nothing is returned here.
            job_claim(state_of<Jobs>(context), JobClaimArgs{std::move(args.key)}, std::move(done));
        }));
    table.add(main_command<KeyArgs>("job_peek", [](const KeyArgs& args, const CommandContext& context) {
        return job_peek(state_of<Jobs>(context), JobPeekArgs{args.key});
    }));
    table.add(main_command<NoArgs>("job_pending",
                                   [](const CommandContext& context) { return job_pending(state_of<Jobs>(context)); }));
    // The waiting paid jobs file joins here once cloud generation exists.
    table.add(main_command<KeyArgs>("job_ack", [](const KeyArgs& args, const CommandContext& context) {
        // The removal is passed in as a function, so job_ack can drop the entry from the waiting
        // file too. An entry left there would be found again by waiting_resume at the next start.
        return job_ack(state_of<Jobs>(context), JobAckArgs{args.key}, waiting_remove);
    }));
    table.add(main_command<KeyArgs>("abort_job", [](const KeyArgs& args, const CommandContext& context) {
        // Works on the Aborts state, not on Jobs, although the key arrives in the same argument
        // record.
        return abort_job(state_of<Aborts>(context), AbortJobArgs{args.key});
    }));
    table.add(main_command<NoArgs>("quit_app", [] { return quit_app(); }));
    table.add(main_command<NoArgs>("qnproject_pending", [] { return qnproject_pending(); }));
    table.add(main_command<TrayLabelArgs>("set_tray_pomodoro_label", [](const TrayLabelArgs& args, const CommandContext& context) {
        return set_tray_pomodoro_label(state_of<TrayState>(context), args);
    }));
    // SecsArgs is only the page-side shape; its value is rewrapped into the argument type that
    // hang_selftest takes.
    table.add(main_command<SecsArgs>("hang_selftest",
                                     [](const SecsArgs& args) { return hang_selftest(HangSelftestArgs{args.secs}); }));
}

// Registers the action log, telemetry and start-up commands. Their adapters take no
// CommandContext, because the functions behind them are called with the page's arguments alone.
void add_actionlog_commands(CommandTable& table) {
    table.add(main_command<PushArgs>("actionlog_push", [](const PushArgs& args) {
        // The arguments are const here, so the list is copied into the call.
        return support::actionlog_push(support::ActionlogPushArgs{args.entries.list});
    }));
    table.add(main_command<NoArgs>("actionlog_snapshot", [] { return support::actionlog_snapshot(); }));
    table.add(main_command<NoArgs>("actionlog_clear", [] { return support::actionlog_clear(); }));
    table.add(task_command_later<DiagArgs, base::json::Value>(
        "actionlog_diag", [](DiagArgs args, Completion<base::json::Value> done) {
            // The snapshot arrives through a callback, so done is moved into that callback to stay
            // alive after this handler has returned.
            support::actionlog_diag(support::ActionlogDiagArgs{std::move(args.area), std::move(args.context)},
                                    [done = std::move(done)](base::json::Value snapshot) { done(std::move(snapshot)); });
        }));
    // The interface's first error of the run; answers null whatever happened.
    table.add(task_command<CrashArgs>("telemetry_crash", [](const CrashArgs& args) -> base::Result<void> {
        (void)support::crash_record_save(args.error_type, args.message);
        return {};
    }));
    // Counting is best effort: each answers null whatever it counted.
    table.add(task_command<NoteArgs>("telemetry_note", [](const NoteArgs& args) -> base::Result<void> {
        // The count goes on as an optional; telemetry_note settles what a missing one means.
        support::telemetry_note(args.feature, args.times);
        return {};
    }));
    table.add(task_command<WorkspaceArgs>("telemetry_workspace", [](const WorkspaceArgs& args) -> base::Result<void> {
        support::telemetry_workspace(args.name);
        return {};
    }));
    // The return type is spelled out so that the plain bool is wrapped into a Result, like the
    // other task handlers here.
    table.add(task_command<NoArgs>("telemetry_collecting",
                                   []() -> base::Result<bool> { return support::telemetry_collecting(); }));
    // These two functions already have the shape of a handler, so they are registered directly
    // without an adapter.
    table.add(task_command<StartupReadyArgs>("startup_ready", startup_ready));
    table.add(task_command<WindowThemeArgs>("window_theme", window_theme));
}

}  // namespace qn::app

/*
 * Fills the caller's table with named commands, pairing each string name with the function that
 * answers it. Nothing is executed during registration; the bodies run when a command is
 * dispatched. The wrapper chosen for an entry sets how it runs: main_command for short work on the
 * main thread, main_command_later for an answer that arrives through a Completion, and
 * task_command for the rest. The template argument is the record the body takes, with NoArgs where
 * there is nothing to pass.
 */
#include "app/machine/machine_commands.h"

#include "storage/storage.h"

#include "app/machine/app_commands.h"
#include "app/bench/bench.h"
#include "app/lifecycle/isolation.h"
#include "app/desktop/shell_bodies.h"
#include "net/netlog.h"

namespace qn::app {

void add_machine_commands(CommandTable& table) {
    // Main thread: memory, the clipboard or a journal line only.
    table.add(main_command<NoArgs>("clipboard_seq", [] { return clipboard_seq(); }));
    // The paths go to `done` rather than into a return value, so the body can return before they
    // are known. The Completion is moved along, which leaves a single holder to answer.
    table.add(main_command_later<NoArgs, std::vector<std::string>>(
        "read_clipboard_file_paths",
        [](NoArgs, Completion<std::vector<std::string>> done) { read_clipboard_file_paths(std::move(done)); }));
    // The lambda binds net::netlog_push as the second argument, since the wrapper hands over only
    // the args record. The next two log commands do the same.
    table.add(main_command<LabelArgs>("log_audio_missing",
                                      [](const LabelArgs& args) { return log_audio_missing(args, net::netlog_push); }));
    table.add(main_command<CanvasDiagArgs>("log_canvas_diag",
                                           [](const CanvasDiagArgs& args) { return log_canvas_diag(args, net::netlog_push); }));
    table.add(main_command<GenResultArgs>("log_gen_result",
                                          [](const GenResultArgs& args) { return log_gen_result(args, net::netlog_push); }));
    table.add(main_command<NoArgs>("models_local_gen_supported", always_available));
    table.add(main_command<NoArgs>("bench_on", bench_on));
    table.add(main_command<NoArgs>("bench_plan", bench_plan));
    table.add(main_command<NoArgs>("bench_media_dir", bench_media_dir));

    // Tasks.
    table.add(task_command<NoArgs>("gpu_choice", [] { return gpu_choice(); }));
    table.add(task_command<GpuSetPrefArgs>("gpu_set_pref", gpu_set_pref));
    table.add(task_command<GpuNoteWarnedArgs>("gpu_note_warned", gpu_note_warned));
    table.add(task_command<EnginePrefsArgs>("engine_prefs", engine_prefs));
    table.add(task_command<NoArgs>("neuro_other_failed", neuro_other_failed));
    table.add(task_command<LangArgs>("spellcheck_supported", spellcheck_supported));
    table.add(task_command<NoArgs>("notices_path", [] { return notices_path(); }));
    table.add(task_command<PathsArgs>("paths_exist", paths_exist));
    table.add(task_command<NoArgs>("titlebar_double_click_action", titlebar_double_click_action));
    // The storage root joins when the storage subsystem exists.
    table.add(task_command<NoArgs>("disk_places", [] {
        return disk_places([]() -> std::optional<std::filesystem::path> {
            auto root = storage::read_storage_root();
            // A storage root that cannot be read becomes nullopt, and no reason for it reaches
            // disk_places.
            if (!root) return std::nullopt;
            return std::filesystem::path(*root);
        });
    }));
    table.add(task_command<PathArgs>("read_clipboard_image_file", read_clipboard_image_file));
    table.add(task_command<NoArgs>("bench_media_list", bench_media_list));
    table.add(task_command<NoArgs>("bench_power", bench_power));
    table.add(task_command<NoArgs>("bench_gpu", bench_gpu));
    table.add(task_command<NoArgs>("bench_workset", bench_workset));
    table.add(task_command<NoArgs>("bench_machine", bench_machine));
    table.add(task_command<BenchWriteArgs>("bench_write", bench_write));
}

}  // namespace qn::app

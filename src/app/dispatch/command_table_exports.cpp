// The exports area of the command table: the export folder, export copies,
// weighing, and collecting into a ZIP and unpacking one.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "app/dispatch/abort.h"
#include "app/dispatch/command_table_parts.h"
#include "files/exports/collect2.h"
#include "files/exports/export_copy.h"
#include "files/exports/export_folder.h"
#include "files/exports/weigh.h"
#include "files/media_library.h"
#include "files/trash.h"
#include "projects/tree/names.h"

namespace qn::app {

namespace {

// Exports: the export folder, export copies, weighing. Copies run on the
// blocking pool and poll their own run's abort token, so a newer run under
// the same job id stops them and is never released by them.
template <class Args, class R, class Body>
CommandSpec abortable_task(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, const CommandContext& c, Completion<R> done) {
        Aborts* aborts = &state_of<Aborts>(c);
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args), aborts] {
            AbortScope scope(*aborts, args.job);
            const std::stop_token token = scope.token();
            return body(args, [token] { return token.stop_requested(); });
        });
    });
}

template <class Args, class Body>
CommandSpec plain_task(std::string_view name, Body body) {
    return task_command<Args>(name, [body](const Args& args) { return base::Result<decltype(body(args))>(body(args)); });
}

// Collecting into a ZIP and unpacking one; names follow the project folders' rules.
const files::CollectNaming& collect_naming() {
    static const files::CollectNaming naming{projects::clean_file_name, projects::free_folder_name};
    return naming;
}

}  // namespace

void add_export_commands(CommandTable& table) {
    namespace f = files;
    table.add(plain_task<f::ExportListArgs>("export_list", f::export_list));
    table.add(task_command<f::ExportWriteArgs>("export_write", f::export_write));
    table.add(task_command<f::ExportUnlinkArgs>("export_unlink", f::export_unlink));
    table.add(task_command<f::ExportReadArgs>("export_read", f::export_read));
    table.add(plain_task<f::ExportPathArgs>("dir_mtime", f::dir_mtime));
    table.add(plain_task<f::ExportPathArgs>("disk_free", f::disk_free));
    table.add(task_command<f::WriteExportFileArgs>("write_export_file", f::write_export_file));
    table.add(task_command<f::WriteExportBytesArgs>("write_export_bytes", f::write_export_bytes));
    table.add(copying_task<f::CopyExportToArgs, std::string>("copy_export_to", f::copy_export_to));
    table.add(files_task<f::DeleteExportTempArgs>("delete_export_temp", f::delete_export_temp));
    table.add(abortable_task<f::ExportCopyArgs, f::ExportCopyReport>(
        "export_copy", [](const f::ExportCopyArgs& args, const f::CancelCheck& cancelled) {
            return f::export_copy_run(args, cancelled, emit_page_event);
        }));
    table.add(plain_task<f::FilesWeighArgs>("files_weigh", f::files_weigh));
    table.add(plain_task<f::ExportWeighArgs>("export_weigh", f::export_weigh));
}

void add_collect_commands(CommandTable& table) {
    namespace f = files;
    table.add(abortable_task<f::CollectZipArgs, f::CollectZipReport>(
        "collect_zip", [](const f::CollectZipArgs& args, const f::CancelCheck& cancelled) {
            auto media = f::media_dir(storage::storage_env());
            const std::optional<std::filesystem::path> folder = media ? std::optional(*media) : std::nullopt;
            return f::collect_zip_start(collect_naming(), folder, args, cancelled, emit_page_event);
        }));
    table.add(plain_task<f::CollectFreeZipArgs>(
        "collect_free_zip", [](const f::CollectFreeZipArgs& args) { return f::collect_free_zip(collect_naming(), args); }));
    table.add(copying_task<f::CollectUnzipArgs, f::UnzipReport>(
        "collect_unzip", [](const f::CollectUnzipArgs& args) { return f::collect_unzip(collect_naming(), args); }));
}

}  // namespace qn::app

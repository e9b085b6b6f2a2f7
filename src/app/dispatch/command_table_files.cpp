// The files area of the command table: object folders, attachments, the
// trash and copy jobs, and the design-tool bridge.
#include "app/dispatch/command_table_parts.h"
#include "app/machine/app_commands.h"
#include "files/asset_scope.h"
#include "files/attachments.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/folders.h"
#include "files/plugin/figma_plugin.h"
#include "files/plugin/media_server.h"
#include "files/trash.h"

namespace qn::app {

// The files area: object folders, attachments, the trash and copy jobs.
void add_files_commands(CommandTable& table) {
    namespace f = files;
    table.add(task_command<NoArgs>("rebuild_file_index", [] { return f::rebuild_file_index(storage::storage_env()); }));
    table.add(files_task<f::EnsureFolderArgs>("ensure_folder", f::ensure_object_folder));
    table.add(files_task<f::ObjectIdArgs>("get_folder_path", f::get_folder_path));
    table.add(files_task<f::RenameFolderArgs>("rename_folder", f::rename_folder));
    table.add(files_task<f::ReparentFolderArgs>("reparent_folder", f::reparent_folder));
    table.add(files_task<f::PointFolderToArgs>("point_folder_to", f::point_folder_to));
    table.add(files_task<f::ListAttachmentsArgs>("list_attachments", f::list_attachments));
    table.add(files_task<f::AttachmentArgs>("read_attachment", f::read_attachment));
    table.add(files_task<f::SaveAttachmentArgs>("save_attachment", f::save_attachment));
    table.add(files_task<f::ImportAttachmentArgs>("import_attachment", f::import_attachment));
    table.add(files_task<f::ImportFolderArgs>("import_folder", f::import_folder));
    table.add(files_task<f::RenameAttachmentArgs>("rename_attachment", f::rename_attachment));
    table.add(files_task<f::MoveAttachmentArgs>("move_attachment", f::move_attachment));
    table.add(files_task<f::AttachmentArgs>("delete_attachment", f::delete_attachment));
    table.add(files_task<f::SweepTrashArgs>("sweep_attachment_trash", f::sweep_attachment_trash));
    table.add(main_command<f::CopyCancelArgs>("copy_cancel", [](const f::CopyCancelArgs& a) {
        f::copy_cancel(a);
        return base::Result<void>{};
    }));
}

// The design-tool bridge. Sharing looks at the files and may start the
// loopback server: a task, never the main thread.
void add_design_bridge_commands(CommandTable& table) {
    namespace f = files;
    table.add(task_command<f::FigmaShareMediaArgs>("figma_share_media", [](const f::FigmaShareMediaArgs& args) {
        return f::figma_share_media(f::media_bridge(), f::asset_scope_hooks(), args);
    }));
    table.add(task_command<f::FigmaReadMediaArgs>("figma_read_media", [](const f::FigmaReadMediaArgs& args) {
        return f::figma_read_media(f::asset_scope_hooks(), args);
    }));
    table.add(task_command<NoArgs>("figma_plugin_dir", [] { return f::figma_plugin_dir(resource_folder); }));
}

}  // namespace qn::app

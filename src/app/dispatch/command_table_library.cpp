// The media library area of the command table: the library, its pool and
// collection, the upload channel, the downloader's leftovers and pictures.
#include <utility>

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/upload_channel.h"
#include "files/asset_scope.h"
#include "files/library/media_gc.h"
#include "files/library/media_pool.h"
#include "files/library/upload.h"
#include "files/media_library.h"
#include "files/pictures/color_profile.h"
#include "files/pictures/export_images.h"
#include "files/pictures/media.h"
#include "files/pictures/view_cache.h"
#include "files/service/downloader_purge.h"
#include "projects/own_changes.h"
#include "projects/placement.h"
#include "projects/tree/names.h"

namespace qn::app {

namespace {

// The media library, its pool and collection, the upload channel and the
// downloader's leftovers. Uploads placed in a user's folder take their free
// names from the project folders and are kept out of the watcher's report;
// they go only where the user keeps files: the storage root, a project
// folder of the document, or a folder chosen in a dialog (and the folders
// placing made inside it).
const files::UploadPlacing& upload_placing() {
    static const files::UploadPlacing placing{
        projects::free_file_name, projects::note_own_change,
        [](std::string_view dir) {
            return projects::placement_folder(storage::storage_env(), projects::chosen_folders(),
                                              projects::placed_folders(), dir);
        },
        [](const std::filesystem::path& made) { projects::placed_folders().remember(made); }};
    return placing;
}

}  // namespace

void add_media_library_commands(CommandTable& table) {
    namespace f = files;
    table.add(files_task<f::SaveMediaArgs>("save_media", f::save_media));
    table.add(files_task<f::MediaPathArgs>("save_media_from_path", f::save_media_from_path));
    table.add(files_task<f::GetMediaPathArgs>("get_media_path", f::get_media_path));
    table.add(files_task<f::PoolAdoptArgs>("pool_adopt", f::pool_adopt));
    table.add(files_task<f::PoolExportArgs>("pool_export", f::pool_export));
    table.add(files_task<f::MediaGcArgs>("media_gc", f::media_gc));
    table.add(task_command<NoArgs>("purge_downloader_leftovers",
                                   [] { return f::purge_downloader_leftovers(storage::storage_env()); }));
    table.add(raw_command("upload_channel", CommandThread::main, upload_channel));
    table.add(task_command<NoArgs>("upload_begin", [] { return f::upload_begin(storage::storage_env()); }));
    table.add(raw_command("upload_chunk", CommandThread::task, upload_chunk_command));
    table.add(task_command<f::UploadIdArgs>("upload_abort", [](const f::UploadIdArgs& args) {
        f::upload_abort(args);
        return base::Result<void>{};
    }));
    table.add(files_task<f::UploadFinishMediaArgs>("upload_finish_media", f::upload_finish_media));
    table.add(task_command<f::UploadFinishIntoArgs>("upload_finish_into", [](const f::UploadFinishIntoArgs& args) {
        return f::upload_finish_into(upload_placing(), args);
    }));
    table.add(task_command<f::UploadFinishPutArgs>("upload_finish_put", [](const f::UploadFinishPutArgs& args) {
        return f::finish_upload_put(upload_placing(), args);
    }));
    table.add(files_task<f::UploadFinishAttachmentArgs>("upload_finish_attachment", f::finish_upload_attachment));
}

// Pictures: web fetches, export images, colour profiles and the view cache.
void add_picture_commands(CommandTable& table) {
    namespace f = files;
    // The fetch waits on the network: on the blocking pool, never on a worker.
    table.add(task_command_later<f::WebImageFetchArgs, f::WebImage>(
        "web_image_fetch", [](f::WebImageFetchArgs args, Completion<f::WebImage> done) {
            on_blocking_pool<f::WebImage>(std::move(done), [args = std::move(args)] { return f::web_image_fetch(args); });
        }));
    table.add(files_task<f::SaveExportImageArgs>("save_export_image", f::save_export_image));
    table.add(files_task<f::LinkExportImageArgs>("link_export_image", f::link_export_image));
    table.add(task_command<f::ImageColorProfileArgs>("image_color_profile", f::image_color_profile));
    table.add(task_command<f::ViewCachePutArgs>("view_cache_put", [](const f::ViewCachePutArgs& args) {
        return f::view_cache_put(storage::storage_env(), f::asset_scope_hooks(), args);
    }));
    table.add(files_task<f::ViewCacheListArgs>("view_cache_list", f::view_cache_list));
    table.add(files_task<f::ViewCacheClearArgs>("view_cache_clear", f::view_cache_clear));
    table.add(task_command<NoArgs>("view_cache_size", [] { return f::view_cache_size(storage::storage_env()); }));
    table.add(task_command<f::ViewCacheTouchArgs>("view_cache_touch", f::view_cache_touch));
}

}  // namespace qn::app

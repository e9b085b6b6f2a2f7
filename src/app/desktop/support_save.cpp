/*
 * Chains the save dialog to the download: the suggested name is made safe, the dialog is asked,
 * and the chosen path goes to the blocking pool, where the file is fetched and written. The
 * completion is handed along and receives a dialog error, a dismissal or the outcome of the pool's
 * job. The short overload only supplies the system's dialogs and folder.
 */
#include "app/desktop/support_save.h"

#include <string>
#include <utility>

#include "app/dispatch/blocking.h"
#include "platform/known_folders.h"

namespace qn::app {

void support_file_save(const DialogService& service, std::optional<std::filesystem::path> downloads,
                       support::SupportFileSaveArgs args, Completion<std::optional<support::SavedSupportFile>> done) {
    platform::SaveDialogRequest request;
    request.file_name = support::support_file_save_name(args.name);
    // With no known Downloads folder the request keeps its default folder.
    if (downloads) request.folder = downloads->string();
    pick_save_path(service, std::move(request),
                   [id = std::move(args.id), done = std::move(done)](base::Result<std::optional<std::string>> chosen) {
                       // Two layers: the outer result is a dialog failure, while an empty inner
                       // optional is a dismissal and counts as success.
                       if (!chosen) return done(std::unexpected(std::move(chosen.error())));
                       if (!*chosen) return done(std::optional<support::SavedSupportFile>());
                       // The answer comes on the main thread; the download does not.
                       on_blocking_pool<std::optional<support::SavedSupportFile>>(
                           done, [id, path = std::move(**chosen)]() -> base::Result<std::optional<support::SavedSupportFile>> {
                               // Runs off the main thread, so it works only on the id and path
                               // captured by value.
                               auto saved = support::support_file_save_to(id, path);
                               if (!saved) return std::unexpected(std::move(saved.error()));
                               return std::optional(std::move(*saved));
                           });
                   });
}

void support_file_save(support::SupportFileSaveArgs args, Completion<std::optional<support::SavedSupportFile>> done) {
    support_file_save(system_dialogs(), platform::known_folders().downloads, std::move(args), std::move(done));
}

}  // namespace qn::app

#pragma once
// `support_file_save` {id, name}: the save dialog, starting in the Downloads
// folder with the attachment's name made safe, then the file fetched and
// written where the user chose. Null when the dialog was dismissed; nothing
// is downloaded then.
#include <filesystem>
#include <optional>

#include "app/desktop/dialogs_commands.h"
#include "support/support_files.h"

namespace qn::app {

void support_file_save(const DialogService& service, std::optional<std::filesystem::path> downloads,
                       support::SupportFileSaveArgs args, Completion<std::optional<support::SavedSupportFile>> done);
// With the system's dialogs and the user's Downloads folder.
void support_file_save(support::SupportFileSaveArgs args, Completion<std::optional<support::SavedSupportFile>> done);

}  // namespace qn::app

#pragma once
// The system's folder, open-file and save-file dialogs, modal to the main window. Each
// request delivers exactly one outcome later: the chosen local path, or none
// when the dialog was dismissed or the choice is not a local file. The event
// loop keeps running while the user chooses.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

struct FolderDialogRequest {
    std::optional<std::string> title;  // none: the system's own caption
};

struct FileTypeFilter {
    std::string label;
    std::vector<std::string> extensions;  // without the leading point; {"*"}: every file
};

struct SaveDialogRequest {
    std::string file_name;  // suggested, shown as typed
    std::vector<FileTypeFilter> filters;
    std::optional<std::string> folder;  // where the dialog starts; none: the home folder
};

struct OpenDialogRequest {
    std::optional<std::string> title;
    std::vector<FileTypeFilter> filters;  // empty: every file
};

using DialogOutcome = std::function<void(std::optional<std::string>)>;
// Several files: the chosen local paths in the dialog's order; empty when dismissed.
using DialogChoices = std::function<void(std::vector<std::string>)>;

// Main thread; `done` runs once on the main thread.
void show_folder_dialog(FolderDialogRequest request, DialogOutcome done);
void show_save_dialog(SaveDialogRequest request, DialogOutcome done);
void show_open_dialog(OpenDialogRequest request, DialogOutcome done);
void show_open_files_dialog(OpenDialogRequest request, DialogChoices done);

}  // namespace qn::platform

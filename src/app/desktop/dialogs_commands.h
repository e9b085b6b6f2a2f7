#pragma once
// The folder and save-file dialog commands. The body runs on a worker, hands
// the request to the main loop and answers when the dialog does, so neither
// the loop nor a worker waits for the user.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/json.h"
#include "app/dispatch/dispatch.h"
#include "platform/dialogs.h"

namespace qn::app {

// What the commands reach of the platform; tests give their own.
struct DialogService {
    // Runs on the main thread; `done` is called once with the outcome.
    std::function<void(platform::FolderDialogRequest, platform::DialogOutcome)> folder;
    std::function<void(platform::SaveDialogRequest, platform::DialogOutcome)> save;
    std::function<void(platform::OpenDialogRequest, platform::DialogOutcome)> open;
    std::function<void(platform::OpenDialogRequest, platform::DialogChoices)> open_many;
    // Posts work to the main thread.
    std::function<void(std::function<void()>)> post;
    // Appends an "app"/"ui" entry (name, detail) to the action log.
    std::function<void(std::string_view, std::string_view)> log;
};

// The system's dialogs on the main loop, logged to the action log.
DialogService system_dialogs();

// The one filter of a save dialog: `ext` (or "json") upper-cased as its
// label, lower-cased as its extension.
platform::FileTypeFilter save_filter_for(const std::optional<std::string>& ext);

// `pick_directory` {title?}: the chosen folder or null.
struct PickDirectoryArgs {
    std::optional<std::string> title;
    static constexpr auto fields = std::tuple{arg("title", &PickDirectoryArgs::title)};
};
void pick_directory(const DialogService& service, PickDirectoryArgs args, Completion<std::optional<std::string>> done);
void pick_directory(PickDirectoryArgs args, Completion<std::optional<std::string>> done);

// `pick_save_file` {defaultName, ext?}: the chosen file or null.
struct PickSaveFileArgs {
    std::string default_name;
    std::optional<std::string> ext;
    static constexpr auto fields =
        std::tuple{arg("defaultName", &PickSaveFileArgs::default_name), arg("ext", &PickSaveFileArgs::ext)};
};
void pick_save_file(const DialogService& service, PickSaveFileArgs args, Completion<std::optional<std::string>> done);
void pick_save_file(PickSaveFileArgs args, Completion<std::optional<std::string>> done);
// Any save dialog, logged as kind "save": the chosen file or none.
void pick_save_path(const DialogService& service, platform::SaveDialogRequest request,
                    Completion<std::optional<std::string>> done);

// `pick_open_file` {title?, filters: [{name, extensions}], multiple?}: one
// existing file or null; with `multiple` the chosen files or null.
struct OpenFilterArg {
    std::string name;
    std::vector<std::string> extensions;
    static constexpr auto fields = std::tuple{arg("name", &OpenFilterArg::name), arg("extensions", &OpenFilterArg::extensions)};
};
struct PickOpenFileArgs {
    std::optional<std::string> title;
    std::vector<OpenFilterArg> filters;
    std::optional<bool> multiple;
    static constexpr auto fields = std::tuple{arg("title", &PickOpenFileArgs::title), arg("filters", &PickOpenFileArgs::filters),
                                              arg("multiple", &PickOpenFileArgs::multiple)};
};
void pick_open_file(const DialogService& service, PickOpenFileArgs args, Completion<std::optional<std::string>> done);
void pick_open_file(PickOpenFileArgs args, Completion<std::optional<std::string>> done);
// Several files; an empty list when the dialog was dismissed.
void pick_open_files(const DialogService& service, PickOpenFileArgs args, Completion<std::vector<std::string>> done);
// The command's body: one file or several, as `multiple` asks.
void pick_open_any(PickOpenFileArgs args, Completion<base::json::Value> done);

}  // namespace qn::app

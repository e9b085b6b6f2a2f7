// The system dialogs of the command table.
#include <optional>
#include <string>
#include <utility>

#include "app/desktop/dialogs_commands.h"
#include "app/dispatch/command_table_parts.h"
#include "platform/host.h"
#include "platform/main_thread.h"

namespace qn::app {

namespace {

// The texts of a two-button question. All four are plain strings, so unlike the optional title of
// the file dialogs none of them can be left out.
struct ConfirmArgs {
    std::string title;
    std::string message;
    std::string ok;
    std::string cancel;
    static constexpr auto fields = std::tuple{arg("title", &ConfirmArgs::title), arg("message", &ConfirmArgs::message),
                                              arg("ok", &ConfirmArgs::ok), arg("cancel", &ConfirmArgs::cancel)};
};

// The system's warning with two buttons: true for the first. Closing it counts as the second.
void ask_confirm(ConfirmArgs args, Completion<bool> done) {
    // The lambda is mutable so that the captured texts and `done` can be moved on; in a const
    // lambda std::move would only copy them.
    platform::run_on_main([args = std::move(args), done = std::move(done)]() mutable {
        // The order of the buttons carries the meaning: `ok` has index 0 and `cancel` index 1.
        platform::ChoiceDialog dialog{std::move(args.title), std::move(args.message),
                                      {std::move(args.ok), std::move(args.cancel)}, true};
        // Only index 0 gives true; any other number gives false.
        platform::ask_choice(std::move(dialog), [done = std::move(done)](int chosen) { done(chosen == 0); });
    });
}

}  // namespace

void add_dialog_commands(CommandTable& table) {
    // The lambdas choose the overload without a DialogService, since an overloaded name can't be
    // passed on by itself.
    table.add(task_command_later<PickDirectoryArgs, std::optional<std::string>>(
        "pick_directory", [](PickDirectoryArgs args, Completion<std::optional<std::string>> done) {
            pick_directory(std::move(args), std::move(done));
        }));
    table.add(task_command_later<PickSaveFileArgs, std::optional<std::string>>(
        "pick_save_file", [](PickSaveFileArgs args, Completion<std::optional<std::string>> done) {
            pick_save_file(std::move(args), std::move(done));
        }));
    // The answer type is a JSON value because its shape depends on `multiple`: a string, a list of
    // strings or null.
    table.add(task_command_later<PickOpenFileArgs, base::json::Value>(
        "pick_open_file", [](PickOpenFileArgs args, Completion<base::json::Value> done) {
            pick_open_any(std::move(args), std::move(done));
        }));
    // This function has a single form and already takes the arguments and the completion, so it
    // needs no lambda.
    table.add(task_command_later<ConfirmArgs, bool>("ask_confirm", ask_confirm));
}

}  // namespace qn::app

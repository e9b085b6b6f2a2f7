// The system dialogs of the command table.
#include <optional>
#include <string>
#include <utility>

#include "app/desktop/dialogs_commands.h"
#include "app/dispatch/command_table_parts.h"

namespace qn::app {

void add_dialog_commands(CommandTable& table) {
    table.add(task_command_later<PickDirectoryArgs, std::optional<std::string>>(
        "pick_directory", [](PickDirectoryArgs args, Completion<std::optional<std::string>> done) {
            pick_directory(std::move(args), std::move(done));
        }));
    table.add(task_command_later<PickSaveFileArgs, std::optional<std::string>>(
        "pick_save_file", [](PickSaveFileArgs args, Completion<std::optional<std::string>> done) {
            pick_save_file(std::move(args), std::move(done));
        }));
    table.add(task_command_later<PickOpenFileArgs, base::json::Value>(
        "pick_open_file", [](PickOpenFileArgs args, Completion<base::json::Value> done) {
            pick_open_any(std::move(args), std::move(done));
        }));
}

}  // namespace qn::app

// The outside programs' commands: the status list reads the disk on the
// blocking pool; an installation answers once the program is in place or it
// failed, its progress going out as "models:progress".
#include <string_view>
#include <utility>
#include <vector>

#include "ai/tool_install.h"
#include "ai/tools.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/model_fetch_report.h"

namespace qn::app {

namespace {

void emit_tool_progress(std::string_view model, std::string_view asset, double ratio, std::uint64_t done,
                        std::uint64_t total) {
    emit_model_install_progress(emit_page_event, ModelsProgress{std::string(model), std::string(asset), ratio, done,
                                                                total, std::nullopt, std::nullopt});
}

}  // namespace

void add_tools_commands(CommandTable& table) {
    table.add(task_command_later<NoArgs, std::vector<ai::ToolRecord>>(
        "tools_status", [](NoArgs, Completion<std::vector<ai::ToolRecord>> done) {
            on_blocking_pool<std::vector<ai::ToolRecord>>(std::move(done),
                                                          [] { return ai::tools_status(storage::storage_env()); });
        }));
    table.add(task_command_later<ai::ToolInstallArgs, std::string>(
        "tool_install", [](ai::ToolInstallArgs args, Completion<std::string> done) {
            ai::tool_install(std::move(args), emit_tool_progress,
                             [done](const base::Result<std::string>& result) { done(result); });
        }));
}

}  // namespace qn::app

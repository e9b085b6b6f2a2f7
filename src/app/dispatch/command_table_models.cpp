// The model catalogue's commands: the status list and the removal read and
// change the disk, so they answer from the blocking pool; an installation
// answers when its files are in place or it failed.
#include <utility>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/model_fetch_report.h"
#include "models/model_catalog.h"
#include "models/model_install.h"
#include "models/model_sources.h"

namespace qn::app {

void add_models_commands(CommandTable& table) {
    using namespace models;
    table.add(task_command_later<NoArgs, std::vector<ModelStatus>>(
        "models_status", [](NoArgs, Completion<std::vector<ModelStatus>> done) {
            on_blocking_pool<std::vector<ModelStatus>>(std::move(done),
                                                       [] { return models_status(storage::storage_env()); });
        }));
    table.add(task_command_later<NoArgs, ModelSources>("model_sources", [](NoArgs, Completion<ModelSources> done) {
        on_blocking_pool<ModelSources>(std::move(done), [] { return model_sources(storage::storage_env()); });
    }));
    table.add(task_command_later<ModelRemoveArgs, bool>("model_remove", [](ModelRemoveArgs args, Completion<bool> done) {
        on_blocking_pool<bool>(std::move(done), [args = std::move(args)] {
            return model_remove(storage::storage_env(), args);
        });
    }));
    table.add(task_command_later<ModelInstallArgs, void>(
        "model_install", [](ModelInstallArgs args, Completion<void> done) {
            std::string id = args.id;
            model_install(std::move(args), model_install_report(std::move(id), emit_page_event), std::move(done));
        }));
}

}  // namespace qn::app

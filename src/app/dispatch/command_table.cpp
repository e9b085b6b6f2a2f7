#include "app/dispatch/command_table.h"

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/review_test_commands.h"
#include "app/machine/gpu_export_commands.h"
#include "app/machine/machine_commands.h"

namespace qn::app {

namespace {

// Every area of the table; each registers from its own source file.
CommandTable build_table(bool automation) {
    CommandTable table;
    add_calendar_commands(table);
    add_net_commands(table);
    add_update_commands(table);
    add_encoder_commands(table);
    add_media_commands(table);
    add_media_export_commands(table);
    add_storage_commands(table);
    add_split_and_mirror_commands(table);
    add_backup_commands(table);
    add_dialog_commands(table);
    add_files_commands(table);
    add_media_library_commands(table);
    add_picture_commands(table);
    add_design_bridge_commands(table);
    add_projects_commands(table);
    add_shell_commands(table);
    add_actionlog_commands(table);
    add_machine_commands(table);
    add_projfs_commands(table);
    add_project_tree_commands(table);
    add_export_commands(table);
    add_collect_commands(table);
    add_gpu_export_commands(table);
    if (automation) {
        add_automation_commands(table);
        add_review_test_commands(table);
    }
    return table;
}

}  // namespace

const CommandTable& command_table(bool automation) {
    static const CommandTable normal = build_table(false);
    static const CommandTable with_tests = build_table(true);
    return automation ? with_tests : normal;
}

}  // namespace qn::app

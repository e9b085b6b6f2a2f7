// The projects area of the command table: work files, project and hub
// documents, membership and the trash.
#include "app/dispatch/command_table_parts.h"
#include "projects/membership.h"
#include "projects/project_docs.h"
#include "projects/unit_home.h"
#include "projects/work_file.h"

namespace qn::app {

// Project folders: work files, project and hub documents, membership and the trash.
void add_projects_commands(CommandTable& table) {
    namespace p = projects;
    // Functions that take just their args record are passed by name. Overloading one of them would
    // make the name ambiguous here and call for a lambda.
    table.add(task_command<p::QnprojectReadArgs>("qnproject_read", p::qnproject_read));
    table.add(task_command<p::QnprojectWriteArgs>("qnproject_write", p::qnproject_write));
    // Wrapped in a lambda because unit_home_read takes a second argument, the function it can use
    // to send events to the page.
    table.add(task_command<p::UnitHomeReadArgs>("unit_home_read", [](const p::UnitHomeReadArgs& args) {
        return p::unit_home_read(args, platform::emit_to_page);
    }));
    table.add(task_command<p::UnitHomeWriteArgs>("unit_home_write", p::unit_home_write));
    table.add(task_command<p::ProjHomeFindArgs>("proj_home_find", p::proj_home_find));
    table.add(task_command<p::ProjectMakeArgs>("project_make", p::project_make));
    // project_read, project_alive and project_size share ProjectDirArgs, so a change to that
    // record reaches all three.
    table.add(task_command<p::ProjectDirArgs>("project_read", p::project_read));
    table.add(task_command<p::ProjectWriteArgs>("project_write", p::project_write));
    table.add(task_command<p::ProjectDirArgs>("project_alive", p::project_alive));
    table.add(task_command<p::ProjectDirArgs>("project_size", p::project_size));
    table.add(task_command<p::ProjectFindMediaArgs>("project_find_media", p::project_find_media));
    table.add(task_command<p::ProjectMediaPutArgs>("project_media_put", p::project_media_put));
    table.add(task_command<p::HubReadArgs>("hub_read", p::hub_read));
    table.add(task_command<p::HubWriteArgs>("hub_write", p::hub_write));
    table.add(task_command<p::QnprojectInsideArgs>("qnproject_inside", p::qnproject_inside));
    // From here on the functions take the storage environment before their arguments, which
    // files_task supplies. It calls storage_env() at each run and not when the table is built, so
    // registering these commands does not touch the storage.
    table.add(files_task<p::QnprojectOwnerOfArgs>("qnproject_owner_of", p::qnproject_owner_of));
    table.add(files_task<p::OsTrashInProjectArgs>("os_trash_in_project", p::os_trash_in_project));
    // Takes the same record as os_trash_in_project above, so only the name tells the two requests
    // apart.
    table.add(files_task<p::OsTrashInProjectArgs>("project_file_to_trash", p::project_file_to_trash));
    table.add(files_task<p::TrashedFileArgs>("project_file_from_trash", p::project_file_from_trash));
}

}  // namespace qn::app

// The project tree area of the command table: watching, scanning, placing,
// moving and linking the project folders' files.
#include <cstdint>
#include <string>

#include "app/dispatch/command_table_parts.h"
#include "projects/link_file.h"
#include "projects/placement.h"
#include "projects/projfs.h"
#include "projects/tree/projfs_tree.h"
#include "projects/tree/qnproject_folders.h"
#include "projects/watcher.h"

namespace qn::app {

// Binds each name to the `projects` function of the same name, so the string and the function are
// to be changed together. The args type in the template is the record the body receives; a body
// that takes no input uses NoArgs.
void add_projfs_commands(CommandTable& table) {
    using namespace projects;
    table.add(task_command<ProjfsWatchArgs>("projfs_watch", [](const ProjfsWatchArgs& a) { return projfs_watch(a); }));
    // Goes through main_command, unlike the other commands of this function, so its body has to
    // stay short: whatever it waits for, the main thread waits for too.
    table.add(main_command<NoArgs>("projfs_watched", [] { return projfs_watched(); }));
    // Dropping the watcher waits for its reader thread: not on the main thread.
    table.add(task_command<NoArgs>("projfs_unwatch", [] { return projfs_unwatch(); }));
    table.add(task_command<ProjfsLinkArgs>("projfs_link", [](const ProjfsLinkArgs& a) { return projfs_link(a); }));
    table.add(task_command<ProjfsDirArgs>("projfs_scan", [](const ProjfsDirArgs& a) { return projfs_scan(a); }));
    table.add(task_command<ProjfsPathsArgs>("projfs_resolve", [](const ProjfsPathsArgs& a) { return projfs_resolve(a); }));
    // projfs_stamp, projfs_read_save and projfs_mkdir share ProjfsPathArgs, so a field added for
    // one of them changes the request of all three.
    table.add(task_command<ProjfsPathArgs>("projfs_stamp", [](const ProjfsPathArgs& a) { return projfs_stamp(a); }));
    table.add(task_command<ProjfsPathArgs>("projfs_read_save", [](const ProjfsPathArgs& a) { return projfs_read_save(a); }));
    table.add(task_command<ProjfsPathArgs>("projfs_mkdir", [](const ProjfsPathArgs& a) { return projfs_mkdir(a); }));
    table.add(task_command<ProjfsRenameArgs>("projfs_rename", [](const ProjfsRenameArgs& a) { return projfs_rename(a); }));
    table.add(task_command<ProjfsCollectArgs>("projfs_collect", [](const ProjfsCollectArgs& a) { return projfs_collect(a); }));
}

// Splits its commands by cost: bodies that may copy much data go through copying_task and finish
// on the blocking pool, the others stay on task_command. A body that grows into copying files
// should change sides, or it holds a worker that other commands need.
void add_project_tree_commands(CommandTable& table) {
    using namespace projects;
    table.add(task_command<ProjfsPutArgs>("projfs_put", [](const ProjfsPutArgs& a) { return projfs_put(a); }));
    // The lambda is needed because copying_task calls the body with the arguments alone, while
    // projfs_place also wants a way to send events to the page. Those events are sent from the
    // pool thread that runs the body.
    table.add(copying_task<ProjfsPlaceArgs, std::string>(
        "projfs_place", [](const ProjfsPlaceArgs& a) { return projfs_place(a, emit_page_event); }));
    table.add(copying_task<ProjfsMoveFileArgs, std::string>("projfs_move_file", projfs_move_file));
    // Moving and linking a tree take the same arguments and answer with the same number type, so
    // swapping the two functions here would still compile.
    table.add(copying_task<ProjfsTreeArgs, std::uint64_t>("projfs_move_tree", projfs_move_tree));
    table.add(copying_task<ProjfsTreeArgs, std::uint64_t>("projfs_link_tree", projfs_link_tree));
    table.add(task_command<ProjfsRelinkArgs>("projfs_relink_folder",
                                             [](const ProjfsRelinkArgs& a) { return projfs_relink_folder(a); }));
    table.add(task_command<ProjfsRootArgs>("projfs_default_folders",
                                           [](const ProjfsRootArgs& a) { return projfs_default_folders(a); }));
    // A folder just made or moved is a project folder before the save that names it.
    table.add(task_command<QnprojectCreateArgs>("qnproject_create", [](const QnprojectCreateArgs& a) {
        // The result is kept in a variable because it is needed twice: first to read the new root,
        // then as the answer. A failed creation skips the remembering and is returned as it is.
        auto made = qnproject_create(a);
        if (made) made_project_folders().remember(made->root);
        return made;
    }));
    table.add(task_command<QnprojectHomeArgs>("qnproject_home",
                                              [](const QnprojectHomeArgs& a) { return qnproject_home(a); }));
    table.add(task_command<QnprojectFreeNameArgs>(
        "qnproject_free_name", [](const QnprojectFreeNameArgs& a) { return qnproject_free_name(a); }));
    table.add(task_command<QnprojectRootsArgs>(
        "qnproject_roots_exist", [](const QnprojectRootsArgs& a) { return qnproject_roots_exist(a); }));
    table.add(task_command<QnprojectRenameFileArgs>(
        "qnproject_rename_file", [](const QnprojectRenameFileArgs& a) { return qnproject_rename_file(a); }));
    // Here the answer is itself the string to remember, whereas qnproject_create answers with a
    // record whose `root` is taken. This body runs on the blocking pool, so made_project_folders()
    // is reached from pool threads as well.
    table.add(copying_task<QnprojectMoveArgs, std::string>("qnproject_move", [](const QnprojectMoveArgs& a) {
        auto moved = qnproject_move(a);
        if (moved) made_project_folders().remember(*moved);
        return moved;
    }));
    table.add(task_command<QnprojectAddAreaArgs>("qnproject_add_area",
                                                 [](const QnprojectAddAreaArgs& a) { return qnproject_add_area(a); }));
}

}  // namespace qn::app

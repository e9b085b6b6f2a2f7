// The storage area of the command table: the storage root and its document,
// the split files, the mirror and the backups.
#include <utility>

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/save_lane.h"
#include "storage/backup_mirror.h"
#include "storage/backups.h"
#include "storage/device_lock.h"
#include "storage/external_backups.h"
#include "storage/hub_copy.h"
#include "storage/mirror.h"
#include "storage/split.h"
#include "storage/storage.h"
#include "storage/sync.h"
#include "storage/sync_meta.h"

namespace qn::app {

// One lane for the commands that change the document: write_kestrix_json, ack_external_change,
// quarantine_kestrix_json, split_write and pull_mirror. Jobs on it run one after another, so a
// split_write sent while a write_kestrix_json is running starts only once that has ended. A new
// command that changes the document belongs on this lane too. The lane is made on the first call,
// which the language guarantees to happen once even with several threads.
base::SerialLane& document_lane() {
    // Never destroyed: shut-down closes it, bounded, and a save still running
    // past that must not meet a destroyed lane.
    static auto* lane = new base::SerialLane("qn-doc-save");
    // The reference stays valid until the process ends, so the commands may keep it.
    return *lane;
}

void add_storage_commands(CommandTable& table) {
    // Unlike the plain task commands, init_storage_root receives the completion itself and answers
    // through it, so returning from this body does not mean the root is ready.
    table.add(task_command_later<storage::InitStorageRootArgs, void>(
        "init_storage_root", [](storage::InitStorageRootArgs args, Completion<void> done) {
            storage::init_storage_root(std::move(args), std::move(done));
        }));
    table.add(task_command<NoArgs>("get_storage_root", [] { return storage::get_storage_root(); }));
    table.add(task_command<NoArgs>(
        "read_kestrix_json",
        [](const CommandContext& c) {
            // state_of runs at each call, so a SyncState that was not registered shows as a
            // logic_error when the command is used and not when the table is built. The read is
            // not queued on document_lane and therefore does not wait for saves ahead of it.
            return storage::read_kestrix_json(storage::storage_env(), state_of<storage::SyncState>(c));
        },
        text_reply<NoArgs>()));
    // The member pointer at the end names the field meant for the document's text, so moving the
    // text to another field of the record has to be followed here.
    table.add(lane_command<storage::WriteKestrixJsonArgs>(
        "write_kestrix_json", document_lane(),
        [](const storage::WriteKestrixJsonArgs& args, const CommandContext& c) {
            return storage::write_kestrix_json(storage::storage_env(), state_of<storage::SyncState>(c), args);
        },
        body_text<&storage::WriteKestrixJsonArgs::json>()));
    table.add(task_command<NoArgs>("check_external_change", [](const CommandContext& c) {
        return storage::check_external_change(storage::storage_env(), state_of<storage::SyncState>(c));
    }));
    // Queued on the lane although the check above is not: an acknowledgement takes its turn among
    // the saves and cannot run in the middle of one.
    table.add(lane_command<NoArgs>("ack_external_change", document_lane(), [](const CommandContext& c) {
        return storage::ack_external_change(storage::storage_env(), state_of<storage::SyncState>(c));
    }));
    // Needs the lane because it deals with the same document as the saves, though it takes no
    // SyncState.
    table.add(lane_command<storage::QuarantineKestrixJsonArgs>(
        "quarantine_kestrix_json", document_lane(), [](const storage::QuarantineKestrixJsonArgs& args) {
            return storage::quarantine_kestrix_json(storage::storage_env(), args);
        }));
    table.add(task_command<NoArgs>("get_device_lock", [] { return storage::get_device_lock(); }));
    table.add(task_command<NoArgs>("touch_device_lock", [] { return storage::touch_device_lock(); }));
    table.add(task_command<NoArgs>("check_foreign_lock", [] { return storage::check_foreign_lock(); }));
    table.add(task_command<NoArgs>("get_local_saved_at", [] { return storage::get_local_saved_at(); }));
}

void add_split_and_mirror_commands(CommandTable& table) {
    // Uses the same lane and the same SyncState as write_kestrix_json, so the split files and the
    // document are not written at the same time. The text field is `parts` here.
    table.add(lane_command<storage::SplitWriteArgs>(
        "split_write", document_lane(),
        [](const storage::SplitWriteArgs& args, const CommandContext& c) {
            return storage::split_write(storage::storage_env(), state_of<storage::SyncState>(c), args);
        },
        body_text<&storage::SplitWriteArgs::parts>()));
    table.add(task_command<storage::SplitReadArgs>(
        "split_read",
        [](const storage::SplitReadArgs& args) { return storage::split_read(storage::storage_env(), args); },
        text_reply<storage::SplitReadArgs>()));
    table.add(task_command<storage::MirrorFolderArgs>(
        "get_mirror_saved_at", [](const storage::MirrorFolderArgs& args) { return storage::get_mirror_saved_at(args); }));
    // Pushing gets no SyncState and stays off the lane, so it can overlap a save.
    table.add(task_command<storage::MirrorFolderArgs>("push_mirror", [](const storage::MirrorFolderArgs& args) {
        return storage::push_mirror(storage::storage_env(), args);
    }));
    // Pulling is the direction that affects the local document, so it waits its turn on the lane
    // and is given the SyncState.
    table.add(lane_command<storage::MirrorFolderArgs>(
        "pull_mirror", document_lane(), [](const storage::MirrorFolderArgs& args, const CommandContext& c) {
            return storage::pull_mirror(storage::storage_env(), state_of<storage::SyncState>(c), args);
        }));
}

// None of these commands uses document_lane or the SyncState, so a slow backup does not hold up
// saves, and no order between a backup and a save is promised here.
void add_backup_commands(CommandTable& table) {
    table.add(task_command<storage::BackupMirrorArgs>(
        "backup_mirror", [](const storage::BackupMirrorArgs& args) { return storage::backup_mirror(args); }));
    // The snapshot's text comes with the request, in `json`, as it does for write_external_backup;
    // this body does not read the document itself.
    table.add(task_command<storage::WriteDailySnapshotArgs>(
        "write_daily_snapshot",
        [](const storage::WriteDailySnapshotArgs& args) { return storage::write_daily_snapshot(args); },
        body_text<&storage::WriteDailySnapshotArgs::json>()));
    table.add(task_command<NoArgs>("list_backups", [] { return storage::list_backups(); }));
    table.add(task_command<storage::ReadBackupArgs>(
        "read_backup", [](const storage::ReadBackupArgs& args) { return storage::read_backup(args); },
        text_reply<storage::ReadBackupArgs>()));
    table.add(task_command<storage::WriteExternalBackupArgs>(
        "write_external_backup",
        [](const storage::WriteExternalBackupArgs& args) { return storage::write_external_backup(args); },
        body_text<&storage::WriteExternalBackupArgs::json>()));
    table.add(task_command<storage::ListExternalBackupsArgs>(
        "list_external_backups",
        [](const storage::ListExternalBackupsArgs& args) { return storage::list_external_backups(args); }));
    table.add(task_command<storage::HubBackupOnceArgs>(
        "hub_backup_once", [](const storage::HubBackupOnceArgs& args) { return storage::hub_backup_once(args); }));
}

}  // namespace qn::app

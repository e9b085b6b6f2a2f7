#include "app/dispatch/command_table.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dispatch/abort.h"
#include "app/dispatch/blocking.h"
#include "app/dispatch/permille_progress.h"
#include "app/desktop/assetproto.h"
#include "app/dispatch/jobs.h"
#include "app/machine/gpu_encoder_args_command.h"
#include "app/machine/gpu_export_commands.h"
#include "app/machine/gpu_frame_command.h"
#include "app/machine/gpu_test_command.h"
#include "app/machine/machine_commands.h"
#include "app/dispatch/waiting.h"
#include "app/lifecycle/lifecycle_test_commands.h"
#include "app/lifecycle/shutdown.h"
#include "app/lifecycle/single_instance.h"
#include "app/lifecycle/startup_report.h"
#include "app/lifecycle/window_theme.h"
#include "app/lifecycle/tray.h"
#include "app/dispatch/test_commands.h"
#include "app/lifecycle/watchdog.h"
#include "files/attachments.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/folders.h"
#include "files/trash.h"
#include "files/asset_scope.h"
#include "files/pictures/color_profile.h"
#include "files/pictures/export_images.h"
#include "files/pictures/media.h"
#include "files/pictures/view_cache.h"
#include "files/plugin/figma_plugin.h"
#include "files/plugin/media_server.h"
#include "app/dispatch/upload_channel.h"
#include "files/library/media_gc.h"
#include "files/library/media_pool.h"
#include "files/library/upload.h"
#include "files/media_library.h"
#include "files/service/downloader_purge.h"
#include "files/exports/collect2.h"
#include "files/exports/export_copy.h"
#include "files/exports/export_folder.h"
#include "files/exports/weigh.h"
#include "projects/own_changes.h"
#include "projects/tree/names.h"
#include "app/machine/app_commands.h"
#include "calendar/events.h"
#include "calendar/signin.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/export/export_command.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/media_env.h"
#include "media/encoder/tool_install.h"
#include "media/encoder/tool_status.h"
#include "media/derived/audio_copy.h"
#include "media/derived/poster.h"
#include "media/derived/proxies.h"
#include "media/derived/strip_frames.h"
#include "media/derived/waveform.h"
#include "media/probe/probe_media.h"
#include "media/sequences/image_sequences.h"
#include "media/encoder/encoder_test.h"
#include "media/derived/interpret.h"
#include "media/derived/reverse_proxy.h"
#include "media/derived/share_copies.h"
#include "net/report.h"
#include "platform/host.h"
#include "projects/membership.h"
#include "projects/project_docs.h"
#include "projects/unit_home.h"
#include "projects/work_file.h"
#include "update/release_notes.h"
#include "update/update_check.h"
#include "update/update_offer.h"
#include "app/desktop/dialogs_commands.h"
#include "storage/backup_mirror.h"
#include "storage/backups.h"
#include "storage/device_lock.h"
#include "storage/external_backups.h"
#include "storage/hub_copy.h"
#include "storage/storage.h"
#include "storage/sync.h"
#include "storage/sync_meta.h"
#include "storage/mirror.h"
#include "storage/split.h"
#include "projects/link_file.h"
#include "projects/projfs.h"
#include "projects/tree/projfs_tree.h"
#include "projects/tree/qnproject_folders.h"
#include "projects/watcher.h"
#include "support/actionlog.h"
#include "support/crash.h"
#include "support/diag.h"
#include "base/runtime.h"
#include "platform/host.h"
#include "platform/main_thread.h"

namespace qn::app {

namespace {

// End-to-end test commands.

struct PayloadArgs {
    std::uint32_t bytes = 0;
    static constexpr auto fields = std::tuple{arg("bytes", &PayloadArgs::bytes)};
};

constexpr std::uint32_t largest_test_payload = 64u << 20;

base::Result<std::string> test_payload(const PayloadArgs& args) {
    if (args.bytes > largest_test_payload) return base::fail("payload too large");
    return std::string(args.bytes, 'x');
}

struct TextArgs {
    std::string text;
    static constexpr auto fields = std::tuple{arg("text", &TextArgs::text)};
};

struct WaitArgs {
    std::uint32_t ms = 0;
    std::optional<std::string> tag;
    static constexpr auto fields = std::tuple{arg("ms", &WaitArgs::ms), arg("tag", &WaitArgs::tag)};
};

constexpr std::uint32_t longest_test_wait_ms = 60'000;

// Waits on a timer, holding no pool thread, then answers the tag.
void test_wait(WaitArgs args, Completion<base::json::Value> done) {
    if (args.ms > longest_test_wait_ms) return done(base::fail("wait too long"));
    auto started = std::chrono::steady_clock::now();
    auto fire = [done, tag = args.tag.value_or(""), started] {
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        base::json::Value answer = base::json::Value::object();
        answer["tag"] = tag;
        answer["waitedMs"] = waited.count();
        done(answer);
    };
    auto timer = base::Runtime::global().after(std::chrono::milliseconds(args.ms), std::move(fire));
    // After shutdown began the timer is empty; the dropped completion answers.
    (void)timer;
}

struct MainAnswer {
    bool main_thread = false;
    static constexpr auto fields = std::tuple{arg("mainThread", &MainAnswer::main_thread)};
};

MainAnswer test_main() { return MainAnswer{platform::on_main_thread()}; }

// Argument records of the commands below, with the keys the page sends.

struct KeyArgs {
    std::string key;
    static constexpr auto fields = std::tuple{arg("key", &KeyArgs::key)};
};

struct SecsArgs {
    std::optional<std::uint64_t> secs;
    static constexpr auto fields = std::tuple{arg("secs", &SecsArgs::secs)};
};

struct ActionEntries {
    std::vector<support::ActionEntry> list;
    static base::Result<ActionEntries> from_json(const base::json::Value& value) {
        auto entries = support::action_entries_from_json(value);
        if (!entries) return std::unexpected(entries.error());
        return ActionEntries{std::move(*entries)};
    }
};

struct PushArgs {
    ActionEntries entries;
    static constexpr auto fields = std::tuple{arg("entries", &PushArgs::entries)};
};

struct DiagArgs {
    std::string area;
    base::json::Value context;
    static constexpr auto fields = std::tuple{arg("area", &DiagArgs::area), arg("context", &DiagArgs::context)};
};

struct CrashArgs {
    std::string error_type;
    std::string message;
    static constexpr auto fields = std::tuple{arg("errorType", &CrashArgs::error_type), arg("message", &CrashArgs::message)};
};

// A state the start-up registers; its absence is a start-up fault.
template <class T>
T& state_of(const CommandContext& context) {
    T* state = context.state<T>();
    if (state == nullptr) throw std::logic_error("state not registered");
    return *state;
}

void add_shell_commands(CommandTable& table) {
    table.add(task_command<AllowAssetPathArgs>("allow_asset_path",
                                               [](const AllowAssetPathArgs& args) { return allow_asset_path(args); }));
    table.add(task_command_later_json<KeyArgs>(
        "job_claim", [](KeyArgs args, const CommandContext& context, std::function<void(JsonReply)> done) {
            job_claim(state_of<Jobs>(context), JobClaimArgs{std::move(args.key)}, std::move(done));
        }));
    table.add(main_command<KeyArgs>("job_peek", [](const KeyArgs& args, const CommandContext& context) {
        return job_peek(state_of<Jobs>(context), JobPeekArgs{args.key});
    }));
    table.add(main_command<NoArgs>("job_pending",
                                   [](const CommandContext& context) { return job_pending(state_of<Jobs>(context)); }));
    // The waiting paid jobs file joins here once cloud generation exists.
    table.add(main_command<KeyArgs>("job_ack", [](const KeyArgs& args, const CommandContext& context) {
        return job_ack(state_of<Jobs>(context), JobAckArgs{args.key}, waiting_remove);
    }));
    table.add(main_command<KeyArgs>("abort_job", [](const KeyArgs& args, const CommandContext& context) {
        return abort_job(state_of<Aborts>(context), AbortJobArgs{args.key});
    }));
    table.add(main_command<NoArgs>("quit_app", [] { return quit_app(); }));
    table.add(main_command<NoArgs>("qnproject_pending", [] { return qnproject_pending(); }));
    table.add(main_command<TrayLabelArgs>("set_tray_pomodoro_label", [](const TrayLabelArgs& args, const CommandContext& context) {
        return set_tray_pomodoro_label(state_of<TrayState>(context), args);
    }));
    table.add(main_command<SecsArgs>("hang_selftest",
                                     [](const SecsArgs& args) { return hang_selftest(HangSelftestArgs{args.secs}); }));
}

void add_actionlog_commands(CommandTable& table) {
    table.add(main_command<PushArgs>("actionlog_push", [](const PushArgs& args) {
        return support::actionlog_push(support::ActionlogPushArgs{args.entries.list});
    }));
    table.add(main_command<NoArgs>("actionlog_snapshot", [] { return support::actionlog_snapshot(); }));
    table.add(main_command<NoArgs>("actionlog_clear", [] { return support::actionlog_clear(); }));
    table.add(task_command_later<DiagArgs, base::json::Value>(
        "actionlog_diag", [](DiagArgs args, Completion<base::json::Value> done) {
            support::actionlog_diag(support::ActionlogDiagArgs{std::move(args.area), std::move(args.context)},
                                    [done = std::move(done)](base::json::Value snapshot) { done(std::move(snapshot)); });
        }));
    // The interface's first error of the run; answers null whatever happened.
    table.add(task_command<CrashArgs>("telemetry_crash", [](const CrashArgs& args) -> base::Result<void> {
        (void)support::crash_record_save(args.error_type, args.message);
        return {};
    }));
    table.add(task_command<StartupReadyArgs>("startup_ready", startup_ready));
    table.add(task_command<WindowThemeArgs>("window_theme", window_theme));
}

void add_storage_commands(CommandTable& table) {
    table.add(task_command_later<storage::InitStorageRootArgs, void>(
        "init_storage_root", [](storage::InitStorageRootArgs args, Completion<void> done) {
            storage::init_storage_root(std::move(args), std::move(done));
        }));
    table.add(task_command<NoArgs>("get_storage_root", [] { return storage::get_storage_root(); }));
    table.add(task_command<NoArgs>(
        "read_kestrix_json",
        [](const CommandContext& c) {
            return storage::read_kestrix_json(storage::storage_env(), state_of<storage::SyncState>(c));
        },
        text_reply<NoArgs>()));
    table.add(task_command<storage::WriteKestrixJsonArgs>(
        "write_kestrix_json",
        [](const storage::WriteKestrixJsonArgs& args, const CommandContext& c) {
            return storage::write_kestrix_json(storage::storage_env(), state_of<storage::SyncState>(c), args);
        },
        body_text<&storage::WriteKestrixJsonArgs::json>()));
    table.add(task_command<NoArgs>("check_external_change", [](const CommandContext& c) {
        return storage::check_external_change(storage::storage_env(), state_of<storage::SyncState>(c));
    }));
    table.add(task_command<NoArgs>("ack_external_change", [](const CommandContext& c) {
        return storage::ack_external_change(storage::storage_env(), state_of<storage::SyncState>(c));
    }));
    table.add(task_command<storage::QuarantineKestrixJsonArgs>(
        "quarantine_kestrix_json", [](const storage::QuarantineKestrixJsonArgs& args) {
            return storage::quarantine_kestrix_json(storage::storage_env(), args);
        }));
    table.add(task_command<NoArgs>("get_device_lock", [] { return storage::get_device_lock(); }));
    table.add(task_command<NoArgs>("touch_device_lock", [] { return storage::touch_device_lock(); }));
    table.add(task_command<NoArgs>("check_foreign_lock", [] { return storage::check_foreign_lock(); }));
    table.add(task_command<NoArgs>("get_local_saved_at", [] { return storage::get_local_saved_at(); }));
}

void add_split_and_mirror_commands(CommandTable& table) {
    table.add(task_command<storage::SplitWriteArgs>(
        "split_write",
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
    table.add(task_command<storage::MirrorFolderArgs>("push_mirror", [](const storage::MirrorFolderArgs& args) {
        return storage::push_mirror(storage::storage_env(), args);
    }));
    table.add(task_command<storage::MirrorFolderArgs>(
        "pull_mirror", [](const storage::MirrorFolderArgs& args, const CommandContext& c) {
            return storage::pull_mirror(storage::storage_env(), state_of<storage::SyncState>(c), args);
        }));
}

void add_backup_and_dialog_commands(CommandTable& table) {
    table.add(task_command<storage::BackupMirrorArgs>(
        "backup_mirror", [](const storage::BackupMirrorArgs& args) { return storage::backup_mirror(args); }));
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

// The files area: object folders, attachments, the trash and copy jobs.
template <class Args, class Body>
CommandSpec files_task(std::string_view name, Body body) {
    return task_command<Args>(name, [body](const Args& args) { return body(storage::storage_env(), args); });
}

void add_files_commands(CommandTable& table) {
    namespace f = files;
    table.add(task_command<NoArgs>("rebuild_file_index", [] { return f::rebuild_file_index(storage::storage_env()); }));
    table.add(files_task<f::EnsureFolderArgs>("ensure_folder", f::ensure_object_folder));
    table.add(files_task<f::ObjectIdArgs>("get_folder_path", f::get_folder_path));
    table.add(files_task<f::RenameFolderArgs>("rename_folder", f::rename_folder));
    table.add(files_task<f::ReparentFolderArgs>("reparent_folder", f::reparent_folder));
    table.add(files_task<f::PointFolderToArgs>("point_folder_to", f::point_folder_to));
    table.add(files_task<f::ListAttachmentsArgs>("list_attachments", f::list_attachments));
    table.add(files_task<f::AttachmentArgs>("read_attachment", f::read_attachment));
    table.add(files_task<f::SaveAttachmentArgs>("save_attachment", f::save_attachment));
    table.add(files_task<f::ImportAttachmentArgs>("import_attachment", f::import_attachment));
    table.add(files_task<f::ImportFolderArgs>("import_folder", f::import_folder));
    table.add(files_task<f::RenameAttachmentArgs>("rename_attachment", f::rename_attachment));
    table.add(files_task<f::MoveAttachmentArgs>("move_attachment", f::move_attachment));
    table.add(files_task<f::AttachmentArgs>("delete_attachment", f::delete_attachment));
    table.add(files_task<f::SweepTrashArgs>("sweep_attachment_trash", f::sweep_attachment_trash));
    table.add(main_command<f::CopyCancelArgs>("copy_cancel", [](const f::CopyCancelArgs& a) {
        f::copy_cancel(a);
        return base::Result<void>{};
    }));
}

// The media library, its pool and collection, the upload channel and the
// downloader's leftovers. Uploads placed in a user's folder take their free
// names from the project folders and are kept out of the watcher's report.
const files::UploadPlacing& upload_placing() {
    static const files::UploadPlacing placing{projects::free_file_name, projects::note_own_change};
    return placing;
}

void add_media_library_commands(CommandTable& table) {
    namespace f = files;
    table.add(files_task<f::SaveMediaArgs>("save_media", f::save_media));
    table.add(files_task<f::MediaPathArgs>("save_media_from_path", f::save_media_from_path));
    table.add(files_task<f::GetMediaPathArgs>("get_media_path", f::get_media_path));
    table.add(files_task<f::PoolAdoptArgs>("pool_adopt", f::pool_adopt));
    table.add(files_task<f::PoolExportArgs>("pool_export", f::pool_export));
    table.add(files_task<f::MediaGcArgs>("media_gc", f::media_gc));
    table.add(task_command<NoArgs>("purge_downloader_leftovers",
                                   [] { return f::purge_downloader_leftovers(storage::storage_env()); }));
    table.add(raw_command("upload_channel", CommandThread::main, upload_channel));
    table.add(task_command<NoArgs>("upload_begin", [] { return f::upload_begin(storage::storage_env()); }));
    table.add(raw_command("upload_chunk", CommandThread::task, upload_chunk_command));
    table.add(task_command<f::UploadIdArgs>("upload_abort", [](const f::UploadIdArgs& args) {
        f::upload_abort(args);
        return base::Result<void>{};
    }));
    table.add(files_task<f::UploadFinishMediaArgs>("upload_finish_media", f::upload_finish_media));
    table.add(task_command<f::UploadFinishIntoArgs>("upload_finish_into", [](const f::UploadFinishIntoArgs& args) {
        return f::upload_finish_into(upload_placing(), args);
    }));
    table.add(task_command<f::UploadFinishPutArgs>("upload_finish_put", [](const f::UploadFinishPutArgs& args) {
        return f::finish_upload_put(upload_placing(), args);
    }));
    table.add(files_task<f::UploadFinishAttachmentArgs>("upload_finish_attachment", f::finish_upload_attachment));
}

// Pictures: web fetches, export images, colour profiles and the view cache.
void add_picture_commands(CommandTable& table) {
    namespace f = files;
    // The fetch waits on the network: on the blocking pool, never on a worker.
    table.add(task_command_later<f::WebImageFetchArgs, f::WebImage>(
        "web_image_fetch", [](f::WebImageFetchArgs args, Completion<f::WebImage> done) {
            on_blocking_pool<f::WebImage>(std::move(done), [args = std::move(args)] { return f::web_image_fetch(args); });
        }));
    table.add(files_task<f::SaveExportImageArgs>("save_export_image", f::save_export_image));
    table.add(files_task<f::LinkExportImageArgs>("link_export_image", f::link_export_image));
    table.add(task_command<f::ImageColorProfileArgs>("image_color_profile", f::image_color_profile));
    table.add(task_command<f::ViewCachePutArgs>("view_cache_put", [](const f::ViewCachePutArgs& args) {
        return f::view_cache_put(storage::storage_env(), f::asset_scope_hooks(), args);
    }));
    table.add(files_task<f::ViewCacheListArgs>("view_cache_list", f::view_cache_list));
    table.add(files_task<f::ViewCacheClearArgs>("view_cache_clear", f::view_cache_clear));
    table.add(task_command<NoArgs>("view_cache_size", [] { return f::view_cache_size(storage::storage_env()); }));
    table.add(task_command<f::ViewCacheTouchArgs>("view_cache_touch", f::view_cache_touch));
}

// The design-tool bridge; sharing starts the loopback server, on the main thread.
void add_design_bridge_commands(CommandTable& table) {
    namespace f = files;
    table.add(main_command<f::FigmaShareMediaArgs>("figma_share_media", [](const f::FigmaShareMediaArgs& args) {
        return f::figma_share_media(f::media_bridge(), f::asset_scope_hooks(), args);
    }));
    table.add(task_command<f::FigmaReadMediaArgs>("figma_read_media", [](const f::FigmaReadMediaArgs& args) {
        return f::figma_read_media(f::asset_scope_hooks(), args);
    }));
    table.add(task_command<NoArgs>("figma_plugin_dir", [] { return f::figma_plugin_dir(resource_folder); }));
}

// The download of the encoder build reports as a one-file model download.
void emit_ffmpeg_download_progress(double ratio) {
    const ModelsProgress payload{"ffmpeg", "FFmpeg", ratio, 0, 1, std::nullopt};
    media::media_env().send(std::string(models_progress_event), to_json_text(payload));
}

// A command of the encoder tool whose body waits on the tool or on files:
// it runs on the blocking pool with the tool's environment and state.
template <class Args, class R, class Body>
CommandSpec tool_command(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, const CommandContext& c, Completion<R> done) {
        auto* state = &state_of<media::FfmpegState>(c);
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args), state] {
            return body(media::media_env(), *state, args);
        });
    });
}

// The encoder tool's runs wait on the blocking pool; the path, the notice and
// cancelling answer on the main thread, however busy the pools are.
void add_encoder_commands(CommandTable& table) {
    using media::FfmpegState;
    using media::MediaEnv;
    table.add(main_command<media::FfmpegSetPathArgs>(
        "ffmpeg_set_path", [](const media::FfmpegSetPathArgs& args, const CommandContext& c) {
            media::ffmpeg_set_path(state_of<FfmpegState>(c), args);
            return base::Result<void>();
        }));
    table.add(main_command<NoArgs>("ffmpeg_license", [] { return media::ffmpeg_notice(); }));
    table.add(main_command<media::FfmpegCancelArgs>(
        "ffmpeg_cancel", [](const media::FfmpegCancelArgs& args, const CommandContext& c) {
            media::ffmpeg_cancel(state_of<FfmpegState>(c), args);
            return base::Result<void>();
        }));
    table.add(tool_command<NoArgs, media::FfmpegStatus>(
        "ffmpeg_status", [](const MediaEnv& env, FfmpegState& state, NoArgs) { return media::ffmpeg_status(env, state); }));
    table.add(tool_command<NoArgs, media::FfmpegOffer>(
        "ffmpeg_offer", [](const MediaEnv& env, FfmpegState& state, NoArgs) { return media::ffmpeg_offer(env, state); }));
    table.add(task_command_later<NoArgs, std::string>(
        "ffmpeg_fetch", [](NoArgs, const CommandContext& c, Completion<std::string> done) {
            auto* state = &state_of<FfmpegState>(c);
            auto task = [state, done]() mutable {
                media::ffmpeg_fetch_joined(media::media_env(), *state, emit_ffmpeg_download_progress, std::move(done));
            };
            if (!base::Runtime::global().spawn_blocking(std::move(task))) done(base::fail("task was cancelled"));
        }));
}

// Probing and the files the encoder tool derives from media.
void add_media_commands(CommandTable& table) {
    using namespace media;
    table.add(tool_command<ProbeArgs, ProbeInfo>("ffmpeg_probe", ffmpeg_probe));
    table.add(tool_command<WaveformArgs, std::vector<double>>("ffmpeg_waveform", ffmpeg_waveform));
    table.add(tool_command<PosterArgs, std::string>("ffmpeg_poster", ffmpeg_poster));
    table.add(tool_command<StripFramesArgs, std::vector<std::string>>("ffmpeg_strip_frames", ffmpeg_strip_frames));
    table.add(tool_command<MakeProxyArgs, ProxyResult>("ffmpeg_make_proxy", ffmpeg_make_proxy));
    table.add(tool_command<AudioCopyArgs, std::string>("ffmpeg_audio_copy", ffmpeg_audio_copy));
    table.add(tool_command<TestEncoderArgs, bool>("ffmpeg_test_encoder", ffmpeg_test_encoder));
    table.add(tool_command<ShareVideoArgs, ShareVideoResult>("ffmpeg_share_video", share_video));
    table.add(tool_command<ShareCopyArgs, std::string>("ffmpeg_to_mp4", convert_to_mp4));
    table.add(tool_command<ShareCopyArgs, std::string>("ffmpeg_share_proxy", share_proxy));
    table.add(tool_command<ReverseProxyArgs, std::string>("ffmpeg_reverse_proxy", ffmpeg_reverse_proxy));
    table.add(tool_command<InterpretArgs, InterpretResult>("ffmpeg_interpret", ffmpeg_interpret));
    table.add(tool_command<media::FfmpegExportArgs, media::FfmpegExportAnswer>("ffmpeg_export", media::ffmpeg_export));
    table.add(tool_command<ImportSequenceArgs, ImportedSequence>(
        "import_sequence",
        [](const MediaEnv& env, FfmpegState&, const ImportSequenceArgs& args) { return import_sequence(env, args); }));
    table.add(tool_command<SequenceIdArgs, void>(
        "delete_sequence",
        [](const MediaEnv& env, FfmpegState&, const SequenceIdArgs& args) { return delete_sequence(env, args); }));
    table.add(tool_command<SequenceSiblingsArgs, std::vector<std::string>>(
        "sequence_siblings",
        [](const MediaEnv&, FfmpegState&, const SequenceSiblingsArgs& args) { return sequence_siblings(args); }));
}

void add_projfs_commands(CommandTable& table) {
    using namespace projects;
    table.add(task_command<ProjfsWatchArgs>("projfs_watch", [](const ProjfsWatchArgs& a) { return projfs_watch(a); }));
    table.add(main_command<NoArgs>("projfs_watched", [] { return projfs_watched(); }));
    table.add(main_command<NoArgs>("projfs_unwatch", [] { return projfs_unwatch(); }));
    table.add(task_command<ProjfsLinkArgs>("projfs_link", [](const ProjfsLinkArgs& a) { return projfs_link(a); }));
    table.add(task_command<ProjfsDirArgs>("projfs_scan", [](const ProjfsDirArgs& a) { return projfs_scan(a); }));
    table.add(task_command<ProjfsPathsArgs>("projfs_resolve", [](const ProjfsPathsArgs& a) { return projfs_resolve(a); }));
    table.add(task_command<ProjfsPathArgs>("projfs_stamp", [](const ProjfsPathArgs& a) { return projfs_stamp(a); }));
    table.add(task_command<ProjfsPathArgs>("projfs_read_save", [](const ProjfsPathArgs& a) { return projfs_read_save(a); }));
    table.add(task_command<ProjfsPathArgs>("projfs_mkdir", [](const ProjfsPathArgs& a) { return projfs_mkdir(a); }));
    table.add(task_command<ProjfsRenameArgs>("projfs_rename", [](const ProjfsRenameArgs& a) { return projfs_rename(a); }));
    table.add(task_command<ProjfsCollectArgs>("projfs_collect", [](const ProjfsCollectArgs& a) { return projfs_collect(a); }));
}

// Project folders: work files, project and hub documents, membership and the trash.
void add_projects_commands(CommandTable& table) {
    namespace p = projects;
    table.add(task_command<p::QnprojectReadArgs>("qnproject_read", p::qnproject_read));
    table.add(task_command<p::QnprojectWriteArgs>("qnproject_write", p::qnproject_write));
    table.add(task_command<p::UnitHomeReadArgs>("unit_home_read", [](const p::UnitHomeReadArgs& args) {
        return p::unit_home_read(args, platform::emit_to_page);
    }));
    table.add(task_command<p::UnitHomeWriteArgs>("unit_home_write", p::unit_home_write));
    table.add(task_command<p::ProjHomeFindArgs>("proj_home_find", p::proj_home_find));
    table.add(task_command<p::ProjectMakeArgs>("project_make", p::project_make));
    table.add(task_command<p::ProjectDirArgs>("project_read", p::project_read));
    table.add(task_command<p::ProjectWriteArgs>("project_write", p::project_write));
    table.add(task_command<p::ProjectDirArgs>("project_alive", p::project_alive));
    table.add(task_command<p::ProjectDirArgs>("project_size", p::project_size));
    table.add(task_command<p::ProjectFindMediaArgs>("project_find_media", p::project_find_media));
    table.add(task_command<p::ProjectMediaPutArgs>("project_media_put", p::project_media_put));
    table.add(task_command<p::HubReadArgs>("hub_read", p::hub_read));
    table.add(task_command<p::HubWriteArgs>("hub_write", p::hub_write));
    table.add(task_command<p::QnprojectInsideArgs>("qnproject_inside", p::qnproject_inside));
    table.add(files_task<p::QnprojectOwnerOfArgs>("qnproject_owner_of", p::qnproject_owner_of));
    table.add(task_command<p::OsTrashInProjectArgs>("os_trash_in_project", p::os_trash_in_project));
}

// A body that may copy gigabytes runs on the blocking pool, so that the
// workers answering the other commands stay free.
template <class Args, class R, class Body>
CommandSpec copying_task(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, Completion<R> done) {
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args)] { return body(args); });
    });
}

void emit_page_event(const std::string& name, const std::string& payload) { platform::emit_to_page(name, payload); }

void add_project_tree_commands(CommandTable& table) {
    using namespace projects;
    table.add(task_command<ProjfsPutArgs>("projfs_put", [](const ProjfsPutArgs& a) { return projfs_put(a); }));
    table.add(copying_task<ProjfsPlaceArgs, std::string>(
        "projfs_place", [](const ProjfsPlaceArgs& a) { return projfs_place(a, emit_page_event); }));
    table.add(copying_task<ProjfsMoveFileArgs, std::string>("projfs_move_file", projfs_move_file));
    table.add(copying_task<ProjfsTreeArgs, std::uint64_t>("projfs_move_tree", projfs_move_tree));
    table.add(copying_task<ProjfsTreeArgs, std::uint64_t>("projfs_link_tree", projfs_link_tree));
    table.add(task_command<ProjfsRelinkArgs>("projfs_relink_folder",
                                             [](const ProjfsRelinkArgs& a) { return projfs_relink_folder(a); }));
    table.add(task_command<ProjfsRootArgs>("projfs_default_folders",
                                           [](const ProjfsRootArgs& a) { return projfs_default_folders(a); }));
    table.add(task_command<QnprojectCreateArgs>("qnproject_create",
                                                [](const QnprojectCreateArgs& a) { return qnproject_create(a); }));
    table.add(task_command<QnprojectFreeNameArgs>(
        "qnproject_free_name", [](const QnprojectFreeNameArgs& a) { return qnproject_free_name(a); }));
    table.add(task_command<QnprojectRootsArgs>(
        "qnproject_roots_exist", [](const QnprojectRootsArgs& a) { return qnproject_roots_exist(a); }));
    table.add(task_command<QnprojectRenameFileArgs>(
        "qnproject_rename_file", [](const QnprojectRenameFileArgs& a) { return qnproject_rename_file(a); }));
    table.add(copying_task<QnprojectMoveArgs, std::string>("qnproject_move", qnproject_move));
    table.add(task_command<QnprojectAddAreaArgs>("qnproject_add_area",
                                                 [](const QnprojectAddAreaArgs& a) { return qnproject_add_area(a); }));
}

void add_net_commands(CommandTable& table) {
    table.add(task_command_later<NoArgs, base::json::Value>(
        "net_report", [](NoArgs, Completion<base::json::Value> done) { net::net_report(std::move(done)); }));
}

// The update commands wait on the network: they answer from the blocking pool.
void add_update_commands(CommandTable& table) {
    using namespace update;
    table.add(task_command_later<UpdateOfferArgs, std::optional<UpdateOffer>>(
        "update_offer", [](UpdateOfferArgs args, Completion<std::optional<UpdateOffer>> done) {
            on_blocking_pool<std::optional<UpdateOffer>>(std::move(done), [current = std::move(args.current)] {
                return update_offer_check(current);
            });
        }));
    table.add(task_command_later<UpdateCheckArgs, std::optional<UpdateInfo>>(
        "update_check", [](UpdateCheckArgs args, Completion<std::optional<UpdateInfo>> done) {
            on_blocking_pool<std::optional<UpdateInfo>>(std::move(done), [current = std::move(args.current)] {
                return update_check(current);
            });
        }));
    table.add(task_command_later<ReleaseNotesArgs, std::vector<ReleaseNote>>(
        "release_notes", [](ReleaseNotesArgs args, Completion<std::vector<ReleaseNote>> done) {
            on_blocking_pool<std::vector<ReleaseNote>>(std::move(done), [args = std::move(args)] {
                return release_notes(args);
            });
        }));
}

// The calendar commands wait on the credential store and the network: they
// answer from the blocking pool, with the system's store and clock.
template <class Args, class R, class Body>
CommandSpec gcal_command(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, Completion<R> done) {
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args)] {
            return body(calendar::gcal_system_context(), args);
        });
    });
}

template <class R, class Body>
CommandSpec gcal_plain_command(std::string_view name, Body body) {
    return gcal_command<NoArgs, R>(name, [body](const calendar::GcalContext& c, NoArgs) { return body(c); });
}

void add_calendar_commands(CommandTable& table) {
    using namespace calendar;
    using base::json::Record;
    table.add(gcal_command<SetClientSecretArgs, void>("gcal_set_client_secret", gcal_set_client_secret));
    table.add(gcal_plain_command<bool>("gcal_has_client_secret", gcal_has_client_secret));
    table.add(gcal_plain_command<void>("gcal_clear_client_secret", gcal_clear_client_secret));
    table.add(gcal_plain_command<bool>("gcal_is_connected", gcal_is_connected));
    table.add(gcal_plain_command<void>("gcal_disconnect", gcal_disconnect));
    table.add(gcal_command<ClientIdArgs, Record>("gcal_start_device_auth", gcal_start_device_auth));
    table.add(gcal_command<PollDeviceAuthArgs, std::string>("gcal_poll_device_auth", gcal_poll_device_auth));
    table.add(gcal_command<ListEventsArgs, std::vector<Record>>("gcal_list_events", gcal_list_events));
    table.add(gcal_command<ClientIdArgs, Record>("gcal_get_primary_calendar", gcal_get_primary_calendar));
    table.add(gcal_command<CreateEventArgs, Record>("gcal_create_event", gcal_create_event));
    table.add(gcal_command<UpdateEventArgs, Record>("gcal_update_event", gcal_update_event));
    table.add(gcal_command<DeleteEventArgs, void>("gcal_delete_event", gcal_delete_event));
}

// Exports: the export folder, export copies, weighing. Copies run on the
// blocking pool and poll their own run's abort token, so a newer run under
// the same job id stops them and is never released by them.
template <class Args, class R, class Body>
CommandSpec abortable_task(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, const CommandContext& c, Completion<R> done) {
        Aborts* aborts = &state_of<Aborts>(c);
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args), aborts] {
            AbortScope scope(*aborts, args.job);
            const std::stop_token token = scope.token();
            return body(args, [token] { return token.stop_requested(); });
        });
    });
}

template <class Args, class Body>
CommandSpec plain_task(std::string_view name, Body body) {
    return task_command<Args>(name, [body](const Args& args) { return base::Result<decltype(body(args))>(body(args)); });
}

void add_export_commands(CommandTable& table) {
    namespace f = files;
    table.add(plain_task<f::ExportListArgs>("export_list", f::export_list));
    table.add(task_command<f::ExportWriteArgs>("export_write", f::export_write));
    table.add(task_command<f::ExportUnlinkArgs>("export_unlink", f::export_unlink));
    table.add(task_command<f::ExportReadArgs>("export_read", f::export_read));
    table.add(plain_task<f::ExportPathArgs>("dir_mtime", f::dir_mtime));
    table.add(plain_task<f::ExportPathArgs>("disk_free", f::disk_free));
    table.add(task_command<f::WriteExportFileArgs>("write_export_file", f::write_export_file));
    table.add(task_command<f::WriteExportBytesArgs>("write_export_bytes", f::write_export_bytes));
    table.add(copying_task<f::CopyExportToArgs, std::string>("copy_export_to", f::copy_export_to));
    table.add(files_task<f::DeleteExportTempArgs>("delete_export_temp", f::delete_export_temp));
    table.add(abortable_task<f::ExportCopyArgs, f::ExportCopyReport>(
        "export_copy", [](const f::ExportCopyArgs& args, const f::CancelCheck& cancelled) {
            return f::export_copy_run(args, cancelled, emit_page_event);
        }));
    table.add(plain_task<f::FilesWeighArgs>("files_weigh", f::files_weigh));
    table.add(plain_task<f::ExportWeighArgs>("export_weigh", f::export_weigh));
}

// Collecting into a ZIP and unpacking one; names follow the project folders' rules.
const files::CollectNaming& collect_naming() {
    static const files::CollectNaming naming{projects::clean_file_name, projects::free_folder_name};
    return naming;
}

void add_collect_commands(CommandTable& table) {
    namespace f = files;
    table.add(abortable_task<f::CollectZipArgs, f::CollectZipReport>(
        "collect_zip", [](const f::CollectZipArgs& args, const f::CancelCheck& cancelled) {
            auto media = f::media_dir(storage::storage_env());
            const std::optional<std::filesystem::path> folder = media ? std::optional(*media) : std::nullopt;
            return f::collect_zip_start(collect_naming(), folder, args, cancelled, emit_page_event);
        }));
    table.add(plain_task<f::CollectFreeZipArgs>(
        "collect_free_zip", [](const f::CollectFreeZipArgs& args) { return f::collect_free_zip(collect_naming(), args); }));
    table.add(copying_task<f::CollectUnzipArgs, f::UnzipReport>(
        "collect_unzip", [](const f::CollectUnzipArgs& args) { return f::collect_unzip(collect_naming(), args); }));
}

CommandTable build_table(bool automation) {
    CommandTable table;
    add_calendar_commands(table);
    add_net_commands(table);
    add_update_commands(table);
    add_encoder_commands(table);
    add_media_commands(table);
    add_storage_commands(table);
    add_split_and_mirror_commands(table);
    add_backup_and_dialog_commands(table);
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
    if (automation) add_automation_commands(table);
    return table;
}

}  // namespace

void add_automation_commands(CommandTable& table) {
    table.add(raw_command("qn_test_echo", CommandThread::task, test_echo));
    table.add(raw_command("qn_test_sink", CommandThread::task, test_sink));
    table.add(raw_command("qn_test_plain_write", CommandThread::task, [](const platform::CommandRequest& request) {
        auto root = storage::read_storage_root();
        if (!root) return reject_text(storage::kNoRootText);
        return test_plain_write(request, *root);
    }));
    table.add(task_command<TextArgs>("qn_test_take_text",
                                     [](const TextArgs& args) { return static_cast<std::uint64_t>(args.text.size()); }));
    table.add(task_command<PayloadArgs>("qn_test_payload", test_payload));
    table.add(task_command<ExportReadArgs>("qn_test_export_read", test_export_read));
    table.add(task_command<ExportArgsArgs>("qn_test_export_args", test_export_args));
    table.add(task_command_later<WaitArgs, base::json::Value>("qn_test_wait", test_wait));
    table.add(main_command<NoArgs>("qn_test_main", test_main));
    table.add(main_command<TestTrayArgs>("qn_test_tray", test_tray_menu));
    table.add(main_command<NoArgs>("qn_test_stubborn_job", [](const CommandContext& c) {
        return test_stubborn_job(state_of<media::FfmpegState>(c));
    }));
    table.add(task_command_later<NoArgs, GpuAdapterAnswer>(
        "qn_test_gpu_adapter", [](NoArgs, Completion<GpuAdapterAnswer> done) { test_gpu_adapter(std::move(done)); }));
    table.add(test_gpu_frame_command());
    table.add(task_command<GpuEncoderArgsArgs>("qn_test_gpu_encoder_args", test_gpu_encoder_args));
    table.add(task_command<TestCrashArgs>("qn_test_crash", test_crash));
}

const CommandTable& command_table(bool automation) {
    static const CommandTable normal = build_table(false);
    static const CommandTable with_tests = build_table(true);
    return automation ? with_tests : normal;
}

}  // namespace qn::app

#pragma once
// The command table's areas, each registered from its own source file so
// that they compile side by side; command_table.cpp lists them all. Only the
// table's sources include this.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "agg/reply_parts.h"
#include "app/dispatch/blocking.h"
#include "app/dispatch/dispatch.h"
#include "files/media_library.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "platform/host.h"
#include "storage/env.h"

namespace qn::app {

// The areas, in the order the table is built (the machine and GPU export
// areas are declared beside their commands).
void add_calendar_commands(CommandTable& table);
void add_net_commands(CommandTable& table);
void add_update_commands(CommandTable& table);
void add_encoder_commands(CommandTable& table);
void add_media_commands(CommandTable& table);
void add_media_export_commands(CommandTable& table);
void add_storage_commands(CommandTable& table);
void add_split_and_mirror_commands(CommandTable& table);
void add_backup_commands(CommandTable& table);
void add_dialog_commands(CommandTable& table);
void add_files_commands(CommandTable& table);
void add_media_library_commands(CommandTable& table);
void add_picture_commands(CommandTable& table);
void add_design_bridge_commands(CommandTable& table);
void add_projects_commands(CommandTable& table);
void add_shell_commands(CommandTable& table);
void add_actionlog_commands(CommandTable& table);
void add_legal_commands(CommandTable& table);
void add_projfs_commands(CommandTable& table);
void add_project_tree_commands(CommandTable& table);
void add_export_commands(CommandTable& table);
void add_collect_commands(CommandTable& table);
void add_review_answer_commands(CommandTable& table);
void add_review_link_commands(CommandTable& table);
void add_review_account_commands(CommandTable& table);
void add_models_commands(CommandTable& table);
void add_image_commands(CommandTable& table);
void add_review_queue_commands(CommandTable& table);
void add_tools_commands(CommandTable& table);
void add_llama_commands(CommandTable& table);
void add_speech_commands(CommandTable& table);

// A state the start-up registers; its absence is a start-up fault.
template <class T>
T& state_of(const CommandContext& context) {
    T* state = context.state<T>();
    if (state == nullptr) throw std::logic_error("state not registered");
    return *state;
}

// A files-area body that takes the storage environment first.
template <class Args, class Body>
CommandSpec files_task(std::string_view name, Body body) {
    return task_command<Args>(name, [body](const Args& args) { return body(storage::storage_env(), args); });
}

// A body that may copy gigabytes runs on the blocking pool, so that the
// workers answering the other commands stay free.
template <class Args, class R, class Body>
CommandSpec copying_task(std::string_view name, Body body) {
    return task_command_later<Args, R>(name, [body](Args args, Completion<R> done) {
        on_blocking_pool<R>(std::move(done), [body, args = std::move(args)] { return body(args); });
    });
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

// The one argument `req` of a paid AI call: its request record.
template <class Req>
struct AggReqArgs {
    Req req;
    static constexpr auto fields = std::tuple{arg("req", &AggReqArgs::req)};
};

// The media folder of the storage root, asked only when a call stores a file.
inline agg::MediaFolder agg_media_folder() {
    return [] { return files::media_dir(storage::storage_env()); };
}

inline void emit_page_event(const std::string& name, const std::string& payload) {
    platform::emit_to_page(name, payload);
}

}  // namespace qn::app

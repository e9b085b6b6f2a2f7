// The encoder tool's commands in the command table: its path, notice,
// status, offer, download and cancelling; the export it runs and the image
// sequences it reads.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/permille_progress.h"
#include "base/runtime.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_install.h"
#include "media/encoder/tool_status.h"
#include "media/export/export_command.h"
#include "media/sequences/image_sequences.h"
#include "platform/heap.h"

namespace qn::app {

namespace {

// The download of the encoder build reports as a one-file model download.
void emit_ffmpeg_download_progress(double ratio) {
    const ModelsProgress payload{"ffmpeg", "FFmpeg", ratio, 0, 1, std::nullopt, std::nullopt};
    media::media_env().send(std::string(models_progress_event), models_progress_json(payload));
}

}  // namespace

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

// The export through the encoder tool and the image sequences, on the
// blocking pool like the other runs of the tool.
void add_media_export_commands(CommandTable& table) {
    using namespace media;
    table.add(tool_command<media::FfmpegExportArgs, media::FfmpegExportAnswer>(
        "ffmpeg_export", [](const MediaEnv& env, FfmpegState& state, const media::FfmpegExportArgs& args) {
            auto answer = media::ffmpeg_export(env, state, args);
            // An export's frames and its threads' arenas are free now; hand the pages back.
            platform::release_free_heap();
            return answer;
        }));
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

}  // namespace qn::app

/*
 * Prepares the encoder's side of an export in two steps. First audio_prerender runs ffmpeg over
 * the clips for the sound alone, into a path that audio_prerender_path found free. Then
 * encoder_command_line builds the arguments that read raw frames from the pipe and take that sound
 * file as a second input. Both steps ask gpu_audio_args about the same codec, so the sound is made
 * in a form the final options can copy or re-encode.
 */
#include "gpuexport/encoder_input.h"

#include <system_error>
#include <thread>

#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"
#include "media/args/export_args.h"
#include "media/args/graph_values.h"
#include "media/args/number_text.h"
#include "media/derived/derived_media.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_process.h"

namespace qn::gpuexport {

namespace {

constexpr media::ProgressSpan prerender_span{0.0, 0.03};

bool taken(const std::filesystem::path& path) {
    std::error_code error;
    // A dangling link or an unreadable entry counts as taken too.
    const auto status = std::filesystem::symlink_status(path, error);
    // A missing file may be reported through the error as well as through the type, so that one
    // error means free and any other means taken.
    return error ? error != std::errc::no_such_file_or_directory : status.type() != std::filesystem::file_type::not_found;
}

bool image_sequence_or_nested(std::string_view codec) {
    return media::codec_is(codec, "exr") || media::image_sequence_ext(codec).has_value() || media::is_nested(codec);
}

}  // namespace

GpuAudio gpu_audio_args(std::string_view codec) {
    if (media::is_vp9(codec)) return {"h264mov", {"-c:a", "libopus", "-b:a", "160k"}};
    if (media::is_nested(codec) || media::is_prores(codec) || media::is_dnxhr(codec)) return {"h264mov", {"-c:a", "copy"}};
    return {std::string(codec), {"-c:a", "copy"}};
}

std::filesystem::path audio_prerender_path(const std::filesystem::path& output) {
    const std::string name = output.filename().string();
    const std::size_t dot = name.rfind('.');
    // "clip.final.mp4" gives "clip.final"; ".mp4" has its only dot at 0 and stays whole, as does a
    // name with no dot.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::filesystem::path candidate = output.parent_path() / (stem + ".gx-audio.mka");
    // With the plain name and "-2" both taken, the loop stops at n = 3.
    for (unsigned n = 2; taken(candidate); ++n) {
        candidate = output.parent_path() / (stem + ".gx-audio-" + std::to_string(n) + ".mka");
    }
    return candidate;
}

base::Result<std::optional<std::filesystem::path>> audio_prerender(const media::MediaEnv& env,
                                                                   media::FfmpegState& state,
                                                                   const std::filesystem::path& ffmpeg,
                                                                   const AudioPrerender& run) {
    media::ExportSpec copy = run.spec;
    copy.codec = gpu_audio_args(run.spec.codec).prerender_codec;
    copy.audio_only = true;
    const std::string audio = run.audio.string();
    auto args = media::build_export_args(copy, run.clips, run.adjust, run.encoder, audio, std::nullopt);
    // No arguments means no sound to render. Returning before the span is set leaves nothing to
    // undo.
    if (args.empty()) return std::nullopt;
    media::set_progress_span(run.job, prerender_span);
    // The export's finish reports the job's end; the pre-render is its first step.
    media::FfmpegJob job{ffmpeg, std::move(args), run.job, run.spec.total, run.audio};
    job.final_report = false;
    job.priority = media::work_priority(run.spec.background);
    auto ran = media::run_ffmpeg_job(env, state, job);
    // Cleared before the result is looked at, so a failed run resets it too; otherwise later
    // progress of this job would stay squeezed into the first 3 %.
    media::set_progress_span(run.job, std::nullopt);
    if (!ran) return std::unexpected(std::move(ran.error()));
    return run.audio;
}

Texts encoder_command_line(const media::ExportSpec& spec, std::string_view encoder, std::string_view pipe_format,
                           const std::optional<std::filesystem::path>& audio, std::uint32_t bits,
                           std::string_view output, unsigned processors) {
    Texts args;
    if (const auto threads = media::encoder_thread_count(spec.background, processors)) {
        const std::string n = std::to_string(*threads);
        args = {"-threads", n, "-filter_threads", n};
    }
    // Raw video has no header, so ffmpeg must be told the pixel format, size and rate, and these
    // options count for the pipe only when they stand before its "-i".
    const Texts input = {"-hide_banner", "-nostdin", "-f", "rawvideo", "-pix_fmt", std::string(pipe_format),
                         "-s", std::to_string(spec.w) + "x" + std::to_string(spec.h),
                         "-r", media::shortest_decimal(spec.fps), "-i", "pipe:0"};
    args.insert(args.end(), input.begin(), input.end());
    std::optional<std::string> audio_map;
    std::optional<Texts> audio_args;
    if (audio) {
        args.insert(args.end(), {"-i", media::encoder_path(audio->string())});
        // The pipe is input 0, so the sound file is input 1. Without sound both optionals stay
        // empty and the output arguments get no audio map.
        audio_map = "1:a";
        audio_args = gpu_audio_args(spec.codec).final_args;
    }
    args.insert(args.end(), {"-map", "0:v"});
    if (!image_sequence_or_nested(spec.codec)) args.insert(args.end(), {"-vf", media::color_tag_setparams(spec.color_tags)});
    const Texts out = gpu_output_codec_args(spec, encoder, audio_map, audio_args, bits, output);
    args.insert(args.end(), out.begin(), out.end());
    return args;
}

Texts encoder_command_line(const media::ExportSpec& spec, std::string_view encoder, std::string_view pipe_format,
                           const std::optional<std::filesystem::path>& audio, std::uint32_t bits,
                           std::string_view output) {
    // hardware_concurrency may return 0, which is passed on as the unknown count.
    return encoder_command_line(spec, encoder, pipe_format, audio, bits, output, std::thread::hardware_concurrency());
}

}  // namespace qn::gpuexport

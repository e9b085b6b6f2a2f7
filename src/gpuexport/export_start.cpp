/*
 * Takes an export request through its checks and preparations to a running export thread entered
 * in the registry. The cheap refusals come first, then the clips are measured, the output is
 * reserved, the encoder is chosen and the sound is rendered, and all of it is packed into a plan
 * that the thread owns. The start then blocks until the thread has answered whether its device
 * came up. From the encoder choice on, StartHold keeps what was acquired and gives it back on any
 * early return; once the job is committed, that duty passes to gpu_export_finish.
 */
#include "gpuexport/export_start.h"

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "gpuexport/encoder_input.h"
#include "gpuexport/export_finish.h"
#include "gpuexport/hw_sessions.h"
#include "gpuexport/native_feed.h"
#include "gpuexport/test_open.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_fragments.h"
#include "media/derived/derived_media.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"
#include "media/export/export_checks.h"
#include "media/export/export_command.h"
#include "media/export/source_colors.h"
#include "media/probe/probe_media.h"
#include "media/records/probe_info.h"

namespace qn::gpuexport {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t largest_side = 16384;

std::string system_text(const std::error_code& error) { return base::os_error(error.value()).message; }

// The first regular file of a sequence folder in byte order of the names.
base::Result<fs::path> first_sequence_file(const std::string& dir) {
    std::error_code error;
    fs::directory_iterator it(dir, error);
    if (error) return base::fail(system_text(error));
    std::optional<fs::path> first;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return base::fail(system_text(error));
        std::error_code kind_error;
        // The entry's own kind is asked, so a symbolic link is skipped even when it points to a
        // regular file, as is an entry whose kind can't be read.
        if (!fs::is_regular_file(it->symlink_status(kind_error)) || kind_error) continue;
        // Byte order is not number order: "f_10.png" comes before "f_2.png", while padded
        // "f_0002.png" comes before "f_0010.png". The paths share the folder, so comparing them
        // whole compares the names.
        if (!first || it->path().native() < first->native()) first = it->path();
    }
    // A failed increment turns the iterator into the end one, which stops the loop before its
    // inner check; the error is caught here.
    if (error) return base::fail(system_text(error));
    if (!first) return base::fail("пустой ряд " + dir);
    return *first;
}

// The picture's size as shown (turned a quarter: swapped) and its stream's colours.
base::Result<NativeClip> probe_size(const media::MediaEnv& env, const fs::path& ffprobe, const std::string& source,
                                    base::Priority priority) {
    base::ProcessSpec probe = media::tool_process(ffprobe, media::probe_args(source));
    probe.priority = priority;
    auto ran = media::run_tool_bounded(probe, env.grab_limit);
    if (!ran) {
        // Only the time-out gets a text naming the source and the limit; other failures of the
        // tool pass through unchanged.
        if (ran.error().message == media::tool_timeout_error) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(env.grab_limit).count();
            return base::fail("проба " + source + ": ffprobe не ответил за " + std::to_string(seconds) + " с");
        }
        return std::unexpected(ran.error());
    }
    // A key repeated in the report is no error; its last value counts.
    auto report = base::json::parse(ran->out, {.duplicates_last_wins = true});
    if (!report) return base::fail("проба " + source + ": " + report.error().message);
    const media::ProbeInfo info = media::parse_probe_json(*report);
    if (info.width == 0 || info.height == 0) return base::fail("проба " + source + ": нет видео");
    // The remainder keeps the sign, so -90 stays -90 and becomes 270 below, while 450 becomes 90.
    // Either one turns a 1920×1080 stream into 1080×1920; 180 leaves the size alone.
    int turn = info.rotation % 360;
    if (turn < 0) turn += 360;
    const bool quarter = turn == 90 || turn == 270;
    NativeClip measured;
    measured.width = quarter ? info.height : info.width;
    measured.height = quarter ? info.width : info.height;
    // Read from the same report, which saves the export thread from asking ffprobe again for this
    // clip.
    measured.colors = first_picture_colors(*report);
    return measured;
}

// What a failed start gives back: the hardware session, the registration
// and label, the pre-rendered sound. Kept once the job is entered.
struct StartHold {
    // A reference, so the state must outlive the hold.
    media::FfmpegState& ffmpeg;
    std::string job;
    std::optional<std::string> hw_family;
    bool registered = false;
    std::optional<fs::path> audio;
    bool committed = false;

    // Runs on every return from gpu_export_start after the hold is made. Each resource is tested
    // by itself, since the start may fail with only some of them acquired.
    ~StartHold() {
        if (committed) return;
        if (hw_family) hw_session_release(*hw_family);
        if (registered) {
            media::unregister_ffmpeg_job(ffmpeg, job);
            media::set_progress_label(job, std::nullopt);
        }
        if (audio) base::file_io::remove_file(*audio);
    }
};

// The encoder to use, and why it is not the one asked for. fell_back is set only when a requested
// hardware encoder was refused; hw_family is set only when a session is held and must be released.
struct EncoderChoice {
    std::string encoder;
    std::string note;
    bool fell_back = false;
    std::optional<std::string> hw_family;
};

EncoderChoice choose_encoder(const fs::path& ffmpeg, const media::ExportSpec& spec, const std::string& software,
                             bool sequence) {
    // A sequence, or a request that names no hardware encoder, takes the software one as a normal
    // choice, with no note.
    if (sequence || !spec.hw || base::text::trim_unicode(*spec.hw).empty()) return {software, {}, false, {}};
    auto session = hw_session_acquire(*spec.hw);
    if (!session) return {software, session.error().message, true, {}};
    // Tried with the export's real size while the session is held, so the trial counts against the
    // same limit as the export.
    if (auto opened = test_open_encoder(ffmpeg, *spec.hw, spec.w, spec.h); !opened) {
        // The software encoder needs no session, so it is given back at once.
        hw_session_release(session->family);
        return {software, opened.error().message, true, {}};
    }
    // An empty family becomes none, so nothing tries to release it later.
    return {*spec.hw, {}, false, session->family.empty() ? std::nullopt : std::optional(session->family)};
}

}  // namespace

// Marks the errors that say the GPU path can't carry out this export: a refused spec, clips that
// can't be measured, a device that did not start.
std::string native_note(std::string text) { return "native: " + std::move(text); }

base::Result<void> check_gpu_path(const media::ExportSpec& spec, std::string_view software_encoder, bool sequence) {
    if (spec.w < 1 || spec.w > largest_side || spec.h < 1 || spec.h > largest_side) {
        return base::fail(native_note("кадр " + std::to_string(spec.w) + "×" + std::to_string(spec.h)));
    }
    media::ExportSpec copy = spec;
    // Timecode and colour tags are cleared on a copy, so neither can decide the answer below; the
    // caller's spec keeps them.
    copy.timecode.clear();
    copy.color_tags.clear();
    if (!media::spec_allows_smart_render(copy)) return base::fail(native_note("вывод промпта 93"));
    // Two passes need the whole input twice, while the frames go through the pipe once. The rule
    // needs a set bitrate and one of these two encoders; "vbr2" with another software encoder
    // passes.
    if (!sequence && spec.rate_mode == "vbr2" && spec.bitrate &&
        (software_encoder == "libx264" || software_encoder == "libx265")) {
        return base::fail(native_note("two-pass"));
    }
    return {};
}

base::Result<NativeClips> measure_native_clips(const media::MediaEnv& env, const fs::path& ffprobe,
                                               const std::vector<media::ExportClip>& clips,
                                               const std::vector<std::string>& keys, base::Priority priority) {
    NativeClips natives;
    // Keys and clips are paired by position, and the surplus of the longer list is ignored.
    for (std::size_t i = 0; i < std::min(keys.size(), clips.size()); ++i) {
        const media::ExportClip& clip = clips[i];
        // An empty key marks a clip that is not decoded natively; generated clips and kinds other
        // than video are passed over too.
        if (keys[i].empty() || clip.kind != "video" || clip.gen) continue;
        std::string source;
        // The first file stands for the whole sequence, so its size is taken as the size of every
        // frame.
        if (clip.seq) {
            auto first = first_sequence_file(clip.seq->dir);
            if (!first) return std::unexpected(first.error());
            source = first->string();
        } else {
            // A blank path is skipped, whereas a path that can't be probed fails the whole
            // measure.
            if (base::text::trim_unicode(clip.path).empty()) continue;
            source = clip.path;
        }
        auto measured = probe_size(env, ffprobe, source, priority);
        if (!measured) return std::unexpected(measured.error());
        measured->clip = clip;
        // If a key occurs twice, the later clip replaces the earlier one.
        natives[keys[i]] = std::move(*measured);
    }
    return natives;
}

base::Result<GpuExportStarted> gpu_export_start(const media::MediaEnv& env, media::FfmpegState& ffmpeg,
                                                GpuExportState& state, GpuExportBeginArgs args,
                                                const GpuOpener& open_gpu) {
    const std::string& job = args.job;
    // An export still held under this id ends first, as an abort would end it.
    if (state.find(job)) (void)gpu_export_finish(env, ffmpeg, state, GpuExportEndArgs{job, true});

    auto tools = media::ensure_ffmpeg(env, ffmpeg);
    if (!tools) return std::unexpected(tools.error());
    const media::ExportSpec& spec = args.spec;
    // EXR is matched apart from the other image codecs and in any letter case, so "EXR" also
    // becomes a sequence with the "exr" extension.
    const bool exr = base::text::lowercase_ascii(spec.codec) == "exr";
    const std::optional<std::string_view> ext = exr ? std::optional<std::string_view>("exr")
                                                    : media::image_sequence_ext(spec.codec);
    const bool sequence = ext.has_value();
    // Called with no encoder and as a sequence, which leaves out the two-pass rule: size and
    // output are refused before the software encoder is looked up. The second call adds that rule.
    if (auto sized = check_gpu_path(spec, "", true); !sized) return std::unexpected(sized.error());
    const std::string software = media::software_encoder(env, tools->ffmpeg, spec.codec);
    if (auto checked = check_gpu_path(spec, software, sequence); !checked) return std::unexpected(checked.error());

    std::vector<media::ExportClip>& clips = args.clips.items;
    // The sound is mixed by ffmpeg from the clips' own effect texts.
    if (auto effects = media::check_export_effects(clips, args.adjust ? args.adjust->items : std::vector<media::ExportAdjust>{});
        !effects) {
        return std::unexpected(effects.error());
    }
    // Both start probes go at the export's priority: the user's own export
    // waited on them behind a busy machine's work.
    const base::Priority priority = media::work_priority(spec.background);
    media::probe_stream_colors(env, tools->ffprobe, clips, priority);
    auto natives = measure_native_clips(env, tools->ffprobe, clips, args.keys, priority);
    if (!natives) return base::fail(native_note(natives.error().message));

    const auto root = media::MediaEnv::ask(env.storage_root);
    if (!root) return base::fail(std::string(media::storage_root_not_set));
    const fs::path folder = media::export_folder_of(*root);
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) return base::fail(system_text(made));
    const media::ExportTarget target = media::export_target(folder, spec.name, ext);
    // Reserved before the encoder is chosen, so a failure here has no hardware session to return.
    auto staging = media::ExportStaging::reserve(target);
    if (!staging) return std::unexpected(staging.error());

    const EncoderChoice choice = choose_encoder(tools->ffmpeg, spec, software, sequence);
    // Depends on the encoder finally chosen, so a fallback may change the format. The command line
    // must name the same format that the frames are read back in.
    const std::string pipe_format = readback_pix_fmt(args.bits, spec, choice.encoder).second;
    // Made before any further return, because until now nothing would release the session that
    // choose_encoder may have acquired.
    StartHold hold{ffmpeg, job, choice.hw_family, false, std::nullopt, false};

    // Registered before the sound is rendered, so a cancel can already reach that step.
    const media::CancelFlag cancel = ffmpeg.register_job(job);
    hold.registered = true;
    media::set_progress_label(job, choice.encoder);

    std::optional<fs::path> audio;
    if (!sequence) {
        const std::vector<media::ExportAdjust> adjust = args.adjust ? args.adjust->items : std::vector<media::ExportAdjust>{};
        // Named after the final path, not the staging one the encoder writes to.
        const fs::path audio_path = audio_prerender_path(target.final_path);
        // Handed to the hold before the run, so a partly written file is removed when the run
        // fails or is cancelled.
        hold.audio = audio_path;
        auto rendered = audio_prerender(env, ffmpeg, tools->ffmpeg,
                                        AudioPrerender{spec, clips, adjust, choice.encoder, job, audio_path});
        if (!rendered) return std::unexpected(rendered.error());
        // A cancel that came too late to fail the run is caught here, before a device is opened.
        if (cancel.stop_requested()) return base::fail(std::string(media::cancelled_error));
        audio = *rendered;
        if (!audio) hold.audio.reset();
    }

    // Read while staging is still ours; it is moved into the plan below.
    const fs::path output = staging->output();
    GpuExportPlan plan;
    plan.args = encoder_command_line(spec, choice.encoder, pipe_format, audio, args.bits, output.string());
    plan.spec = spec;
    // Kept as a pointer, so env must outlive the export thread.
    plan.env = &env;
    plan.job = job;
    plan.ffmpeg = tools->ffmpeg;
    plan.ffprobe = tools->ffprobe;
    plan.encoder = choice.encoder;
    plan.staging.emplace(std::move(*staging));
    plan.audio = audio;
    // Copied, not moved: the answer's sizes are read from natives at the end.
    plan.natives = *natives;
    plan.cancel = cancel.get_token();
    plan.status = std::make_shared<GpuExportStatus>();
    plan.frames = args.frames;
    plan.bits = args.bits;
    auto [sender, receiver] = make_message_channel();
    plan.messages.emplace(std::move(receiver));
    // The future and the status must be taken now, because the plan is moved into the thread's
    // body next.
    std::future<StartupReply> reply = plan.reply.get_future();
    const auto status = plan.status;

    // The promise makes the plan move-only; holding it by shared pointer keeps the closure
    // copyable. The body moves the plan out, so it can run only once.
    auto body = [owned = std::make_shared<GpuExportPlan>(std::move(plan)), open_gpu]() mutable {
        return gpu_export_thread(std::move(*owned), open_gpu);
    };
    auto launched = launch_export_thread(job, std::move(body));
    if (!launched) return std::unexpected(launched.error());

    // This text stays if the promise is dropped without an answer, since get then throws and
    // assigns nothing.
    StartupReply started = base::fail("устройство не создано");
    try {
        started = reply.get();
    } catch (const std::future_error&) {
        // The thread ended without an answer.
    }
    if (!started) {
        // The thread must be joined before launched is destroyed, as a joinable std::thread would
        // terminate the program. The hold then gives back the rest.
        launched->thread.join();
        return base::fail(native_note(started.error().message));
    }

    // The clock starts here, so the seconds reported at the end leave out the probes, the sound
    // and the device start-up.
    auto entry = std::make_shared<GpuExportJob>(GpuExportJob{
        sender, output, target.final_path, choice.encoder, choice.note, *started,
        target.sequence ? std::optional<fs::path>(target.final_path) : std::nullopt, std::chrono::steady_clock::now(),
        cancel, status, std::move(*launched), choice.hw_family, choice.fell_back});
    // From here gpu_export_finish releases the session, the registration and the label; without
    // this line the hold would release them under a running export.
    hold.committed = true;
    // A start for this id racing ours has lost its entry; it ends as an abort.
    if (auto displaced = state.insert(job, std::move(entry))) {
        // The cancel is raised before the message, in the same order as gpu_export_finish, so the
        // displaced thread ends as aborted.
        displaced->cancel.request_stop();
        (void)displaced->messages.send(FinishMsg{});
        if (displaced->thread) displaced->thread->thread.join();
    }

    GpuExportStarted answer;
    // Sizes are given as shown, after any quarter turn: a 1920×1080 clip turned by 90 is answered
    // as [1080, 1920].
    for (const auto& [key, clip] : *natives) answer.dims[key] = base::json::Value::array({clip.width, clip.height});
    answer.encoder = choice.encoder;
    answer.fell_back = choice.fell_back;
    answer.note = choice.note;
    answer.adapter = *started;
    answer.frames = args.frames;
    return answer;
}

}  // namespace qn::gpuexport

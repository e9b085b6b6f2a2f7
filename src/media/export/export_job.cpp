/*
 * Carries one export from checked request to published output. The sources are probed and the
 * loudness measured if needed, then up to three renders are tried in turn: smart, hardware,
 * software. Each attempt reserves its own staging place and publishes only on success, so a failed
 * one leaves nothing for the next to trip over. Cancellation travels as an error whose text equals
 * cancelled_error, and it ends the chain instead of moving on to the next render.
 */
#include "media/export/export_job.h"

#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/path_text.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "files/sanitize.h"
#include "media/args/encoder_choice.h"
#include "media/args/export_args.h"
#include "media/derived/derived_media.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/resolution.h"
#include "media/args/graph_fragments.h"
#include "media/export/export_checks.h"
#include "media/export/export_staging.h"
#include "media/export/loudness_measure.h"
#include "media/export/plain_order.h"
#include "media/export/smart_render.h"
#include "media/export/source_colors.h"
#include "media/export/two_pass.h"
#include "net/netlog.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

using base::path_text;

// The system's words alone name neither the file nor a way out.
std::string unwritable(const fs::path& path, std::string_view why) {
    return "Не удалось записать «" + path_text(path) + "»: " + std::string(why) +
           ". Проверьте, что папка доступна для записи и на диске есть место, или закройте программу, которая держит файл.";
}

// A folder that already exists is no error here, so repeated exports pass straight through.
base::Result<void> make_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::fail(unwritable(folder, base::os_error(error.value()).message));
    return {};
}

// Rewords a failure so that it names the file the user asked for, not the temporary one; a success
// passes through unchanged. Use it for file steps only, because it hides the original text that
// callers compare.
template <class T>
base::Result<T> written(const fs::path& path, base::Result<T> done) {
    if (!done) return base::fail(unwritable(path, done.error().message));
    return done;
}

base::Result<ExportResult> cancelled() { return base::fail(std::string(cancelled_error)); }

// The encoder to try before the software one. None for a frame sequence and for a missing or blank
// name; otherwise the name is returned as given, not trimmed.
std::optional<std::string> hardware_encoder(const ExportSpec& spec, const ExportTarget& target) {
    if (target.sequence || !spec.hw || base::text::trim_unicode(*spec.hw).empty()) return std::nullopt;
    return *spec.hw;
}

// Bundles the inputs that the render attempts share. It holds references only, so everything
// passed in must outlive it, as the locals and parameters of run_export_job do.
struct Render {
    const MediaEnv& env;
    FfmpegState& state;
    const FfmpegTools& tools;
    const std::string& job;
    const ExportSpec& spec;
    const std::vector<ExportClip>& clips;
    const std::vector<ExportAdjust>& adjust;
    const ExportTarget& target;

    // One attempt with one encoder into a fresh staging place, published on
    // success.
    base::Result<void> attempt(const std::string& encoder) const {
        auto staging = written(target.final_path, ExportStaging::reserve(target));
        if (!staging) return std::unexpected(staging.error());
        const fs::path output = staging->output();
        auto args = build_export_args(spec, clips, adjust, encoder, path_text(output),
                                      plain_clip_order(spec, clips, adjust.size()));
        // An empty argument list means there was no sound to export, so the encoder is never
        // started.
        if (args.empty()) return base::fail(std::string(no_sound_error));
        set_progress_label(job, encoder);
        // A sequence's output is a numbering pattern such as "shot_%05d.png", not one real file,
        // so no output file is passed for it.
        auto ran = run_two_pass(env, state, tools.ffmpeg, args, encoder, spec, job,
                                target.sequence ? std::nullopt : std::optional<fs::path>(output));
        // Cleared before the outcome is looked at, so a failed attempt does not leave its
        // encoder's label on the job.
        set_progress_label(job, std::nullopt);
        // Passed on without written(): run_export_job compares this message with cancelled_error,
        // and a reworded one would no longer match.
        if (!ran) return ran;
        return written(target.final_path, staging->publish());
    }

    // The smart render into a staging place of its own: the copied seconds,
    // or why it was not made.
    base::Result<double> smart_attempt(const std::string& encoder, const SmartSources& sources) const {
        auto staging = written(target.final_path, ExportStaging::reserve(target));
        if (!staging) return std::unexpected(staging.error());
        set_progress_label(job, encoder);
        auto done = smart_render(env, state, tools, spec, clips, adjust, sources, encoder, staging->output(), job);
        set_progress_label(job, std::nullopt);
        if (!done) return done;
        // A finished render that cannot take its final name counts as a failed attempt, and the
        // caller goes on to the ordinary render.
        if (auto published = written(target.final_path, staging->publish()); !published) {
            return std::unexpected(published.error());
        }
        return done;
    }
};

// A file (no frame sequence), smart render allowed, no change of size.
bool smart_applies(const ExportSpec& spec, const ExportTarget& target) {
    // A zero in either output dimension means no resize was asked for. With a 1920x1080 source
    // size, 0x720 counts as the same size and 1280x720 does not.
    const bool same_size = spec.out_w == 0 || spec.out_h == 0 || (spec.out_w == spec.w && spec.out_h == spec.h);
    return !target.sequence && spec.smart && same_size && spec_allows_smart_render(spec);
}

}  // namespace

// The dot counts towards the length: "clip.mp4" has 4 bytes from the dot on and gives "clip",
// while "a.backup" has 7 and stays whole. A name such as ".mov" gives an empty stem.
std::string export_stem(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && name.size() - dot < 7) return std::string(name.substr(0, dot));
    return std::string(name);
}

ExportTarget export_target(const fs::path& folder, const ExportSpec& spec) {
    return export_target(folder, spec.name, image_sequence_ext(spec.codec));
}

// The name is sanitised before anything is cut from it. For "shot.png" with the extension "png"
// the result is the folder "shot" and the pattern "shot_%05d.png"; without an extension the
// sanitised name is the file itself.
ExportTarget export_target(const fs::path& folder, std::string_view spec_name, std::optional<std::string_view> ext) {
    const std::string name = files::sanitize_file_name(spec_name);
    if (!ext) return ExportTarget{folder / name, false, {}};
    std::string stem = export_stem(name);
    // "", "." and ".." would name the export folder or its parent.
    if (stem.find_first_not_of('.') == std::string::npos) stem = std::string(files::kUntitledName);
    return ExportTarget{folder / stem, true, stem + "_%05d." + std::string(*ext)};
}

// The codec is compared in any letter case. For AV1 the usual name is only the starting point, and
// the build at `ffmpeg` has its say.
std::string software_encoder(const MediaEnv& env, const fs::path& ffmpeg, std::string_view codec) {
    const std::string name(encoder_for_codec(codec));
    if (base::text::lowercase_ascii(codec) == "av1") return pick_av1_encoder(env, ffmpeg, name);
    return name;
}

base::Result<ExportResult> run_export_job(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                          const ExportSpec& spec, std::vector<ExportClip>& clips,
                                          const std::vector<ExportAdjust>& adjust, const fs::path& folder) {
    // Declared first so that the hold covers every later step and is released last; its token is
    // what the probes and the loudness measurement watch.
    const FfmpegJobHold hold(state, job);
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    if (clips.empty()) return base::fail(std::string(empty_timeline_error));
    // Checked before the folder is made and before any source is read, so a refused timeline
    // leaves no trace on disk.
    if (auto checked = check_export_effects(clips, adjust); !checked) return std::unexpected(checked.error());
    if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
    const ExportTarget target = export_target(folder, spec);

    // A smart render reads its sources' packets; the same run gives their colours.
    const bool try_smart = smart_applies(spec, target) && smart_render_may_apply(spec, clips, adjust);
    SmartSources sources;
    if (try_smart) {
        sources = probe_smart_sources(env, tools->ffprobe, clips, work_priority(spec.background), hold.token());
    } else {
        probe_stream_colors(env, tools->ffprobe, clips, work_priority(spec.background), hold.token());
    }
    // The probes return no error of their own, so a cancel during them shows only here.
    if (hold.cancelled()) return cancelled();

    // The caller's spec is const, and the measured loudness has to reach the argument builder, so
    // the renders work from this copy.
    ExportSpec copy = spec;
    // Measures only when `loudness` is negative and the spec brings no `loud` value; one already
    // present is reused, which spares a pass over the sources.
    if (copy.loudness < 0 && !copy.loud) copy.loud = measure_loudness(env, tools->ffmpeg, copy, clips, hold.token());
    if (hold.cancelled()) return cancelled();

    const std::string software = software_encoder(env, tools->ffmpeg, copy.codec);
    const auto hardware = hardware_encoder(copy, target);
    // Picking an AV1 encoder may have asked the tool without the token, so the cancel is looked
    // for again before rendering.
    if (hold.cancelled()) return cancelled();

    ExportResult result;
    result.path = path_text(target.final_path);
    const Render render{env, state, *tools, job, copy, clips, adjust, target};
    if (try_smart) {
        // The smart render gets the same encoder the first ordinary attempt would use.
        const std::string encoder = hardware.value_or(software);
        auto smart = render.smart_attempt(encoder, sources);
        if (smart) {
            result.encoder = encoder;
            result.smart = *smart;
            return result;
        }
        const std::string& why = smart.error().message;
        if (why == cancelled_error) return cancelled();
        // smart_skip is an expected outcome and stays silent. Any other reason is logged and kept
        // in `result`, so it still reaches the caller when a later render succeeds.
        if (why != smart_skip) {
            net::netlog_push("умный рендер не удался, рендер обычный: " + why);
            result.smart_note = why;
        }
    }
    if (hardware) {
        auto ran = render.attempt(*hardware);
        if (ran) {
            result.encoder = *hardware;
            return result;
        }
        // Without this test a cancelled hardware render would be followed by a full software one.
        if (ran.error().message == cancelled_error) return cancelled();
        // Any other failure is dropped: the software render follows.
    }
    auto ran = render.attempt(software);
    if (!ran) return std::unexpected(ran.error());
    result.encoder = target.sequence ? std::string() : software;
    result.fell_back = !target.sequence && copy.hw.has_value();
    return result;
}

// Takes the clips by value because the job may change them; the caller's list stays as it was.
base::Result<std::string> run_export_job_for_app(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                                 ExportSpec spec, std::vector<ExportClip> clips,
                                                 const std::vector<ExportAdjust>& adjust, const fs::path& folder) {
    auto result = run_export_job(env, state, job, spec, clips, adjust, folder);
    if (!result) return std::unexpected(result.error());
    return std::move(result->path);
}

}  // namespace qn::media

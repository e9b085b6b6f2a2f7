/*
 * Produces the video file for one prepared version, either by transcoding a single input or by
 * rendering a stored timeline. A timeline's nested compositions are rendered first, one by one,
 * and each result is put under its composition's id so that later entries and the main timeline
 * can refer to it. The encoder runs share one key, and its progress entry is dropped at the end.
 * Intermediate files are collected while rendering and deleted afterwards, on failure as well.
 */
#include "media/export/review_render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/file_io.h"
#include "base/text.h"
#include "fb/outgoing_version.h"
#include "fb/video_preparation.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_values.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/resolution.h"
#include "media/export/export_job.h"

namespace qn::media {

namespace fs = std::filesystem;
namespace json = base::json;

namespace {

// A whole non-negative number, or none (negative, fractional, other kinds).
std::optional<std::uint64_t> whole_member(const json::Value& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) return std::nullopt;
    const json::Value& v = object[key];
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) return std::nullopt;  // signed means negative here
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just below 2^64 (about 1.845e19), which keeps the cast defined. 1080.0
        // gives 1080, while 1080.5 gives none.
        if (d >= 0 && d < 1.8e19 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

// Rounds down to an even number of at least 2, as 4:2:0 video needs: 1081 becomes 1080, and 3, 0
// or a missing side becomes 2. The cap is the largest even 32-bit value, so the narrowing loses
// nothing.
std::uint32_t even_side(std::optional<std::uint64_t> side) {
    if (!side) return 2;
    const std::uint64_t even = *side & ~std::uint64_t{1};
    return even < 4 ? 2 : static_cast<std::uint32_t>(std::min<std::uint64_t>(even, 0xFFFFFFFEu));
}

// The fallback stands in only for a missing member; one that is present but null or of another
// type is returned as it is, and the caller has to cope with it.
json::Value member_or(const json::Value& object, const char* key, json::Value fallback) {
    if (object.is_object() && object.contains(key)) return object[key];
    return fallback;
}

struct Timeline {
    ExportSpec spec;
    std::vector<ExportClip> clips;
    std::vector<ExportAdjust> adjust;
};

// One timeline of the snapshot, its nested references resolved, read and
// set up for a review render: background threads, no smart render, software.
base::Result<Timeline> read_timeline(const json::Value& entry, const std::map<std::string, std::string>& renders) {
    // Works on its own copy of the clips. The references have to be resolved before the clips are
    // parsed, and `renders` must already hold the compositions they name.
    json::Value clips = member_or(entry, "clips", json::Value::array());
    if (auto resolved = fb::collect_snapshot_paths(clips, renders); !resolved) return std::unexpected(resolved.error());
    auto spec = parse_export_spec(member_or(entry, "spec", nullptr));
    if (!spec) return std::unexpected(spec.error());
    auto list = parse_export_clips(std::move(clips));
    if (!list) return std::unexpected(list.error());
    auto adjust = parse_export_adjusts(member_or(entry, "adjust", json::Value::array()));
    if (!adjust) return std::unexpected(adjust.error());
    // Set after parsing, so that these values win over whatever the stored spec says.
    spec->background = true;
    spec->smart = false;
    spec->hw.reset();
    return Timeline{std::move(*spec), std::move(*list), std::move(*adjust)};
}

// Takes the timeline by value because its spec and clips are moved into the job.
base::Result<std::string> render_timeline(const MediaEnv& env, FfmpegState& state, const std::string& key,
                                          Timeline timeline, const fs::path& folder) {
    return run_export_job_for_app(env, state, key, std::move(timeline.spec), std::move(timeline.clips),
                                  timeline.adjust, folder);
}

// The nested compositions in order, then the main timeline into `out`.
base::Result<void> render_montage(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                  const std::string& key, const fb::Prep& prep, const fs::path& folder,
                                  std::vector<fs::path>& intermediates) {
    // Grows as the loop runs: an entry can refer only to compositions that stand before it in the
    // list, so the order of the list matters.
    std::map<std::string, std::string> renders;
    const json::Value nested = member_or(prep.snapshot, "nested", nullptr);
    if (nested.is_array()) {
        for (std::size_t i = 0; i < nested.size(); ++i) {
            const json::Value& entry = nested[i];
            const json::Value comp = member_or(entry, "comp", "");
            auto timeline = read_timeline(entry, renders);
            if (!timeline) return std::unexpected(timeline.error());
            // The index keeps the names apart within one job: with a safe job name of "r1", the
            // third entry with codec "nested" is called "r1-n2.mkv".
            timeline->spec.name = fb::safe_file_name(job) + "-n" + std::to_string(i) +
                                  nested_render_extension(timeline->spec.codec);
            auto made = render_timeline(env, state, key, std::move(*timeline), folder);
            if (!made) return std::unexpected(made.error());
            // Noted as soon as the file exists, so that the caller can delete it even when a later
            // render fails.
            intermediates.emplace_back(*made);
            renders[comp.is_string() ? comp.get<std::string>() : std::string()] = *made;
        }
    }
    auto timeline = read_timeline(prep.snapshot, renders);
    if (!timeline) return std::unexpected(timeline.error());
    const fs::path out = prep.out;
    timeline->spec.name = out.filename().string();
    auto made = render_timeline(env, state, key, std::move(*timeline), folder);
    if (!made) return std::unexpected(made.error());
    // The job reports the path it really wrote, which may differ from the one asked for; the
    // result is then moved to where the caller expects it.
    if (fs::path(*made) != out) {
        if (const int error = base::file_io::rename_path(*made, out); error != 0) {
            return std::unexpected(base::os_error(error));
        }
    }
    return {};
}

// Compares the paths as text, without touching the disk or following links. For the folder "/a/b",
// "/a/b/x.mkv" gives "x.mkv" and is inside, while "/a/c/x.mkv" gives "../c/x.mkv" and is not. An
// empty result means that the paths cannot be related, which counts as outside.
bool lies_inside(const fs::path& file, const fs::path& folder) {
    const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

TranscodeRequest read_transcode_request(const json::Value& snapshot) {
    TranscodeRequest r;
    const json::Value input = member_or(snapshot, "input", "");
    r.input = input.is_string() ? input.get<std::string>() : std::string();
    r.w = even_side(whole_member(snapshot, "w"));
    r.h = even_side(whole_member(snapshot, "h"));
    // A missing or unreadable rate ends at the floor too. There is no upper limit here; the
    // argument builder sets one.
    r.kbps = std::max<std::uint64_t>(whole_member(snapshot, "kbps").value_or(100), 100);
    r.akbps = std::clamp<std::uint64_t>(whole_member(snapshot, "akbps").value_or(64), 64, 320);
    return r;
}

std::vector<std::string> transcode_args(const TranscodeRequest& r, const std::string& out) {
    // The cap of 2^40 keeps the products below within 64 bits. A rate of 4000 gives a maxrate of
    // 6000k and a bufsize of 8000k.
    const std::uint64_t kbps = std::min<std::uint64_t>(r.kbps, std::uint64_t{1} << 40);
    // The '?' in the audio map lets an input without sound through. yuv420p relies on the even
    // sides made by the reader, and faststart puts the index at the front so that playback can
    // begin before the whole file has arrived.
    return {"-hide_banner", "-y", "-i", encoder_path(r.input), "-map", "0:v:0", "-map", "0:a:0?", "-vf",
            "scale=" + std::to_string(r.w) + ":" + std::to_string(r.h) + ":flags=lanczos,format=yuv420p", "-c:v",
            "libx264", "-preset", "medium", "-profile:v", "high", "-b:v", std::to_string(kbps) + "k", "-maxrate",
            std::to_string(kbps * 3 / 2) + "k", "-bufsize", std::to_string(kbps * 2) + "k", "-c:a", "aac", "-b:a",
            std::to_string(r.akbps) + "k", "-movflags", "+faststart", encoder_path(out)};
}

// Case does not matter, and an id that no test knows gets ".mp4".
std::string nested_render_extension(std::string_view codec) {
    const std::string id = base::text::lowercase_ascii(codec);
    if (id == "nested" || id == "ffv1") return ".mkv";
    if (id == "prores" || id == "prores4444" || id == "dnxhr" || is_mov_codec(id)) return ".mov";
    if (id == "vp9" || id == "webm") return ".webm";
    if (id == "gif") return ".gif";
    if (id == "webpanim") return ".webp";
    if (is_audio_only_format(id)) return "." + id;
    return ".mp4";
}

base::Result<void> review_montage_render(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                         const fb::Prep& prep) {
    const fs::path out = prep.out;
    const fs::path folder = out.parent_path();
    // A bare file name has no parent and is refused here, since the folder is both the render's
    // target and the limit for the clean-up.
    if (folder.empty()) return base::fail("out");
    const std::string key = "fb-" + job;
    base::Result<void> result;
    if (prep.kind == "transcode") {
        auto tools = ensure_ffmpeg(env, state);
        if (tools) {
            result = run_ffmpeg_job(env, state, FfmpegJob{tools->ffmpeg, transcode_args(read_transcode_request(prep.snapshot), prep.out), key, prep.dur, out});
        } else {
            result = std::unexpected(tools.error());
        }
    } else if (prep.kind == "montage") {
        std::vector<fs::path> intermediates;
        result = render_montage(env, state, job, key, prep, folder, intermediates);
        // Runs after success and failure alike. The folder check leaves alone any file that the
        // job reported somewhere else.
        for (const auto& file : intermediates) {
            if (lies_inside(file, folder)) base::file_io::remove_file(file);
        }
    } else {
        result = base::fail("kind");
    }
    // Nothing returns between the making of the key and this line, so each outcome drops the
    // entry. A new early return above would leave it behind.
    drop_progress_ratio(key);
    return result;
}

}  // namespace qn::media

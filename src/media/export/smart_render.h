#pragma once
// Smart render: an H.264 export that copies the untouched stretches of its
// sources between keyframes instead of re-encoding them. Decides whether it
// applies, plans the output as runs of copy, encode and gap, and owns the
// working folder in which the segments are made and joined.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/export/smart_probe.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

// The answer when a smart render does not apply; the job then renders
// normally and says nothing.
inline constexpr std::string_view smart_skip = "smart:skip";

enum class SmartRunKind { copy, encode, gap };

struct SmartRun {
    std::string source;  // the clip's path; empty for a gap
    double from = 0;     // seconds into the source where the run starts
    std::uint64_t frames = 0;
    SmartRunKind kind = SmartRunKind::gap;
    bool untagged = false;  // the source's colours are untagged YUV
    // Added to `from` in a copy's seek: the encoder seeks formats without
    // seeking by display time (Matroska, MPEG-TS) 3/23 s early when the
    // video has B-frames, which would start the copy a keyframe too soon.
    double seek_lead = 0;

    bool operator==(const SmartRun&) const = default;
};

// "h264" for an H.264 codec id in quality mode without alpha, 10-bit depth
// or a fixed bitrate; none otherwise.
std::optional<std::string> smart_render_codec(const ExportSpec& spec);

// A time product rounded to whole frames (halves away from zero); 0 for
// anything not positive, the largest count past the 64-bit range.
std::uint64_t smart_frames(double x);

// The larger of the export's fps and 1.
double smart_fps(const ExportSpec& spec);

using SmartSources = std::map<std::string, SmartSource>;

// The runs of the clips in `order` (sources not in the table are encoded),
// with the gaps between them and after the last up to the export's total.
std::vector<SmartRun> plan_smart_runs(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                      const std::vector<std::size_t>& order, const SmartSources& sources,
                                      std::string_view codec);

// "_smart-{job}" beside the output, the job id made safe as a file name.
std::filesystem::path smart_working_folder(const std::filesystem::path& output, std::string_view job);

// A plain clip order and an H.264 target: the sources may still forbid it.
bool smart_render_may_apply(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                            const std::vector<ExportAdjust>& adjust);

// Sources probed at once, each lane a run of ffprobe.
inline constexpr std::size_t smart_probe_lanes = 4;

// The export's one look at its sources when smart render may apply: one
// run per distinct path of the clips the colour probe would look at, a few
// at once, giving the smart render's table and the clips' colours (written
// as `probe_stream_colors` writes them, which runs for the sources this run
// could not say). A stop request ends it with the clips as they came.
SmartSources probe_smart_sources(const MediaEnv& env, const std::filesystem::path& ffprobe,
                                 std::vector<ExportClip>& clips, base::Priority priority, std::stop_token stop = {});

// The copied seconds, "smart:skip", "cancelled" or the reason it failed;
// a clip whose source is not in `sources` is encoded. The working folder is
// gone when it answers.
base::Result<double> smart_render(const MediaEnv& env, FfmpegState& state, const FfmpegTools& tools,
                                  const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                  const std::vector<ExportAdjust>& adjust, const SmartSources& sources,
                                  const std::string& encoder, const std::filesystem::path& output,
                                  const std::string& job);

}  // namespace qn::media

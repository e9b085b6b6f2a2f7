#pragma once
// One export request turned into one file (or one folder of numbered frames):
// the tool, the output name, the source probe, the loudness measurement, the
// encoder choice, then the hardware and the software render. The output is
// made under a temporary name beside its place and takes the name only once
// the render succeeded, so a failed re-export leaves the earlier file alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

inline constexpr std::string_view empty_timeline_error = "на таймлайне нет клипов";
inline constexpr std::string_view no_sound_error = "В экспорте нет звука";

struct ExportResult {
    std::string path;  // the file, or the folder of an image sequence
    std::string encoder;  // empty for an image sequence
    std::string smart_note;  // why a smart render attempt failed first
    double smart = 0;  // seconds that smart render copied
    bool fell_back = false;  // a hardware encoder was named, software made the file
};

// The name without a short extension: the part before the last "." when
// the extension, dot included, is at most 6 bytes; else the whole name.
std::string export_stem(std::string_view name);

// Where the output goes: the file, or the frame pattern inside the sequence
// folder, whose stem is never empty.
struct ExportTarget {
    std::filesystem::path final_path;  // the file, or the sequence folder
    bool sequence = false;
    std::string sequence_pattern;  // "{stem}_%05d.{ext}"
};
ExportTarget export_target(const std::filesystem::path& folder, const ExportSpec& spec);
// The same for a name and the extension of a sequence (none: a video).
ExportTarget export_target(const std::filesystem::path& folder, std::string_view name,
                           std::optional<std::string_view> ext);

// The software encoder of the codec; an AV1 codec asks the build which AV1
// encoder it has.
std::string software_encoder(const MediaEnv& env, const std::filesystem::path& ffmpeg, std::string_view codec);

// The job holds its id in the encoder registry throughout: a cancel at any
// step ends it with "cancelled" and leaves no output.
base::Result<ExportResult> run_export_job(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                          const ExportSpec& spec, std::vector<ExportClip>& clips,
                                          const std::vector<ExportAdjust>& adjust, const std::filesystem::path& folder);

// The export job for callers that want only the produced path.
base::Result<std::string> run_export_job_for_app(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                                 ExportSpec spec, std::vector<ExportClip> clips,
                                                 const std::vector<ExportAdjust>& adjust,
                                                 const std::filesystem::path& folder);

}  // namespace qn::media

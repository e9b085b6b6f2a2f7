#pragma once
// The plan of a smart render made into its file: one MPEG-TS segment per
// run (copied, encoded or a plain colour), the timeline's sound rendered
// once, the segments joined with the sound muxed in, and the joined file
// checked (frame count, every checked splice decoding cleanly).
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/media_env.h"
#include "media/export/smart_render.h"

namespace qn::media {

inline constexpr std::string_view file_check_lead = "проверка файла: ";

// What every run of one smart render shares.
struct SmartJob {
    const MediaEnv& env;
    FfmpegState& state;
    const FfmpegTools& tools;
    const ExportSpec& spec;
    const std::string& encoder;
    const std::string& job;
    std::stop_token stop;  // the job's cancel flag
};

struct SmartSegment {
    std::filesystem::path path;
    std::uint64_t frames = 0;
};

// "p{i:04}.ts".
std::string smart_segment_name(std::size_t index);

// The run's share of the first 90 % of the job's progress.
ProgressSpan smart_segment_span(std::uint64_t done, std::uint64_t frames, std::uint64_t total);

// The encoder's arguments for one run into `segment`.
std::vector<std::string> smart_segment_args(const ExportSpec& spec, std::string_view encoder, const SmartRun& run,
                                            const std::filesystem::path& segment);

// Bounds of one encoder run making several segments: every encoded output
// holds an encoder and its look-ahead in memory.
inline constexpr std::size_t smart_batch_outputs = 16;
inline constexpr std::size_t smart_batch_encoders = 4;

// The runs made together by one encoder run, as indices into `runs` in plan
// order: the runs of one source (the gaps count as one), within the bounds;
// every run in exactly one batch. One run per source is faster than one run
// for all: the encoders of one run are flushed one after the other.
std::vector<std::vector<std::size_t>> smart_batches(const std::vector<SmartRun>& runs);

// One encoder run making `runs[k]` into `segments[k]`: every run an input
// of its own with its own seek, and an output of its own.
std::vector<std::string> smart_batch_args(const ExportSpec& spec, std::string_view encoder,
                                          const std::vector<SmartRun>& runs,
                                          const std::vector<std::filesystem::path>& segments);

// The concat reader's list: each segment quoted, with its duration.
std::string smart_concat_list(const std::vector<SmartSegment>& segments, double fps);

// The join of the listed segments (and the sound when there is one) into `output`.
std::vector<std::string> smart_join_args(const ExportSpec& spec, const std::filesystem::path& list,
                                         const std::filesystem::path* audio, const std::filesystem::path& output);

// The seconds at which the joined file is decoded for the check: after a
// copy run and wherever the kind changes.
std::vector<double> smart_splice_times(const std::vector<SmartRun>& runs, double fps);

// Seconds decoded after each seam by the check, and how many seams one
// decode takes (each holds a decoder of its own).
inline constexpr double smart_seam_after = 1.0;
inline constexpr std::size_t smart_seams_per_decode = 8;

// ffprobe's count of the picture packets of the joined `file`.
std::vector<std::string> smart_count_args(const std::string& file);

// One decode of `file` around all the seams at `times`: each an input of its
// own, seeking to the frame before it, so that the decode starts at the last
// keyframe before the seam.
std::vector<std::string> smart_seam_decode_args(const std::vector<double>& times, double fps,
                                                const std::string& file);

// An optional "+" and digits, white space around; 0 for anything else.
std::uint64_t parse_packet_count(std::string_view text);

// The check's reason for a splice decode with its exit code and
// diagnostics; none when it decoded cleanly.
std::optional<std::string> splice_fault(double time, int exit_code, std::string_view diagnostics);

// Empty, "cancelled", or "проверка файла: {reason}" (the file then deleted).
base::Result<void> check_smart_output(const SmartJob& work, const std::vector<SmartRun>& runs, std::uint64_t total,
                                      double fps, const std::filesystem::path& output);

// The copied seconds, or the first run's error text, "cancelled" among them.
base::Result<double> smart_render_segments(const SmartJob& work, const std::vector<SmartRun>& runs,
                                           const std::filesystem::path& folder, std::uint64_t total, double fps,
                                           const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust,
                                           const std::vector<std::size_t>& order,
                                           const std::filesystem::path& output);

}  // namespace qn::media

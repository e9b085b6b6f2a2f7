#pragma once
// The measuring run of a loudness-normalised export: the whole mix decoded
// and filtered once, the loudness filter printing its figures as JSON.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "media/encoder/media_env.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::media {

// The five figures of the last JSON object in the run's diagnostics; none
// when a member is missing, not a number (or numeric text) or not finite.
std::optional<LoudStats> parse_loudness_report(std::string_view diagnostics);

// The measuring run's arguments for a copy of the export settings, or none
// when the builder made no graph.
std::optional<std::vector<std::string>> loudness_measure_args(const ExportSpec& spec,
                                                              const std::vector<ExportClip>& clips);

// Runs the measurement directly (no progress, not registered), killed when
// `stop` is requested or the long-run bound passes. Never fails: none
// means the export goes on without figures.
std::optional<LoudStats> measure_loudness(const MediaEnv& env, const std::filesystem::path& ffmpeg,
                                          const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                          std::stop_token stop);

}  // namespace qn::media

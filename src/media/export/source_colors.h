#pragma once
// Before an export builds its graph: what each plain video source is made of
// (untagged YUV, plain BT.709 4:2:0, its picture size), written into the clips.
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "media/encoder/media_env.h"
#include "media/records/export_clip.h"

namespace qn::media {

// A clip is probed when it is a "video" clip that is neither generated, a
// still nor a sequence and has a path that is not blank.
bool probes_source_colors(const ExportClip& clip);

// ffprobe's arguments for the streams of `path`.
std::vector<std::string> source_colors_args(const std::string& path);

// One ffprobe run per distinct path (the untrimmed text) within this call,
// each bounded by the environment's grab limit. A source that cannot be
// probed gets false, false, 0, 0; the probe never fails. A stop request
// kills the run under way and leaves the remaining clips as they came.
void probe_stream_colors(const MediaEnv& env, const std::filesystem::path& ffprobe, std::vector<ExportClip>& clips,
                         std::stop_token stop = {});

}  // namespace qn::media

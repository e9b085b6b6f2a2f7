#pragma once
// Before an export builds its graph: what each plain video source is made of
// (untagged YUV, plain BT.709 4:2:0, its picture size, the decoder its
// alpha needs), written into the clips.
#include <cstdint>
#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/process.h"
#include "media/encoder/media_env.h"
#include "media/records/export_clip.h"

namespace qn::media {

struct SourceColors {
    bool untagged = false;
    bool src_pass = false;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::string alpha_decoder;  // empty unless the picture keeps its alpha only through libvpx
};

// What the probe reads from ffprobe's report of a source's streams.
SourceColors source_colors_of(const base::json::Value& report);

// A clip is probed when it is a "video" clip that is neither generated, a
// still nor a sequence and has a path that is not blank.
bool probes_source_colors(const ExportClip& clip);

// ffprobe's arguments for the streams of `path`.
std::vector<std::string> source_colors_args(const std::string& path);

// One ffprobe run per distinct path (the untrimmed text) within this call,
// each bounded by the environment's grab limit. A source that cannot be
// probed gets false, false, 0, 0; the probe never fails. A stop request
// kills the run under way and leaves the remaining clips as they came.
// A path in `known` takes its colours from there without a run. The runs
// go at `priority`, the export's own.
void probe_stream_colors(const MediaEnv& env, const std::filesystem::path& ffprobe, std::vector<ExportClip>& clips,
                         base::Priority priority, std::stop_token stop = {},
                         const std::map<std::string, SourceColors>& known = {});

}  // namespace qn::media

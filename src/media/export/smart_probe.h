#pragma once
// What a smart render must know of one source before it copies from it: the
// first video stream's codec, size, rate and colour description, and the
// keyframes at which a stream copy may begin.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "media/export/source_colors.h"

namespace qn::media {

struct SmartSource {
    std::string codec_name;
    std::vector<double> cut_points;  // seconds from the container's start, ascending
    double rate = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool constant_rate = false;
    bool colour_ok = false;  // yuv420p, BT.709 or unspecified, limited or unspecified range
};

struct SmartPacket {
    double time = 0;  // seconds from the stream's start
    bool keyframe = false;
};

// "a/b" as a / b (0 unless b > 0), else the text as one number; 0 when unreadable.
double parse_frame_rate(std::string_view text);

// The next packet from `position` on in the probe's packet list, skipping
// elements without a readable `pts_time`; `position` ends behind it. None at
// the end of the list.
std::optional<SmartPacket> parse_packet_line(const base::json::Value& packets, std::size_t& position,
                                             double start_time);

// The keyframes, in decoding order, that no later packet before the next
// keyframe precedes in time; sorted ascending.
std::vector<double> smart_cut_points(const std::vector<SmartPacket>& packets);

// The record of ffprobe's JSON answer; none without a video stream. Times
// count from the container's start (`format`), else from the stream's.
std::optional<SmartSource> parse_smart_source(const base::json::Value& report);

// ffprobe's arguments for the first picture stream of `source` and its packets.
std::vector<std::string> smart_probe_args(const std::string& source);

struct SmartProbe {
    std::optional<SmartSource> source;
    // What the export's colour probe would read; none when the first video
    // stream is a cover picture, whose colours that probe passes over.
    std::optional<SourceColors> colors;
};

// One ffprobe run over the source's first video stream and its packets,
// bounded by `limit`, at `priority` and killed on a stop request; nothing
// on any failure.
SmartProbe probe_smart_source(const std::filesystem::path& ffprobe, const std::string& source,
                              std::chrono::milliseconds limit, base::Priority priority, std::stop_token stop = {});

}  // namespace qn::media

#pragma once
// What probing a media file found, as the interface gets it: the answer of
// the probe command and the `info` of the proxy and re-interpretation
// answers.
#include <cstdint>
#include <string>
#include <tuple>

#include "base/fields.h"
#include "base/json_fwd.h"

namespace qn::media {

struct ProbeInfo {
    double duration = 0;  // seconds
    std::uint32_t width = 0;  // as stored, not turned for rotation
    std::uint32_t height = 0;
    double fps = 0;
    bool has_video = false;  // a video stream that is not a cover picture
    bool has_audio = false;
    std::string codec;
    bool alpha = false;
    bool untagged = false;  // YUV (not the full-range yuvj kind) naming no colour space
    std::string profile;
    std::string pix_fmt;
    std::int32_t rotation = 0;  // degrees, sign and all, as the file states it
    bool vfr = false;
    std::string audio_codec;

    static constexpr auto fields = std::tuple{
        base::field("duration", &ProbeInfo::duration),   base::field("width", &ProbeInfo::width),
        base::field("height", &ProbeInfo::height),       base::field("fps", &ProbeInfo::fps),
        base::field("has_video", &ProbeInfo::has_video), base::field("has_audio", &ProbeInfo::has_audio),
        base::field("codec", &ProbeInfo::codec),         base::field("alpha", &ProbeInfo::alpha),
        base::field("untagged", &ProbeInfo::untagged),   base::field("profile", &ProbeInfo::profile),
        base::field("pix_fmt", &ProbeInfo::pix_fmt),     base::field("rotation", &ProbeInfo::rotation),
        base::field("vfr", &ProbeInfo::vfr),             base::field("audio_codec", &ProbeInfo::audio_codec),
    };
    bool operator==(const ProbeInfo&) const = default;
};

// Appends the record as one compact JSON object, every member present in
// the order above; a duration or rate that is not finite is null.
void write_probe_info(const ProbeInfo& info, std::string& out);

// Fills the record from ffprobe's JSON report (-show_format -show_streams).
// Never fails: whatever is missing or of another type leaves the default.
ProbeInfo parse_probe_json(const base::json::Value& report);

}  // namespace qn::media

#pragma once
// The export settings the editor hands over with a flattened timeline: the
// `spec` argument of the export commands and the `spec` of a stored review
// montage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/json_fwd.h"
#include "media/records/clip_parts.h"
#include "media/records/record_fields.h"

namespace qn::media {

struct ExportSpec {
    std::uint32_t w = 0;  // composition frame, pixels
    std::uint32_t h = 0;
    double fps = 0;
    double total = 0;  // seconds
    std::string codec;  // output format id
    bool alpha = false;
    std::uint32_t quality = 0;  // CRF scale, lower is better
    std::optional<std::uint32_t> bitrate;  // kbit/s
    std::optional<std::string> hw;  // hardware encoder name
    std::string name;  // output file name
    std::string bg;  // "#rrggbb" or empty
    bool background = false;  // behind the user's work: fewer encoder threads
    std::string profile;
    std::uint32_t depth = 0;  // bits per channel, 0: the format's only one
    std::uint32_t gop = 0;
    std::string rate_mode;  // "", "cbr", "vbr", "vbr2"
    std::optional<std::uint32_t> maxrate;  // kbit/s
    bool smart = true;  // smart render allowed
    bool fix = false;
    std::uint32_t out_w = 0;
    std::uint32_t out_h = 0;
    std::uint32_t audio_kbps = 0;
    std::string timecode;
    double out_fps = 0;
    std::string out_fit;
    std::string audio_codec;
    std::uint32_t audio_hz = 0;
    std::uint32_t audio_ch = 0;
    double loudness = 0;  // target LUFS; below 0 turns normalisation on
    std::optional<LoudStats> loud;  // figures of an earlier measuring pass
    std::string color_tags;
    double gif_fps = 0;
    std::uint32_t gif_width = 0;
    bool gif_loop = true;

    // Set only on the export pipeline's own copies for a measuring pass;
    // never read from JSON or written to it.
    bool loudness_pass = false;
    // Set only on the GPU export's copy for its sound pre-render: the target
    // is rendered as an audio-only output. Never read from JSON.
    bool audio_only = false;

    static constexpr std::string_view record_name = "ExportSpec";
    static constexpr auto fields = std::tuple{
        record_field("w", &ExportSpec::w, kind::Count{}, Presence::required),
        record_field("h", &ExportSpec::h, kind::Count{}, Presence::required),
        record_field("fps", &ExportSpec::fps, kind::Number{}, Presence::required),
        record_field("total", &ExportSpec::total, kind::Number{}, Presence::required),
        record_field("codec", &ExportSpec::codec, kind::Text{}, Presence::required),
        record_field("alpha", &ExportSpec::alpha, kind::Flag{}),
        record_field("quality", &ExportSpec::quality, kind::Count{}, Presence::required),
        record_field("bitrate", &ExportSpec::bitrate, kind::Optional<kind::Count>{}, Presence::positional),
        record_field("hw", &ExportSpec::hw, kind::Optional<kind::Text>{}, Presence::positional),
        record_field("name", &ExportSpec::name, kind::Text{}, Presence::required),
        record_field("bg", &ExportSpec::bg, kind::Text{}),
        record_field("background", &ExportSpec::background, kind::Flag{}),
        record_field("profile", &ExportSpec::profile, kind::Text{}),
        record_field("depth", &ExportSpec::depth, kind::Count{}),
        record_field("gop", &ExportSpec::gop, kind::Count{}),
        record_field("rate_mode", &ExportSpec::rate_mode, kind::Text{}),
        record_field("maxrate", &ExportSpec::maxrate, kind::Optional<kind::Count>{}),
        record_field("smart", &ExportSpec::smart, kind::Flag{}),
        record_field("fix", &ExportSpec::fix, kind::Flag{}),
        record_field("out_w", &ExportSpec::out_w, kind::Count{}),
        record_field("out_h", &ExportSpec::out_h, kind::Count{}),
        record_field("audio_kbps", &ExportSpec::audio_kbps, kind::Count{}),
        record_field("timecode", &ExportSpec::timecode, kind::Text{}),
        record_field("out_fps", &ExportSpec::out_fps, kind::Number{}),
        record_field("out_fit", &ExportSpec::out_fit, kind::Text{}),
        record_field("audio_codec", &ExportSpec::audio_codec, kind::Text{}),
        record_field("audio_hz", &ExportSpec::audio_hz, kind::Count{}),
        record_field("audio_ch", &ExportSpec::audio_ch, kind::Count{}),
        record_field("loudness", &ExportSpec::loudness, kind::Number{}),
        record_field("loud", &ExportSpec::loud, kind::Optional<kind::Record<LoudStats>>{}),
        record_field("color_tags", &ExportSpec::color_tags, kind::Text{}),
        record_field("gif_fps", &ExportSpec::gif_fps, kind::Number{}),
        record_field("gif_width", &ExportSpec::gif_width, kind::Count{}),
        record_field("gif_loop", &ExportSpec::gif_loop, kind::Flag{}),
    };
    bool operator==(const ExportSpec&) const = default;

    // As a command argument (`spec`): read_export_spec.
    static base::Result<ExportSpec> from_json(const base::json::Value& value);
};

// The position of the field whose key is exactly `key`; none: skip the member.
std::optional<std::size_t> export_spec_field(std::string_view key);

// An object, or an array in field order; null and every other kind refused.
base::Result<ExportSpec> read_export_spec(const base::json::Value& value);
base::Result<ExportSpec> parse_export_spec(base::json::Value value);

}  // namespace qn::media

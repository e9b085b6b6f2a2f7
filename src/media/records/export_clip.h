#pragma once
// One clip of a flattened timeline, and the clip list: the `clips` argument
// of the export commands and the `clips` of a stored review montage. The
// list's order is the stacking order (video from the bottom layer up, then
// audio); indexes into it count from 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "media/records/clip_parts.h"
#include "media/records/record_fields.h"

namespace qn::media {

struct ExportClip {
    std::string path;  // empty for a sequence or a plain generated solid
    std::string kind;  // "video" or "audio"
    double in = 0;     // source time, seconds
    double out = 0;
    double at = 0;     // timeline time, seconds
    double speed = 0;  // source seconds per timeline second
    std::vector<Pair> ramp;  // [source offset from `in`, timeline offset from `at`]
    double volume = 0;
    bool muted = false;
    double fade_in = 0;
    double fade_out = 0;
    double lin_in = 0;
    double lin_out = 0;
    double x = 0;  // offset of the picture's centre from the frame centre, pixels
    double y = 0;
    double scale = 0;
    std::optional<double> scale_y;
    double rot = 0;  // degrees, clockwise
    bool flip_h = false;
    bool draft = false;
    bool flip_v = false;
    std::optional<std::string> blend;
    double opacity = 1;
    std::string fx;
    std::string afx;
    std::string fx_pre;
    std::uint32_t room = 0;
    std::uint32_t src_room = 0;
    std::uint32_t src_ss = 0;
    std::optional<std::string> matte;
    std::vector<FxImage> imgs;
    bool freeze = false;
    bool reverse = false;
    std::vector<Quad> remap;  // [t0, t1, s0, s1]
    double remap_fps = 0;
    bool fblend = false;
    std::optional<GenSpec> gen;
    bool still = false;
    std::optional<SeqSpec> seq;
    std::optional<KeyTracks> kf;
    std::vector<FxSeg> fx_segs;
    std::vector<MatteSeg> matte_segs;
    std::optional<TrkMat> trkmat;
    bool matte_only = false;
    // Filled by the export pipeline from a probe of the file.
    bool untagged = false;
    bool src_pass = false;
    std::uint32_t src_w = 0;
    std::uint32_t src_h = 0;
    // Not part of the record: the decoder that keeps a VP8/VP9 source's alpha, named before its input.
    std::string alpha_decoder;

    static constexpr std::string_view record_name = "ExportClip";
    static constexpr std::size_t list_reserve = 1365;
    static constexpr auto fields = std::tuple{
        record_field("path", &ExportClip::path, kind::Text{}, Presence::required),
        record_field("kind", &ExportClip::kind, kind::Text{}, Presence::required),
        record_field("in", &ExportClip::in, kind::Number{}, Presence::required),
        record_field("out", &ExportClip::out, kind::Number{}, Presence::required),
        record_field("at", &ExportClip::at, kind::Number{}, Presence::required),
        record_field("speed", &ExportClip::speed, kind::Number{}, Presence::required),
        record_field("ramp", &ExportClip::ramp, kind::PairList{}),
        record_field("volume", &ExportClip::volume, kind::Number{}, Presence::required),
        record_field("muted", &ExportClip::muted, kind::Flag{}, Presence::required),
        record_field("fade_in", &ExportClip::fade_in, kind::Number{}, Presence::required),
        record_field("fade_out", &ExportClip::fade_out, kind::Number{}, Presence::required),
        record_field("lin_in", &ExportClip::lin_in, kind::Number{}),
        record_field("lin_out", &ExportClip::lin_out, kind::Number{}),
        record_field("x", &ExportClip::x, kind::Number{}, Presence::required),
        record_field("y", &ExportClip::y, kind::Number{}, Presence::required),
        record_field("scale", &ExportClip::scale, kind::Number{}, Presence::required),
        record_field("scale_y", &ExportClip::scale_y, kind::Optional<kind::Number>{}),
        record_field("rot", &ExportClip::rot, kind::Number{}),
        record_field("flip_h", &ExportClip::flip_h, kind::Flag{}),
        record_field("draft", &ExportClip::draft, kind::Flag{}),
        record_field("flip_v", &ExportClip::flip_v, kind::Flag{}),
        record_field("blend", &ExportClip::blend, kind::Optional<kind::Text>{}),
        record_field("opacity", &ExportClip::opacity, kind::Number{}),
        record_field("fx", &ExportClip::fx, kind::Text{}),
        record_field("afx", &ExportClip::afx, kind::Text{}),
        record_field("fx_pre", &ExportClip::fx_pre, kind::Text{}),
        record_field("room", &ExportClip::room, kind::Count{}),
        record_field("src_room", &ExportClip::src_room, kind::Count{}),
        record_field("src_ss", &ExportClip::src_ss, kind::Count{}),
        record_field("matte", &ExportClip::matte, kind::Optional<kind::Text>{}),
        record_field("imgs", &ExportClip::imgs, kind::ListOf<FxImage>{}),
        record_field("freeze", &ExportClip::freeze, kind::Flag{}),
        record_field("reverse", &ExportClip::reverse, kind::Flag{}),
        record_field("remap", &ExportClip::remap, kind::QuadList{}),
        record_field("remap_fps", &ExportClip::remap_fps, kind::Number{}),
        record_field("fblend", &ExportClip::fblend, kind::Flag{}),
        record_field("gen", &ExportClip::gen, kind::Optional<kind::Record<GenSpec>>{}),
        record_field("still", &ExportClip::still, kind::Flag{}),
        record_field("seq", &ExportClip::seq, kind::Optional<kind::Record<SeqSpec>>{}, Presence::positional),
        record_field("kf", &ExportClip::kf, kind::Optional<kind::Record<KeyTracks>>{}),
        record_field("fx_segs", &ExportClip::fx_segs, kind::ListOf<FxSeg>{}),
        record_field("matte_segs", &ExportClip::matte_segs, kind::ListOf<MatteSeg>{}),
        record_field("trkmat", &ExportClip::trkmat, kind::Optional<kind::Record<TrkMat>>{}),
        record_field("matte_only", &ExportClip::matte_only, kind::Flag{}),
        record_field("untagged", &ExportClip::untagged, kind::Flag{}),
        record_field("src_pass", &ExportClip::src_pass, kind::Flag{}),
        record_field("src_w", &ExportClip::src_w, kind::Count{}),
        record_field("src_h", &ExportClip::src_h, kind::Count{}),
    };
    bool operator==(const ExportClip&) const = default;

    static base::Result<ExportClip> from_json(const base::json::Value& value);
};

// The `clips` argument as a self-decoding command argument.
struct ExportClipList {
    std::vector<ExportClip> items;
    static base::Result<ExportClipList> from_json(const base::json::Value& value);
};

std::optional<std::size_t> export_clip_field(std::string_view key);

// One clip: an object (or a positional array of up to 48 items).
base::Result<ExportClip> read_export_clip(const base::json::Value& value);
base::Result<ExportClip> parse_export_clip(base::json::Value value);

// The clip list: an array of clips; the first refusal ends the read.
base::Result<std::vector<ExportClip>> read_export_clips(const base::json::Value& value);
base::Result<std::vector<ExportClip>> parse_export_clips(base::json::Value value);

}  // namespace qn::media

#pragma once
// The small records a clip, an adjustment span or the export settings carry:
// image inputs, effect and mask segments, the track matte, a generated
// solid, an image sequence, keyframe tracks and loudness figures.
//
// Every reader comes in two forms: read_* reads the value in place (the
// page's command arguments stay with the dispatcher), parse_* takes the value
// over and moves its texts and lists into the record (the stored review
// montage). Both apply the same rules and give the same record or message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"
#include "media/records/record_fields.h"

namespace qn::media {

// An image input that filter texts refer to by label.
struct FxImage {
    std::string label;
    std::string path;  // the image, or the numbered-file pattern of a sequence
    bool clut = false;
    bool atlas = false;
    double seq_fps = 0;
    std::uint32_t seq_start = 0;

    static constexpr std::string_view record_name = "FxImage";
    static constexpr auto fields = std::tuple{
        record_field("label", &FxImage::label, kind::Text{}, Presence::required),
        record_field("path", &FxImage::path, kind::Text{}, Presence::required),
        record_field("clut", &FxImage::clut, kind::Flag{}),
        record_field("atlas", &FxImage::atlas, kind::Flag{}),
        record_field("seq_fps", &FxImage::seq_fps, kind::Number{}),
        record_field("seq_start", &FxImage::seq_start, kind::Count{}),
    };
    bool operator==(const FxImage&) const = default;
};

// A span of a clip with its own effect texts.
struct FxSeg {
    double from = 0;
    double to = 0;
    std::string fx_pre;
    std::string fx;

    static constexpr std::string_view record_name = "FxSeg";
    static constexpr auto fields = std::tuple{
        record_field("from", &FxSeg::from, kind::Number{}, Presence::required),
        record_field("to", &FxSeg::to, kind::Number{}, Presence::required),
        record_field("fx_pre", &FxSeg::fx_pre, kind::Text{}),
        record_field("fx", &FxSeg::fx, kind::Text{}),
    };
    bool operator==(const FxSeg&) const = default;
};

// A span with its own mask image.
struct MatteSeg {
    double from = 0;
    double to = 0;
    std::string path;

    static constexpr std::string_view record_name = "MatteSeg";
    static constexpr auto fields = std::tuple{
        record_field("from", &MatteSeg::from, kind::Number{}, Presence::required),
        record_field("to", &MatteSeg::to, kind::Number{}, Presence::required),
        record_field("path", &MatteSeg::path, kind::Text{}, Presence::required),
    };
    bool operator==(const MatteSeg&) const = default;
};

// Another clip of the list whose picture masks this one.
struct TrkMat {
    std::uint64_t src = 0;  // position in the clip list
    std::string filter;     // turns that picture into a single-channel matte

    static constexpr std::string_view record_name = "TrkMat";
    static constexpr auto fields = std::tuple{
        record_field("src", &TrkMat::src, kind::Index{}, Presence::required),
        record_field("filter", &TrkMat::filter, kind::Text{}, Presence::required),
    };
    bool operator==(const TrkMat&) const = default;
};

// A generated plain picture in place of a file.
struct GenSpec {
    std::string type;
    std::string color;

    static constexpr std::string_view record_name = "GenSpec";
    static constexpr auto fields = std::tuple{
        record_field("type", &GenSpec::type, kind::Text{}, Presence::required),
        record_field("color", &GenSpec::color, kind::Text{}, Presence::required),
    };
    bool operator==(const GenSpec&) const = default;
};

// A numbered image sequence.
struct SeqSpec {
    std::string dir;
    std::string pattern;  // the frame number as "%05d"
    std::uint32_t start = 0;
    double fps = 0;

    static constexpr std::string_view record_name = "SeqSpec";
    static constexpr auto fields = std::tuple{
        record_field("dir", &SeqSpec::dir, kind::Text{}, Presence::required),
        record_field("pattern", &SeqSpec::pattern, kind::Text{}, Presence::required),
        record_field("start", &SeqSpec::start, kind::Count{}, Presence::required),
        record_field("fps", &SeqSpec::fps, kind::Number{}, Presence::required),
    };
    bool operator==(const SeqSpec&) const = default;
};

// Animated values of a clip as [time, value] pairs.
struct KeyTracks {
    std::vector<Pair> x;
    std::vector<Pair> y;
    std::vector<Pair> scale;
    std::vector<Pair> scale_y;  // key "scaleY"
    std::vector<Pair> rot;
    std::vector<Pair> opacity;
    std::vector<Pair> volume;

    static constexpr std::string_view record_name = "KeyTracks";
    static constexpr auto fields = std::tuple{
        record_field("x", &KeyTracks::x, kind::KeyList{}),
        record_field("y", &KeyTracks::y, kind::KeyList{}),
        record_field("scale", &KeyTracks::scale, kind::KeyList{}),
        record_field("scaleY", &KeyTracks::scale_y, kind::KeyList{}),
        record_field("rot", &KeyTracks::rot, kind::KeyList{}),
        record_field("opacity", &KeyTracks::opacity, kind::KeyList{}),
        record_field("volume", &KeyTracks::volume, kind::KeyList{}),
    };
    bool operator==(const KeyTracks&) const = default;
};

// The figures of a loudness measuring pass.
struct LoudStats {
    double i = 0;       // integrated loudness, LUFS
    double tp = 0;      // true peak, dBTP
    double lra = 0;     // loudness range, LU
    double thresh = 0;  // gating threshold, LUFS
    double offset = 0;  // target offset, LU

    static constexpr std::string_view record_name = "LoudStats";
    static constexpr auto fields = std::tuple{
        record_field("i", &LoudStats::i, kind::Number{}, Presence::required),
        record_field("tp", &LoudStats::tp, kind::Number{}, Presence::required),
        record_field("lra", &LoudStats::lra, kind::Number{}, Presence::required),
        record_field("thresh", &LoudStats::thresh, kind::Number{}, Presence::required),
        record_field("offset", &LoudStats::offset, kind::Number{}, Presence::required),
    };
    bool operator==(const LoudStats&) const = default;
};

// Lists: the value must be an array (null too is refused); each element an
// object or a positional array of the record.
base::Result<std::vector<FxImage>> read_fx_images(const base::json::Value& value);
base::Result<std::vector<FxSeg>> read_fx_segs(const base::json::Value& value);
base::Result<std::vector<MatteSeg>> read_matte_segs(const base::json::Value& value);
base::Result<std::vector<FxImage>> parse_fx_images(base::json::Value value);
base::Result<std::vector<FxSeg>> parse_fx_segs(base::json::Value value);
base::Result<std::vector<MatteSeg>> parse_matte_segs(base::json::Value value);

// Optional records: null gives none.
base::Result<std::optional<TrkMat>> read_trk_mat(const base::json::Value& value);
base::Result<std::optional<GenSpec>> read_gen_spec(const base::json::Value& value);
base::Result<std::optional<SeqSpec>> read_seq_spec(const base::json::Value& value);
base::Result<std::optional<KeyTracks>> read_key_tracks(const base::json::Value& value);
base::Result<std::optional<LoudStats>> read_loud_stats(const base::json::Value& value);
base::Result<std::optional<TrkMat>> parse_trk_mat(base::json::Value value);
base::Result<std::optional<GenSpec>> parse_gen_spec(base::json::Value value);
base::Result<std::optional<SeqSpec>> parse_seq_spec(base::json::Value value);
base::Result<std::optional<KeyTracks>> parse_key_tracks(base::json::Value value);
base::Result<std::optional<LoudStats>> parse_loud_stats(base::json::Value value);

}  // namespace qn::media

/*
 * Builds the text of one clip's video chain, from its input or remapped source to a labelled layer
 * padded to its start on the timeline. The order of the filters matters: retiming comes before the
 * rate filter, trimming counts the frames that filter gives, and fades run in clip time before the
 * start padding shifts everything. The chain comes back whole, or in two parts between which the
 * caller inserts masks.
 */
#include "media/args/video/clip_video_chain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "media/args/audio_graph.h"
#include "media/args/graph_fragments.h"
#include "media/args/keyframe_expr.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

constexpr double radians_per_degree = std::numbers::pi / 180.0;

// A track needs two keys to move; with fewer the caller keeps the fixed factor.
std::optional<std::string> track_expr(const std::vector<Pair>& keys, double start) {
    if (keys.size() < 2) return std::nullopt;
    return keyframe_track_expr(keys, start, 1, "t");
}

std::string preparation(const ExportBuild& b, const ExportClip& clip, double dur) {
    std::string out;
    if (clip.untagged && clip.remap.empty()) out += "scale=in_color_matrix=bt709,format=rgba,";
    if (clip.freeze) {
        // Keeps the first frame, repeats it without end, numbers the copies at the export rate and
        // cuts at the clip's length. A freeze takes precedence over reverse, which would make no
        // difference to a single picture.
        out += "select=eq(n\\,0),loop=loop=-1:size=1,setpts=N/" + shortest_decimal(b.fps) +
               "/TB,trim=duration=" + fixed4(dur) + ",setpts=PTS-STARTPTS,";
    } else if (clip.reverse) {
        out += "reverse,";
    }
    return out;
}

std::string timing(const ExportClip& clip) {
    // A remapped source is just rebased to zero here, ahead of any ramp or speed. Otherwise a ramp
    // comes before the constant speed, where speed 2 halves every timestamp and zero or less
    // counts as 1.
    if (!clip.remap.empty()) return "setpts=PTS-STARTPTS";
    if (const auto ramp = piecewise_linear_expr(clip.ramp)) return "setpts=(" + *ramp + ")/TB";
    return "setpts=(PTS-STARTPTS)/" + fixed6(clip.speed > 0 ? clip.speed : 1.0);
}

std::string rotation(const ExportClip& clip, double start) {
    const std::string smooth = clip.draft ? ":bilinear=0" : "";
    if (clip.kf && !clip.kf->rot.empty()) {
        // The rotate filter fixes its output size once while the angle changes per frame, so the
        // size comes from the largest absolute key angle: keys of -10 and 30 degrees size it for
        // 30.
        double most = 0;
        for (const auto& key : clip.kf->rot) most = std::max(most, std::abs(key[1] * radians_per_degree));
        const std::string m = fixed6(std::max(most, 0.000001));
        const std::string expr = keyframe_track_expr(clip.kf->rot, start, radians_per_degree, "t").value_or("0");
        return "rotate=" + expr + ":c=none:ow=rotw(" + m + "):oh=roth(" + m + ")" + smooth + ",";
    }
    // Written as a negation so that an angle that is not a number also gives no rotation.
    if (!(std::abs(clip.rot) > 0.000001)) return "";
    const std::string r = fixed6(clip.rot * radians_per_degree);
    return "rotate=" + r + ":c=none:ow=rotw(" + r + "):oh=roth(" + r + ")" + smooth + ",";
}

std::string transform(const ExportClip& clip, double start) {
    std::string out;
    if (clip.flip_h) out += "hflip,";
    if (clip.flip_v) out += "vflip,";
    out += rotation(clip, start);
    // A fixed opacity is left out when there are two or more opacity keys, and from 0.999 up the
    // clip counts as opaque.
    const bool keyed = clip.kf && clip.kf->opacity.size() >= 2;
    if (!keyed && clip.opacity < 0.999) out += "colorchannelmixer=aa=" + fixed4(std::max(clip.opacity, 0.0)) + ",";
    return out;
}

std::string fade(bool in, double st, double d) {
    return std::string("fade=t=") + (in ? "in" : "out") + ":st=" + (in ? "0" : fixed4(st)) + ":d=" + fixed4(d) +
           ":alpha=1,";
}

// Linear fades once; plain fades twice, so their alpha follows the square.
std::string fades(const ExportClip& clip, double dur) {
    std::string out;
    if (clip.lin_in > 0) out += fade(true, 0, clip.lin_in);
    // A fade longer than the clip starts at 0 rather than before it.
    if (clip.lin_out > 0) out += fade(false, std::max(dur - clip.lin_out, 0.0), clip.lin_out);
    if (clip.fade_in > 0) out += fade(true, 0, clip.fade_in) + fade(true, 0, clip.fade_in);
    if (clip.fade_out > 0) {
        // Halfway through, two passes leave an alpha of 0.5 times 0.5, or 0.25.
        const std::string once = fade(false, std::max(dur - clip.fade_out, 0.0), clip.fade_out);
        out += once + once;
    }
    return out;
}

// The input is read a frame past the clip's length so that the rate filter has
// its last frame; the clip ends with the last frame that starts before its end.
std::string end_trim(double start, double dur, double fps) {
    const double first = std::round(start * fps);
    // Start 1, length 2.5 at 25 fps: the end is at 87.5 and the first frame is 25, so 62.5 rounds
    // up to 63 frames. The small subtraction stops rounding noise on a whole number from adding a
    // frame.
    const double frames = std::ceil((start + dur) * fps - first - 1e-6);
    // At least one frame, and a count for values that are not numbers.
    const long long n = frames >= 1 && frames < 1e12 ? static_cast<long long>(frames) : 1;
    return "trim=end_frame=" + std::to_string(n);
}

}  // namespace

std::string clip_scale_filter(const std::optional<std::string>& scale, const std::optional<std::string>& scale_y,
                              double sx, double sy, std::string_view flags, std::uint32_t n) {
    const bool divided = n >= 2;
    if (!scale && !scale_y) {
        // Factor 0.5 with supersampling 2 becomes 0.250000, undoing the larger fit made earlier in
        // the chain.
        const double d = divided ? n : 1;
        return "scale=iw*" + fixed6(sx / d) + ":ih*" + fixed6(sy / d) + std::string(flags);
    }
    const std::string by = divided ? "/" + std::to_string(n) : "";
    // An axis without an expression keeps its fixed factor. Expressions depend on t, hence
    // evaluation per frame.
    return "scale=w=iw*(" + scale.value_or(fixed6(sx)) + ")" + by + ":h=ih*(" + scale_y.value_or(fixed6(sy)) + ")" +
           by + ":eval=frame" + std::string(flags);
}

ClipVideoChain clip_video_chain(ExportBuild& b, std::size_t i, const ClipEffectTexts& effects, bool full) {
    const ExportClip& clip = b.clips[i];
    const auto index = static_cast<std::uint32_t>(i);
    const auto input = static_cast<std::uint32_t>(b.clip_input(i));
    // These statements define the rmc label that a remapped clip's chain reads below.
    for (auto& s : source_concat_chain(clip, index, input, b.fps)) b.graph.push_back(std::move(s));
    const double dur = clip_timeline_length(clip);
    const double start = std::max(clip.at, 0.0);
    const std::uint32_t m = std::min(clip.room, clip.src_room);
    // Supersampling is limited to the simple form without effects and without extra room, since
    // effects and margins are laid out for the normal size.
    const bool super = !full && clip.src_ss >= 2 && clip.fx.empty() && clip.fx_pre.empty() && clip.room == clip.src_room;
    const std::uint32_t n = super ? clip.src_ss : 1;
    // Width 1920 with source room 16 and factor 2 gives 3904.
    const std::string bw = std::to_string((b.w + 2 * m) * n);
    const std::string bh = std::to_string((b.h + 2 * m) * n);

    const double sx = clip.scale > 0 ? clip.scale : 1.0;
    const double sy = clip.scale_y && *clip.scale_y > 0 ? *clip.scale_y : sx;
    std::optional<std::string> scale_expr;
    std::optional<std::string> scale_y_expr;
    if (clip.kf) {
        scale_expr = track_expr(clip.kf->scale, start);
        scale_y_expr = track_expr(clip.kf->scale_y, start);
    }
    const std::string scale =
        clip_scale_filter(scale_expr, scale_y_expr, sx, sy, clip.draft ? ":flags=neighbor" : "", n);

    const std::string source = clip.remap.empty() ? "[" + std::to_string(input) + ":v]" : "[rmc" + std::to_string(i) + "]";
    std::string head = source + preparation(b, clip, dur) + timing(clip) + "," +
                       (clip.fblend ? "minterpolate=fps=" + shortest_decimal(b.fps) + ":mi_mode=blend"
                                    : "fps=" + shortest_decimal(b.fps)) +
                       "," + end_trim(start, dur, b.fps) + ",format=rgba,scale=" + bw + ":" + bh + ":force_original_aspect_ratio=decrease,";
    // The fit keeps the aspect ratio and may leave one side short; the full form fills it up so
    // that masks line up with the layer.
    if (full) head += "pad=" + bw + ":" + bh + ":(ow-iw)/2:(oh-ih)/2:color=0x00000000,";
    head += effects.room + effects.pre_fx;
    // Effects in this part run after the masks, those in the first part before them.
    std::string tail = effects.fx + scale + "," + transform(clip, start) + fades(clip, dur) +
                       "tpad=start_duration=" + fixed4(start) + ":start_mode=add:color=0x00000000[v" +
                       std::to_string(i) + "]";
    if (full) return {std::move(head), std::move(tail)};
    return {head + tail, ""};
}

}  // namespace qn::media

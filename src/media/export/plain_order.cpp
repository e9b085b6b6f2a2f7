/*
 * Decides whether a timeline can be joined clip after clip without compositing, and gives the
 * order for it. Output settings are checked first, then each clip, then the clips' places in time.
 * One failed check refuses the whole timeline, as there is no partly plain order.
 */
#include "media/export/plain_order.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "media/derived/derived_media.h"

namespace qn::media {

namespace {

// NaN compares false here, so a clip with such a value counts as changed.
bool near(double value, double target) { return std::abs(value - target) < 0.000001; }

bool unanimated(const std::optional<KeyTracks>& kf) {
    return !kf || (kf->x.empty() && kf->y.empty() && kf->scale.empty() && kf->scale_y.empty() && kf->rot.empty() &&
                   kf->opacity.empty() && kf->volume.empty());
}

// A clip field that changes the picture has to be tested here too, or plain joining would silently
// lose its effect.
bool untouched(const ExportClip& c) {
    return !c.still && !c.seq && !c.gen && !c.matte && !c.trkmat && near(c.speed, 1) && c.ramp.empty() &&
           c.remap.empty() && c.imgs.empty() && c.fx_segs.empty() && c.matte_segs.empty() && !c.freeze && !c.reverse &&
           !c.fblend && !c.matte_only && !c.flip_h && !c.flip_v && c.fx.empty() && c.fx_pre.empty() && c.room == 0 &&
           c.src_room == 0 && unanimated(c.kf) && near(c.opacity, 1) && near(c.scale, 1) &&
           (!c.scale_y || near(*c.scale_y, 1)) && (!c.blend || c.blend->empty()) && near(c.x, 0) && near(c.y, 0) &&
           near(c.rot, 0) && near(c.fade_in, 0) && near(c.fade_out, 0) && near(c.lin_in, 0) && near(c.lin_out, 0);
}

}  // namespace

PlainOrder plain_clip_order(const ExportSpec& spec, const std::vector<ExportClip>& clips, std::size_t adjust_count) {
    if (adjust_count != 0 || spec.alpha || image_sequence_ext(spec.codec) ||
        base::text::lowercase_ascii(spec.codec) == "nested") {
        return std::nullopt;
    }
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Sound clips are passed over, neither refused nor put in the order.
        if (clips[i].kind == "audio") continue;
        if (clips[i].kind != "video" || !untouched(clips[i])) return std::nullopt;
        order.push_back(i);
    }
    if (order.empty()) return std::nullopt;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return clips[a].at < clips[b].at; });
    // Half a frame: 0.02 s at 25 fps. The floor of 1 keeps a zero rate out of the division.
    const double tol = 0.5 / std::max(spec.fps, 1.0);
    double end = 0;
    for (std::size_t i : order) {
        const auto& c = clips[i];
        // With a previous end of 4.0 at 25 fps, a start of 3.985 passes and 3.97 does not; gaps
        // pass. The negated test also refuses NaN.
        if (!(c.at >= end - tol) || c.at < -tol) return std::nullopt;
        end = c.at + (c.out - c.in);
    }
    return order;
}

}  // namespace qn::media

/*
 * Turns one clip at a time into filter statements that lay it over the current picture. A clip's
 * chain is joined with its masks, copied to the adjustment layers that list it, and then either
 * split into copies for the clips it mattes or composited, after which the current label moves on
 * to the result. Track matte uses have to be counted before the first clip, since the copy numbers
 * and split sizes come from that count. Each intermediate label carries the clip index, so clips
 * do not collide within the one graph.
 */
#include "media/args/video/clip_composite.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "media/args/graph_fragments.h"
#include "media/args/keyframe_expr.h"
#include "media/args/number_text.h"
#include "media/args/video/clip_video_chain.h"
#include "media/args/video/matte_statements.h"

namespace qn::media {

namespace {

std::string at(std::string_view stem, std::size_t i) { return std::string(stem) + std::to_string(i); }

// A fully transparent picture of frame size that lasts the whole export. Overlaying a clip on it
// gives a layer with the clip already in its place and with alpha everywhere else at zero.
std::string canvas(const ExportBuild& b, const std::string& label) {
    return "color=c=black@0.0:s=" + std::to_string(b.w) + "x" + std::to_string(b.h) +
           ":r=" + shortest_decimal(b.fps) + ":d=" + fixed4(b.total) + ",format=rgba[" + label + "]";
}

// A reference that is out of range, or to a clip that is not matte-only, counts as no matte.
// Counting and compositing both ask here, so the copies made match the copies read.
std::optional<std::size_t> matte_source(const ExportBuild& b, const ExportClip& clip) {
    if (!clip.trkmat || clip.trkmat->src >= b.clips.size()) return std::nullopt;
    const auto s = static_cast<std::size_t>(clip.trkmat->src);
    if (!b.clips[s].matte_only) return std::nullopt;
    return s;
}

std::vector<EffectSpan> spans(const ExportClip& clip, bool pre, const LabelNames& names) {
    std::vector<EffectSpan> out;
    out.reserve(clip.fx_segs.size());
    for (const auto& seg : clip.fx_segs) out.push_back({seg.from, seg.to, with_graph_labels(pre ? seg.fx_pre : seg.fx, names)});
    return out;
}

ClipEffectTexts effect_texts(const ExportBuild& b, const ExportClip& clip, std::size_t i) {
    ClipEffectTexts t;
    // Pads just the part of the room that the source does not bring itself: with room 40 and
    // source room 16 the margin is 24.
    t.room = transparent_margin(clip.room - std::min(clip.room, clip.src_room));
    if (clip.fx_segs.size() < 2) {
        t.fx = with_graph_labels(clip.fx, b.clip_labels[i]);
        t.pre_fx = with_graph_labels(clip.fx_pre, b.clip_labels[i]);
        return t;
    }
    // Room lies on both sides, so a 1920 wide frame with room 40 gives spans 2000 wide.
    const std::uint32_t w = b.w + 2 * clip.room;
    const std::uint32_t h = b.h + 2 * clip.room;
    // The two stems keep the labels of both joined chains apart, as they end up in the same graph.
    t.fx = clip_concat_filter(at("fxa", i), spans(clip, false, b.clip_labels[i]), b.fps, w, h);
    t.pre_fx = clip_concat_filter(at("fxb", i), spans(clip, true, b.clip_labels[i]), b.fps, w, h);
    return t;
}

// The chain's statements with the masks between its two parts.
void clip_chain(ExportBuild& b, std::size_t i) {
    const ExportClip& clip = b.clips[i];
    const bool matte = b.clip_mattes[i].has;
    // Masks have to come between the two parts of the chain, and the full form also pads the layer
    // to an exact size, which blending with a mask needs.
    const bool full = matte || !clip.imgs.empty() || b.clip_masks[i] || clip.fx_segs.size() >= 2;
    const ClipVideoChain chain = clip_video_chain(b, i, effect_texts(b, clip, i), full);
    std::vector<std::string> masks;
    std::vector<std::string> matte_chain;
    if (matte) {
        masks.push_back(at("mkM", i));
        // The full form's layer carries the whole room: the matte gets it as margin.
        matte_statements(b, clip.matte_segs, b.clip_mattes[i], b.clip_matte_files[i], masks.back(), matte_chain,
                         clip.room);
    }
    if (b.clip_masks[i]) masks.push_back(at("opk", *b.clip_masks[i]));
    if (masks.empty()) {
        b.graph.push_back(chain.first + chain.second);
        return;
    }
    // The first part ends with a comma, so the split continues it. One copy keeps the colours, the
    // other supplies the alpha.
    b.graph.push_back(chain.first + "split[" + at("mkA", i) + "][" + at("mkB", i) + "]");
    // The clip's own alpha starts the product, because alphamerge replaces alpha and would
    // otherwise lose the transparency the clip already had.
    b.graph.push_back("[" + at("mkB", i) + "]format=rgba,alphaextract,format=gray[" + at("mkS", i) + "]");
    for (auto& s : matte_chain) b.graph.push_back(std::move(s));
    std::string acc = at("mkS", i);
    // With both masks the product runs from mkS times mkM to mkK, then times the opk mask to mkO.
    // There are at most two masks, so two result names are enough.
    for (std::size_t k = 0; k < masks.size(); ++k) {
        const std::string next = at(k == 0 ? "mkK" : "mkO", i);
        b.graph.push_back("[" + acc + "][" + masks[k] + "]blend=all_mode=multiply:shortest=1,format=gray[" + next + "]");
        acc = next;
    }
    b.graph.push_back("[" + at("mkA", i) + "][" + acc + "]alphamerge=shortest=1," + chain.second);
}

// Overlay sees the clip after it was moved to its start, so its t is timeline time and the offset
// is 0, while the clip's own chain passes the start. Fewer than two keys fall back to the fixed
// value.
std::string position(double value, const std::vector<Pair>* keys) {
    if (keys && keys->size() >= 2) {
        if (auto expr = keyframe_track_expr(*keys, 0, 1.0, "t")) return *expr;
    }
    return fixed_decimals(value, 2);
}

std::string overlay_text(const ExportBuild& b, const ExportClip& clip) {
    const std::string x = position(clip.x, clip.kf ? &clip.kf->x : nullptr);
    const std::string y = position(clip.y, clip.kf ? &clip.kf->y : nullptr);
    // Centres the layer whatever its size, so room on both sides cancels out: a 2000 wide layer in
    // a 1920 frame with x 10 lands at -30. With eof_action=pass the picture below goes on after
    // the clip has ended.
    return "overlay=x=(" + std::to_string(b.w) + "-w)/2+" + x + ":y=(" + std::to_string(b.h) + "-h)/2+" + y +
           ":eof_action=pass:format=rgb";
}

// Both the clip label and the layer's canvas label are replaced on each match, because a label
// that has been read cannot be read again. Clip 5 listed by layer 2 leaves as vm2_5 and the canvas
// becomes trk2_5, which the next listed clip builds on.
void feed_limited_adjustments(ExportBuild& b, std::size_t i, std::string& label, const std::string& overlay) {
    for (std::size_t a = 0; a < b.adjust.size(); ++a) {
        const auto& only = b.adjust[a].only;
        if (!b.canvas_labels[a] || std::find(only.begin(), only.end(), i) == only.end()) continue;
        const std::string suffix = std::to_string(a) + "_" + std::to_string(i);
        b.graph.push_back("[" + label + "]split[vm" + suffix + "][vs" + suffix + "]");
        b.graph.push_back("[" + *b.canvas_labels[a] + "][vs" + suffix + "]" + overlay + "[trk" + suffix + "]");
        b.canvas_labels[a] = "trk" + suffix;
        label = "vm" + suffix;
    }
}

void matte_only_copies(ExportBuild& b, std::size_t i, const std::string& label, const std::string& overlay) {
    const std::size_t u = b.matte_uses[i];
    // An output that nobody reads would leave the graph unfinished, so it ends in a sink.
    if (u == 0) {
        b.graph.push_back("[" + label + "]nullsink");
        return;
    }
    // The matte is placed on a canvas first, so that its users receive it at frame size,
    // positioned and timed.
    b.graph.push_back(canvas(b, at("tmbg", i)));
    b.graph.push_back("[" + at("tmbg", i) + "][" + label + "]" + overlay + "[" + at("tmp", i) + "]");
    const std::string copy = at("tmu", i) + "_";
    // A single user needs no split; null merely gives the picture the label that user expects.
    if (u == 1) {
        b.graph.push_back("[" + at("tmp", i) + "]null[" + copy + "0]");
        return;
    }
    std::string statement = "[" + at("tmp", i) + "]split=" + std::to_string(u);
    for (std::size_t k = 0; k < u; ++k) statement += "[" + copy + std::to_string(k) + "]";
    b.graph.push_back(std::move(statement));
}

std::string track_matte(ExportBuild& b, std::size_t i, std::size_t s, const std::string& label,
                        const std::string& overlay) {
    const auto l = [&](std::string_view stem) { return "[" + at(stem, i) + "]"; };
    b.graph.push_back(canvas(b, at("tmcbg", i)));
    b.graph.push_back(l("tmcbg") + "[" + label + "]" + overlay + l("tmpl"));
    b.graph.push_back(l("tmpl") + "split" + l("tmc") + l("tma"));
    b.graph.push_back(l("tma") + "format=rgba,alphaextract,format=gray" + l("tms"));
    // Reads the copy reserved for this clip during counting. Labels connect the statements, so the
    // matte clip may come before or after this one.
    b.graph.push_back("[" + at("tmu", s) + "_" + std::to_string(b.matte_copy[i]) + "]" + b.clips[i].trkmat->filter +
                      l("tmm"));
    b.graph.push_back(l("tms") + l("tmm") + "blend=all_mode=multiply:shortest=1,format=gray" + l("tmk"));
    b.graph.push_back(l("tmc") + l("tmk") + "alphamerge" + l("tmv"));
    return at("tmv", i);
}

// Both sides of a blend are planar RGB first: left to itself, ffmpeg blends
// a YUV picture below in YUV, and modes such as multiply then shift the colours.
void blend_onto(ExportBuild& b, std::size_t i, const std::string& placed, const std::string& mode) {
    const auto l = [&](std::string_view stem) { return "[" + at(stem, i) + "]"; };
    const std::string cur = "[" + b.current + "]";
    // Premultiplied colours are zero where the clip is transparent, so those parts add nothing and
    // no mask is needed.
    if (mode == "addition") {
        b.graph.push_back("[" + placed + "]premultiply=inplace=1,format=gbrap" + l("bplp"));
        b.graph.push_back(cur + "format=gbrap" + l("bcur"));
        b.graph.push_back(l("bplp") + l("bcur") + "blend=all_mode=addition:shortest=1" + l("o"));
        return;
    }
    b.graph.push_back("[" + placed + "]format=gbrap,split" + l("bplc") + l("bpla"));
    b.graph.push_back(l("bpla") + "alphaextract,format=gray" + l("bplm"));
    b.graph.push_back(cur + "format=gbrap,split" + l("bacc") + l("bund"));
    b.graph.push_back(l("bplc") + l("bacc") + "blend=all_mode=" + mode + ":shortest=1" + l("bmix"));
    // The mode is computed over the whole frame, then the clip's alpha decides where it shows;
    // elsewhere the untouched copy of the picture below remains.
    b.graph.push_back(l("bmix") + l("bplm") + "alphamerge" + l("bmixa"));
    b.graph.push_back(l("bund") + l("bmixa") + "overlay=0:0:eof_action=pass:format=rgb" + l("o"));
}

}  // namespace

void count_track_matte_uses(ExportBuild& b) {
    b.matte_uses.assign(b.clips.size(), 0);
    b.matte_copy.assign(b.clips.size(), 0);
    for (std::size_t i = 0; i < b.clips.size(); ++i) {
        // The count before the increment is the copy number: two users of clip 4 take copies 0 and
        // 1, and its count ends at 2.
        if (const auto s = matte_source(b, b.clips[i])) b.matte_copy[i] = b.matte_uses[*s]++;
    }
}

void composite_video_clip(ExportBuild& b, std::size_t i) {
    const ExportClip& clip = b.clips[i];
    clip_chain(b, i);
    const std::string overlay = overlay_text(b, clip);
    std::string label = at("v", i);
    feed_limited_adjustments(b, i, label, overlay);
    // Returns before the current label changes, so a matte-only clip never appears in the picture
    // itself.
    if (clip.matte_only) {
        matte_only_copies(b, i, label, overlay);
        return;
    }
    const auto source = matte_source(b, clip);
    const std::optional<std::string> cut =
        source ? std::optional(track_matte(b, i, *source, label, overlay)) : std::nullopt;
    if (clip.blend && !clip.blend->empty()) {
        std::string placed;
        if (cut) {
            placed = *cut;
        } else {
            // Blending needs both pictures at the same size. A cut clip already fills the frame,
            // any other is placed on a canvas first.
            b.graph.push_back(canvas(b, at("bbg", i)));
            b.graph.push_back("[" + at("bbg", i) + "][" + label + "]" + overlay + "[" + at("bpl", i) + "]");
            placed = at("bpl", i);
        }
        blend_onto(b, i, placed, *clip.blend);
    } else if (cut) {
        b.graph.push_back("[" + b.current + "][" + *cut + "]overlay=0:0:eof_action=pass:format=rgb[" + at("o", i) + "]");
    } else {
        b.graph.push_back("[" + b.current + "][" + label + "]" + overlay + "[" + at("o", i) + "]");
    }
    b.current = at("o", i);
}

}  // namespace qn::media

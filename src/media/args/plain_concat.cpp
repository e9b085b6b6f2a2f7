/*
 * Builds the picture track by walking the clips in plain order and keeping the timeline position
 * where the last one ended. A clip that starts later gets a filler before it, and a filler closes
 * the track up to the total length. Statements and labels are collected side by side, because
 * concat reads its inputs in label order and needs their exact number. The order must be set and
 * ascending in time.
 */
#include "media/args/plain_concat.h"

#include <algorithm>

#include "media/args/graph_fragments.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

std::string piece(const ExportBuild& b, const ExportClip& clip, std::size_t c, double dur, std::size_t k) {
    // Scaling is left out only for a source marked to pass that already has the output size.
    const bool fit = !(clip.src_pass && clip.src_w == b.w && clip.src_h == b.h);
    // Timestamps are reset before the trim so that the duration counts from zero, and again after
    // it.
    return "[" + std::to_string(b.clip_input(c)) + ":v]setpts=PTS-STARTPTS," +
           plain_fit(b.w, b.h, b.fps, b.spec.bg, clip.untagged, fit) + "trim=duration=" + fixed4(dur) +
           ",setpts=PTS-STARTPTS[pc" + std::to_string(k) + "]";
}

}  // namespace

std::string plain_fit(std::uint32_t w, std::uint32_t h, double fps, std::string_view bg, bool untagged, bool fit) {
    std::string out = "fps=" + shortest_decimal(fps) + ",";
    if (fit) {
        const std::string ws = std::to_string(w);
        const std::string hs = std::to_string(h);
        out += "scale=" + ws + ":" + hs + ":force_original_aspect_ratio=decrease" +
               (untagged ? ":in_color_matrix=bt709" : "") + ":out_color_matrix=bt709:out_range=tv,pad=" + ws + ":" +
               hs + ":(ow-iw)/2:(oh-ih)/2:color=" + hex_color_to_ffmpeg(bg) + ",format=yuv420p,";
    }
    // Concat refuses inputs whose pixel shapes differ, so this is set even without scaling.
    return out + "setsar=1,";
}

// A gap shares its number with the piece after it; the closing gap takes the first unused number,
// so labels stay unique.
void plain_gap_filler(const ExportBuild& b, double gap, std::size_t k, std::vector<std::string>& statements,
                      std::string& labels) {
    const std::string label = "[pg" + std::to_string(k) + "]";
    statements.push_back("color=c=" + hex_color_to_ffmpeg(b.spec.bg) + ":s=" + std::to_string(b.w) + "x" +
                         std::to_string(b.h) + ":r=" + shortest_decimal(b.fps) + ":d=" + fixed4(gap) +
                         ",format=yuv420p,setsar=1" + label);
    labels += label;
}

void add_plain_concat(ExportBuild& b) {
    const double frame = 1.0 / std::max(b.fps, 1.0);
    std::vector<std::string> statements;
    std::string labels;
    std::size_t count = 0;
    double end = 0;
    std::size_t k = 0;
    for (const std::size_t c : *b.plain_order) {
        if (c >= b.clips.size()) continue;  // callers build the order from the same list
        const auto& clip = b.clips[c];
        const double dur = std::max(clip.out - clip.in, frame);
        // Shorter gaps are rounding: at 25 fps a frame is 0.04 s, so 0.01 s is ignored and 1 s is
        // filled.
        if (clip.at - end >= frame / 2) {
            plain_gap_filler(b, clip.at - end, k, statements, labels);
            ++count;
        }
        statements.push_back(piece(b, clip, c, dur, k));
        labels += "[pc" + std::to_string(k) + "]";
        ++count;
        end = clip.at + dur;
        ++k;
    }
    if (b.spec.total - end >= frame / 2) {
        plain_gap_filler(b, b.spec.total - end, k, statements, labels);
        ++count;
    }
    statements.push_back(labels + "concat=n=" + std::to_string(count) + ":v=1:a=0[vcat]");
    for (auto& s : statements) b.graph.push_back(std::move(s));
    b.current = "vcat";
}

}  // namespace qn::media

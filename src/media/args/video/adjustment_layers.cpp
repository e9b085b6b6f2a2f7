/*
 * Writes the filter statements that run an effect over a copy of the picture built so far, cut the
 * result with masks and overlay it within a time window. Everything passes through the shared
 * build: statements go onto its graph, the current label names the picture to read next, and the
 * cursor marks the next layer. Callers have to visit positions in the order of the layer list,
 * because the cursor never moves back.
 */
#include "media/args/video/adjustment_layers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "media/args/number_text.h"
#include "media/args/video/matte_statements.h"

namespace qn::media {

namespace {

std::string pad(std::string_view stem, std::size_t a) { return "[" + std::string(stem) + std::to_string(a) + "]"; }

// The effect over `from`, brought back to the frame size.
std::string processed(const ExportBuild& b, const std::string& from, std::size_t a) {
    const std::string w = std::to_string(b.w);
    const std::string h = std::to_string(b.h);
    // Crop cannot cut out more than it receives, hence the minimum, and the pad fills what is
    // missing with transparency: a 2000x1000 result in a 1920x1080 frame is cropped to 1920x1000,
    // then gets 40 rows above and below.
    return "[" + from + "]format=rgba," + with_graph_labels(b.adjust[a].fx, b.adjust_labels[a]) + "crop=min(iw\\," + w + "):min(ih\\," + h + "),pad=" + w +
           ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=0x00000000" + pad("adjf", a);
}

std::optional<std::string> matte(ExportBuild& b, std::size_t a) {
    if (!b.adjust_mattes[a].has) return std::nullopt;
    const std::string label = "adjm" + std::to_string(a);
    matte_statements(b, b.adjust[a].matte_segs, b.adjust_mattes[a], b.adjust_matte_files[a], label, b.graph);
    return label;
}

// The layer over the listed clips on their canvas, laid on its branch.
std::string limited(ExportBuild& b, std::size_t a) {
    b.graph.push_back(processed(b, *b.canvas_labels[a], a));
    b.graph.push_back("[" + *b.branch_labels[a] + "]" + pad("adjf", a) + "overlay=0:0:format=rgb" + pad("adju", a));
    const auto m = matte(b, a);
    if (!m) return pad("adju", a);
    b.graph.push_back(pad("adju", a) + "[" + *m + "]alphamerge" + pad("adjk", a));
    return pad("adjk", a);
}

// The layer over the whole picture below; where a limited layer's branch was
// never taken, only where its clips are.
std::string general(ExportBuild& b, std::size_t a, std::string& base) {
    // A label can feed one filter input, so the split keeps one copy as the base for the overlay.
    b.graph.push_back("[" + b.current + "]split" + pad("adjo", a) + pad("adjp", a));
    b.graph.push_back(processed(b, "adjp" + std::to_string(a), a));
    base = pad("adjo", a);
    std::vector<std::string> masks;
    if (auto m = matte(b, a)) masks.push_back("[" + *m + "]");
    if (b.canvas_labels[a]) {
        b.graph.push_back("[" + *b.canvas_labels[a] + "]alphaextract,format=gray" + pad("trka", a));
        masks.push_back(pad("trka", a));
    }
    if (masks.empty()) return pad("adjf", a);
    std::string mask = masks.front();
    // Multiplying keeps the layer just where both masks let it through.
    if (masks.size() == 2) {
        b.graph.push_back(masks[0] + masks[1] + "blend=all_mode=multiply:shortest=1,format=gray" + pad("adjmm", a));
        mask = pad("adjmm", a);
    }
    b.graph.push_back(pad("adjf", a) + mask + "alphamerge" + pad("adjk", a));
    return pad("adjk", a);
}

}  // namespace

void apply_adjustments(ExportBuild& b, std::size_t p) {
    if (!b.picture) return;
    while (b.adjust_cursor < b.adjust.size() && b.adjust[b.adjust_cursor].after == p) {
        const std::size_t a = b.adjust_cursor;
        const auto& layer = b.adjust[a];
        // A layer at -1 lasting 3 seconds is shown from 0 to 2.
        const double s = std::max(layer.at, 0.0);
        const double e = std::max(layer.at + layer.dur, 0.0);
        std::string base = "[" + b.current + "]";
        const bool branch = !layer.only.empty() && b.canvas_labels[a] && b.branch_labels[a];
        const std::string top = branch ? limited(b, a) : general(b, a, base);
        b.graph.push_back(base + top + "overlay=0:0:format=rgb:enable='between(t," + fixed4(s) + "," + fixed4(e) +
                          ")'" + pad("adj", a));
        b.current = "adj" + std::to_string(a);
        b.adjust_cursor = a + 1;
    }
}

}  // namespace qn::media

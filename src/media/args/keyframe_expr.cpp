/*
 * Writes animated values as sums that a filter evaluates for each time. Both functions walk
 * neighbouring points and add one term per segment that changes something, so the text grows with
 * the number of changes. They expect points in ascending time, since a segment that does not move
 * forward is skipped.
 */
#include "media/args/keyframe_expr.h"

#include <cmath>
#include <vector>

#include "media/args/graph_fragments.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

constexpr double negligible = 1e-9;

}  // namespace

// Each ramp runs from 0 to its full change and then stays there, so finished ramps add up to the
// current key's value. Keys (1, 0) and (3, 10) with offset 1, scale 2 and "t" give
// "0.000000+clip((t-0.0000)/2.0000\,0\,1)*20.000000".
std::optional<std::string> keyframe_track_expr(std::span<const Pair> keys, double offset, double scale,
                                               std::string_view var) {
    if (keys.empty()) return std::nullopt;
    const std::string base = fixed6(keys.front()[1] * scale);
    std::vector<std::string> terms;
    terms.reserve(keys.size());
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const double start = keys[k][0] - offset;
        const double span = (keys[k + 1][0] - offset) - start;
        const double change = keys[k + 1][1] * scale - keys[k][1] * scale;
        if (span <= negligible || std::abs(change) < negligible) continue;
        std::string term = "clip((";
        term.reserve(48);
        term += var;
        term += '-';
        append_fixed(term, start, 4);
        term += ")/";
        append_fixed(term, span, 4);
        // The commas are escaped because a bare one would end the filter in the graph text.
        term += "\\,0\\,1)*";
        append_fixed(term, change, 6);
        terms.push_back(std::move(term));
    }
    if (terms.empty()) return base;
    return base + "+" + sum_expr_chunked(std::move(terms));
}

// Each term adds the change of slope at its point. For (0,0), (2,2), (4,6) the slopes are 1 and 2,
// so both terms have factor 1; at τ = 3 they give 3 + 1 = 4.
std::optional<std::string> piecewise_linear_expr(std::span<const Pair> points) {
    if (points.size() < 2) return std::nullopt;
    std::string out;
    double previous = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const double span = points[k + 1][0] - points[k][0];
        if (span <= negligible) continue;
        const double slope = (points[k + 1][1] - points[k][1]) / span;
        const double d = slope - previous;
        previous = slope;
        if (std::abs(d) < negligible) continue;
        if (!out.empty()) out += "+";
        out += fixed6(d) + "*max(0\\,(T-STARTT)-" + fixed6(points[k][0]) + ")";
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace qn::media

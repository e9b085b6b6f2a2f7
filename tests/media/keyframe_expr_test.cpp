// Keyframe tracks and time maps as expressions: their exact texts, and the
// values Debian's ffmpeg computes from them at sample times.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/process.h"
#include "media/args/keyframe_expr.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<Pair>;

// The expression of `t` evaluated by ffmpeg at 0, 1/rate, 2/rate … up to `seconds`.
std::vector<double> evaluated(const std::string& expr, int rate, double seconds) {
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    // aevalsrc produces one sample per 1/rate seconds, so value i belongs to t = i / rate. Raw
    // 64-bit floats keep the full precision. The bytes are copied straight into doubles, which
    // takes a little-endian machine.
    spec.args = {"-v", "error", "-nostdin", "-filter_complex",
                 "aevalsrc=exprs=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + "[a]",
                 "-map", "[a]", "-c:a", "pcm_f64le", "-f", "f64le", "-"};
    auto ran = base::run(spec, 60s);
    // Does not stop the test. If the tool could not be run the list is empty, and the callers'
    // size checks catch that before an element is read.
    EXPECT_TRUE(ran && ran->status.success()) << expr << ": " << (ran ? ran->err : ran.error().message);
    std::vector<double> values(ran ? ran->out.size() / sizeof(double) : 0);
    if (!values.empty()) std::memcpy(values.data(), ran->out.data(), values.size() * sizeof(double));
    return values;
}

// The search goes on behind the inserted text, so `to` may contain `from` without an endless loop.
// `from` must not be empty, as an empty text is found at every position.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(KeyframeExpr, TrackTexts) {
    struct Case {
        Keys keys;
        // The offset is taken from the key times and the scale multiplies the values: the key {2,
        // 5} with offset 7 and scale 3 gives 5 * 3 = 15, and a first key at 1 with offset 1 starts
        // at 0.
        double offset, scale;
        std::string var;
        std::optional<std::string> expr;
    };
    // The text is the first value plus, for a pair of keys, a ramp clipped to 0..1 times the
    // change in value. From {0.5, 1} to {1.25, 0.25} that is a length of 0.75 and a change of
    // -0.75. Pairs without a change add nothing. Commas are escaped because a filter graph would
    // split there.
    const Case cases[] = {
        {{}, 0, 1, "t", std::nullopt},
        {{{2, 5}}, 7, 3, "T", "15.000000"},
        {{{1, 0}, {2, 10}}, 1, 1, "t", "0.000000+clip((t-0.0000)/1.0000\\,0\\,1)*10.000000"},
        {{{0, 1}, {1, 1}, {2, 1}}, 0, 1, "t", "1.000000"},
        // Two keys at one time: only the following pair moves the value.
        {{{0, 0}, {1, 0}, {1, 4}, {2, 8}}, 0, 1, "T", "0.000000+clip((T-1.0000)/1.0000\\,0\\,1)*4.000000"},
        {{{0, 0}, {1, 90}}, 0, std::numbers::pi / 180, "t", "0.000000+clip((t-0.0000)/1.0000\\,0\\,1)*1.570796"},
        {{{0.5, 1}, {1.25, 0.25}}, 0, 1, "t", "1.000000+clip((t-0.5000)/0.7500\\,0\\,1)*-0.750000"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyframe_track_expr(c.keys, c.offset, c.scale, c.var), c.expr);
}

TEST(KeyframeExpr, LongTracksAreGrouped) {
    Keys keys;
    // 62 keys alternating between 0 and 1 make 61 ramps, split into a group of 50 and one of 11.
    for (int i = 0; i <= 61; ++i) keys.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
    const auto expr = keyframe_track_expr(keys, 0, 1, "t");
    ASSERT_TRUE(expr);
    std::string fifty, eleven;
    for (int i = 0; i < 61; ++i) {
        // Ramps from an odd key lead from 1 back to 0, hence the minus sign.
        const std::string term = "clip((t-" + std::to_string(i) + ".0000)/1.0000\\,0\\,1)*" + (i % 2 ? "-" : "") +
                                 "1.000000";
        std::string& group = i < 50 ? fifty : eleven;
        group += (group.empty() ? "" : "+") + term;
    }
    EXPECT_EQ(*expr, "0.000000+(" + fifty + ")+(" + eleven + ")");
    const auto values = evaluated(*expr, 2, 62);
    // Two samples a second for 62 s. Index 121 is t = 60.5, halfway up the last ramp, and 123 is t
    // = 61.5, past the last key.
    ASSERT_EQ(values.size(), 124u);
    EXPECT_NEAR(values[1], 0.5, 1e-6);
    EXPECT_NEAR(values[2], 1, 1e-6);
    EXPECT_NEAR(values[121], 0.5, 1e-6);
    EXPECT_NEAR(values[123], 1, 1e-6);
}

TEST(KeyframeExpr, TrackValuesFollowTheLines) {
    // Held before the first key, straight between keys, held after the last.
    const Keys keys = {{1, 2}, {2, 6}, {3, 6}, {3.5, -1}};
    // The offset of 0.5 moves the keys to 0.5, 1.5, 2.5 and 3.
    const auto expr = keyframe_track_expr(keys, 0.5, 1, "t");
    ASSERT_TRUE(expr);
    const auto values = evaluated(*expr, 4, 4);
    // Sample i lies at i / 4 seconds: index 3 is t = 0.75 and gives 2 + 4 * 0.25 = 3, index 11 is
    // t = 2.75, halfway from 6 to -1, which is 2.5.
    const double expected[] = {2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 2.5, -1, -1, -1, -1};
    ASSERT_EQ(values.size(), std::size(expected));
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
}

TEST(KeyframeExpr, TimeMaps) {
    // A term adds the change of slope from its point onward. Slopes of 1 and then 2 give the
    // factors 1 and 1; slopes of 2 and then -1 give 2 and -3. An unchanged slope needs no new
    // term, and a map that never rises or falls has no expression.
    const std::pair<Keys, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{{0, 0}}, std::nullopt},
        {{{0, 0}, {1, 0}}, std::nullopt},
        {{{0, 0}, {1, 2}, {2, 4}}, "2.000000*max(0\\,(T-STARTT)-0.000000)"},
        {{{0, 0}, {1, 1}, {2, 3}},
         "1.000000*max(0\\,(T-STARTT)-0.000000)+1.000000*max(0\\,(T-STARTT)-1.000000)"},
        // A pair without length keeps the slope before it.
        {{{0, 0}, {1, 1}, {1, 5}, {2, 6}}, "1.000000*max(0\\,(T-STARTT)-0.000000)"},
        {{{0, 0}, {1, 2}, {2, 1}}, "2.000000*max(0\\,(T-STARTT)-0.000000)+-3.000000*max(0\\,(T-STARTT)-1.000000)"},
    };
    for (const auto& [points, expr] : cases) EXPECT_EQ(piecewise_linear_expr(points), expr);

    const auto ramp = piecewise_linear_expr(Keys{{0, 0}, {1, 0.5}, {2, 2.5}, {3, 2.5}});
    ASSERT_TRUE(ramp);
    // T and STARTT are names of the video time filters that the audio source does not know, so the
    // difference is replaced by its own t.
    const auto values = evaluated(replaced(*ramp, "T-STARTT", "t"), 2, 4);
    // The slopes 0.5, 2 and 0 give the factors 0.5, 1.5 and -2. At t = 1.5 that makes 0.5 * 1.5 +
    // 1.5 * 0.5 = 1.5.
    const double expected[] = {0, 0.25, 0.5, 1.5, 2.5, 2.5, 2.5, 2.5};
    ASSERT_EQ(values.size(), std::size(expected));
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
}

}  // namespace
}  // namespace qn::media

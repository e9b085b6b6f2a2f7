// The sampling kinds against their filters: geq (27), displace (28),
// pixelize (29, 30), the directional mix (31); and the generator (34)
// against its fill model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "chain_fixture.h"

namespace qn::render::sampling_test {
namespace {

using testing::differences;
using testing::fx_op;
using testing::Picture;

// Width and height differ, so swapped axes show up, and neither is a multiple of every block size
// used below, which brings in partial blocks.
constexpr std::uint32_t W = 12;
constexpr std::uint32_t H = 10;

class Sampling : public testing::ChainTest {};

// Takes the picture by value, so the caller keeps its random alpha while this copy gets 255 in
// every fourth byte.
Picture opaque(Picture p) {
    for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

TEST_F(Sampling, GeqFormulasEqualTheGeqFilter) {
    const Picture a = testing::random_picture(81, W, H);
    // Wave: dy(X) and dx(Y) in eighths, so that both sides hold them exactly.
    FxOp wave = fx_op(27, {{0, 0}, {1, 1}, {2, 1}});
    // The table holds W vertical offsets, one per column, followed by H horizontal offsets, one
    // per row. The order matters because the op tells the two apart by position.
    for (std::uint32_t x = 0; x < W; ++x) wave.table.push_back(float(x % 3) * 0.375f - 0.5f);
    for (std::uint32_t y = 0; y < H; ++y) wave.table.push_back(float(y % 4) * 0.625f - 1.0f);
    // The same offsets as a formula. Pixel (1, 2) gets dx = 2 * 0.625 - 1 = 0.25 and dy = 0.375 -
    // 0.5 = -0.125, so it samples (1.25, 1.875). The commas are escaped because a bare comma would
    // end the filter in the graph text.
    const std::string at = "X+mod(Y\\,4)*0.625-1\\,Y+mod(X\\,3)*0.375-0.5";
    EXPECT_EQ(differences(run_chain({wave}, a, W, H, true),
                          testing::ffmpeg({{a}}, "geq=r='r(" + at + ")':g='g(" + at + ")':b='b(" + at + ")':a='alpha(X\\,Y)'",
                                          "rgba", W, H)),
              0)
        << "wave";

    // Chroma aberration: five taps of R and of B.
    const float taps[5][4] = {{0.5f, 0, -0.5f, 0}, {1, 0.25f, -1, -0.25f}, {1.5f, 0.5f, -1.5f, -0.5f},
                              {2, 0.75f, -2, -0.75f}, {2.5f, 1, -2.5f, -1}};
    // Entry 0 picks the formula: 0 for the wave, 1 for these taps, 2 for the radial form and 3 for
    // the plain shift.
    FxOp chroma = fx_op(27, {{0, 1}});
    std::string r_sum, b_sum;
    for (int t = 0; t < 5; ++t) {
        // Tap t fills four entries from 4 * (1 + t), red offset first and blue second, so tap 0
        // sits in 4 to 7 and tap 4 in 20 to 23.
        for (int c = 0; c < 4; ++c) chroma.uni[static_cast<std::size_t>(4 * (1 + t) + c)] = taps[t][c];
        char r[64], b[64];
        // A negative offset prints as X+-0.5, which the expression parser accepts, so the sign
        // needs no case of its own.
        std::snprintf(r, sizeof r, "%sr(X+%g\\,Y+%g)", t ? "+" : "", double(taps[t][0]), double(taps[t][1]));
        std::snprintf(b, sizeof b, "%sb(X+%g\\,Y+%g)", t ? "+" : "", double(taps[t][2]), double(taps[t][3]));
        r_sum += r;
        b_sum += b;
    }
    EXPECT_EQ(differences(run_chain({chroma}, a, W, H, true),
                          testing::ffmpeg({{a}}, "geq=r='(" + r_sum + ")/5':g='g(X\\,Y)':b='(" + b_sum + ")/5':a='alpha(X\\,Y)'",
                                          "rgba", W, H)),
              0)
        << "chroma";

    // Radial aberration about (5.5, 4.5), two taps.
    FxOp radial = fx_op(27, {{0, 2}, {4, 5.5f}, {5, 4.5f}, {6, 2}, {8, 1.125f}, {9, 0.875f}, {12, 1.25f}, {13, 0.75f}});
    // Scales the distance from the centre: with s = 1.125, column 1 samples 5.5 - 4.5 * 1.125 =
    // 0.4375. Entries 4 and 5 hold that centre, 6 the number of taps, and each tap from 8 on holds
    // a red and a blue scale.
    const auto tap = [](const char* ch, double s) {
        char text[96];
        std::snprintf(text, sizeof text, "%s(5.5+(X-5.5)*%g\\,4.5+(Y-4.5)*%g)", ch, s, s);
        return std::string(text);
    };
    EXPECT_EQ(differences(run_chain({radial}, a, W, H, true),
                          testing::ffmpeg({{a}},
                                          "geq=r='(" + tap("r", 1.125) + "+" + tap("r", 1.25) + ")/2':g='g(X\\,Y)':b='(" +
                                              tap("b", 0.875) + "+" + tap("b", 0.75) + ")/2':a='alpha(X\\,Y)'",
                                          "rgba", W, H)),
              0)
        << "radial";

    // Entries 4 to 7 are the red and then the blue shift, horizontal before vertical, in the order
    // of rh, rv, bh and bv.
    const FxOp shift = fx_op(27, {{0, 3}, {4, 2}, {5, -1}, {6, -3}, {7, 2}});
    EXPECT_EQ(differences(run_chain({shift}, a, W, H, true),
                          testing::ffmpeg({{a}}, "rgbashift=rh=2:rv=-1:bh=-3:bv=2:edge=smear", "rgba", W, H)),
              0)
        << "rgbashift";
}

TEST_F(Sampling, DisplaceWithSmearEqualsTheDisplaceFilter) {
    const Picture a = testing::random_picture(82, W, H);
    Picture map = testing::random_picture(83, W, H);
    // Keeps the map within 124 to 132. The filter takes 128 as no shift, so this moves pixels by
    // -4 to 4, enough to cross the edges and exercise the smear.
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(124 + map[i] % 9);
    // The graph splits the map: X from red (alpha from alpha), Y from green.
    Picture xmap(map.size()), ymap(map.size());
    for (std::size_t i = 0; i < map.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // The filter displaces each channel by the same channel of its map, so one value is
            // copied to all three colours to move them together, as the op does.
            xmap[i + static_cast<std::size_t>(c)] = map[i];
            ymap[i + static_cast<std::size_t>(c)] = map[i + 1];
        }
        xmap[i + 3] = ymap[i + 3] = map[i + 3];
    }
    FxOp displace = fx_op(28);
    // Names the source that run_chain receives under key 5. The op reads the unsplit map, while
    // the filter needs the two halves.
    displace.src_handle = 5;
    EXPECT_EQ(differences(run_chain({displace}, a, W, H, true, {{5, picture(map, W, H)}}),
                          testing::ffmpeg({{a}, {xmap}, {ymap}}, "[0][1][2]displace=edge=smear", "rgba", W, H)),
              0);
}

std::vector<FxOp> pixelize(std::uint32_t n, std::uint32_t w, std::uint32_t h) {
    FxOp sum = fx_op(29, {{0, float(n)}});
    // Rounds up so that a partial block at the edge gets its own cell: 12 by 10 with n = 5 gives 3
    // by 2, and n = 64 gives 1 by 1. The fill op must read the slot written here and restore the
    // full size.
    sum.out_w = (w + n - 1) / n;
    sum.out_h = (h + n - 1) / n;
    sum.out_slot = 9;
    FxOp fill = fx_op(30, {{0, float(n)}});
    fill.in_slot = 9;
    fill.out_w = w;
    fill.out_h = h;
    return {sum, fill};
}

TEST_F(Sampling, PixelizeEqualsThePixelizeFilter) {
    const Picture a = testing::random_picture(84, W, H);
    for (std::uint32_t n : {3u, 4u, 5u}) {
        const std::string graph = "pixelize=w=" + std::to_string(n) + ":h=" + std::to_string(n) + ":m=avg";
        // Both sides get the opaque picture, so here alpha has to agree as well.
        EXPECT_EQ(differences(run_chain(pixelize(n, W, H), opaque(a), W, H, true), testing::ffmpeg({{opaque(a)}}, graph, "rgba", W, H)), 0)
            << graph;
        // With random alpha the filter's alpha runs a code above in most blocks; the colour agrees.
        const auto got = run_chain(pixelize(n, W, H), a, W, H, true);
        const Picture want = testing::ffmpeg({{a}}, graph, "rgba", W, H);
        EXPECT_EQ(differences(got, want, 4, 3), 0) << graph << " colour";
        // The alpha difference is printed for information and does not fail the test.
        std::printf("%s with random alpha: %d of %u alpha codes differ\n", graph.c_str(), differences(got, want) , W * H);
    }
    // A block larger than the frame averages the whole frame.
    const auto whole = run_chain(pixelize(64, W, H), opaque(a), W, H, false);
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(c); i < a.size(); i += 4) sum += a[i];
        EXPECT_NEAR(whole[static_cast<std::size_t>(c)], sum / (W * H), 1e-3) << c;
        // Compares the first pixel with the last one, to show that the single average reached the
        // far corner.
        EXPECT_EQ(whole[static_cast<std::size_t>(c)], whole[a.size() - 4 + static_cast<std::size_t>(c)]) << c;
    }
}

TEST_F(Sampling, DirectionalMixEqualsPadCropAndMix) {
    const Picture a = testing::random_picture(85, W, H);
    // The pairs cover zero, positive and negative shifts, so both the padding and the cropping
    // side of the graph are used.
    const int offsets[3][2] = {{0, 0}, {2, 1}, {-3, 2}};
    FxOp mix = fx_op(31, {{0, 3}, {1, 1.0f / 3.0f}});
    std::string graph = "split=3[s0][s1][s2]";
    for (int i = 0; i < 3; ++i) {
        const int dx = offsets[i][0], dy = offsets[i][1];
        mix.table.push_back(float(dx));
        mix.table.push_back(float(dy));
        // Padding and cropping together move the picture without changing its size. For (-3, 2)
        // the frame grows to 15 by 12 with the picture at (0, 2), and the crop starts at (3, 0),
        // so the picture goes 3 left and 2 down. The uncovered part is transparent black and takes
        // part in the mix.
        graph += ";[s" + std::to_string(i) + "]pad=w=iw+" + std::to_string(std::abs(dx)) + ":h=ih+" +
                 std::to_string(std::abs(dy)) + ":x=" + std::to_string(std::max(dx, 0)) + ":y=" +
                 std::to_string(std::max(dy, 0)) + ":color=0x00000000,crop=w=" + std::to_string(W) + ":h=" +
                 std::to_string(H) + ":x=" + std::to_string(std::max(-dx, 0)) + ":y=" + std::to_string(std::max(-dy, 0)) +
                 "[m" + std::to_string(i) + "]";
    }
    graph += ";[m0][m1][m2]mix=inputs=3";
    EXPECT_EQ(differences(run_chain({mix}, a, W, H, true), testing::ffmpeg({{a}}, graph, "rgba", W, H)), 0);
}

// The fill model in double: t per fill, then the stops.
std::array<double, 4> fill_model(int fill, const std::vector<float>& stops, double x, double y, const double (&ends)[4]) {
    const double ax = x - ends[0], ay = y - ends[1], bx = ends[2] - ends[0], by = ends[3] - ends[1];
    double t = 0;
    // Projects the point on the line between the ends. From (1, 2) to (10, 7), the pixel centre
    // (5.5, 4.5) gives (40.5 + 12.5) / 106 = 0.5. The lower bound avoids dividing by zero when the
    // ends coincide.
    if (fill == 1) t = (ax * bx + ay * by) / std::max(bx * bx + by * by, 1e-6);
    if (fill == 2) t = std::hypot(ax, ay) / std::max(1.0, std::hypot(bx, by));
    if (fill == 3) {
        const double turns = (std::atan2(ay, ax) - std::atan2(by, bx)) / 6.283185307179586;
        // Subtracting the floor wraps a negative angle into one turn, so -0.25 becomes 0.75.
        t = turns - std::floor(turns);
    }
    t = std::clamp(t, 0.0, 1.0);
    const int n = static_cast<int>(stops.size() / 5);
    const auto colour = [&](int i) {
        std::array<double, 4> c{};
        for (std::size_t k = 0; k < 4; ++k) c[k] = stops[static_cast<std::size_t>(5 * i) + 1 + k];
        return c;
    };
    int lo = 0;
    for (int i = 0; i < n; ++i) {
        // Keeps the last stop at or before t, which needs the positions in ascending order. Each
        // stop is five floats: the position and then RGBA.
        if (double(stops[static_cast<std::size_t>(5 * i)]) <= t) lo = i;
    }
    if (t <= double(stops[0])) return colour(0);
    // Past the last stop its colour holds. This also keeps lo + 1 inside the table below and
    // covers a list with a single stop.
    if (lo >= n - 1) return colour(n - 1);
    const double p0 = stops[static_cast<std::size_t>(5 * lo)], p1 = stops[static_cast<std::size_t>(5 * lo + 5)];
    // Stops at the same position would divide by zero, so they give 0. In the three-stop list t =
    // 0.3 lies halfway between 0.1 and 0.5, giving (127.5, 127.5, 0, 191.5).
    const double f = p1 > p0 ? (t - p0) / (p1 - p0) : 0;
    std::array<double, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) out[c] = colour(lo)[c] + (colour(lo + 1)[c] - colour(lo)[c]) * f;
    return out;
}

TEST_F(Sampling, GeneratorFillsFollowTheCanvasModel) {
    const std::vector<float> three = {0.1f, 255, 0, 0, 255, 0.5f, 0, 255, 0, 128, 0.9f, 0, 0, 255, 0};
    const std::vector<float> one = {0.4f, 10, 20, 30, 40};
    struct Case {
        int fill;
        std::vector<float> stops;
        double ends[4];
    };
    const Case cases[] = {
        {1, three, {1, 2, 10, 7}}, {2, three, {6, 5, 11, 9}}, {3, three, {6, 5, 9, 1}},
        {1, one, {0, 0, 12, 10}},  {2, three, {4, 4, 4, 4}},  // equal end points divide by 1
    };
    for (const Case& c : cases) {
        FxOp gen = fx_op(34, {{0, float(c.fill)}, {1, float(c.stops.size() / 5)}, {4, float(c.ends[0])},
                              {5, float(c.ends[1])}, {6, float(c.ends[2])}, {7, float(c.ends[3])}});
        gen.table = c.stops;
        const auto got = run_chain({gen}, Picture(W * H * 4), W, H, false);
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                // The model is evaluated at pixel centres, half a pixel in from the corner. Whole
                // coordinates would shift every gradient.
                const auto want = fill_model(c.fill, c.stops, x + 0.5, y + 0.5, c.ends);
                for (std::size_t k = 0; k < 4; ++k) {
                    EXPECT_NEAR(got[(y * W + x) * 4 + k], want[k], 1e-5 * 255) << "fill " << c.fill << " at " << x << "," << y;
                }
            }
        }
    }
    // Without a fill number the op paints the flat colour in entries 8 to 11. The 20.5 must come
    // through without being rounded to a whole code.
    const auto solid = run_chain({fx_op(34, {{8, 10}, {9, 20.5f}, {10, 30}, {11, 40}})}, Picture(W * H * 4), W, H, true);
    EXPECT_EQ((std::vector<float>(solid.begin(), solid.begin() + 4)), (std::vector<float>{10, 20.5f, 30, 40}));
}

}  // namespace
}  // namespace qn::render::sampling_test

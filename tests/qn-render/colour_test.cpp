// The colour kinds: their 8-bit paths against Debian's ffmpeg on small
// random pictures, byte for byte; their float paths against the same
// formulas in double; and the edge cases of their arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "colour_reference.h"
#include "chain_fixture.h"
#include "noise_reference.h"

namespace qn::render::colour_test {
namespace {

using testing::differences;
using testing::Picture;
using testing::Rgb;

constexpr std::uint32_t W = 16;
constexpr std::uint32_t H = 16;

using testing::fx_op;

// Random opaque colours in 0…1 as RGBA floats.
std::vector<float> random_floats(std::uint32_t seed, std::size_t pixels) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> v(pixels * 4);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 1.0f : unit(rng);
    // Grey and a pure primary.
    v[0] = v[1] = v[2] = 0.5f;
    v[4] = 1.0f, v[5] = 0.0f, v[6] = 0.0f;
    return v;
}

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Smooth curves of 33 nodes, three rows.
std::vector<float> curves(double phase) {
    std::vector<float> t(3 * 33);
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i <= 32; ++i) {
            const double x = i / 32.0;
            t[static_cast<std::size_t>(row * 33 + i)] =
                static_cast<float>(std::clamp(std::pow(x, 0.7 + 0.3 * row) + 0.08 * std::sin(6.28 * x + phase + row), 0.0, 1.0));
        }
    }
    return t;
}

// lutrgb's expression of one curve row: node 0 plus the ramps toward each
// next node, as the graph writes it.
std::string curve_expression(const std::vector<float>& t, int row) {
    std::string e = "255*(" + num(t[static_cast<std::size_t>(row * 33)]);
    for (int i = 0; i < 32; ++i) {
        const double step = double(t[static_cast<std::size_t>(row * 33 + i + 1)]) - double(t[static_cast<std::size_t>(row * 33 + i)]);
        e += "+" + num(step) + "*clip(val/255*32-" + std::to_string(i) + "\\,0\\,1)";
    }
    return e + ")+0.5";
}

class Colour : public testing::ChainTest {
protected:

    // `ops` in 8-bit mode on an 8-bit working target holding `input`; the codes of the result.
    std::vector<float> codes(std::vector<FxOp> ops, const Picture& input, std::uint32_t w = W, std::uint32_t h = H) {
        for (FxOp& o : ops) o.uni[40] = 1.0f;
        return run(ops, testing::upload(gpu, w, h, TextureFormat::Rgba8Unorm, TextureUsage::TEXTURE_BINDING,
                                        std::as_bytes(std::span(input))),
                   Precision::Code8, false);
    }

    // `ops` in float mode on a full-float target of the linear working
    // space, where an opaque pixel holds the code itself.
    std::vector<float> floats(std::vector<FxOp> ops, const std::vector<float>& input, std::uint32_t w = W,
                              std::uint32_t h = H) {
        auto codes = run(ops, testing::upload(gpu, w, h, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING,
                                              testing::bytes_of(input)),
                         Precision::Full, true);
        for (float& v : codes) v /= 255.0f;
        return codes;
    }

    // The working target cannot be read back itself: a plain copy (kind 20)
    // hands its codes to a kept raw slot.
    std::vector<float> run(std::vector<FxOp> ops, Texture working, Precision precision, bool linear) {
        FxOp copy = fx_op(20, {{40, ops.front().uni[40]}});
        copy.out_slot = first_kept_slot;
        ops.push_back(copy);
        Res res(pool);
        CommandEncoder encoder = gpu.device.create_command_encoder();
        auto done = encode_ops_ws(gpu, kit, encoder, ops, precision, 0, linear, working, res);
        EXPECT_TRUE(done) << (done ? "" : done.error());
        gpu.queue.submit({encoder.finish()});
        auto values = done ? testing::raw_codes(gpu, kit, pool, res.kept.at(first_kept_slot)) : std::vector<float>{};
        finish_frame(res);
        return values;
    }

    // A float path against its formula in double, pixel by pixel.
    void expect_formula(const std::vector<FxOp>& ops, const std::function<Rgb(const Rgb&)>& formula,
                        std::uint32_t seed, const char* what) {
        const auto input = random_floats(seed, W * H);
        const auto got = floats(ops, input);
        ASSERT_EQ(got.size(), input.size());
        int worst = 0;
        double worst_error = 0;
        for (std::size_t px = 0; px < W * H; ++px) {
            const Rgb want = formula({input[px * 4], input[px * 4 + 1], input[px * 4 + 2]});
            for (int c = 0; c < 3; ++c) {
                const double error = std::abs(double(got[px * 4 + c]) - want[static_cast<std::size_t>(c)]);
                if (error > worst_error) worst_error = error, worst = static_cast<int>(px);
            }
            EXPECT_EQ(got[px * 4 + 3], 1.0f) << what << " alpha at " << px;
        }
        EXPECT_LE(worst_error, 1e-5) << what << " at pixel " << worst;
    }
};

FxOp color_op(bool gain, bool contrast, bool matrix, bool tables) {
    FxOp o = fx_op(1, {{0, gain ? 1.25f : 1.0f}, {1, gain ? 0.75f : 1.0f}, {2, gain ? 1.5f : 1.0f},
                    {3, contrast ? 0.25f : 0.0f}, {16, gain ? 1.0f : 0.0f}, {17, contrast ? 1.25f : 1.0f}});
    if (matrix) {
        const float m[9] = {0.75f, 0.125f, 0.125f, 0.25f, 0.5f, 0.25f, 0.0625f, 0.4375f, 0.5f};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) o.uni[static_cast<std::size_t>(4 * (r + 1) + c)] = m[3 * r + c];
        }
        o.uni[7] = 1.0f;
    }
    if (tables) {
        o.uni[11] = 1.0f;
        o.uni[15] = 0.0f;
        o.table = curves(0.3);
    }
    return o;
}

TEST_F(Colour, ColorWithCurvesEqualsLutrgbAndColorchannelmixer) {
    const Picture a = testing::random_picture(21, W, H);
    const FxOp full = color_op(true, true, true, true);
    const std::string graph =
        "lutrgb=r=val*1.25+0.5:g=val*0.75+0.5:b=val*1.5+0.5,"
        "lutrgb=r=(val-128)*1.25+128+0.5:g=(val-128)*1.25+128+0.5:b=(val-128)*1.25+128+0.5,"
        "colorchannelmixer=rr=0.75:rg=0.125:rb=0.125:gr=0.25:gg=0.5:gb=0.25:br=0.0625:bg=0.4375:bb=0.5,"
        "lutrgb=r=" + curve_expression(full.table, 0) + ":g=" + curve_expression(full.table, 1) +
        ":b=" + curve_expression(full.table, 2);
    EXPECT_EQ(differences(codes({full}, a), testing::ffmpeg({{a}}, graph, "rgba", W, H)), 0);
    EXPECT_EQ(differences(codes({color_op(false, false, true, false)}, a),
                          testing::ffmpeg({{a}}, "colorchannelmixer=rr=0.75:rg=0.125:rb=0.125:gr=0.25:gg=0.5:gb=0.25:br=0.0625:bg=0.4375:bb=0.5", "rgba", W, H)),
              0);
    // Nothing set: the input rounded to code, alpha unchanged.
    const auto same = codes({color_op(false, false, false, false)}, a);
    EXPECT_EQ(differences(same, a), 0);
}

TEST_F(Colour, ColourFloatPathsFollowTheirFormulas) {
    const FxOp color = color_op(true, true, true, true);
    expect_formula({color}, [&](const Rgb& c) {
        const Rgb gain = {1.25, 0.75, 1.5};
        Rgb v;
        for (int i = 0; i < 3; ++i) v[i] = std::clamp(c[i] * gain[i], 0.0, 1.0);
        for (double& x : v) x = std::clamp((x - 0.5) * 1.25 + 0.5, 0.0, 1.0);
        const double m[9] = {0.75, 0.125, 0.125, 0.25, 0.5, 0.25, 0.0625, 0.4375, 0.5};
        Rgb mixed;
        for (int r = 0; r < 3; ++r) mixed[r] = std::clamp(m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2], 0.0, 1.0);
        for (int i = 0; i < 3; ++i) v[i] = std::clamp(testing::tab_at(color.table, i, mixed[i]), 0.0, 1.0);
        return v;
    }, 31, "color");

    const testing::HueParams hue{-32768, 56756, 1.5};
    const FxOp hue_op = fx_op(2, {{0, float(hue.cos)}, {1, float(hue.sin)}, {2, float(hue.bright)}});
    expect_formula({hue_op}, [&](const Rgb& c) { return testing::hue(hue, c); }, 32, "hue");

    // Levels: the common set, then each channel's own; G's set is untouched.
    const FxOp levels = fx_op(3, {{0, 0.1f}, {1, 0.9f}, {2, 1 / 1.2f}, {3, 0.05f},
                               {4, 0.2f}, {5, 0.8f}, {6, 1.0f}, {7, 0.0f},
                               {12, 0.0f}, {13, 1.0f}, {14, 1.0f / 0.7f}, {15, 0.1f},
                               {16, 0.95f}, {17, 1.0f}, {19, 0.9f},
                               {20, 1}, {21, 1}, {22, 0}, {23, 1}, {25, 1}});
    expect_formula({levels}, [&](const Rgb& c) {
        const auto set = [](double x, double in_b, double in_w, double inv_gamma, double out_b, double out_w, bool unit) {
            const double t = std::clamp((x - in_b) / (in_w - in_b), 0.0, 1.0);
            return out_b + (out_w - out_b) * (unit ? t : testing::spow(t, inv_gamma));
        };
        Rgb v;
        for (int i = 0; i < 3; ++i) v[i] = set(c[i], 0.1, 0.9, double(1 / 1.2f), 0.05, double(0.95f), false);
        v[0] = set(v[0], 0.2, 0.8, 1, 0, 1, true);
        v[2] = set(v[2], 0, 1, double(1.0f / 0.7f), 0.1, double(0.9f), false);
        return Rgb{v[0], v[1], v[2]};
    }, 33, "levels");

    const FxOp balance = fx_op(4, {{0, 1.2f}, {1, 0.9f}, {2, 1.1f}, {4, -0.05f}, {5, 0.02f}, {6, 0.0f}, {8, 0.8f}, {9, 1.0f}, {10, 1.3f}});
    expect_formula({balance}, [&](const Rgb& c) {
        const double slope[3] = {1.2f, 0.9f, 1.1f}, offset[3] = {-0.05f, 0.02f, 0}, power[3] = {0.8f, 1, 1.3f};
        Rgb v;
        for (int i = 0; i < 3; ++i) v[i] = std::clamp(testing::spow(std::clamp(c[i] * slope[i] + offset[i], 0.0, 1.0), power[i]), 0.0, 1.0);
        return v;
    }, 34, "balance");

    const testing::VibranceParams vib;
    const FxOp vibrance = fx_op(5, {{0, float(vib.intensity)}, {1, -1.0f}, {4, float(vib.luma[0])}, {5, float(vib.luma[1])},
                                 {6, float(vib.luma[2])}});
    expect_formula({vibrance}, [&](const Rgb& c) { return testing::vibrance(vib, c); }, 35, "vibrance");

    for (float anchors : {2.0f, 3.0f}) {
        const Rgb s0 = {0.1, 0.05, 0.3}, s1 = {0.9, 0.6, 0.2}, s2 = {1.0, 0.95, 0.7};
        FxOp tone = fx_op(6, {{0, anchors}, {1, 0.7f}, {16, 0.2126f}, {17, 0.7152f}, {18, 0.0722f}});
        for (int i = 0; i < 3; ++i) {
            tone.uni[static_cast<std::size_t>(4 + i)] = float(s0[i]);
            tone.uni[static_cast<std::size_t>(8 + i)] = float(s1[i]);
            tone.uni[static_cast<std::size_t>(12 + i)] = float(s2[i]);
        }
        expect_formula({tone}, [&](const Rgb& c) {
            const double lum = std::clamp(c[0] * double(0.2126f) + c[1] * double(0.7152f) + c[2] * double(0.0722f), 0.0, 1.0);
            Rgb v;
            for (int i = 0; i < 3; ++i) {
                const double a0 = float(s0[i]), a1 = float(s1[i]), a2 = float(s2[i]);
                double t = double(anchors) < 2.5 ? a0 + (a1 - a0) * lum : lum < 0.5 ? a0 + (a1 - a0) * 2 * lum : a1 + (a2 - a1) * (2 * lum - 1);
                t = std::clamp(t, 0.0, 1.0);
                v[i] = std::clamp(t * double(0.7f) + c[i] * (1 - double(0.7f)), 0.0, 1.0);
            }
            return v;
        }, 36, "tone");
    }
}

FxOp with_image(FxOp o, const Picture& image, std::uint32_t w, std::uint32_t h) {
    o.image = image;
    o.image_w = w;
    o.image_h = h;
    return o;
}

// Hue and vibrance against the encoder's own filters, as the export writes
// them: vibrance code for code; hue through the scaler's YUV conversions,
// within a level where the conversion back to RGB rounds its own way.
TEST_F(Colour, HueAndVibranceRepeatTheEncodersFilters) {
    const Picture a = testing::random_picture(22, W, H);
    struct Case {
        FxOp op;
        std::string graph;
        int most;
    };
    const Case cases[] = {
        {fx_op(5, {{0, 0.8f}, {1, -1.0f}, {4, 0.072186f}, {5, 0.715158f}, {6, 0.212656f}}), "vibrance=intensity=0.8", 1},
        {fx_op(5, {{0, -1.0f}, {1, 1.0f}, {4, 0.072186f}, {5, 0.715158f}, {6, 0.212656f}}), "vibrance=intensity=-1", 1},
        {fx_op(2, {{0, 32768.0f}, {1, 56756.0f}}), "hue=h=60", 1},
        {fx_op(2, {{0, 32768.0f}, {2, 2.0f}}), "hue=s=0.5:b=2", 1},
    };
    for (const auto& [op, graph, most] : cases) {
        const auto got = codes({op}, a);
        const Picture want = testing::ffmpeg({{a, "packed"}}, graph, "packed", W, H);
        ASSERT_EQ(got.size(), want.size()) << graph;
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, int(std::abs(got[i] - float(want[i]))));
        std::printf("%s: %d of %zu codes differ, by at most %d\n", graph.c_str(), differences(got, want), a.size(), worst);
        EXPECT_LE(worst, most) << graph;
    }
}

// colorchannelmixer to luma, lutrgb of the polyline, blend normal with the input.
std::string tone_graph(float anchors, const Rgb& s0, const Rgb& s1, const Rgb& s2, const char* strength) {
    const std::string l0 = num(0.2126), l1 = num(0.7152), l2 = num(0.0722);
    std::string graph = "split[a][b];[a]colorchannelmixer=rr=" + l0 + ":rg=" + l1 + ":rb=" + l2 + ":gr=" + l0 + ":gg=" +
                        l1 + ":gb=" + l2 + ":br=" + l0 + ":bg=" + l1 + ":bb=" + l2 + ",lutrgb=";
    const char* names[] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        const std::string a0 = num(float(s0[i])), d01 = num(float(s1[i] - s0[i])), a1 = num(float(s1[i])),
                          d12 = num(float(s2[i] - s1[i]));
        graph += std::string(i ? ":" : "") + names[i] + "=";
        graph += double(anchors) < 2.5 ? "(" + a0 + "+(" + d01 + "*val)/255)*255"
                               : "if(lt(val/255\\,0.5)\\,(" + a0 + "+" + d01 + "*(2*(val/255)))*255\\,(" + a1 + "+" + d12 +
                                     "*(2*(val/255)-1))*255)";
    }
    return graph + "[t];[t][b]blend=all_mode=normal:all_opacity=" + strength;
}

FxOp tone_op(float anchors, const Rgb& s0, const Rgb& s1, const Rgb& s2, float strength) {
    FxOp tone = fx_op(6, {{0, anchors}, {1, strength}, {16, 0.2126f}, {17, 0.7152f}, {18, 0.0722f}, {23, strength}});
    for (int i = 0; i < 3; ++i) {
        tone.uni[static_cast<std::size_t>(4 + i)] = float(s0[i]);
        tone.uni[static_cast<std::size_t>(8 + i)] = float(s1[i]);
        tone.uni[static_cast<std::size_t>(12 + i)] = float(s2[i]);
        tone.uni[static_cast<std::size_t>(20 + i)] = float(s1[i] - s0[i]);
        tone.uni[static_cast<std::size_t>(24 + i)] = float(s2[i] - s1[i]);
    }
    return tone;
}

TEST_F(Colour, ToneEqualsItsGraphAlphaIncluded) {
    const Picture a = testing::random_picture(23, W, H);
    // Anchors whose polyline never lands on a whole code, where the shader's
    // f32 and the expression's double could truncate apart.
    const Rgb s0 = {31.3 / 255, 15.3 / 255, 63.3 / 255};
    const Rgb s1 = {s0[0] + 0.75, s0[1] + 0.5, s0[2] + 0.25};
    const Rgb s2 = {s1[0] + 0.125, s1[1] + 0.25, s1[2] + 0.5};
    for (float anchors : {2.0f, 3.0f}) {
        const auto got = codes({tone_op(anchors, s0, s1, s2, 0.75f)}, a);
        EXPECT_EQ(differences(got, testing::ffmpeg({{a}}, tone_graph(anchors, s0, s1, s2, "0.75"), "rgba", W, H)), 0)
            << anchors << " anchors";
    }
    // The blend's rounding lowers an alpha by one code: 11 becomes 10.
    Picture eleven(W * H * 4, 11);
    const auto low = codes({tone_op(2, s0, s1, s2, 0.0001f)}, eleven);
    EXPECT_EQ(low[3], 10.0f);
    EXPECT_EQ(testing::ffmpeg({{eleven}}, tone_graph(2, s0, s1, s2, "0.0001"), "rgba", W, H)[3], 10);
}

TEST_F(Colour, VignetteIsTheOverlayOfItsImage) {
    const Picture frame = testing::random_picture(24, W, H);
    const Picture image = testing::random_picture(25, W, H);
    const auto got = codes({with_image(fx_op(7), image, W, H)}, frame);
    const Picture want = testing::ffmpeg({{frame, "packed"}, {image, "packed"}}, "[0][1]overlay=0:0:format=rgb", "packed", W, H);
    // The kind has no 8-bit path: its over in float rounds where overlay's
    // integers truncate, by one code at most, and where both alphas are zero
    // it answers transparent black where overlay keeps the frame's colour.
    const int differ = differences(got, want);
    std::printf("vignette against overlay: %d of %zu codes differ\n", differ, frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::size_t px = i / 4 * 4;
        if (frame[px + 3] == 0 && image[px + 3] == 0) continue;
        EXPECT_LE(std::abs(got[i] - float(want[i])), 1.0f) << i;
    }
    // Both alphas zero: transparent black.
    Picture clear(W * H * 4, 0);
    clear[0] = 200;
    const auto none = codes({with_image(fx_op(7), clear, W, H)}, clear);
    EXPECT_EQ((std::vector<float>(none.begin(), none.begin() + 4)), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(Colour, NoiseEqualsTheNoiseFilterPastTheFirst4096Pixels) {
    constexpr std::uint32_t wide = 4160;
    constexpr std::uint32_t rows = 2;
    const Picture a = testing::random_picture(26, wide, rows);
    const std::pair<testing::NoiseFlags, const char*> cases[] = {
        {{}, "noise=alls=24"},
        {{true, false, false}, "noise=alls=24:allf=u"},
        {{false, true, false}, "noise=alls=24:allf=a"},
        {{true, true, false}, "noise=alls=24:allf=a+u"},
    };
    for (const auto& [flags, graph] : cases) {
        FxOp noise = fx_op(8, {{4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, flags.averaged ? 1.0f : 0.0f}});
        noise.table = testing::noise_tables(24, flags);
        const auto got = codes({noise}, a, wide, rows);
        const auto count = [&](const Picture& want, int& past) {
            int differ = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (got[i] != float(want[i])) {
                    ++differ;
                    if ((i / 4) % wide >= 4096) ++past;
                }
            }
            return differ;
        };
        int past = 0;
        // One filter thread: averaged noise moves an offset of the next row
        // while it works on this one, so rows on threads of their own race
        // and ffmpeg's answer changes from run to run.
        EXPECT_EQ(count(testing::ffmpeg({{a}}, graph, "rgba", wide, rows, "-cpuflags 0 -filter_complex_threads 1"), past), 0)
            << graph << " (" << past << " of them from x = 4096 on)";
        // Debian's build averages with its MMX code, whose arithmetic is not the C code's.
        past = 0;
        std::printf("%s against Debian's default (SIMD) filter: %d of %zu codes differ\n", graph,
                    count(testing::ffmpeg({{a}}, graph, "rgba", wide, rows), past), a.size());
    }
}

// Grey grain as the export writes it: the first plane of the scaler's YUV
// takes the grain, seeded through all_seed (the filter ignores c0_seed).
TEST_F(Colour, GreyNoiseIsTheNoiseFilterOnTheLumaOfYuv) {
    const Picture a = testing::random_picture(27, W, H);
    FxOp noise = fx_op(8, {{4, 1}, {5, 1}, {6, 1}, {9, 1}});
    noise.table = testing::noise_plane(14, {}, 0, 1013);
    const auto got = codes({noise}, a);
    const Picture want = testing::ffmpeg({{a}}, "format=yuva444p,noise=c0s=14:all_seed=1013,format=rgba", "rgba", W, H);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, int(std::abs(got[i] - float(want[i]))));
    std::printf("grey noise: %d of %zu codes differ, by at most %d\n", differences(got, want), a.size(), worst);
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace qn::render::colour_test

// The effect kit: sources by kind, module and pipeline caches, the
// placeholders and the clear before each pass.
#include <gtest/gtest.h>

#include "gpu_fixture.h"

namespace qn::render {
namespace {

using testing::read_floats;
using testing::shared_gpu;
using testing::uniforms_for;

// Short marks instead of shader text, so an assembled string shows which pieces went in and in
// what order. The bodies sit on the edges of the family ranges: 20 and 39, 43 and 63, with 8 and
// 64 outside them.
ShaderPieces marked_pieces() {
    ShaderPieces pieces;
    pieces.common = "C";
    pieces.core_entry = "E";
    pieces.family_common = "FC";
    pieces.family_entry = "FE";
    pieces.compute_blur = "BLUR";
    pieces.colour_pipeline = "OUT";
    pieces.bodies = {{1, "b1"}, {8, "b8"}, {20, "b20"}, {39, "b39"}, {43, "b43"}, {63, "b63"}, {64, "b64"}};
    return pieces;
}

TEST(Sources, KindsAssembleFromTheirPiecesJoinedBySingleNewlines) {
    const ShaderPieces pieces = marked_pieces();
    // Kinds 40 to 42 take the blur piece alone, with no body and no common part, and 1000 takes
    // the common and colour pieces. Kinds 0, 9, 35 and 46 have no body, so they give no source,
    // although 35 and 46 lie inside the family ranges.
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {1, "C\nb1\nE"},           {8, "C\nb8\nE"},          {20, "C\nFC\nb20\nFE"}, {39, "C\nFC\nb39\nFE"},
        {43, "C\nFC\nb43\nFE"},    {63, "C\nFC\nb63\nFE"},   {64, "C\nb64\nE"},      {40, "BLUR"},
        {41, "BLUR"},              {42, "BLUR"},             {1000, "C\nOUT"},       {9, std::nullopt},
        {35, std::nullopt},        {46, std::nullopt},       {0, std::nullopt},
    };
    for (const auto& [kind, expected] : cases) EXPECT_EQ(assemble_source(pieces, kind), expected) << kind;
}

// GLSL wants #version first and #extension ahead of ordinary code, so the fused piece can't simply
// go in front. With no directives to pass, it leads the source.
TEST(Sources, TheComputeBlurTakesTheFusedPieceAfterItsDirectives) {
    ShaderPieces pieces = marked_pieces();
    pieces.fused = "F";
    pieces.compute_blur = "#version 450\n#extension GL_X : require\nBODY";
    EXPECT_EQ(assemble_source(pieces, 40), "#version 450\n#extension GL_X : require\nF\nBODY");
    pieces.compute_blur = "BODY";
    EXPECT_EQ(assemble_source(pieces, 41), "F\nBODY");
}

TEST(Sources, TheFrameworkPiecesAreBuiltIn) {
    const ShaderPieces builtin = ShaderPieces::builtin();
    EXPECT_TRUE(builtin.common.starts_with("#version 450\n"));
    // Sources built on the common piece get the fused code from its end; the compute blur is
    // assembled without that piece and has the code inserted instead.
    EXPECT_TRUE(builtin.common.ends_with(builtin.fused));
    EXPECT_NE(builtin.fused.find("vec4 fused("), std::string::npos);
    EXPECT_NE(builtin.core_entry.find("vec4 fs()"), std::string::npos);
    const auto colour = assemble_source(builtin, 1000);
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, builtin.common + "\n" + builtin.colour_pipeline);
    for (const char* entry : {"vec4 fs_out()", "vec4 fs_in()", "vec4 fs_over()", "vec4 fs_copy()"}) {
        EXPECT_NE(colour->find(entry), std::string::npos) << entry;
    }
}

// gtest builds a new fixture for each test, so the pool starts fresh every time while the device
// is shared. The base class checks the validation messages afterwards.
class KitTest : public testing::GpuTest {
protected:
    const Gpu& gpu = shared_gpu();
    Pool pool;

    Texture input(std::uint32_t w, std::uint32_t h) {
        // Each channel of every texel is 0.25, a value that floats hold exactly.
        std::vector<float> texels(std::size_t{w} * h * 4, 0.25f);
        return testing::upload(gpu, w, h, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING,
                               testing::bytes_of(texels));
    }
};

// A kind without a body has to be refused before the kit takes a uniform buffer or caches
// anything. The three kinds are one outside the family ranges and one inside each of them. The
// encoders are dropped without a submit.
TEST_F(KitTest, KindsWithoutAShaderRecordNothing) {
    Kit kit(gpu, testing::test_pieces({{1, "vec4 fx(vec4 c, ivec2 p) { return c; }"}}));
    Texture source = input(2, 2);
    for (std::uint32_t kind : {9u, 35u, 46u}) {
        Res res(pool);
        Texture target = res.tex(gpu, 2, 2, TextureFormat::Rgba8Unorm, 20, "qn-work");
        CommandEncoder encoder = gpu.device.create_command_encoder();
        auto result = kit.pass_view(gpu, encoder, PipeKey{"fs", TextureFormat::Rgba8Unorm, kind}, source,
                                    uniforms_for(2, 2, 1.0f), {}, {}, {}, target, res);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "нет шейдера рода " + std::to_string(kind));
        EXPECT_TRUE(res.taken.uniforms.empty());
        // Each round has a Res of its own, so it is finished here, before the next round draws on
        // the same pool.
        finish_frame(res);
    }
    // Checked after all three refusals: a failed lookup must not leave an empty entry in either
    // cache.
    EXPECT_TRUE(kit.modules.empty());
    EXPECT_TRUE(kit.pipelines.empty());
}

TEST_F(KitTest, OneModuleServesPipelinesOfEveryFormat) {
    Kit kit(gpu, testing::test_pieces({{3, "vec4 fx(vec4 c, ivec2 p) { return vec4(0.5, 0.25, 1.0, 1.0); }"}}));
    Texture source = input(2, 2);
    // The last format repeats the first, so three passes must end with two pipelines; a third
    // would mean the cache missed.
    for (TextureFormat format : {TextureFormat::Rgba8Unorm, TextureFormat::Rgba32Float, TextureFormat::Rgba8Unorm}) {
        const auto got = testing::run_pass(gpu, kit, pool, PipeKey{"fs", format, 3}, source, uniforms_for(2, 2, 1.0f), 2, 2);
        // Rgba8Unorm reads back as codes. 0.5 · 255 = 127.5 may be stored as 127 or 128, hence the
        // tolerance of 0.5, while 1.0 must give exactly 255.
        const float scale = format == TextureFormat::Rgba8Unorm ? 255.0f : 1.0f;
        EXPECT_NEAR(got[0], 0.5f * scale, 0.5f);
        EXPECT_EQ(got[2], 1.0f * scale);
    }
    EXPECT_EQ(kit.pipelines.size(), 2u);
    ASSERT_EQ(kit.modules.size(), 1u);
    EXPECT_EQ(kit.modules.at(3).compiled_count(), 2u) << "vs and fs, once each";
    EXPECT_TRUE(kit.pipelines.contains(PipeKey{"fs", TextureFormat::Rgba32Float, 3}));
}

TEST_F(KitTest, MissingTablesAndImagesBindThePlaceholders) {
    // Each size is packed into one number as width · 100 + height, so a single pixel reports all
    // three textures. The fourth channel adds up one texel from each; for the table that is x =
    // 32, the last of its 33. The entry declares img itself but takes tab and aux from the pieces
    // placed before it.
    const std::string entry = R"(
#ifdef QN_FRAGMENT
layout(set = 0, binding = 4) uniform texture2D img;
layout(location = 0) out vec4 qn_color;
vec4 fs_bound() {
    return vec4(textureSize(tab, 0).x * 100 + textureSize(tab, 0).y, textureSize(aux, 0).x * 100 + textureSize(aux, 0).y,
                textureSize(img, 0).x * 100 + textureSize(img, 0).y,
                texelFetch(tab, ivec2(32, 0), 0).r + texelFetch(aux, ivec2(0), 0).a + texelFetch(img, ivec2(0), 0).a);
}
void main() { qn_color = QN_ENTRY(); }
#endif
)";
    // Kind 63 lies in the family range, so the test's entry is used. Its body is a bare comment
    // but has to be there, as a kind without a body is refused.
    Kit kit(gpu, testing::test_pieces({{63, "// placeholders"}}, entry));
    const auto got = testing::run_pass(gpu, kit, pool, PipeKey{"fs_bound", TextureFormat::Rgba32Float, 63}, input(1, 1),
                                       uniforms_for(1, 1, 2.0f), 1, 1);
    // 33 · 100 + 1 = 3301 is a table of 33 × 1, and 1 · 100 + 1 = 101 a texture of 1 × 1. The
    // final 0 says that the sampled texels add up to nothing.
    EXPECT_EQ(got, (std::vector<float>{3301, 101, 101, 0}));
}

// The first pass fills the target; a pass that writes transparent black
// leaves zeros, and pixels a pass leaves alone show the clear, not the past.
TEST_F(KitTest, TheTargetIsClearedBeforeEachPass) {
    // The same body is compiled for the vertex stage too, where discard isn't legal GLSL, so kind
    // 3 keeps it behind QN_FRAGMENT.
    Kit kit(gpu, testing::test_pieces({
                     {1, "vec4 fx(vec4 c, ivec2 p) { return vec4(0.75); }"},
                     {2, "vec4 fx(vec4 c, ivec2 p) { return vec4(0.0); }"},
                     {3, "vec4 fx(vec4 c, ivec2 p) {\n#ifdef QN_FRAGMENT\n if ((p.x & 1) == 1) discard;\n#endif\n"
                         " return vec4(0.5); }"},
                 }));
    Texture source = input(4, 1);
    Res res(pool);
    // One target serves all the passes, unlike run_pass, which takes one per call; otherwise the
    // pixels of an earlier pass couldn't show up in a later one.
    Texture target = res.tex(gpu, 4, 1, TextureFormat::Rgba32Float, 20 | TextureUsage::COPY_SRC, "qn-work");
    // Each call submits and reads back by itself, so the values are the target's state right after
    // that pass.
    const auto pass = [&](std::uint32_t kind) {
        CommandEncoder encoder = gpu.device.create_command_encoder();
        auto recorded = kit.pass_view(gpu, encoder, PipeKey{"fs", TextureFormat::Rgba32Float, kind}, source,
                                      uniforms_for(4, 1, 1.0f), {}, {}, {}, target, res);
        EXPECT_TRUE(recorded.has_value()) << recorded.error();
        gpu.queue.submit({encoder.finish()});
        return read_floats(gpu, target);
    };
    EXPECT_EQ(pass(1), std::vector<float>(16, 0.75f));
    EXPECT_EQ(pass(2), std::vector<float>(16, 0.0f));
    // Fills the target with 0.75 again. After the zeros of kind 2, a missing clear would look the
    // same as a working one.
    pass(1);
    const auto half = pass(3);
    // Kind 3 discards odd columns: x = 1 and 3 must read the clear's 0, where a kept target would
    // read 0.75. Index x · 4 is the red channel of pixel x.
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(half[x * 4], x % 2 == 0 ? 0.5f : 0.0f) << x;
    finish_frame(res);
}

}  // namespace
}  // namespace qn::render

// The native clip feed and its colour calibration: the frame index and the
// mode choice as tables with stand-in ffprobe answers, and the feed on
// lavapipe with clips made by Debian's ffmpeg, whose source textures must
// hold ffmpeg's own RGBA frames whichever form the calibration chose.
#include "gpuexport/native_feed.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/json.h"
#include "fx/read.h"
#include "gpuexport/gpu_export_run.h"

namespace qn::gpuexport {
namespace {

using namespace std::chrono_literals;
using testing::child_processes;
namespace fs = std::filesystem;

// One second of source at normal speed. Tests that need a start time set `at` themselves.
media::ExportClip video(std::string path) {
    media::ExportClip clip;
    clip.path = std::move(path);
    clip.kind = "video";
    clip.in = 0;
    clip.out = 1;
    clip.speed = 1;
    return clip;
}

TEST(NativeFeed, FrameIndexWithinTheClip) {
    struct Case {
        double at;
        bool still;
        std::int64_t n;
        std::int64_t want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The index is n minus the clip's start in frames, with halves rounded up: 2.5 s at 25 fps is
    // 62.5, so 63, and export frame 70 shows frame 7. Frames before the start give negative
    // indices, as 10 - 63 = -53. A negative or NaN start counts as 0, and a still is frame 0
    // throughout. A start of 1e300 saturates at the largest int64, so 0 minus it is the smallest
    // value plus one, without overflow.
    const Case cases[] = {
        {2.5, false, 63, 0},   {2.5, false, 70, 7},  {2.5, false, 10, -53}, {0.2, false, 5, 0},
        {-3, false, 4, 4},     {nan, false, 9, 9},   {2.5, true, 70, 0},    {2.54, false, 64, 0},
        {1e300, false, 0, std::numeric_limits<std::int64_t>::min() + 1},
    };
    for (const Case& c : cases) {
        media::ExportClip clip = video("/v/a.mp4");
        clip.at = c.at;
        clip.still = c.still;
        EXPECT_EQ(native_frame_index(clip, c.n, 25), c.want) << c.at << " " << c.n;
    }
}

TEST(NativeFeed, CandidatesFromTheStreamsColours) {
    struct Case {
        const char* answer;
        bool untagged;
        std::optional<Candidates> want;
    };
    const auto stream = [](const char* fmt, const char* space, const char* range) {
        return std::string(R"({"programs":[],"streams":[{"pix_fmt":")") + fmt + R"(","color_space":")" + space +
               R"(","color_range":")" + range + R"("}]})";
    };
    const std::string cases_text[] = {
        stream("yuv420p10le", "bt709", "tv"), stream("yuvj420p", "bt709", "tv"), stream("yuv420p", "bt709", "tv"),
        stream("yuv420p", "smpte170m", "pc"), stream("yuv420p", "unknown", "tv"), stream("yuv420p", "bt2020nc", "tv"),
        stream("yuv420p", "bt2020nc", "tv"),  stream("yuv420p", "bt470bg", "tv"),
    };
    // The matrices are listed in the order they are to be tried: the tagged one leads and the
    // others follow as fallbacks. A yuvj420p format means full range even when the range tag says
    // tv, an unknown space starts with 1, and `untagged` sets the bt2020nc tag aside. The 10-bit
    // format and answers without a usable stream give no candidates at all.
    const Case cases[] = {
        {cases_text[0].c_str(), false, std::nullopt},
        {cases_text[1].c_str(), false, Candidates{true, {1, 0}}},
        {cases_text[2].c_str(), false, Candidates{false, {1, 0}}},
        {cases_text[3].c_str(), false, Candidates{true, {0, 1}}},
        {cases_text[4].c_str(), false, Candidates{false, {1, 0}}},
        {cases_text[5].c_str(), true, Candidates{false, {1, 0}}},
        {cases_text[6].c_str(), false, Candidates{false, {2, 1, 0}}},
        {cases_text[7].c_str(), false, Candidates{false, {0, 1}}},
        {"not json", false, std::nullopt},
        {R"({"streams":[]})", false, std::nullopt},
        {R"({"streams":[{"pix_fmt":7}]})", false, std::nullopt},
    };
    for (const Case& c : cases) {
        media::ExportClip clip = video("/v/a.mp4");
        clip.untagged = c.untagged;
        const auto got = calibration_candidates(clip, parse_stream_colors(c.answer));
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.answer;
        if (!got) continue;
        EXPECT_EQ(got->full, c.want->full) << c.answer;
        EXPECT_EQ(got->matrices, c.want->matrices) << c.answer;
    }
}

TEST(NativeColours, TheFirstPictureStreamOfAWholeReport) {
    const auto colours_of = [](const char* text) {
        return first_picture_colors(base::json::Value::parse(text));
    };
    const auto picture = colours_of(R"({"streams":[{"codec_type":"audio","sample_fmt":"fltp"},
        {"codec_type":"video","pix_fmt":"yuvj420p","color_space":"bt709","color_range":"pc"},
        {"codec_type":"video","pix_fmt":"yuv444p"}]})");
    EXPECT_EQ(picture.pix_fmt, "yuvj420p") << "the sound before it is passed over";
    EXPECT_EQ(picture.color_space, "bt709");
    EXPECT_EQ(picture.color_range, "pc");
    // A stream typed as audio is skipped even if it carries a pix_fmt, and a report whose streams
    // are not an array, or which is not an object, yields empty colours instead of an exception.
    for (const char* text : {R"({"streams":[{"codec_type":"audio","pix_fmt":"yuv420p"}]})", R"({"streams":{}})", "[]"}) {
        EXPECT_EQ(colours_of(text).pix_fmt, "") << text;
    }
}

// Runs the feed against a real Vulkan device and the installed ffmpeg tools. Tests register clips
// in context.natives under a key, feed them to a texture handle, and compare that texture's bytes
// with frames decoded straight to RGBA.
class Feed : public media::testing::RealTool {
protected:
    static constexpr std::uint32_t W = 64;
    static constexpr std::uint32_t H = 36;
    ExportRenderContext context;

    void SetUp() override {
        auto gpu = testing::open_vulkan();
        ASSERT_TRUE(gpu.has_value()) << gpu.error();
        context.gpu = std::make_unique<render::Gpu>(std::move(*gpu));
        context.comp = std::make_unique<render::Comp>();
        // Built from the device, so context.gpu has to be set first.
        context.yuv_kit = std::make_unique<render::YuvKit>(*context.gpu);
        context.ffmpeg = "/usr/bin/ffmpeg";
        context.ffprobe = "/usr/bin/ffprobe";
        context.fps = 25;
    }

    void TearDown() override {
        // Open decoders own running ffmpeg processes, so they are dropped before checking that no
        // child is left behind.
        context.decoders.clear();
        EXPECT_TRUE(child_processes().empty());
    }

    static fs::path tagged() {
        return clip("tagged.mp4", "testsrc2=size=64x36:rate=25:duration=1",
                    {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                     "-color_trc", "bt709", "-color_range", "tv"});
    }

    NativeClip native(media::ExportClip clip, std::uint32_t w = W, std::uint32_t h = H) {
        return {std::move(clip), w, h, std::nullopt};
    }

    // ffmpeg's RGBA frames of the clip.
    std::vector<FrameBuffer> rgba_frames(const NativeClip& clip, int count) {
        // The empty mode asks for RGBA, which makes these frames the reference for either form of
        // the feed. Frames are requested in order from 0; a failed open gives an empty list, so
        // callers check the size before indexing.
        auto decoder = decoder_open(context.ffmpeg, clip.clip, clip.width, clip.height, context.fps, {});
        EXPECT_TRUE(decoder.has_value());
        std::vector<FrameBuffer> frames;
        for (int n = 0; decoder && n < count; ++n) {
            auto frame = decoder_next(*decoder, context.ffmpeg, n, context.fps);
            EXPECT_TRUE(frame.has_value());
            if (frame) frames.emplace_back(frame->begin(), frame->end());
        }
        return frames;
    }

    FrameBuffer source_bytes(std::uint32_t handle) {
        render::Texture texture;
        {
            // The texture is copied out inside this block so that the source map is released
            // before the blocking read from the GPU.
            auto map = context.comp->sources.take();
            auto found = map->find(handle);
            // ASSERT macros cannot be used in a function that returns a value, so a missing handle
            // is reported here and answered with an empty buffer.
            EXPECT_NE(found, map->end()) << handle;
            if (found == map->end()) return {};
            texture = found->second;
        }
        auto bytes = render::read_texture_blocking(*context.gpu, texture, 4);
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(FrameBuffer{});
    }

    bool has_source(std::uint32_t handle) { return context.comp->sources.take()->contains(handle); }

    void feed(std::int64_t n, std::uint32_t handle, const std::string& key) {
        auto fed = native_clip_feed(context, n, handle, key);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own
        // comparisons.
        ASSERT_TRUE(fed.has_value()) << fed.error().message;
    }
};

TEST_F(Feed, ATaggedClipTakesTheYuvFormAndShowsFfmpegsFrames) {
    NativeClip clip = native(video(tagged().string()));
    // 0.2 s at 25 fps delays the clip by 5 export frames, so frames 0 to 5 all show source frame 0
    // and frame 13 shows source frame 8, the last of the nine references.
    clip.clip.at = 0.2;
    context.natives["t"] = clip;
    const auto want = rgba_frames(clip, 9);
    ASSERT_EQ(want.size(), 9u);
    EXPECT_EQ(choose_decode_mode(context, clip), (DecodeMode{true, false, 1}));
    // Calibration draws through a temporary source under its own handle, which must be gone once
    // the mode is chosen.
    EXPECT_FALSE(has_source(calibration_handle));
    for (std::int64_t n = 0; n < 13; ++n) {
        feed(n, 5, "t");
        // The bytes must be equal, not merely close: the YUV form is acceptable only if its
        // conversion gives exactly what ffmpeg's does. The max holds the first frame while the
        // index is still negative.
        ASSERT_EQ(source_bytes(5), want[std::max<std::int64_t>(n - 5, 0)]) << "export frame " << n;
    }
    EXPECT_TRUE(context.decoders.at("t").mode.yuv);
    // One clip under two handles in one frame: the same picture twice.
    feed(13, 6, "t");
    // The second request asks for the frame the decoder has just delivered, so it must be served
    // again without advancing the stream; otherwise handle 7 would hold source frame 9.
    feed(13, 7, "t");
    EXPECT_EQ(source_bytes(6), source_bytes(7));
    EXPECT_EQ(source_bytes(6), want[8]);
    EXPECT_EQ(native_clip_feed(context, 0, 5, "nope").error().message, "нет клипа nope");
}

TEST_F(Feed, TheRgbaFormWhenTheCalibrationCannotTell) {
    // Neutral grey: every candidate reproduces it.
    const NativeClip grey = native(video(clip("grey.mp4", "color=c=gray:size=64x36:rate=25:duration=0.4",
                                              {"-c:v", "libx264", "-pix_fmt", "yuv420p"}).string()));
    // Grey has neutral chroma, so the matrices give the same result and a match proves nothing
    // about which is right. A tie falls back to RGBA instead of picking the first.
    EXPECT_EQ(choose_decode_mode(context, grey), DecodeMode{});
    EXPECT_FALSE(has_source(calibration_handle));

    // No candidate reproduces a picture of other bytes.
    const NativeClip plain = native(video(tagged().string()));
    const auto probe = decoder_start(context.ffmpeg, plain, 25, DecodeMode{true, false, 1});
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->size(), decoder_frame_size(W, H, true));
    // 64 x 36 x 4 = 9216 bytes, each of value 3: the right size for an RGBA reference, but unlike
    // the test pattern, so the comparison fails on content and not on length.
    const FrameBuffer other(std::size_t{W} * H * 4, 3);
    EXPECT_EQ(calibrate(context, plain, Candidates{false, {1, 0}}, other, *probe), DecodeMode{});
    // The temporary source is removed after a failed calibration too.
    EXPECT_FALSE(has_source(calibration_handle));

    // A source ffprobe cannot read: RGBA, and the decoder's own error at the first frame.
    const fs::path junk = f.dir / "junk.mp4";
    media::testing::write_text(junk, "not a video");
    context.natives["j"] = native(video(junk.string()));
    // A failed probe is not an error in itself. It only rules out the YUV form, and the user sees
    // the decoder's message when the first frame is fed.
    EXPECT_EQ(choose_decode_mode(context, context.natives["j"]), DecodeMode{});
    EXPECT_EQ(native_clip_feed(context, 0, 9, "j").error().message, "декодер: ни одного кадра из " + junk.string());
}

TEST_F(Feed, SomeClipsNeverAskFfprobe) {
    const fs::path marker = f.dir / "asked";
    context.ffprobe = media::testing::stand_in(f.dir / "ffprobe", "touch '" + marker.string() + "'\necho '{}'");
    const fs::path movie = tagged();
    // Starts from a clip that would qualify for probing and changes one aspect at a time, so each
    // case shows that its own condition is enough to skip ffprobe.
    const auto changed = [&](std::function<void(media::ExportClip&)> change, std::uint32_t w = W) {
        media::ExportClip clip = video(movie.string());
        change(clip);
        return native(clip, w, H);
    };
    // A VP9 picture whose alpha libvpx decodes has no planar 4:2:0 form.
    media::ExportClip see_through = video(clip("alpha.webm", "testsrc=size=64x48:rate=25:duration=0.4,format=rgba,colorchannelmixer=aa=0.5",
                                               {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-deadline", "realtime"})
                                              .string());
    see_through.alpha_decoder = "libvpx-vp9";
    // Besides alpha, these are a still, an image sequence, an untagged clip with frame blending, a
    // time remap, and an odd width of 63, which 4:2:0 chroma cannot halve evenly.
    const NativeClip cases[] = {
        native(see_through, 64, 48),
        changed([](auto& c) { c.still = true; }),
        changed([](auto& c) { c.seq = media::SeqSpec{"/v", "f_%03d.png", 0, 0}; }),
        changed([](auto& c) { c.untagged = true, c.fblend = true; }),
        changed([](auto& c) { c.remap = {{0, 1, 0, 1}}; }),
        changed([](auto&) {}, 63),
    };
    for (const NativeClip& clip : cases) EXPECT_EQ(choose_decode_mode(context, clip), DecodeMode{});
    EXPECT_FALSE(fs::exists(marker));
    // The stand-in's empty answer is a probe that says nothing: RGBA as well.
    EXPECT_EQ(choose_decode_mode(context, changed([](auto&) {})), DecodeMode{});
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(Feed, AnOddSizedClipIsFedExactlyInRgba) {
    // Both sides are odd, so halved chroma planes would not fit the picture exactly. ffv1 is
    // lossless and takes such a size in yuv420p.
    const NativeClip odd = native(video(clip("odd.mkv", "testsrc=size=33x17:rate=25:duration=0.4",
                                             {"-c:v", "ffv1", "-pix_fmt", "yuv420p", "-colorspace", "bt709"})
                                            .string()),
                                  33, 17);
    context.natives["o"] = odd;
    const auto want = rgba_frames(odd, 3);
    ASSERT_EQ(want.size(), 3u);
    // 33 x 17 x 4 = 2244 bytes, with rows of 132 bytes and no padding; the texture read back below
    // has to be packed the same way to compare equal.
    ASSERT_EQ(want[0].size(), 33u * 17 * 4);
    for (std::int64_t n = 0; n < 3; ++n) {
        feed(n, 4, "o");
        EXPECT_EQ(source_bytes(4), want[n]) << n;
    }
    // The decoder entry exists only after the first feed, so the mode is looked up last.
    EXPECT_FALSE(context.decoders.at("o").mode.yuv);
}

}  // namespace
}  // namespace qn::gpuexport

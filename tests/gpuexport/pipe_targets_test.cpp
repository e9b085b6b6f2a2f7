// Frames rendered on the GPU (lavapipe here) and read back for the pipe go
// through the program's own encoder command line into Debian's ffmpeg, one
// run per target, and are decoded back; the sound is pre-rendered from a
// generated sine and joins the file as its second input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/process.h"
#include "base/text.h"
#include "comp/export_frame.h"
#include "core/fault.h"
#include "gpuexport/encoder_input.h"
#include "gpuexport/encoder_proc.h"
#include "gx_fixture.h"
#include "media/args/codec_helpers.h"
#include "media/encoder/output_lines.h"
#include "media/graph_check.h"
#include "media/media_fixture.h"

namespace qn::gpuexport::pipe_targets_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the export pipe end to end: frames are composited on the GPU, read back in the format the
// target asks for, written to an ffmpeg process, and the finished file is probed or decoded. The
// tests share one GPU, one render kit, one comp and one temporary folder through static members,
// and each writes under its own file names. Most go through encode, while the last two feed planes
// directly. The picture depends only on the frame number and the alpha flag, so rendering again
// yields the reference that lossless targets are compared with.
constexpr std::uint32_t W = 32;
// The width is a multiple of 8 and the height a multiple of 4, so the frames can also be read back
// as 4:2:0 planes. A frame is 512 pixels: 2048 bytes as RGBA, 768 as planes.
constexpr std::uint32_t H = 16;
// The id under which rendered stores each picture in the comp and by which frame_over refers to
// it; both must use the same one.
constexpr std::uint32_t source = 5;
// At 25 frames per second this makes a clip of 0.24 s.
constexpr int frames = 6;

// Every channel moves from pixel to pixel and from frame to frame; alpha
// varies only when the target keeps it.
std::vector<std::uint8_t> picture(int n, bool alpha) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < W * H; ++i) {
        // The casts wrap modulo 256, which keeps every value in range. The unsigned subtraction
        // for blue wraps cleanly as well: pixel 100 of frame 0 gives 255 - 300 = -45, stored as
        // 211.
        rgba.push_back(std::uint8_t(i * 7 + n * 31));
        rgba.push_back(std::uint8_t(i * 13 + 40 + n * 5));
        rgba.push_back(std::uint8_t(255 - i * 3 - n));
        rgba.push_back(alpha ? std::uint8_t(i * 11 + 9) : 255);
    }
    return rgba;
}

// The source laid over a clear (or, without alpha, opaque black) background in 8-bit code.
render::CompiledFrame frame_over(bool alpha) { return testing::source_over(W, H, {0, 0, 0, alpha ? 0.0f : 255.0f}, source); }

// Answers the tool's standard output, which may be raw picture bytes rather than text. A non-zero
// exit becomes an error whose message is what the tool wrote to standard error.
base::Result<std::string> run_tool(const std::string& program, std::vector<std::string> args) {
    base::ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    auto ran = base::run(spec, 120s);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->status.success()) return base::fail(ran->err);
    return std::move(ran->out);
}

// Answers all frames of the input back to back, so a file name pattern yields the whole sequence.
// On failure the test is marked failed and the empty answer makes the caller's comparison fail
// too.
std::string decoded(const std::string& input, const std::string& pix_fmt) {
    auto out = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-i", input, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
    // gtest evaluates the streamed message only when the check fails, so error() is not touched on
    // success.
    EXPECT_TRUE(out) << out.error().message;
    return out.value_or("");
}

// The GPU objects are made once before the first test and live until after the last, so a test
// must not leave state in them that another relies on. rendered stores its own picture before each
// frame for that reason.
class PipeTargets : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        auto opened = render::gpu_open(render::GpuOptions{std::string("vulkan"), false});
        ASSERT_TRUE(opened) << opened.error();
        // The kit is built on the GPU object, so the GPU has to be opened and stored first.
        gpu_ = new render::Gpu(std::move(*opened));
        kit_ = new render::Kit(*gpu_);
        comp_ = new render::Comp();
        dir_ = new media::testing::TempDir();
        // One second of sound, from which prerender takes its clip.
        sine_ = (*dir_ / "sine.wav").string();
        ASSERT_TRUE(run_tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", "pcm_s16le", sine_}));
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the GPU goes only after the comp and the kit that worked with
        // it.
        delete comp_;
        delete kit_;
        delete gpu_;
        delete dir_;
    }

protected:
    static media::ExportSpec spec_of(const std::string& codec, bool alpha) {
        // The total is derived from the frame count, 6 / 25 = 0.24 s, so the "-t" limit matches
        // the number of frames sent.
        media::ExportSpec spec = testing::spec_of(codec, W, H, 25, frames / 25.0);
        spec.alpha = alpha;
        return spec;
    }

    // The frames as the export thread hands them over, one in flight.
    static std::vector<FrameBuffer> rendered(render::ReadbackKind kind, bool pipe_alpha, bool alpha,
                                             std::uint8_t range = 0) {
        std::vector<FrameBuffer> out;
        // pipe_alpha describes the layout of the bytes read back, while alpha describes the
        // picture. They differ for an opaque PNG, where the pipe still carries four channels.
        render::ExportReadContext context{gpu_, std::nullopt, W, H, pipe_alpha, kind};
        std::optional<render::ExportReadback> in_flight;
        // Finishes the frame in flight and appends its bytes. It dereferences in_flight, so it may
        // run only after a frame was submitted. A failed readback adds an empty buffer, which
        // keeps later frames at their own index.
        auto take = [&] {
            auto bytes = render::export_readback_wait(context, std::move(*in_flight));
            EXPECT_TRUE(bytes) << bytes.error();
            out.push_back(bytes.value_or(FrameBuffer{}));
        };
        for (int n = 0; n < frames; ++n) {
            // The source is overwritten for every frame, so this has to come before the render
            // that reads it.
            EXPECT_TRUE(comp_->put_rgba(*gpu_, source, W, H, picture(n, alpha)));
            auto readback = render::engine_guard([&] {
                return render::render_export_frame(*gpu_, *kit_, *comp_, frame_over(alpha), render::OutKind::of(kind, range),
                                                   W, H, context.readback_slot);
            });
            EXPECT_TRUE(readback) << readback.error();
            // The new frame is submitted before the previous one is collected. Frame 0 is only
            // submitted, frame 1 is submitted and then 0 taken, and so on, so the output stays in
            // frame order.
            if (in_flight) take();
            in_flight = std::move(*readback);
        }
        // The loop ends with frame 5 still in flight; without this call the last frame would be
        // lost.
        take();
        return out;
    }

    // Renders, encodes with the program's own command line and answers the output.
    static std::string encode(const media::ExportSpec& spec, std::uint32_t bits, const std::string& output,
                              const std::optional<fs::path>& audio = std::nullopt, std::string encoder = "libx264") {
        // kind says how the bytes are laid out and pipe tells ffmpeg the same thing, so both must
        // come from one call. No encoder name is given, so the choice rests on the spec and the
        // bits.
        const auto [kind, pipe] = readback_pix_fmt(bits, spec);
        const auto args = encoder_command_line(spec, encoder, pipe, audio, bits, output, 2);
        auto proc = start_encoder("ffmpeg", args);
        EXPECT_TRUE(proc) << proc.error().message;
        // gtest's ASSERT macros need a function returning void, so the early return is written
        // out; without a process there is nothing to send to.
        if (!proc) return output;
        // gbrpf32le has three planes and is read back without alpha. An rgba pipe keeps its fourth
        // channel even when spec.alpha is false.
        for (auto& frame : rendered(kind, pipe != "gbrpf32le", spec.alpha)) {
            EXPECT_TRUE(encoder_send_frame(*proc, std::move(frame)));
        }
        // The file is complete only when the encoder has ended, so callers can open the path once
        // this has returned.
        auto waited = encoder_wait(*proc);
        EXPECT_TRUE(waited) << (waited ? "" : media::join_texts(waited.error().lines, "\n"));
        return output;
    }

    // Puts the frames back to back, the same shape as the string decoded answers, so the two can
    // be compared directly.
    static std::string joined(const std::vector<FrameBuffer>& buffers) {
        std::string all;
        for (const auto& b : buffers) all.append(reinterpret_cast<const char*>(b.data()), b.size());
        return all;
    }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    // The sound of a 1 s sine clip, pre-rendered for `spec`.
    static base::Result<std::optional<fs::path>> prerender(const media::ExportSpec& spec, const std::string& output,
                                                           media::FfmpegState& state, const std::string& job) {
        media::ExportClip clip;
        clip.path = sine_;
        clip.kind = "audio";
        // The clip runs to second 1, well past the 0.24 s that the spec exports.
        clip.out = 1;
        clip.speed = 1;
        clip.volume = 1;
        const std::vector<media::ExportClip> clips = {clip};
        const std::vector<media::ExportAdjust> adjust;
        media::testing::MediaFolders folders;
        const media::MediaEnv env = folders.env();
        // The encoder name is the same for every target, so differences in the pre-rendered codec
        // come from the spec. The file name is derived from the output path, which keeps the sound
        // of different outputs apart.
        return audio_prerender(env, state, "ffmpeg",
                               AudioPrerender{spec, clips, adjust, "libx264", job, audio_prerender_path(output)});
    }

    // Plain pointers owned by the suite: SetUpTestSuite fills them and TearDownTestSuite deletes
    // them.
    static inline render::Gpu* gpu_ = nullptr;
    static inline render::Kit* kit_ = nullptr;
    static inline render::Comp* comp_ = nullptr;
    static inline media::testing::TempDir* dir_ = nullptr;
    static inline std::string sine_;
};

// Answers the first stream of the type, or null when there is none. The pointer leads into the
// report, so the report has to outlive it; callers that use it over several lines keep the report
// in a variable.
const base::json::Value* stream_of(const base::json::Value& report, const std::string& type) {
    for (const auto& s : report["streams"]) {
        if (s.value("codec_type", "") == type) return &s;
    }
    return nullptr;
}

TEST_F(PipeTargets, NestedDecodesToTheRenderedBytes) {
    const auto spec = spec_of("nested", false);
    const std::string out = encode(spec, 8, path("nested.mov"));
    // The report is a temporary here, but it lives to the end of the whole expression, so the
    // pointer is still valid when the format is read.
    EXPECT_EQ(stream_of(media::testing::probed(out), "video")->value("pix_fmt", ""), "bgr0");
    // ffv1 is lossless, so the bytes must be identical. The file has no alpha, and decoding to
    // rgba fills it with 255, which is what an opaque render holds.
    EXPECT_EQ(decoded(out, "rgba"), joined(rendered(render::ReadbackKind::Bits8, true, false)));
}

TEST_F(PipeTargets, PngSequencesAt8And16BitsWithAndWithoutAlpha) {
    // decode is the raw format with the same layout as the readback for these bits. The row with
    // 32 bits uses the 16-bit one, since PNG goes no deeper.
    struct Case {
        std::uint32_t bits;
        bool alpha;
        std::string decode;
    };
    for (const Case& c : {Case{8, true, "rgba"}, Case{8, false, "rgba"}, Case{16, true, "rgba64le"},
                          Case{32, false, "rgba64le"}}) {
        const auto spec = spec_of("png", c.alpha);
        const std::string name = "png" + std::to_string(c.bits) + (c.alpha ? "a" : "");
        // ffmpeg does not create folders for its output, so the folder must exist before the
        // pattern is used.
        fs::create_directories(*dir_ / name);
        const std::string pattern = path(name + "/f%05d.png");
        encode(spec, c.bits, pattern);
        const auto [kind, pipe] = readback_pix_fmt(c.bits, spec);
        // The pipe has alpha in every row. For opaque rows the decoder fills the missing channel
        // with its maximum, which matches the render over the opaque background.
        EXPECT_EQ(decoded(pattern, c.decode), joined(rendered(kind, true, c.alpha))) << name;
    }
}

TEST_F(PipeTargets, ExrKeepsTheFloats) {
    for (bool alpha : {true, false}) {
        const auto spec = spec_of("exr", alpha);
        const std::string name = alpha ? "exra" : "exr";
        fs::create_directories(*dir_ / name);
        const std::string pattern = path(name + "/f%05d.exr");
        encode(spec, 32, pattern);
        // Decoding to the pipe's own float format avoids any conversion, so the floats can be
        // compared byte for byte. Without alpha there are three planes, which is why rendered gets
        // the same flag twice.
        const std::string pipe = alpha ? "gbrapf32le" : "gbrpf32le";
        EXPECT_EQ(decoded(pattern, pipe), joined(rendered(render::ReadbackKind::Float, alpha, alpha))) << name;
    }
}

TEST_F(PipeTargets, H264WithItsIndexInFront) {
    const std::string out = encode(spec_of("h264", false), 8, path("clip.mp4"));
    const auto report = media::testing::probed(out);
    const auto* v = stream_of(report, "video");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value("width", 0), int(W));
    EXPECT_EQ(v->value("height", 0), int(H));
    EXPECT_EQ(v->value("r_frame_rate", ""), "25/1");
    // ffprobe reports the frame count as text, so it is compared with a string.
    EXPECT_EQ(v->value("nb_frames", ""), std::to_string(frames));
    EXPECT_EQ(v->value("pix_fmt", ""), "yuv420p");
    EXPECT_FALSE(stream_of(report, "audio"));
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The moov index must come before the mdat media data, which is what +faststart arranges. If
    // moov is missing, find answers the largest possible value and the check fails.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

TEST_F(PipeTargets, AlphaTargetsKeepTheirAlpha) {
    // The encoder is named here because encode would otherwise use libx264, which cannot write
    // this target.
    const auto report = media::testing::probed(encode(spec_of("prores4444", true), 8, path("alpha.mov"), {}, "prores_ks"));
    const auto* prores = stream_of(report, "video");
    ASSERT_TRUE(prores);
    EXPECT_EQ(prores->value("profile", ""), "4444");
    // The decoder widens the 10-bit planes to 12.
    EXPECT_TRUE(prores->value("pix_fmt", "").starts_with("yuva444p")) << prores->value("pix_fmt", "");

    const std::string webm = encode(spec_of("webm", true), 8, path("alpha.webm"), {}, "libvpx-vp9");
    auto tag = run_tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream_tags=alpha_mode",
                                    "-of", "csv=p=0", webm});
    ASSERT_TRUE(tag) << tag.error().message;
    // A WebM file marks a second, alpha picture with the tag alpha_mode=1.
    EXPECT_EQ(*tag, "1\n");
    // libvpx reads the alpha side data back: the transparent pixels stay transparent.
    auto back = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-c:v", "libvpx-vp9", "-i", webm, "-frames:v", "1", "-f",
                                    "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_TRUE(back) << back.error().message;
    // One RGBA frame, 32 × 16 × 4 = 2048 bytes; the loop below relies on this layout.
    ASSERT_EQ(back->size(), std::size_t{W} * H * 4);
    std::size_t clear = 0;
    // Starting at 3 with a step of 4 visits the alpha bytes. The cast matters because plain char
    // may be signed, and an opaque 255 would then count as -1. The codec is lossy, so the test
    // counts values below 128 instead of exact ones; the source has many, such as 9 at pixel 0.
    for (std::size_t i = 3; i < back->size(); i += 4) clear += static_cast<unsigned char>((*back)[i]) < 128;
    EXPECT_GT(clear, 0u);
}

TEST_F(PipeTargets, TheSoundIsPreRenderedAndJoinsTheFile) {
    // The sound is checked twice, in the pre-rendered file and in the final one. webm is the row
    // where they differ: PCM goes in and the final run encodes it to Opus.
    struct Case {
        std::string codec;
        std::string encoder;
        std::string file;
        std::string prerendered;  // the codec in the .mka
        std::string final_audio;
    };
    const Case cases[] = {
        {"h264", "libx264", "sound.mp4", "aac", "aac"},
        {"prores4444", "prores_ks", "sound.mov", "pcm_s16le", "pcm_s16le"},
        {"nested", "libx264", "sound-nested.mov", "pcm_s16le", "pcm_s16le"},
        {"webm", "libvpx-vp9", "sound.webm", "pcm_s16le", "opus"},
    };
    media::FfmpegState state;
    for (const Case& c : cases) {
        const auto spec = spec_of(c.codec, false);
        const std::string out = path(c.file);
        // The job name contains the codec, so each run has its own entry in the shared state.
        auto audio = prerender(spec, out, state, "gx-" + c.codec);
        ASSERT_TRUE(audio) << audio.error().message;
        // Two layers are checked: the call succeeded, and it produced a file. A success without a
        // file means there was nothing to render.
        ASSERT_TRUE(*audio) << c.codec;
        EXPECT_EQ(audio->value().extension(), ".mka");
        const auto pre_report = media::testing::probed(audio->value().string());
        const auto* pre = stream_of(pre_report, "audio");
        ASSERT_TRUE(pre) << c.codec;
        EXPECT_EQ(pre->value("codec_name", ""), c.prerendered) << c.codec;
        // The pre-rendered path becomes the second input of the encoder.
        encode(spec, 8, out, *audio, c.encoder);
        const auto report = media::testing::probed(out);
        const auto* a = stream_of(report, "audio");
        ASSERT_TRUE(a) << c.codec;
        EXPECT_EQ(a->value("codec_name", ""), c.final_audio) << c.codec;
        EXPECT_TRUE(stream_of(report, "video")) << c.codec;
    }
}

TEST_F(PipeTargets, APreRenderCancelledAndOneWithNothingToRender) {
    media::FfmpegState state;
    const auto spec = spec_of("h264", false);
    // The job's flag is set before the run shares it.
    media::CancelFlag flag = media::register_ffmpeg_job(state, "gx-cancel");
    flag.request_stop();
    // Uses the same job name as the registration above, which is how the run finds the flag that
    // is already set.
    auto cancelled = prerender(spec, path("cancel.mp4"), state, "gx-cancel");
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "cancelled");
    media::unregister_ffmpeg_job(state, "gx-cancel");

    media::testing::MediaFolders folders;
    const std::vector<media::ExportClip> none;
    const std::vector<media::ExportAdjust> no_adjust;
    // No clips at all: this counts as success with an empty answer, not as an error, and no file
    // may be left behind.
    auto silent = audio_prerender(folders.env(), state, "ffmpeg",
                                  AudioPrerender{spec, none, no_adjust, "libx264", "gx-silent", path("silent.gx-audio.mka")});
    ASSERT_TRUE(silent) << silent.error().message;
    EXPECT_FALSE(*silent);
    EXPECT_FALSE(fs::exists(path("silent.gx-audio.mka")));
    const auto line = encoder_command_line(spec, "libx264", "rgba", *silent, 8, path("silent.mp4"), 2);
    // With no sound the command line has a single input, the frames; a sound file would add a
    // second "-i".
    EXPECT_EQ(std::count(line.begin(), line.end(), "-i"), 1);
}

// BT.709 code of the mean of a 2 × 2 block (or of one pixel), as doubles.
std::array<double, 3> yuv_of(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y, int n,
                             bool full) {
    double c[3] = {0, 0, 0};
    for (std::uint32_t dy = 0; dy < std::uint32_t(n); ++dy) {
        for (std::uint32_t dx = 0; dx < std::uint32_t(n); ++dx) {
            // x and y are the top left pixel of the block, and the factor 4 skips over whole RGBA
            // pixels; alpha is not read.
            for (int k = 0; k < 3; ++k) c[k] += rgba[4 * ((y + dy) * W + x + dx) + k];
        }
    }
    for (double& v : c) v /= n * n;
    // 1.8556 is 2 × (1 - 0.0722) and 1.5748 is 2 × (1 - 0.2126), which bring the colour
    // differences to ±127.5. In limited range white gives Y = 16 + 219 = 235 with both chroma
    // values at 128, and pure blue gives U = 128 + 112 = 240.
    const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    const double scale = full ? 1.0 : 224.0 / 255.0;
    return {full ? luma : 16 + luma * 219.0 / 255.0, 128 + scale * (c[2] - luma) / 1.8556,
            128 + scale * (c[0] - luma) / 1.5748};
}

TEST_F(PipeTargets, YuvPlanesAreTheEncodersOwnConversionOfTheCode) {
    // The encoder converts to limited range even where the tags say full.
    const bool full = false;
    // The tags reach only ffmpeg's side of the comparison; the planes are rendered the same way in
    // both rounds.
    for (const std::string tags : {"", "709full"}) {
        const auto codes = rendered(render::ReadbackKind::Bits8, false, false);
        // The last argument is the range handed to the renderer. The planes it gives are held to
        // the limited-range formula below.
        const auto planes = rendered(render::ReadbackKind::Yuv420, false, false, 1);
        ASSERT_EQ(planes.size(), codes.size());
        const std::size_t luma = std::size_t{W} * H;
        const std::size_t chroma = luma / 4;
        for (std::size_t n = 0; n < codes.size(); ++n) {
            // Planar layout: 512 bytes of Y, then 128 of U, then 128 of V.
            ASSERT_EQ(planes[n].size(), luma + 2 * chroma) << tags;
            // ffmpeg's conversion of the same code with the encoder's own colour tags.
            const fs::path raw = *dir_ / "codes.rgba";
            // The stream is a temporary that closes at the end of this statement, so the file is
            // fully written before ffmpeg reads it. The same file is overwritten for each frame.
            std::ofstream(raw, std::ios::binary)
                .write(reinterpret_cast<const char*>(codes[n].data()), std::streamsize(codes[n].size()));
            auto theirs = run_tool("ffmpeg", {"-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                              std::to_string(W) + "x" + std::to_string(H), "-i", raw.string(), "-vf",
                                              media::color_tag_setparams(tags), "-pix_fmt", "yuv420p", "-f", "rawvideo",
                                              "-"});
            ASSERT_TRUE(theirs) << theirs.error().message;
            ASSERT_EQ(theirs->size(), planes[n].size());
            for (std::size_t i = 0; i < luma; ++i) {
                // The cast to std::uint8_t comes first because the tool's output is plain char,
                // which may be signed. One step of difference is allowed for rounding.
                EXPECT_LE(std::abs(int(planes[n][i]) - int(std::uint8_t((*theirs)[i]))), 1) << tags << " Y " << i;
                const auto want = yuv_of(codes[n], i % W, i / W, 1, full);
                // Correct rounding is off by at most 0.5; the extra 0.01 absorbs floating-point
                // noise.
                EXPECT_NEAR(planes[n][i], want[0], 0.51) << tags << " Y " << i;
            }
            // Chroma is the 2 × 2 mean; ffmpeg filters rows over a wider span, so
            // it is held to the mean here and to ffmpeg only on average.
            double drift = 0;
            for (std::size_t i = 0; i < 2 * chroma; ++i) {
                // i runs through U and then V, and j is the position within either plane. Chroma
                // rows are 16 wide, so j = 17 is column 1 of row 1 and covers the 2 × 2 block at
                // pixel (2, 2).
                const std::size_t j = i % chroma;
                const auto want = yuv_of(codes[n], 2 * (j % (W / 2)), 2 * (j / (W / 2)), 2, full);
                EXPECT_NEAR(planes[n][luma + i], std::clamp(want[i < chroma ? 1 : 2], 0.0, 255.0), 0.51)
                    << tags << (i < chroma ? " U " : " V ") << j;
                drift += std::abs(int(planes[n][luma + i]) - int(std::uint8_t((*theirs)[luma + i])));
            }
            // The sum covers both chroma planes, 256 values, so the limit is a mean difference of
            // 12 code steps per frame.
            EXPECT_LT(drift / double(2 * chroma), 12.0) << tags << " frame " << n;
        }
    }
}

TEST_F(PipeTargets, H264FromThePlanesMatchesH264FromRgba) {
    // The same frames through the encoder as RGBA and as its own planes, nearly lossless.
    media::ExportSpec spec = spec_of("h264", false);
    spec.quality = 0;
    // Does the work of encode but takes the readback kind and the pipe format from the caller. The
    // two must describe the same layout, since ffmpeg cuts the byte stream into frames by the
    // format name alone.
    const auto through = [&](render::ReadbackKind kind, const std::string& pipe, const std::string& name) {
        const std::string output = (*dir_ / name).string();
        const auto args = encoder_command_line(spec, "libx264", pipe, std::nullopt, 8, output, 2);
        auto proc = start_encoder("ffmpeg", args);
        EXPECT_TRUE(proc) << proc.error().message;
        // Only the planes have a range to choose; RGBA is sent as full 8-bit code and converted by
        // ffmpeg.
        for (auto& frame : rendered(kind, false, false, kind == render::ReadbackKind::Yuv420 ? 1 : 0)) {
            EXPECT_TRUE(encoder_send_frame(*proc, std::move(frame)));
        }
        EXPECT_TRUE(encoder_wait(*proc));
        return output;
    };
    const std::string rgba = through(render::ReadbackKind::Bits8, "rgba", "from-rgba.mp4");
    const std::string yuv = through(render::ReadbackKind::Yuv420, "yuv420p", "from-yuv.mp4");
    auto probe = run_tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                      "stream=pix_fmt,nb_read_frames,color_space", "-of", "csv=p=0", yuv});
    ASSERT_TRUE(probe) << probe.error().message;
    // ffprobe prints the fields in its own order, not the order asked for, so the colour space
    // comes before the frame count.
    EXPECT_EQ(base::text::trim_unicode(*probe), "yuv420p,bt709," + std::to_string(frames));
    // stats_file=- sends one line per frame to standard output, which is what run_tool answers;
    // the normal log goes to standard error.
    auto psnr = run_tool("ffmpeg", {"-v", "info", "-nostdin", "-i", yuv, "-i", rgba, "-lavfi", "psnr=stats_file=-",
                                    "-f", "null", "-"});
    ASSERT_TRUE(psnr) << psnr.error().message;
    // Lines "n:1 mse_avg:… psnr_avg:… psnr_y:…"; luma must agree closely.
    std::size_t at = 0;
    int lines = 0;
    while ((at = psnr->find("psnr_y:", at)) != std::string::npos) {
        // Skips the 7 characters of "psnr_y:" to reach the number, which ends at the next space.
        at += 7;
        const std::string value = psnr->substr(at, psnr->find(' ', at) - at);
        // Identical luma prints "inf". 45 dB corresponds to a mean squared error of about 2, so
        // typical pixels differ by one or two steps at most.
        EXPECT_TRUE(value == "inf" || std::stod(value) >= 45.0) << value;
        ++lines;
    }
    // Without this count, output with no matching lines would pass without a single comparison.
    EXPECT_EQ(lines, frames);
}

}  // namespace
}  // namespace qn::gpuexport::pipe_targets_test

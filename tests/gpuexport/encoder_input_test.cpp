// The encoder's command line around the pipe, the sound's road per target,
// the pre-render's file name and the thread budget.
#include "gpuexport/encoder_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "gx_fixture.h"

namespace qn::gpuexport {
namespace {

// Checks the argument lists and file names that the GPU export prepares for ffmpeg, without
// starting a program. A spec of 1920×1080 at 29.97 for ten seconds is built here, changed field by
// field in a test and given to encoder_command_line, whose answer is searched for an option and
// the value after it. The sound is checked from both ends: which codec pre-renders it, under which
// name, and whether the final line copies that file or encodes it again.
media::ExportSpec spec_of(std::string codec) { return testing::spec_of(std::move(codec), 1920, 1080, 29.97, 10); }

// The value that must follow "-vf". setparams sets the colour tags on the frames and leaves their
// pixels as they are, so the encoder is told BT.709 in limited range without a conversion.
const std::string bt709 = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";

TEST(GpuAudioArgs, PerTargetInAnyLetterCase) {
    struct Case {
        std::string codec;
        std::string prerender;
        Texts final_args;
    };
    const Texts copy = {"-c:a", "copy"};
    const Texts opus = {"-c:a", "libopus", "-b:a", "160k"};
    // Matching ignores letter case, yet the pre-render codec keeps the caller's spelling:
    // "H265MOV" comes back as "H265MOV". The webm and VP9 rows encode the sound again because WebM
    // holds Opus or Vorbis; the other rows copy what the pre-render made.
    const Case cases[] = {
        {"webm", "h264mov", opus},   {"WebM", "h264mov", opus},       {"VP9", "h264mov", opus},
        {"nested", "h264mov", copy}, {"ProRes", "h264mov", copy},     {"prores4444", "h264mov", copy},
        {"DNXHR", "h264mov", copy},  {"h264", "h264", copy},          {"H265MOV", "H265MOV", copy},
    };
    for (const Case& c : cases) {
        const GpuAudio audio = gpu_audio_args(c.codec);
        EXPECT_EQ(audio.prerender_codec, c.prerender) << c.codec;
        EXPECT_EQ(audio.final_args, c.final_args) << c.codec;
    }
}

TEST(AudioPrerenderPath, ReplacesTheExtensionAndSkipsTakenNames) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "gx-audio-names";
    // Names left by an earlier run would count as taken and shift the expected numbers, so the
    // folder starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    EXPECT_EQ(audio_prerender_path(dir / "clip.mp4"), dir / "clip.gx-audio.mka");
    EXPECT_EQ(audio_prerender_path(dir / "a.b.mov"), dir / "a.b.gx-audio.mka");
    EXPECT_EQ(audio_prerender_path(dir / "clip"), dir / "clip.gx-audio.mka");
    // For std::filesystem a name whose one dot leads it has no extension, so nothing is replaced
    // and the suffix goes after the whole ".mp4".
    EXPECT_EQ(audio_prerender_path(dir / ".mp4"), dir / ".mp4.gx-audio.mka");
    std::ofstream(dir / "clip.gx-audio.mka") << "mine";
    // exists() follows links and would call this name free, but a link to nowhere must count as
    // taken too. With the plain name and number 2 occupied, the answer is number 3.
    std::filesystem::create_directory_symlink(dir / "nowhere", dir / "clip.gx-audio-2.mka");
    EXPECT_EQ(audio_prerender_path(dir / "clip.mp4"), dir / "clip.gx-audio-3.mka");
    std::filesystem::remove_all(dir);
}

TEST(EncoderCommandLine, ThreadBudgetByProcessors) {
    struct Case {
        unsigned processors;
        bool background;
        // Empty means that no thread option may appear; a number must appear both at the front and
        // just before the output.
        std::optional<std::string> n;
    };
    // The user's export leaves the threads to the encoder on any machine.
    const Case cases[] = {{1, false, {}}, {2, false, {}}, {3, false, {}}, {16, false, {}}, {0, false, {}},
                          {1, true, "1"}, {2, true, "1"}, {3, true, "1"},  {8, true, "4"},  {0, true, "2"}};
    for (const Case& c : cases) {
        media::ExportSpec spec = spec_of("h264");
        spec.background = c.background;
        // A background export gets half the processors, rounded down and at least one: 3 gives 1,
        // 8 gives 4. A count of 0, which hardware_concurrency() may return when it does not know,
        // gives 2.
        const Texts line = encoder_command_line(spec, "libx264", "rgba", std::nullopt, 8, "/o/a.mp4", c.processors);
        if (c.n) {
            // ffmpeg applies a per-file option to the file that follows it, so this "-threads"
            // belongs to the raw input, and the encoder needs a second one ahead of the output.
            EXPECT_EQ(Texts(line.begin(), line.begin() + 4), (Texts{"-threads", *c.n, "-filter_threads", *c.n}))
                << c.processors << c.background;
        } else {
            EXPECT_EQ(line.front(), "-hide_banner") << c.processors;
        }
        EXPECT_EQ(std::count(line.begin(), line.end(), "-filter_complex_threads"), 0);
        // Before the output too, where the encoder takes it.
        EXPECT_EQ(std::count(line.begin(), line.end(), "-threads"), c.n ? 2 : 0) << c.processors << c.background;
        if (c.n) {
            EXPECT_EQ(Texts(line.end() - 4, line.end()), (Texts{"-threads", *c.n, "-y", "/o/a.mp4"}));
        }
    }
}

TEST(EncoderCommandLine, TheFrameRateIsTheShortestDecimal) {
    // 24000/1001 takes 17 digits to read back as the same double, while 30.0 has neither point nor
    // zeros. A fixed number of decimals would fail one of the two.
    for (auto [fps, text] : {std::pair{29.97, "29.97"}, std::pair{30.0, "30"}, std::pair{24000.0 / 1001, "23.976023976023978"}}) {
        media::ExportSpec spec = spec_of("h264");
        spec.fps = fps;
        const Texts line = encoder_command_line(spec, "libx264", "rgba", std::nullopt, 8, "/o/a.mp4", 2);
        const auto r = std::find(line.begin(), line.end(), "-r");
        ASSERT_NE(r, line.end());
        EXPECT_EQ(*(r + 1), text);
    }
}

TEST(EncoderCommandLine, AWholeLineWithSoundOnNvenc) {
    const Texts line =
        encoder_command_line(spec_of("h264"), "h264_nvenc", "rgba", std::filesystem::path("/o/a.gx-audio.mka"), 8,
                             "/o/a.mp4", 4);
    // Order carries meaning: size, rate and pixel format must stand before "pipe:0", as raw frames
    // have no header to tell them. The sound is the second input, hence "1:a".
    EXPECT_EQ(line, (Texts{"-hide_banner", "-nostdin", "-f", "rawvideo",
                           "-pix_fmt", "rgba", "-s", "1920x1080", "-r", "29.97", "-i", "pipe:0", "-i",
                           "/o/a.gx-audio.mka", "-map", "0:v", "-vf", bt709, "-colorspace", "bt709",
                           "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv", "-map", "1:a",
                           "-c:a", "copy", "-t", "10.0000", "-c:v", "h264_nvenc", "-rc", "vbr", "-cq", "20", "-b:v",
                           "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", "/o/a.mp4"}));
}

// The hardware encoders cannot run here: their options between "-c:v" and "-y".
TEST(EncoderCommandLine, HardwareEncodersAsGoldenTables) {
    struct Case {
        std::string codec;
        std::string encoder;
        std::string rate_mode;
        std::optional<std::uint32_t> bitrate;
        std::uint32_t depth;
        Texts video;
    };
    // With vbr the ceiling and buffer are one and a half times the bitrate: 6000 gives 9000k, 5000
    // gives 7500k. The cbr row on NVENC repeats the bitrate itself. Ten bits add the main10
    // profile, with yuv420p10le for NVENC and p010le for VideoToolbox.
    const Case cases[] = {
        {"h264", "h264_nvenc", "cbr", 8000, 8,
         {"h264_nvenc", "-rc", "cbr", "-b:v", "8000k", "-maxrate", "8000k", "-bufsize", "8000k", "-pix_fmt", "yuv420p",
          "-movflags", "+faststart"}},
        {"hevc", "hevc_nvenc", "vbr2", 6000, 10,
         {"hevc_nvenc", "-rc", "vbr", "-b:v", "6000k", "-maxrate", "9000k", "-bufsize", "9000k", "-multipass",
          "fullres", "-profile:v", "main10", "-pix_fmt", "yuv420p10le", "-movflags", "+faststart"}},
        {"h264", "h264_qsv", "quality", {}, 8,
         {"h264_qsv", "-global_quality", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {"h265mov", "hevc_qsv", "vbr", 4000, 8,
         {"hevc_qsv", "-b:v", "4000k", "-maxrate", "6000k", "-bufsize", "6000k", "-pix_fmt", "yuv420p"}},
        {"h264", "h264_amf", "quality", {}, 8,
         {"h264_amf", "-rc", "cqp", "-qp_i", "20", "-qp_p", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {"h264", "h264_amf", "vbr", 5000, 8,
         {"h264_amf", "-rc", "vbr_peak", "-b:v", "5000k", "-maxrate", "7500k", "-bufsize", "7500k", "-pix_fmt",
          "yuv420p", "-movflags", "+faststart"}},
        {"hevc", "hevc_videotoolbox", "quality", {}, 10,
         {"hevc_videotoolbox", "-q:v", "40", "-profile:v", "main10", "-pix_fmt", "p010le", "-movflags", "+faststart"}},
        {"h265", "hevc_videotoolbox", "cbr", 3000, 8,
         {"hevc_videotoolbox", "-b:v", "3000k", "-pix_fmt", "nv12", "-movflags", "+faststart"}},
    };
    for (const Case& c : cases) {
        media::ExportSpec spec = spec_of(c.codec);
        spec.rate_mode = c.rate_mode;
        spec.bitrate = c.bitrate;
        spec.depth = c.depth;
        const Texts line = encoder_command_line(spec, c.encoder, "rgba", std::nullopt, 8, "/o/a.mp4", 2);
        const auto cv = std::find(line.begin(), line.end(), "-c:v");
        ASSERT_NE(cv, line.end());
        // The slice starts at the encoder's name and drops the last two items, "-y" and the output
        // path.
        EXPECT_EQ(Texts(cv + 1, line.end() - 2), c.video) << c.encoder << " " << c.rate_mode;
    }
}

TEST(EncoderCommandLine, SequencesAndNestedHaveNoColourFilter) {
    for (const char* codec : {"nested", "NESTED", "exr", "png", "jpeg", "webp"}) {
        const Texts line = encoder_command_line(spec_of(codec), "libx264", "rgba", std::nullopt, 8, "/o/a", 2);
        EXPECT_EQ(std::count(line.begin(), line.end(), "-vf"), 0) << codec;
        // A single "-i" is the pipe: with no sound file given, no second input may slip in.
        EXPECT_EQ(std::count(line.begin(), line.end(), "-i"), 1) << codec;
    }
    const Texts webm = encoder_command_line(spec_of("webm"), "libvpx-vp9", "rgba",
                                            std::filesystem::path("/o/a.gx-audio.mka"), 8, "/o/a.webm", 2);
    const auto vf = std::find(webm.begin(), webm.end(), "-vf");
    ASSERT_NE(vf, webm.end());
    EXPECT_EQ(*(vf + 1), bt709);
    const auto map = std::find(webm.begin(), webm.end(), "1:a");
    ASSERT_NE(map, webm.end());
    // Searching from the mapped sound stream ties these options to the sound; webm keeps the
    // colour filter and still encodes its audio anew.
    EXPECT_EQ(Texts(map + 1, map + 5), (Texts{"-c:a", "libopus", "-b:a", "160k"}));
}

}  // namespace
}  // namespace qn::gpuexport

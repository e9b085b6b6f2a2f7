// The encoder's pipe format and output arguments, target by target.
#include "gpuexport/output_args.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gx_fixture.h"

namespace qn::gpuexport::output_args_test {
namespace {

// Checks two functions without a GPU or an encoder process: readback_pix_fmt, which picks how a
// frame is read back and what the pipe format is called, and gpu_output_codec_args, which builds
// the ffmpeg output arguments. Each test builds a spec here, changes a few fields, and compares
// either the whole argument list or single flags looked up through after and has. The base spec is
// 64 × 36 at 30 frames per second with a total of 10, which is where the expected "-t 10.0000"
// comes from. The tests share only constants, so they can run in any order.
media::ExportSpec spec_of(std::string codec) { return testing::spec_of(std::move(codec), 64, 36, 30, 10); }

// ffmpeg counts inputs from 0, so "1:a" takes the sound of the second input; input 0 is the
// picture.
const std::optional<std::string> audio_map = "1:a";
const std::optional<Texts> copy_audio = Texts{"-c:a", "copy"};

// The audio switch passes the map and its codec arguments together or passes neither. bits is the
// depth of the rendered frames and is separate from spec.depth, the depth asked of the encoder.
Texts args(const media::ExportSpec& spec, std::string_view encoder, bool audio = false, std::uint32_t bits = 8) {
    return gpu_output_codec_args(spec, encoder, audio ? audio_map : std::nullopt, audio ? copy_audio : std::nullopt,
                                 bits, "/out/x");
}

// The value after `flag`, or "" when the flag is absent.
std::string after(const Texts& list, std::string_view flag) {
    // Only the first match is looked at, so a repeated flag shows its first value.
    auto found = std::find(list.begin(), list.end(), flag);
    // A flag that ends the list has no value; testing found + 1 before the dereference makes it
    // answer "" too.
    return found == list.end() || found + 1 == list.end() ? "" : *(found + 1);
}

// Compares whole entries, values as well as flags, so a search for "-g" is not met by a longer
// flag starting with the same letters.
bool has(const Texts& list, std::string_view text) { return std::find(list.begin(), list.end(), text) != list.end(); }

TEST(ReadbackPixFmt, FollowsTheTargetTheBitsAndTheEncoder) {
    // The rows fill this by position, so the field order matters. The size and depth come last
    // with defaults, so only rows that vary them name them.
    struct Case {
        std::string codec;
        bool alpha;
        std::uint32_t bits;
        std::string encoder;
        render::ReadbackKind kind;
        std::string name;
        std::uint32_t w = 64;
        std::uint32_t h = 36;
        std::uint32_t depth = 8;
    };
    using K = render::ReadbackKind;
    // EXR is float whatever the bits, and its name is matched in any case; PNG at 32 bits drops to
    // 16-bit integers. bits and depth both matter: hevc on libx265 with 8 bits but depth 10 falls
    // back to rgba. Of the h264 sizes, 64 × 36 and 1920 × 1080 have a width divisible by 8 and a
    // height divisible by 4 and get planes, while 60 fails on the width and 34 on the height.
    const Case cases[] = {
        {"exr", true, 8, "", K::Float, "gbrapf32le"},
        {"EXR", false, 32, "", K::Float, "gbrpf32le"},
        {"png", true, 32, "", K::Bits16, "rgba64le"},
        {"h264", false, 16, "libx264", K::Bits16, "rgba64le"},
        {"h264", true, 8, "", K::Bits8, "rgba"},
        {"nested", false, 10, "ffv1", K::Bits8, "rgba"},
        // The encoder's own planes wherever it writes 8-bit 4:2:0.
        {"h264", true, 8, "libx264", K::Yuv420, "yuv420p"},
        {"h264", false, 8, "h264_nvenc", K::Yuv420, "yuv420p"},
        {"hevc", false, 8, "libx265", K::Yuv420, "yuv420p"},
        {"vp9", false, 8, "libvpx-vp9", K::Yuv420, "yuv420p"},
        {"vp9", true, 8, "libvpx-vp9", K::Bits8, "rgba"},
        {"hevc", false, 8, "libx265", K::Bits8, "rgba", 64, 36, 10},
        {"hevc", false, 8, "hevc_videotoolbox", K::Bits8, "rgba"},
        {"prores", false, 8, "prores_ks", K::Bits8, "rgba"},
        {"dnxhr", false, 8, "dnxhd", K::Bits8, "rgba"},
        {"jpg", false, 8, "mjpeg", K::Bits8, "rgba"},
        // Sizes whose planes do not pack into whole texels keep RGBA.
        {"h264", false, 8, "libx264", K::Bits8, "rgba", 60, 36},
        {"h264", false, 8, "libx264", K::Bits8, "rgba", 64, 34},
        {"h264", false, 8, "libx264", K::Yuv420, "yuv420p", 1920, 1080},
    };
    for (const Case& c : cases) {
        media::ExportSpec spec = testing::spec_of(c.codec, c.w, c.h, 30, 10);
        spec.alpha = c.alpha;
        spec.depth = c.depth;
        const auto [kind, name] = readback_pix_fmt(c.bits, spec, c.encoder);
        // The size is part of the label because several h264 rows with libx264 differ in little
        // else.
        const std::string label = c.codec + " " + c.encoder + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(kind, c.kind) << label;
        EXPECT_EQ(name, c.name) << label;
        // The planes are exactly what the encoder writes, so it converts nothing.
        if (kind == K::Yuv420) {
            EXPECT_EQ(after(args(spec, c.encoder, false, c.bits), "-pix_fmt"), name) << label;
        }
    }
}

TEST(GpuOutputCodecArgs, ATypicalH264LineWithAudio) {
    // Comparing the whole list pins the order as well as the content. ffmpeg applies output
    // options to the file name that follows them, so the path has to stay last.
    EXPECT_EQ(args(spec_of("h264"), "libx264", true),
              (Texts{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                     "-map", "1:a", "-c:a", "copy", "-t", "10.0000", "-c:v", "libx264", "-crf", "20", "-preset",
                     "medium", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", "/out/x"}));
}

TEST(GpuOutputCodecArgs, ImageSequences) {
    media::ExportSpec png = spec_of("png");
    png.alpha = true;
    // The encoder name passed in has no effect on image targets: the list says png. The pipe
    // carries rgba64le, but PNG stores 16-bit samples big-endian, hence rgba64be here.
    EXPECT_EQ(args(png, "libx264", false, 32),
              (Texts{"-t", "10.0000", "-c:v", "png", "-compression_level", "6", "-pix_fmt", "rgba64be", "-y", "/out/x"}));
    png.alpha = false;
    // Without alpha the output drops to three channels, at 16 bits and at 8, even though the pipe
    // may still carry four.
    EXPECT_EQ(after(args(png, "libx264", false, 16), "-pix_fmt"), "rgb48be");
    EXPECT_EQ(after(args(png, "libx264", false, 8), "-pix_fmt"), "rgb24");

    media::ExportSpec exr = spec_of("EXR");
    exr.alpha = true;
    // Audio is passed in but must not appear, as an image sequence has nowhere to put it. The
    // float format holds although bits is left at 8.
    EXPECT_EQ(args(exr, "libx264", true),
              (Texts{"-t", "10.0000", "-c:v", "exr", "-compression", "zip1", "-pix_fmt", "gbrapf32le", "-y", "/out/x"}));
    exr.alpha = false;
    EXPECT_EQ(after(args(exr, "libx264"), "-pix_fmt"), "gbrpf32le");

    // Both spellings give the same result, and the alpha request is ignored because JPEG has no
    // alpha channel.
    for (const char* id : {"jpeg", "jpg"}) {
        media::ExportSpec jpg = spec_of(id);
        jpg.alpha = true;
        const Texts list = args(jpg, "libx264", true);
        EXPECT_EQ(after(list, "-c:v"), "mjpeg") << id;
        EXPECT_EQ(after(list, "-pix_fmt"), "yuvj420p") << id;
        EXPECT_EQ(after(list, "-q:v"), "4") << id;
        EXPECT_FALSE(has(list, "-map")) << id;
    }
    EXPECT_EQ(args(spec_of("webp"), "libx264"),
              (Texts{"-t", "10.0000", "-c:v", "libwebp", "-quality", "85", "-lossless", "0", "-pix_fmt", "yuv420p", "-y",
                     "/out/x"}));
}

TEST(GpuOutputCodecArgs, DurationAndRateControl) {
    // Zero and negative totals are raised to 0.04 s, so ffmpeg is given a positive length. The
    // floor is fixed and not one frame of this spec, which would be 0.0333 s at 30 fps.
    for (auto [total, text] : {std::pair{0.0, "0.0400"}, std::pair{-3.0, "0.0400"}, std::pair{12.5, "12.5000"}}) {
        media::ExportSpec spec = spec_of("h264");
        spec.total = total;
        EXPECT_EQ(after(args(spec, "libx264"), "-t"), text);
    }
    media::ExportSpec spec = spec_of("h264");
    // The mode is compared as written: upper-case "CBR" still uses the bitrate, 8000 becoming
    // "8000k", but gets no -minrate.
    spec.rate_mode = "CBR";
    spec.bitrate = 8000;
    Texts list = args(spec, "libx264");
    EXPECT_EQ(after(list, "-b:v"), "8000k");
    EXPECT_FALSE(has(list, "-minrate"));
    // Lower-case "cbr" pins the minimum to the target rate and also passes x264 its own
    // constant-rate switch.
    spec.rate_mode = "cbr";
    list = args(spec, "libx264");
    EXPECT_EQ(after(list, "-minrate"), "8000k");
    EXPECT_EQ(after(list, "-x264-params"), "nal-hrd=cbr");
    // A bitrate mode without a bitrate falls back to constant quality, so no rate cap may be left
    // behind.
    spec.rate_mode = "vbr";
    spec.bitrate.reset();
    list = args(spec, "libx264");
    EXPECT_EQ(after(list, "-crf"), "20");
    EXPECT_FALSE(has(list, "-maxrate"));
}

TEST(GpuOutputCodecArgs, ProfilesDepthsAndContainers) {
    // With no profile set, depth 10 leads to main10 and p010le. A profile that is set wins over
    // the depth and is trimmed, so " main " gives main.
    media::ExportSpec hevc = spec_of("hevc");
    hevc.depth = 10;
    Texts list = args(hevc, "hevc_videotoolbox");
    EXPECT_EQ(after(list, "-profile:v"), "main10");
    EXPECT_EQ(after(list, "-pix_fmt"), "p010le");
    hevc.profile = " main ";
    list = args(hevc, "hevc_videotoolbox");
    EXPECT_EQ(after(list, "-profile:v"), "main");
    hevc.depth = 8;
    EXPECT_EQ(after(args(hevc, "hevc_videotoolbox"), "-pix_fmt"), "nv12");

    // This encoder gets no -profile:v even at 10 bits, and its preset is a number rather than a
    // word such as medium.
    media::ExportSpec av1 = spec_of("av1");
    av1.depth = 10;
    list = args(av1, "libsvtav1");
    EXPECT_FALSE(has(list, "-profile:v"));
    EXPECT_EQ(after(list, "-pix_fmt"), "yuv420p10le");
    EXPECT_EQ(after(list, "-preset"), "8");

    // The index is moved to the front for h264 but not for h264mov, and -g appears only once a gop
    // is set.
    EXPECT_FALSE(has(args(spec_of("h264mov"), "libx264"), "-movflags"));
    EXPECT_EQ(after(args(spec_of("h264"), "libx264"), "-movflags"), "+faststart");
    EXPECT_FALSE(has(args(spec_of("h264"), "libx264"), "-g"));
    media::ExportSpec gop = spec_of("h264");
    gop.gop = 48;
    EXPECT_EQ(after(args(gop, "libx264"), "-g"), "48");

    // Alpha on a target that cannot carry it leaves the usual format in place instead of failing.
    media::ExportSpec h264 = spec_of("h264");
    h264.alpha = true;
    list = args(h264, "libx264");
    EXPECT_EQ(after(list, "-pix_fmt"), "yuv420p");
}

TEST(GpuOutputCodecArgs, NamedTargets) {
    media::ExportSpec webm = spec_of("webm");
    webm.alpha = true;
    Texts list = args(webm, "libvpx-vp9", true);
    // The first eight entries are the four colour flags with their values; they are split off so
    // the rest can be compared exactly. With libvpx, -crf needs "-b:v 0" to mean pure constant
    // quality.
    const Texts tags(list.begin(), list.begin() + 8);
    EXPECT_EQ(tags.front(), "-colorspace");
    EXPECT_EQ(Texts(list.begin() + 8, list.end()),
              (Texts{"-map", "1:a", "-c:a", "copy", "-t", "10.0000", "-c:v", "libvpx-vp9", "-row-mt", "1", "-crf", "20",
                     "-b:v", "0", "-pix_fmt", "yuva420p", "-y", "/out/x"}));
    // A real bitrate replaces that 0.
    webm.bitrate = 5000;
    EXPECT_EQ(after(args(webm, "libvpx-vp9"), "-b:v"), "5000k");

    // Profile names become prores_ks numbers: 4444xq is 5 and hq is 3. spec.alpha stays true for
    // hq, yet the format is 4:2:2 without alpha, so the profile decides whether alpha survives.
    media::ExportSpec prores = spec_of("prores");
    prores.profile = "4444xq";
    prores.alpha = true;
    list = args(prores, "prores_ks");
    EXPECT_EQ(after(list, "-profile:v"), "5");
    EXPECT_EQ(after(list, "-pix_fmt"), "yuva444p10le");
    prores.profile = "hq";
    list = args(prores, "prores_ks");
    EXPECT_EQ(after(list, "-profile:v"), "3");
    EXPECT_EQ(after(list, "-pix_fmt"), "yuv422p10le");
    prores.timecode = " 01:00:00:00 ";
    EXPECT_EQ(after(args(prores, "prores_ks"), "-timecode"), "01:00:00:00");

    // The codec name is matched in any case, and this target passes its profile by name rather
    // than by number.
    media::ExportSpec p4444 = spec_of("ProRes4444");
    p4444.alpha = true;
    list = args(p4444, "prores_ks");
    EXPECT_EQ(after(list, "-profile:v"), "4444");
    EXPECT_EQ(after(list, "-pix_fmt"), "yuva444p10le");

    // The profile picks the pixel format too: 444 goes out as 10-bit RGB planes, hqx as 10-bit
    // 4:2:2.
    media::ExportSpec dnx = spec_of("dnxhr");
    dnx.profile = "444";
    list = args(dnx, "dnxhd");
    EXPECT_EQ(after(list, "-profile:v"), "dnxhr_444");
    EXPECT_EQ(after(list, "-pix_fmt"), "gbrp10le");
    dnx.profile = "hqx";
    EXPECT_EQ(after(args(dnx, "dnxhd"), "-pix_fmt"), "yuv422p10le");
    dnx.profile = "";
    EXPECT_EQ(after(args(dnx, "dnxhd"), "-pix_fmt"), "yuv422p");

    // ffv1 is used although libx264 is passed, and no colour tags are written. Without alpha the
    // fourth byte stays as padding, bgr0.
    media::ExportSpec nested = spec_of("nested");
    nested.alpha = true;
    EXPECT_EQ(args(nested, "libx264", true),
              (Texts{"-map", "1:a", "-c:a", "copy", "-t", "10.0000", "-c:v", "ffv1", "-pix_fmt", "bgra", "-slices", "24",
                     "-slicecrc", "0", "-y", "/out/x"}));
    nested.alpha = false;
    EXPECT_EQ(after(args(nested, "libx264"), "-pix_fmt"), "bgr0");
}

// One encoder name serves all the targets, since only the parts they share are checked: no sound
// flags, and "-y" directly before the path at the end.
TEST(GpuOutputCodecArgs, NoAudioFileMeansNoMapInAnyBranch) {
    for (const char* codec : {"h264", "h264mov", "hevc", "av1", "webm", "prores", "prores4444", "dnxhr", "nested", "png",
                              "exr", "jpg", "webp"}) {
        const Texts list = args(spec_of(codec), "libx264");
        EXPECT_FALSE(has(list, "-map")) << codec;
        EXPECT_FALSE(has(list, "-c:a")) << codec;
        EXPECT_EQ(list.back(), "/out/x") << codec;
        EXPECT_EQ(*(list.end() - 2), "-y") << codec;
    }
}

}  // namespace
}  // namespace qn::gpuexport::output_args_test

// Encoder names and options of an export, and a run of each software
// encoder's options through Debian's ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "base/process.h"
#include "media/args/encoder_choice.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Ids are compared without regard to case but are not trimmed: "hevc " falls through to libx264,
// and " h264" gets the same encoder through that fallback. Still image ids also end at libx264,
// except "tiff"; its short form "tif" is not known here.
TEST(EncoderChoice, EncoderOfEveryCodecId) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"h264", "libx264"},       {"H264", "libx264"},         {" h264", "libx264"},    {"h265", "libx265"},
        {"hevc", "libx265"},       {"h264mov", "libx264"},      {"H265MOV", "libx265"},  {"Av1", "libsvtav1"},
        {"vp9", "libvpx-vp9"},     {"webm", "libvpx-vp9"},      {"prores", "prores_ks"}, {"ProRes4444", "prores_ks"},
        {"dnxhr", "dnxhd"},        {"ffv1", "ffv1"},            {"NESTED", "ffv1"},      {"gif", "gif"},
        {"webpanim", "libwebp_anim"}, {"png", "libx264"},       {"webp", "libx264"},     {"jpeg", "libx264"},
        {"tiff", "tiff"},          {"tif", "libx264"},          {"wav", "aac"},          {"OPUS", "aac"},
        {"exr", "libx264"},        {"", "libx264"},             {"hevc ", "libx264"},
    };
    for (const auto& [codec, encoder] : cases) EXPECT_EQ(encoder_for_codec(codec), encoder) << "[" << codec << "]";
}

// The predicates share the rule of ignoring case and not trimming, so " wav" is not an audio
// format. An id may satisfy several at once, as "h265mov" is both mov and hevc.
TEST(EncoderChoice, CodecIdPredicates) {
    struct Case {
        std::string_view codec;
        bool alpha, mov, audio_only, prores4444, hevc;
    };
    const Case cases[] = {
        {"h264", false, false, false, false, false},    {"h265mov", false, true, false, false, true},
        {"H264MOV", false, true, false, false, false},   {"hevc", false, false, false, false, true},
        {"prores", true, false, false, false, false},    {"PRORES4444", true, false, false, true, false},
        {"vp9", true, false, false, false, false},       {"webm", true, false, false, false, false},
        {"png", true, false, false, false, false},       {"webp", true, false, false, false, false},
        {"tiff", true, false, false, false, false},      {"jpeg", false, false, false, false, false},
        {"jpg", false, false, false, false, false},      {"gif", true, false, false, false, false},
        {"ffv1", true, false, false, false, false},      {"webpanim", true, false, false, false, false},
        {"Nested", true, false, false, false, false},    {"dnxhr", false, false, false, false, false},
        {"av1", false, false, false, false, false},      {"mp3", false, false, true, false, false},
        {"M4A", false, false, true, false, false},       {"flac", false, false, true, false, false},
        {" wav", false, false, false, false, false},     {"tif", false, false, false, false, false},
    };
    // The codec is printed with each expectation, since the loop would otherwise not tell which
    // row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(codec_supports_alpha(c.codec), c.alpha) << c.codec;
        EXPECT_EQ(is_mov_codec(c.codec), c.mov) << c.codec;
        EXPECT_EQ(is_audio_only_format(c.codec), c.audio_only) << c.codec;
        EXPECT_EQ(is_prores4444(c.codec), c.prores4444) << c.codec;
        EXPECT_EQ(is_hevc(c.codec), c.hevc) << c.codec;
    }
}

// Two separate questions: which mode a spec really asks for, and whether an encoder can run that
// mode. Neither function changes case or trims.
TEST(EncoderChoice, RateModes) {
    struct Case {
        std::string rate_mode;
        std::optional<std::uint32_t> bitrate;
        std::string_view effective;
    };
    // A rate mode needs a bitrate to take effect, otherwise the answer is "quality". What counts
    // is that a bitrate is present, not its value: "vbr2" with 0 stays "vbr2". "CBR" and " vbr"
    // are unknown texts and fall back as well.
    const Case cases[] = {
        {"cbr", std::nullopt, "quality"}, {"cbr", 8000, "cbr"}, {"CBR", 8000, "quality"}, {"vbr2", 0, "vbr2"},
        {"vbr", 1, "vbr"},                {"", 8000, "quality"}, {"abr", 8000, "quality"}, {" vbr", 8000, "quality"},
    };
    for (const auto& c : cases) {
        ExportSpec spec;
        spec.rate_mode = c.rate_mode;
        spec.bitrate = c.bitrate;
        EXPECT_EQ(effective_rate_mode(spec), c.effective) << c.rate_mode;
    }

    struct Support {
        std::string_view encoder, mode;
        bool yes;
    };
    // "quality" is accepted even for an encoder nobody knows, while the rate modes depend on the
    // exact encoder name. Support differs by mode within one encoder: h264_qsv takes cbr but not
    // vbr2, and libsvtav1 takes vbr but not cbr.
    const Support support[] = {
        {"libvpx-vp9", "vbr", false},     {"hevc_videotoolbox", "cbr", false}, {"hevc_videotoolbox", "vbr", true},
        {"h264_qsv", "vbr2", false},      {"anything", "quality", true},       {"libx264", "", false},
        {"libx265", "vbr2", true},        {"hevc_nvenc", "vbr2", true},        {"h264_amf", "cbr", true},
        {"h264_qsv", "cbr", true},        {"libsvtav1", "vbr", true},          {"libaom-av1", "vbr", true},
        {"libsvtav1", "cbr", false},      {"LIBX264", "cbr", false},           {"libx264", "CBR", false},
        {"h264_nvenc ", "cbr", false},    {"libx264", "quality2", false},
    };
    for (const auto& s : support) {
        EXPECT_EQ(encoder_supports_rate_mode(s.encoder, s.mode), s.yes) << s.encoder << " " << s.mode;
    }
}

TEST(EncoderChoice, QualityOptionsOfEveryFamily) {
    struct Case {
        std::string_view encoder;
        std::uint32_t quality;
        std::optional<std::uint32_t> bitrate;
        Texts args;
    };
    // The largest 32-bit value is there for the videotoolbox rows, where the quality is doubled.
    // Half of it gives 4294967294; one more would wrap round to 0 and must stop at 4294967295
    // instead.
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // Without a bitrate the options follow the encoder's family; with one, they shrink to -b:v
    // alone and the quality is ignored. A bitrate of 0 still counts as given and yields "0k".
    // Names outside the listed families, such as "LIBSVTAV1" in capitals, get -crf with the medium
    // preset.
    const Case cases[] = {
        {"h264_nvenc", 22, std::nullopt, {"-rc", "vbr", "-cq", "22", "-b:v", "0"}},
        {"libx264", 18, 8000, {"-b:v", "8000k"}},
        {"h264_nvenc", 18, 0, {"-b:v", "0k"}},
        {"h264_videotoolbox", 22, std::nullopt, {"-q:v", "44"}},
        {"hevc_videotoolbox", most / 2, std::nullopt, {"-q:v", "4294967294"}},
        {"hevc_videotoolbox", most / 2 + 1, std::nullopt, {"-q:v", "4294967295"}},
        {"hevc_videotoolbox", most, std::nullopt, {"-q:v", "4294967295"}},
        {"libx265", 0, std::nullopt, {"-crf", "0", "-preset", "medium"}},
        {"hevc_qsv", 23, std::nullopt, {"-global_quality", "23"}},
        {"h264_amf", 27, std::nullopt, {"-rc", "cqp", "-qp_i", "27", "-qp_p", "27"}},
        {"libsvtav1", 30, std::nullopt, {"-crf", "30", "-preset", "8"}},
        {"libaom-av1", 30, std::nullopt, {"-crf", "30", "-b:v", "0", "-cpu-used", "6", "-row-mt", "1"}},
        {"libvpx-vp9", 31, std::nullopt, {"-crf", "31", "-preset", "medium"}},
        {"LIBSVTAV1", 30, std::nullopt, {"-crf", "30", "-preset", "medium"}},
    };
    for (const auto& c : cases) EXPECT_EQ(encoder_quality_args(c.encoder, c.quality, c.bitrate), c.args) << c.encoder;

    // The second argument asks for 10 bits. Only hevc_videotoolbox gets the two-plane formats in
    // these checks; h264_videotoolbox gets a planar one.
    EXPECT_EQ(hw_output_pix_fmt("hevc_videotoolbox", false), "nv12");
    EXPECT_EQ(hw_output_pix_fmt("hevc_videotoolbox", true), "p010le");
    EXPECT_EQ(hw_output_pix_fmt("h264_videotoolbox", true), "yuv420p10le");
    EXPECT_EQ(hw_output_pix_fmt("hevc_nvenc", false), "yuv420p");
}

TEST(EncoderChoice, ImageProfileColourAndAudioTexts) {
    struct Image {
        std::string_view ext;
        std::uint32_t quality;
        bool alpha;
        Texts args;
    };
    // The quality is a CRF-like number where lower is better, mapped in steps: for jpg 19 gives 2,
    // 20 to 24 give 4, and 25 gives 8. Alpha changes the webp pixel format but not the jpg
    // options. The extension is matched exactly, so "PNG" lands on the webp options, which are the
    // default.
    const Image images[] = {
        {"jpg", 19, false, {"-q:v", "2"}},
        {"jpg", 20, false, {"-q:v", "4"}},
        {"jpg", 24, true, {"-q:v", "4"}},
        {"jpg", 25, false, {"-q:v", "8"}},
        {"webp", 25, true, {"-quality", "72", "-lossless", "0", "-pix_fmt", "yuva420p"}},
        {"webp", 0, false, {"-quality", "95", "-lossless", "0", "-pix_fmt", "yuv420p"}},
        {"webp", 22, false, {"-quality", "85", "-lossless", "0", "-pix_fmt", "yuv420p"}},
        {"png", 0, true, {"-compression_level", "6"}},
        {"tif", 30, true, {"-compression_algo", "deflate"}},
        {"PNG", 0, false, {"-quality", "95", "-lossless", "0", "-pix_fmt", "yuv420p"}},
    };
    for (const auto& i : images) EXPECT_EQ(image_output_args(i.ext, i.quality, i.alpha), i.args) << i.ext << i.quality;

    // Here the text is trimmed and its case ignored, and the trimming includes the no-break space
    // after "HQ". A space inside, as in "h q", makes the name unknown, and unknown or empty names
    // give profile 2.
    const std::pair<std::string_view, std::string_view> profiles[] = {
        {"proxy", "0"}, {"LT", "1"}, {"", "2"}, {"422", "2"}, {" \tHQ\u00a0 ", "3"}, {"4444", "4"}, {"4444XQ", "5"},
        {"h q", "2"},
    };
    for (const auto& [text, number] : profiles) EXPECT_EQ(prores_profile_number(text), number) << "[" << text << "]";

    // Each special name changes one tag of the standard set: "709full" the range and "srgb" the
    // transfer curve. The match is exact, so "SRGB" gets the standard set.
    const Texts standard = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
    const std::pair<std::string_view, Texts> tags[] = {
        {"709full", {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "pc"}},
        {"srgb", {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-color_range", "tv"}},
        {"SRGB", standard},
        {"", standard},
        {"709", standard},
    };
    for (const auto& [text, args] : tags) EXPECT_EQ(color_tag_args(text), args) << text;

    // 0 means no choice and gives 192k, so it is not simply raised to the lower limit as 1 is.
    // Other values are held between 64 and 320.
    const std::pair<std::uint32_t, std::string_view> rates[] = {
        {0, "192k"}, {1, "64k"}, {63, "64k"}, {64, "64k"}, {128, "128k"}, {320, "320k"}, {321, "320k"}, {500, "320k"},
    };
    for (const auto& [kbps, text] : rates) EXPECT_EQ(audio_bitrate_arg(kbps), text) << kbps;
}

// The choice is made by running the given ffmpeg and searching its encoder list. A tool that
// cannot be run gives the caller's fallback and no error.
TEST(EncoderChoice, Av1EncoderFromTheListing) {
    MediaFolders f;
    const MediaEnv env = f.env();
    // The fallback differs from a real encoder name here, so the answer must have come from the
    // listing.
    EXPECT_EQ(pick_av1_encoder(env, "ffmpeg", "fallback"), "libsvtav1") << "Debian's build";
    EXPECT_EQ(pick_av1_encoder(env, f.dir / "missing-ffmpeg", "libsvtav1"), "libsvtav1");
    EXPECT_EQ(pick_av1_encoder(env, stand_in(f.dir / "plain", "echo hi", false), "fb"), "fb") << "not executable";

    // libsvtav1 wins over libaom-av1 even when it is listed later. Names must match as whole
    // words, with a tab ending a word as well as a space, so "libsvtav1x" and "xlibaom-av1" do not
    // count.
    const std::pair<std::string, std::string> listings[] = {
        {" V..... libaom-av1 AOM\n V..... libsvtav1 SVT\n", "libsvtav1"},
        {" V..... libaom-av1 AOM\n", "libaom-av1"},
        {" V..... libsvtav1x\n V..... xlibaom-av1\n", "fb"},
        {" V....D libsvtav1\tSVT-AV1\n", "libsvtav1"},
        {"", "fb"},
    };
    for (const auto& [listing, answer] : listings) {
        write_text(f.dir / "listing.txt", listing);
        // The script exits with 3 after printing, yet the listing is still used: the exit status
        // does not decide.
        const auto tool = stand_in(f.dir / "lister", "cat '" + (f.dir / "listing.txt").string() + "'\nexit 3");
        EXPECT_EQ(pick_av1_encoder(env, tool, "fb"), answer) << listing;
    }

    MediaEnv slow = env;
    slow.check_limit = 300ms;
    // Ten minutes of silence after the listing: an answer at all is the check limit's.
    const auto hang = stand_in(f.dir / "hang", "echo libsvtav1\nexec sleep 600");
    // The output already named libsvtav1 before the limit struck, but the listing of a killed run
    // is thrown away and the fallback is returned.
    EXPECT_EQ(pick_av1_encoder(slow, hang, "fb"), "fb");
}

// The options of the encoders Debian's build has, on a short generated picture.
TEST(EncoderChoice, SoftwareOptionsAreAcceptedByFfmpeg) {
    MediaFolders f;
    // Returns an empty string on success and otherwise ffmpeg's error output or the reason it did
    // not run, so that a failed comparison with "" prints the cause.
    const auto accepted = [&](const Texts& options, const std::string& out) {
        base::ProcessSpec spec;
        spec.program = "ffmpeg";
        spec.args = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=128x72:rate=10:duration=0.3"};
        // The options go after the generated picture's -i, so they apply to the output unless they
        // open an input of their own, as the audio check at the end does.
        spec.args.insert(spec.args.end(), options.begin(), options.end());
        spec.args.insert(spec.args.end(), {"-y", (f.dir / out).string()});
        auto ran = base::run(spec, 120s);
        return ran && ran->status.success() ? std::string() : (ran ? ran->err : ran.error().message);
    };
    const auto with = [](Texts a, const Texts& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Each encoder runs twice, once by quality with the sRGB tags and once at 500 kbit/s, because
    // the two sets of options have little in common. Matroska is used as it can hold all these
    // codecs.
    for (const std::string encoder : {"libx264", "libx265", "libsvtav1", "libaom-av1", "libvpx-vp9"}) {
        const Texts quality = encoder_quality_args(encoder, 30, std::nullopt);
        EXPECT_EQ(accepted(with(with({"-c:v", encoder}, quality), color_tag_args("srgb")), encoder + ".mkv"), "")
            << encoder;
        EXPECT_EQ(accepted(with({"-c:v", encoder}, encoder_quality_args(encoder, 30, 500)), encoder + "-b.mkv"), "")
            << encoder;
    }
    EXPECT_EQ(accepted(with({"-c:v", "prores_ks", "-profile:v", std::string(prores_profile_number("4444xq"))},
                            color_tag_args("709full")),
                       "p.mov"),
              "");
    // One frame is enough for a still image. Where no encoder is named, ffmpeg picks it by the
    // file's extension.
    EXPECT_EQ(accepted(with({"-frames:v", "1"}, image_output_args("png", 0, true)), "a.png"), "");
    EXPECT_EQ(accepted(with({"-frames:v", "1", "-c:v", "tiff"}, image_output_args("tif", 0, true)), "a.tif"), "");
    EXPECT_EQ(accepted(with({"-frames:v", "1"}, image_output_args("jpg", 25, false)), "a.jpg"), "");
    EXPECT_EQ(accepted(with({"-frames:v", "1", "-c:v", "libwebp"}, image_output_args("webp", 25, true)), "a.webp"), "");
    // The sine becomes a second input, number 1, so -map 1:a is needed to leave out the generated
    // picture. The 500 asked for reaches ffmpeg as 320k.
    EXPECT_EQ(accepted({"-f", "lavfi", "-i", "sine=duration=0.3", "-map", "1:a", "-c:a", "aac", "-b:a",
                        audio_bitrate_arg(500)},
                       "a.m4a"),
              "");
}

}  // namespace
}  // namespace qn::media

// The pure pieces of derived media: the number forms of the tool's command
// lines, frame names, sequence matching, the cache key and the argument
// lists whose exact text the tool and the cache depend on.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "common/siphash_reference.h"
#include "media/args/number_text.h"
#include "media/derived/derived_media.h"
#include "media/derived/proxy_args.h"
#include "media/derived/strip_frames.h"
#include "media/derived/waveform.h"
#include "media/sequences/image_sequences.h"
#include "media/sequences/sequence_frames.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;

TEST(NumberText, FixedAndShortestForms) {
    EXPECT_EQ(fixed6(1.5), "1.500000");
    EXPECT_EQ(fixed4(12.5), "12.5000");
    EXPECT_EQ(fixed3(1.5), "1.500");
    EXPECT_EQ(fixed3(0), "0.000");
    EXPECT_EQ(fixed3(2.0005), "2.001");  // the binary value lies above the half
    // The shortest form has just enough digits to read back as the same double and does not use an
    // exponent, so 1e-7 and 1e21 are written out in full. Negative zero loses its sign.
    const std::pair<double, const char*> shortest[] = {
        {25, "25"},        {29.97, "29.97"}, {24000.0 / 1001.0, "23.976023976023978"},
        {30000.0 / 1001.0, "29.97002997002997"}, {1e-7, "0.0000001"},  {1e21, "1000000000000000000000"},
        {-0.0, "0"},       {-2.5, "-2.5"},
    };
    for (const auto& [value, text] : shortest) {
        EXPECT_EQ(shortest_decimal(value), text);
        // Zero is left out of the round trip because the sign of -0.0 is not kept in the text.
        if (value != 0) {
            EXPECT_EQ(std::stod(shortest_decimal(value)), value) << text;
        }
    }
}

TEST(DerivedHelpers, ImageSequenceExtensions) {
    // The input is a format id and not a file extension: TIFF gives tif, but tif itself is no id.
    // An empty optional means that the id does not name an image sequence.
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"png", "png"}, {"PNG", "png"},    {"jpg", "jpg"}, {"JPEG", "jpg"}, {"WebP", "webp"},
        {"TIFF", "tif"}, {"tif", std::nullopt}, {"exr", std::nullopt}, {"h264", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [id, ext] : cases) EXPECT_EQ(image_sequence_ext(id), ext) << id;
}

TEST(DerivedHelpers, SplitSequenceName) {
    struct Case {
        std::string name;
        std::optional<SequenceName> parts;
    };
    // The last run of digits is the frame number, so shot_v2.0010.png splits before 0010 and not
    // at the 2. The fields after the extension are the digit count, the value and whether the
    // digits are zero-padded, which holds for 0010 and 00 but not for a lone 0. The value must fit
    // 32 bits: 4294967295 is read, and one more means the name has no parts at all.
    const Case cases[] = {
        {"shot_v2.0010.png", SequenceName{"shot_v2.", "", ".png", 4, 10, true}},
        {"frame12a.exr", SequenceName{"frame", "a", ".exr", 2, 12, false}},
        {"take5", SequenceName{"take", "", "", 1, 5, false}},
        {"x_0.jpg", SequenceName{"x_", "", ".jpg", 1, 0, false}},
        {"00.png", SequenceName{"", "", ".png", 2, 0, true}},
        {"a4294967295.png", SequenceName{"a", "", ".png", 10, 4294967295u, false}},
        {"frame.png", std::nullopt},
        {".png", std::nullopt},
        {"", std::nullopt},
        {"a4294967296.png", std::nullopt},
        {"f_99999999999999999999999.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split_sequence_name(c.name), c.parts) << c.name;
}

TEST(DerivedHelpers, SequencePatternsAndKeys) {
    using Pattern = std::optional<std::pair<std::string, std::uint32_t>>;
    // The digit count becomes the width, so 0012 gives %04d starting at 12 and 7 gives %01d. A
    // percent sign in the name is doubled, or the pattern would read it as the start of a number
    // field.
    EXPECT_EQ(sequence_pattern("shot_0012.png"), Pattern({"shot_%04d.png", 12}));
    EXPECT_EQ(sequence_pattern("img7.jpg"), Pattern({"img%01d.jpg", 7}));
    EXPECT_EQ(sequence_pattern("frame12_v2.exr"), Pattern({"frame12_v%01d.exr", 2}));
    EXPECT_EQ(sequence_pattern("100%_0001.png"), Pattern({"100%%_%04d.png", 1}));
    EXPECT_EQ(sequence_pattern("still.png"), std::nullopt);
    // The key lowers the case of the extension but keeps the case of the head.
    const auto key = sequence_name_key("Shot_0004.PNG");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->head, "Shot_");
    EXPECT_EQ(key->ext, ".png");
    // Splitting a pattern turns the doubled percent sign back into one, so the affixes can be
    // compared with real file names. A pattern without a complete number field has no affixes; %04
    // without its d is not one.
    EXPECT_EQ(sequence_affixes("100%%_%04d.png"), (SequenceAffixes{"100%_", ".png"}));
    EXPECT_EQ(sequence_affixes("shot_%04d.png"), (SequenceAffixes{"shot_", ".png"}));
    EXPECT_EQ(sequence_affixes("shot.png"), std::nullopt);
    EXPECT_EQ(sequence_affixes("shot_%04.png"), std::nullopt);
}

// Gives each test its own media folders and helpers to fill the folder and to compare listings by
// bare name.
class FrameFolder : public ::testing::Test {
protected:
    void touch(const std::string& name) { write_text(f.dir / name, "x"); }
    // Drops the folder from each path after checking that the file lies directly in it. The order
    // is kept, so callers also test the sorting.
    std::vector<std::string> names(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) {
            EXPECT_EQ(p.parent_path(), f.dir.path());
            out.push_back(p.filename().string());
        }
        return out;
    }
    MediaFolders f;
};

TEST_F(FrameFolder, NextSequenceFrameMatchesPrefixDigitsSuffix) {
    // Only the first two names match: the part between prefix and suffix must be ASCII digits, at
    // least one, of any width. The last literal is split because the \xff escape would otherwise
    // take the following 1 as another hex digit.
    for (const char* name : {"img_0001.png", "img_7.png", "img_.png", "img_01a.png", "IMG_0001.png",
                             "img_\xd9\xa3.png", "img_\xff" "1.png"}) {
        touch(name);
    }
    auto listing = base::file_io::DirReader::open(f.dir.path());
    ASSERT_TRUE(listing);
    // The listing keeps its place between calls, so each call continues after the last match and
    // an empty result ends the loop.
    std::vector<std::string> found;
    while (auto frame = next_sequence_frame(*listing, "img_", ".png")) found.push_back(frame->filename().string());
    // A directory is read in no particular order, so the names are sorted before they are
    // compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"img_0001.png", "img_7.png"}));
}

TEST_F(FrameFolder, SequenceFramesListByNameBytes) {
    for (const char* name : {"shot_0002.png", "shot_0001.png", "shot_12.png", "shot_.png", "Shot_0003.png",
                             "shot_0004.PNG", "f_10.png", "f_9.png", "123", "12a"}) {
        touch(name);
    }
    // A folder whose name fits the pattern is listed too, as only names are matched.
    fs::create_directories(f.dir / "shot_0005.png");
    // The width in %04d is not enforced, so shot_12.png is listed, while the case of both prefix
    // and extension must match. Names are sorted by bytes and not by frame number, which puts
    // f_10.png before f_9.png below.
    EXPECT_EQ(names(sequence_frames(f.dir.path(), "shot_%04d.png")),
              (std::vector<std::string>{"shot_0001.png", "shot_0002.png", "shot_0005.png", "shot_12.png"}));
    EXPECT_EQ(names(sequence_frames(f.dir.path(), "f_%d.png")), (std::vector<std::string>{"f_10.png", "f_9.png"}));
    // With no prefix and no suffix the whole name must be digits, so 123 is taken and 12a is not.
    EXPECT_EQ(names(sequence_frames(f.dir.path(), "%d")), (std::vector<std::string>{"123"}));
    // A pattern without a number field and a folder that does not exist both give an empty list
    // rather than an error.
    EXPECT_TRUE(sequence_frames(f.dir.path(), "shot_0001.png").empty());
    EXPECT_TRUE(sequence_frames(f.dir / "missing", "shot_%04d.png").empty());
}

// The key's message as the product defines it, hashed by the reference.
std::string reference_key(const std::string& path, std::optional<std::uint64_t> size,
                          std::optional<std::uint64_t> seconds) {
    std::vector<unsigned char> message(path.begin(), path.end());
    // The byte 0xff does not occur in UTF-8, so it marks where the path ends and the numbers
    // begin.
    message.push_back(0xff);
    // Appends a number as eight bytes, lowest first, whatever the byte order of the machine.
    auto le64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) message.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // A value that is absent adds no bytes, and the seconds count only together with a size. With
    // neither, the message is just the path and its end mark.
    if (size) le64(*size);
    if (size && seconds) le64(*seconds);
    // Sixteen hex digits and the terminator. Padding with zeros keeps the key at 16 characters
    // even when the hash is small.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(qn::testing::siphash_reference(message, 1, 3)));
    return hex;
}

// Sets the access and modification times alike. A failed ASSERT leaves only this helper, so the
// calling test is marked as failed but runs on.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(FrameFolder, SourceCacheKeyFollowsPathSizeAndWholeSecond) {
    const fs::path file = f.dir / "Clip.MOV";
    write_text(file, "12345");
    // A fixed time makes the expected key independent of when the test runs.
    set_mtime(file, 1'700'000'000, 100);
    const std::string key = source_cache_key(file);
    EXPECT_EQ(key, reference_key(file.string(), 5, 1'700'000'000));
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(source_cache_key(file), key);

    write_text(file, "abcde");  // same size, same second
    // Writing the file moved its time, so it is set again after the write. 900,000,000 ns still
    // lies in the same whole second, and the key must not change.
    set_mtime(file, 1'700'000'000, 900'000'000);
    EXPECT_EQ(source_cache_key(file), key);
    set_mtime(file, 1'700'000'001, 0);
    EXPECT_NE(source_cache_key(file), key);
    set_mtime(file, 1'700'000'000, 0);
    write_text(file, "abcdef");
    // The time is put back so that only the size, now 6 instead of 5, can account for the new key.
    set_mtime(file, 1'700'000'000, 0);
    EXPECT_NE(source_cache_key(file), key);

    // Paths are case-sensitive here, and a missing file is keyed by its path alone.
    EXPECT_NE(source_cache_key(f.dir / "clip.mov"), source_cache_key(f.dir / "CLIP.MOV"));
    EXPECT_EQ(source_cache_key(f.dir / "gone.mov"), reference_key((f.dir / "gone.mov").string(), {}, {}));
    // Before 1970 only the size counts.
    set_mtime(file, -5, 0);
    // The size is 6 because the file still holds "abcdef" from the last write.
    EXPECT_EQ(source_cache_key(file), reference_key(file.string(), 6, std::nullopt));
    EXPECT_EQ(cache_key_of("a", std::nullopt, std::nullopt), reference_key("a", {}, {}));
    // A path outside ASCII is hashed as its raw bytes.
    EXPECT_EQ(cache_key_of("\xd0\xbf", 1, 2), reference_key("\xd0\xbf", 1, 2));
}

TEST(DerivedHelpers, GrabFrameArguments) {
    // -ss stands before -i, so ffmpeg seeks in the input instead of decoding everything up to that
    // time. The height is fixed at 90, and -2 lets the width follow the aspect ratio, rounded to
    // an even number.
    EXPECT_EQ(grab_frame_args("/m/in.mov", "/c/90_1500.jpg", 90, 1.5),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-ss", "1.500", "-i", "/m/in.mov",
                                        "-frames:v", "1", "-an", "-vf", "scale=-2:90", "-q:v", "5", "-y",
                                        "/c/90_1500.jpg"}));
    // Index 4 is the value after -ss.
    EXPECT_EQ(grab_frame_args("a", "b", 16, 0)[4], "0.000");
    // The marker goes before the extension, because ffmpeg picks the output format from the end of
    // the name.
    EXPECT_EQ(part_path("/p/0123456789abcdefv.mp4"), fs::path("/p/0123456789abcdefv.part.mp4"));
    EXPECT_EQ(part_path("/p/90_12500.jpg"), fs::path("/p/90_12500.part.jpg"));
    EXPECT_EQ(default_clip_label(), "clip");
}

TEST(StripFrames, TimesNamesAndFallbacks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Negative and non-finite times become 0, so infinity does not end up at the upper limit; a
    // huge finite time is cut to 1e9.
    EXPECT_EQ(strip_time(-3), 0);
    EXPECT_EQ(strip_time(nan), 0);
    EXPECT_EQ(strip_time(inf), 0);
    EXPECT_EQ(strip_time(1e300), 1e9);
    // The name joins the height and the time in whole milliseconds, so 12.5 s gives 12500. The
    // upper limit of 1e9 s gives 1e12 ms, which does not fit 32 bits.
    EXPECT_EQ(strip_picture_name(90, 12.5), "90_12500.jpg");
    EXPECT_EQ(strip_picture_name(16, 0.0005), "16_1.jpg");  // halves away from zero
    EXPECT_EQ(strip_picture_name(240, 1e9), "240_1000000000000.jpg");

    using Times = std::vector<double>;
    // For time 12 in a clip of 10 s, the first try is just before the end, 10 − 0.1 = 9.9,
    // followed by steps back of 0.5, 2 and 8 s: 11.5, 10 and 4. The order matters, as the list is
    // compared as it stands.
    EXPECT_EQ(strip_fallback_times(12, 10.0), (Times{9.9, 11.5, 10, 4}));
    // Without a duration there is no end fallback. The steps of 2 and 8 s both stop at 0, and that
    // time is listed once.
    EXPECT_EQ(strip_fallback_times(1, std::nullopt), (Times{0.5, 0}));
    // Each step back from 0 stops at 0 again, which is the time already asked for, so nothing is
    // left to try.
    EXPECT_EQ(strip_fallback_times(0, 10.0), Times{});
    EXPECT_EQ(strip_fallback_times(5, 10.0), (Times{4.5, 3, 0}));  // well before the end: no end fallback
    EXPECT_EQ(strip_fallback_times(0.05, 0.1), (Times{0.0}));  // d − 0.1 = 0 and t − 0.5 → 0 are one time
}

TEST(Waveform, PeaksPerBucket) {
    // Packs samples as 16-bit little-endian bytes. The cast to unsigned comes before the shift, so
    // a negative sample is split by its bit pattern: -1 becomes ff ff.
    auto pcm = [](std::vector<std::int16_t> samples) {
        std::string out;
        for (auto s : samples) {
            out += static_cast<char>(static_cast<std::uint16_t>(s) & 0xff);
            out += static_cast<char>(static_cast<std::uint16_t>(s) >> 8);
        }
        return out;
    };
    EXPECT_TRUE(waveform_peaks("", 16).empty());
    EXPECT_TRUE(waveform_peaks("\x01", 16).empty());  // an odd byte is no sample

    // 8 samples in 16 buckets: one each, then zeros.
    const auto few = waveform_peaks(pcm({-32768, 16384, 0, 8192, -1, 1, 32767, -16384}), 16);
    ASSERT_EQ(few.size(), 16u);
    // A peak is the absolute sample divided by 32768. Only -32768 reaches 1.0; the largest
    // positive sample stays just below it.
    EXPECT_EQ(few[0], 1.0f);
    EXPECT_EQ(few[1], 0.5f);
    EXPECT_EQ(few[2], 0.0f);
    EXPECT_EQ(few[3], 0.25f);
    EXPECT_EQ(few[6], 32767.0f / 32768.0f);
    for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(few[i], 0.0f) << i;

    // 8000 samples in 16 buckets: bucket i is samples 500·i … 500·i + 499.
    std::vector<std::int16_t> second(8000, 0);
    // Each peak sits on the last sample of its bucket, 499 for the first and 999 for the second,
    // with a different value per bucket. A boundary off by one sample would put a peak in the
    // wrong bucket.
    for (int i = 0; i < 16; ++i) second[500 * i + 499] = static_cast<std::int16_t>(1000 * (i + 1));
    const auto peaks = waveform_peaks(pcm(second), 16);
    // Exact comparison works because dividing by a power of two loses nothing here.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(peaks[i], 1000.0f * (i + 1) / 32768.0f) << i;
}

TEST(ProxyArgs, ViewProxyEncoderBlocksAreGolden) {
    const std::vector<std::string> base = {"-i", "in.mov"};
    // An untouched record means no frame rate arguments and an input matrix of auto.
    ProbeInfo info;
    // The longer side is limited to 1920 and not enlarged: 3840x2160 becomes 1920x1080, while
    // 1280x720 keeps its size. The commas inside the expressions are escaped, as ffmpeg would
    // otherwise read them as the start of the next filter.
    const std::string scale =
        "scale=w=if(gte(iw\\,ih)\\,min(1920\\,iw)\\,-2):h=if(gte(iw\\,ih)\\,-2\\,min(1920\\,ih)):in_color_matrix=auto:"
        "out_color_matrix=bt709:out_range=tv,format=yuv420p,"
        "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
    const std::vector<std::string> tail = {"-bf", "0", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "192k", "-colorspace",
                                           "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                                           "-color_range", "tv", "-y", "out.mp4"};
    // Each encoder has its own quality options, but the keyframe distance of 15 is shared.
    // h264_vaapi has no block of its own and gets the libx264 one.
    const std::pair<const char*, std::vector<std::string>> blocks[] = {
        {"h264_nvenc", {"-c:v", "h264_nvenc", "-preset", "p4", "-rc", "vbr", "-cq", "23", "-b:v", "0", "-g", "15",
                        "-pix_fmt", "yuv420p"}},
        {"h264_qsv", {"-c:v", "h264_qsv", "-global_quality", "23", "-g", "15", "-pix_fmt", "nv12"}},
        {"h264_amf", {"-c:v", "h264_amf", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23", "-g", "15", "-pix_fmt",
                      "yuv420p"}},
        {"h264_videotoolbox", {"-c:v", "h264_videotoolbox", "-realtime", "0", "-q:v", "60", "-g", "15", "-pix_fmt",
                               "yuv420p"}},
        {"libx264", {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "15", "-sc_threshold", "0",
                     "-pix_fmt", "yuv420p"}},
        {"h264_vaapi", {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "15", "-sc_threshold", "0",
                        "-pix_fmt", "yuv420p"}},
    };
    // The encoder block must stand between the filter and the common tail, since the whole list is
    // compared in order.
    for (const auto& [encoder, block] : blocks) {
        std::vector<std::string> expected = {"-i", "in.mov", "-vf", scale};
        expected.insert(expected.end(), block.begin(), block.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(view_proxy_args(base, "out.mp4", info, encoder), expected) << encoder;
    }
}

TEST(ProxyArgs, RateAndColourHandling) {
    // Joins the arguments with spaces so that one search can check several neighbours and their
    // order.
    auto args_text = [](const std::vector<std::string>& args) {
        std::string out;
        for (const auto& a : args) out += a + " ";
        return out;
    };
    ProbeInfo vfr;
    vfr.vfr = true;
    // A variable rate source without a known rate is brought to a constant 30. The -c:v in the
    // searched text also shows that the rate comes before the encoder.
    EXPECT_NE(args_text(view_proxy_args({}, "o", vfr, "libx264")).find("-fps_mode cfr -r 30 -c:v"), std::string::npos);
    vfr.fps = 29.97;
    EXPECT_NE(args_text(view_proxy_args({}, "o", vfr, "libx264")).find("-r 29.97 -c:v"), std::string::npos);
    // With no colour tags in the source, auto would have nothing to go by, so the input matrix is
    // named as bt709.
    vfr.untagged = true;
    EXPECT_NE(args_text(view_proxy_args({}, "o", vfr, "libx264")).find("in_color_matrix=bt709:"), std::string::npos);

    // Of the last three arguments, the first chooses VP9 with an alpha plane over H.264, the
    // second forces a constant 30 frames per second, and the third handles colour: false reads the
    // matrix from the source, true assumes bt709, and an empty optional leaves colour alone. The
    // height is limited to 720 and not enlarged.
    EXPECT_EQ(small_proxy_args({"-i", "a"}, "o.mp4", false, true, false),
              (std::vector<std::string>{
                  "-i", "a", "-vf",
                  "scale=-2:min(720\\,ih):in_color_matrix=auto:out_color_matrix=bt709:out_range=tv,"
                  "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv",
                  "-fps_mode", "cfr", "-r", "30", "-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-g", "12",
                  "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a",
                  "128k", "-bf", "0", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range",
                  "tv", "-y", "o.mp4"}));
    // Colour handling off (share copies): plain scale, no tags.
    EXPECT_EQ(small_proxy_args({}, "o.webm", true, false, std::nullopt),
              (std::vector<std::string>{"-vf", "scale=-2:min(720\\,ih)", "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p",
                                        "-crf", "34", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8", "-row-mt",
                                        "1", "-auto-alt-ref", "0", "-g", "12", "-c:a", "libopus", "-b:a", "128k",
                                        "-y", "o.webm"}));
    EXPECT_NE(args_text(small_proxy_args({}, "o", false, false, true)).find("in_color_matrix=bt709:"),
              std::string::npos);
}

}  // namespace
}  // namespace qn::media

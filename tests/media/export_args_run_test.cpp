// Whole export argument lists run by Debian's ffmpeg on short generated
// sources; ffprobe checks what each kept output holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "graph_check.h"
#include "media/args/export_args.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

// The timeline's picture: small, since every case encodes all of it and
// the encoders' work grows with the pixels; b is half its size.
constexpr int kWidth = 256;  // DNxHR takes no narrower picture
constexpr int kHeight = 128;

// Generates the source files once for the whole suite and runs real exports on them. The tests
// write their outputs into the same folder as the sources, so a new output name must not collide
// with a source or with a file another test counts or reads.
class ExportRuns : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // The picture size repeats kWidth and kHeight as text and has to change with them. Clip b
        // differs in size, frame rate, sample rate and channel count, so an export that joins both
        // has to convert one of them.
        make("a.mp4", {"-f", "lavfi", "-i", "testsrc2=size=256x128:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v", "libx264", "-preset",
                       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        make("b.mp4", {"-f", "lavfi", "-i", "testsrc2=size=128x64:rate=30:duration=2", "-f", "lavfi", "-i",
                       "sine=frequency=660:sample_rate=44100:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        make("e.png", {"-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1"});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The output path goes last, after the caller's options. A failed assertion leaves only this
    // function, so the next source is still attempted.
    static void make(const std::string& name, Texts args) {
        base::ProcessSpec spec;
        spec.program = "ffmpeg";
        spec.args = {"-v", "error", "-y"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        spec.args.push_back(path(name));
        auto ran = base::run(spec, std::chrono::seconds(120));
        ASSERT_TRUE(ran && ran->status.success()) << name;
    }
    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    static ExportSpec spec(std::string codec) {
        ExportSpec s;
        s.w = kWidth;
        s.h = kHeight;
        s.fps = 25;
        // Five seconds at 25 frames per second make 125 frames. The last clip ends at 4.5 s, which
        // leaves half a second of empty timeline at the end.
        s.total = 5;
        s.codec = std::move(codec);
        s.quality = 30;
        s.name = "out";
        return s;
    }
    // Clip a at 0 (2 s), clip b at 2.5 s (2 s): a gap and a trailing gap.
    static std::vector<ExportClip> clips() {
        // Clip a covers 0 to 2 s and clip b 2.5 to 4.5 s. Both use the first two seconds of their
        // source at normal speed, which is all that the generated files hold.
        std::vector<ExportClip> out(2);
        for (std::size_t i = 0; i < 2; ++i) {
            auto& c = out[i];
            c.path = path(i == 0 ? "a.mp4" : "b.mp4");
            c.kind = "video";
            c.out = 2;
            c.at = i == 0 ? 0 : 2.5;
            c.speed = 1;
            c.volume = 1;
            c.scale = 1;
        }
        // Only the second clip fades, half a second at each end, so one export covers a clip with
        // fades and one without.
        out[1].fade_in = 0.5;
        out[1].fade_out = 0.5;
        return out;
    }
    // Names both clips by their index in the picture order. Sound-only exports call
    // build_export_args directly, with no order or an empty one.
    static Texts plain(const ExportSpec& s, const std::string& output, std::string encoder = "libx264") {
        return build_export_args(s, clips(), {}, encoder, path(output), std::vector<std::size_t>{0, 1}, 2);
    }

    // A pointer, so that the folder is made when the suite starts and deleted when it ends, not
    // during the program's static setup. Calling path or clips outside that span would dereference
    // null.
    static inline TempDir* dir_ = nullptr;
};


// The case tables fill this by position, so the order of the fields matters. A silent output has
// an empty audio name, and its sample rate and channel count are then not looked at.
struct Expect {
    std::string codec, pix_fmt;
    std::string rate = "25/1";
    std::string audio;  // empty: no sound
    int sample_rate = 0;
    int channels = 0;
};

// Returns the first stream of the type, or null if there is none. The pointer leads into the
// report, so the report has to stay alive while it is used.
const base::json::Value* stream(const base::json::Value& report, const std::string& type) {
    for (const auto& s : report["streams"]) {
        if (s.value("codec_type", "") == type) return &s;
    }
    return nullptr;
}

// ffprobe writes durations as text, such as "5.000000". Anything that is not text gives 0, which
// then fails the comparison with the expected length.
double seconds(const base::json::Value& v) { return v.is_string() ? std::stod(v.get<std::string>()) : 0.0; }

void check_output(const std::string& file, const Expect& e, double duration) {
    const auto report = probed(file);
    const auto* v = stream(report, "video");
    ASSERT_TRUE(v) << file;
    EXPECT_EQ(v->value("codec_name", ""), e.codec) << file;
    EXPECT_EQ(v->value("width", 0), kWidth) << file;
    EXPECT_EQ(v->value("height", 0), kHeight) << file;
    EXPECT_EQ(v->value("r_frame_rate", ""), e.rate) << file;
    EXPECT_EQ(v->value("pix_fmt", ""), e.pix_fmt) << file;
    // Not every container stores a length for each stream; without one, the length of the whole
    // file is used.
    const double length = v->contains("duration") ? seconds((*v)["duration"]) : seconds(report["format"]["duration"]);
    // One frame at 25 per second lasts 0.04 s, so the result may be off by one frame but not by
    // two.
    EXPECT_NEAR(length, duration, 0.041) << file;
    const auto* a = stream(report, "audio");
    // Sound in an output that should be silent is a failure, and the remaining checks need an
    // audio stream, so the function ends here.
    if (e.audio.empty()) {
        EXPECT_FALSE(a) << file;
        return;
    }
    ASSERT_TRUE(a) << file;
    EXPECT_EQ(a->value("codec_name", ""), e.audio) << file;
    EXPECT_EQ(std::stoi(a->value("sample_rate", "0")), e.sample_rate) << file;
    EXPECT_EQ(a->value("channels", 0), e.channels) << file;
}

// ffprobe reads neither the size nor the frames of an animated WebP: its
// codec and rate from ffprobe, the canvas and the frame count from the file.
void check_animated_webp(const std::string& file, double seconds) {
    const auto report = probed(file);
    const auto* v = stream(report, "video");
    ASSERT_TRUE(v) << file;
    EXPECT_EQ(v->value("codec_name", ""), "webp");
    EXPECT_EQ(v->value("r_frame_rate", ""), "25/1");
    const std::string bytes = read_text(file);
    // The height field ends at byte 30, so this length has to be certain before the fixed offsets
    // below are read.
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_EQ(bytes.substr(12, 4), "VP8X");
    // Reads three bytes, lowest first. The inner cast to unsigned char keeps a byte above 127 from
    // turning negative and filling the upper bits when it is widened.
    const auto u24 = [&](std::size_t at) {
        const auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])); };
        return b(0) | b(1) << 8 | b(2) << 16;
    };
    // The canvas fields hold the size less one, so a width of 256 is stored as 255.
    EXPECT_EQ(u24(24) + 1, static_cast<unsigned>(kWidth));
    EXPECT_EQ(u24(27) + 1, static_cast<unsigned>(kHeight));
    // The RIFF chunks after the header, each padded to an even length; the
    // encoder merges equal frames (the gaps), so their durations add up.
    std::size_t ms = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        // A chunk size has four bytes: u24 gives the lower three and the last is shifted in above
        // them. The loop condition guarantees that all eight header bytes exist.
        const std::size_t size = u24(at + 4) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 7])) << 24;
        // A frame's duration follows twelve bytes of position and size, hence the 12 after the
        // eight header bytes.
        if (bytes.compare(at, 4, "ANMF") == 0) ms += u24(at + 8 + 12);
        // An odd size has one padding byte that the size does not count: a chunk of 5 bytes moves
        // the position by 8 + 5 + 1 = 14. Without it, every later chunk name would be read one
        // byte off.
        at += 8 + size + size % 2;
    }
    EXPECT_NEAR(static_cast<double>(ms), seconds * 1000, 41);
}

TEST_F(ExportRuns, VideoOutputs) {
    struct Case {
        std::string codec, file, profile, encoder;
        Expect expect;
    };
    // The rows with an empty encoder pass it on as it is, so those codecs must give a list that
    // runs without one.
    const Case cases[] = {
        {"h264", "h264.mp4", "", "libx264", {"h264", "yuv420p", "25/1", "aac", 48000, 2}},
        {"h265", "h265.mp4", "", "libx265", {"hevc", "yuv420p", "25/1", "aac", 48000, 2}},
        {"h264mov", "h264.mov", "", "libx264", {"h264", "yuv420p", "25/1", "pcm_s16le", 48000, 2}},
        {"av1", "av1.mp4", "", "libsvtav1", {"av1", "yuv420p", "25/1", "aac", 48000, 2}},
        {"vp9", "vp9.webm", "", "libvpx-vp9", {"vp9", "yuv420p", "25/1", "opus", 48000, 2}},
        {"prores", "prores.mov", "hq", "", {"prores", "yuv422p10le", "25/1", "pcm_s16le", 48000, 2}},
        // The ProRes decoder gives 4:4:4 pictures as 12 bits whatever was encoded.
        {"prores", "prores4.mov", "4444", "", {"prores", "yuv444p12le", "25/1", "pcm_s16le", 48000, 2}},
        {"prores4444", "p4444.mov", "", "", {"prores", "yuv444p12le", "25/1", "pcm_s16le", 48000, 2}},
        {"dnxhr", "dnxhr_sq.mov", "sq", "", {"dnxhd", "yuv422p", "25/1", "pcm_s16le", 48000, 2}},
        {"dnxhr", "dnxhr_hqx.mov", "hqx", "", {"dnxhd", "yuv422p10le", "25/1", "pcm_s16le", 48000, 2}},
        {"ffv1", "ffv1.mkv", "", "", {"ffv1", "bgr0", "25/1", "pcm_s16le", 48000, 2}},
        {"nested", "nested.mkv", "", "", {"ffv1", "bgr0", "25/1", "pcm_s16le", 48000, 2}},
        {"webpanim", "anim.webp", "", "", {"webp", "yuv420p", "25/1", "", 0, 0}},
    };
    for (const auto& c : cases) {
        auto s = spec(c.codec);
        s.profile = c.profile;
        const Texts args = plain(s, c.file, c.encoder);
        // An empty answer means that ffmpeg accepted the list. The second argument is true here
        // because the written file is probed next.
        ASSERT_EQ(graph_refusal(args, true), "") << c.codec;
        if (c.codec == "webpanim") {
            check_animated_webp(path(c.file), 5);
            continue;
        }
        check_output(path(c.file), c.expect, 5);
    }
}

TEST_F(ExportRuns, GifOutputs) {
    // The settings ask for 25 frames per second, but a GIF comes out at 15 while its own rate is
    // left at the default. The length may differ by 0.1 s because one frame at that rate already
    // lasts about 0.067 s.
    for (const bool alpha : {false, true}) {
        auto s = spec("gif");
        s.alpha = alpha;
        const std::string file = alpha ? "t.gif" : "o.gif";
        ASSERT_EQ(graph_refusal(plain(s, file), true), "");
        const auto report = probed(path(file));
        const auto* v = stream(report, "video");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->value("codec_name", ""), "gif");
        EXPECT_EQ(v->value("width", 0), kWidth);
        EXPECT_EQ(v->value("r_frame_rate", ""), "15/1");
        EXPECT_NEAR(seconds(report["format"]["duration"]), 5, 0.1);
    }
}

TEST_F(ExportRuns, ImageSequences) {
    const std::pair<std::string, std::string> cases[] = {
        {"png", "png"}, {"jpg", "mjpeg"}, {"tiff", "tiff"}, {"webp", "webp"}};
    for (const auto& [codec, name] : cases) {
        auto s = spec(codec);
        // One second at 25 frames per second must give exactly 25 files, numbered from 00001.
        s.total = 1;
        // The codec name serves as the extension except for tiff, whose files end in tif. The
        // probed name can differ as well: a jpg is reported as mjpeg.
        const std::string pattern = "seq_" + codec + "_%05d." + (codec == "tiff" ? "tif" : codec);
        ASSERT_EQ(graph_refusal(plain(s, pattern), true), "") << codec;
        std::size_t frames = 0;
        for (const auto& e : fs::directory_iterator(dir_->path())) {
            // The comparison adds 1 for each matching name. The prefix contains the codec, so the
            // sequences of the other codecs in the same folder are not counted.
            frames += e.path().filename().string().starts_with("seq_" + codec + "_");
        }
        EXPECT_EQ(frames, 25u) << codec;
        const auto report = probed(path("seq_" + codec + "_00001." + (codec == "tiff" ? "tif" : codec)));
        const auto* v = stream(report, "video");
        ASSERT_TRUE(v) << codec;
        EXPECT_EQ(v->value("codec_name", ""), name);
        EXPECT_EQ(v->value("width", 0), kWidth);
    }
}

TEST_F(ExportRuns, AudioOnlyOutputs) {
    const std::tuple<std::string, std::string, std::string, int> cases[] = {
        {"wav", "out.wav", "pcm_s16le", 48000}, {"mp3", "out.mp3", "mp3", 48000}, {"m4a", "out.m4a", "aac", 48000},
        {"flac", "out.flac", "flac", 48000},    {"opus", "out.opus", "opus", 48000},
    };
    for (const auto& [codec, file, name, rate] : cases) {
        auto s = spec(codec);
        // Clip a is stereo, so the single channel expected below shows that the mix was really
        // brought down to one.
        s.audio_ch = 1;
        // No picture order is passed, and the probe then has to find no video stream at all.
        const Texts args = build_export_args(s, clips(), {}, "libx264", path(file), std::nullopt, 2);
        ASSERT_EQ(graph_refusal(args, true), "") << codec;
        const auto report = probed(path(file));
        EXPECT_FALSE(stream(report, "video")) << codec;
        const auto* a = stream(report, "audio");
        ASSERT_TRUE(a) << codec;
        EXPECT_EQ(a->value("codec_name", ""), name);
        EXPECT_EQ(std::stoi(a->value("sample_rate", "0")), rate) << codec;
        EXPECT_EQ(a->value("channels", 0), 1) << codec;
        // The mix ends with the last sound (4.5 s), not with the timeline.
        EXPECT_NEAR(seconds(report["format"]["duration"]), 4.5, 0.1) << codec;  // MP3 frames pad
    }
}

// A label written to add a statement that writes a file beside the export
// folder: the run makes the export and nothing else.
TEST_F(ExportRuns, ACraftedImageLabelWritesNothingOutsideTheExport) {
    const std::filesystem::path folder = *dir_ / "export";
    const std::filesystem::path outside = *dir_ / "outside.txt";
    std::filesystem::create_directories(folder);
    auto c = clips();
    // The label begins and ends in the middle of a bracket pair. Put between brackets unchanged,
    // it would read as [m], a semicolon, and a metadata statement that prints to the outside file
    // and ends in [n].
    c[0].imgs = {{"m];[m]metadata=mode=print:file=" + outside.string() + "[n", path("e.png"), false, false, 0, 0}};
    const std::string output = (folder / "out.mp4").string();
    // The export must also succeed: a run refused by ffmpeg would leave the outside file absent
    // too and prove nothing about the label.
    EXPECT_EQ(graph_refusal(build_export_args(spec("h264"), c, {}, "libx264", output, std::nullopt, 2), true), "");
    EXPECT_FALSE(std::filesystem::exists(outside));
    std::vector<std::string> made;
    // The export has a folder to itself so that this listing can be compared whole; the sources
    // and the outside file lie one level up.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) made.push_back(entry.path().filename());
    EXPECT_EQ(made, std::vector<std::string>{"out.mp4"});
}

// A timeline with an effect image and keyed opacity: the sound-only runs
// carry none of the picture's statements, so ffmpeg takes them.
TEST_F(ExportRuns, SoundOnlyRunsOfPictureTimelines) {
    auto c = clips();
    c[0].imgs = {{"img0", path("e.png"), false, false, 0, 0}};
    c[0].kf = KeyTracks{};
    c[0].kf->opacity = {{0, 0}, {1, 1}};
    auto mp3 = spec("mp3");
    EXPECT_EQ(graph_refusal(build_export_args(mp3, c, {}, "libx264", path("pic.mp3"), std::nullopt, 2), true), "");

    auto loud = spec("h264mov");
    loud.audio_codec = "pcm16";
    loud.loudness = -14;
    loud.loudness_pass = true;
    // The measuring pass keeps the settings of a video export but has an empty picture order, so
    // only the sound reaches the graph.
    Texts args = build_export_args(loud, c, {}, "libx264", path("loud.wav"), std::vector<std::size_t>{}, 2);
    auto graph = std::find(args.begin(), args.end(), "-filter_complex");
    ASSERT_NE(graph, args.end());
    // The searched text is 8 characters long, and its last one opens the label of the filter's
    // output. The replacement puts the JSON option before that bracket and keeps the bracket, so
    // the graph stays connected.
    const auto at = (graph + 1)->find(":LRA=11[");
    ASSERT_NE(at, std::string::npos);
    (graph + 1)->replace(at, 8, ":LRA=11:print_format=json[");
    // The last two arguments make way for the null muxer, so ffmpeg does all the work and writes
    // no file.
    args.resize(args.size() - 2);
    args.insert(args.end(), {"-f", "null", "-"});
    base::ProcessSpec run;
    run.program = "ffmpeg";
    run.args = {"-nostdin"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    auto ran = base::run(run, std::chrono::seconds(120));
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
    // The filter prints its figures to standard error. All five are needed, because the second
    // pass in LoudnessTarget is fed with exactly these.
    for (const std::string key : {"\"input_i\"", "\"input_tp\"", "\"input_lra\"", "\"input_thresh\"", "\"target_offset\""}) {
        EXPECT_NE(ran->err.find(key), std::string::npos) << key;
    }
}

// ffmpeg's whole diagnostics of a run into the null muxer.
std::string null_run_log(Texts args) {
    args.resize(args.size() - 2);
    args.insert(args.end(), {"-f", "null", "-"});
    base::ProcessSpec run;
    run.program = "ffmpeg";
    run.args = {"-nostdin", "-hide_banner"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    auto ran = base::run(run, std::chrono::seconds(120));
    EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
    return ran ? ran->err : "";
}

// The integrated loudness of a file by ffmpeg's EBU R128 meter.
double integrated_loudness(const std::string& file) {
    // The closing "-y" and "x" are there only to be dropped by null_run_log.
    const std::string log = null_run_log({"-i", file, "-filter_complex", "[0:a]ebur128[m]", "-map", "[m]", "-y", "x"});
    // The meter may print running values before its summary, so the last match is the one for the
    // whole file. The conversion skips the blanks and stops at the unit. Without a match the
    // result is 0, far enough from a target of -14 to fail the check.
    const auto at = log.rfind("I:");
    return at == std::string::npos ? 0 : std::stod(log.substr(at + 2));
}

// Follows the two passes of a loudness export: the first run measures the mix, its figures go into
// the settings, and the second run writes a file whose loudness is then measured independently.
TEST_F(ExportRuns, LoudnessTarget) {
    auto c = clips();
    // Makes the first clip much quieter than the second, so the mix is uneven and does not match
    // the target by itself.
    c[0].volume = 0.2;
    auto measure = spec("h264mov");
    measure.audio_codec = "pcm16";
    measure.loudness = -14;
    measure.loudness_pass = true;
    Texts args = build_export_args(measure, c, {}, "libx264", path("m.wav"), std::vector<std::size_t>{}, 2);
    auto graph = std::find(args.begin(), args.end(), "-filter_complex") + 1;
    graph->replace(graph->find(":LRA=11["), 8, ":LRA=11:print_format=json[");
    const std::string log = null_run_log(args);
    // Takes the text from the last opening brace to the last closing one, both included, which is
    // the JSON block at the end of the log. This works because the block has no nested braces.
    const auto report = base::json::parse(log.substr(log.rfind('{'), log.rfind('}') - log.rfind('{') + 1));
    ASSERT_TRUE(report) << log;
    // The figures are JSON strings, so they are converted from text and not read as numbers.
    const auto figure = [&](const char* key) { return std::stod((*report)[key].get<std::string>()); };

    auto real = spec("wav");
    real.loudness = -14;
    // Without measured figures the export only has to be accepted; its loudness is not checked.
    EXPECT_EQ(graph_refusal(build_export_args(real, c, {}, "libx264", path("one.wav"), std::nullopt, 2), true), "");
    // Filled by position: loudness, true peak, range, threshold and offset. The order has to
    // follow the fields of LoudStats.
    real.loud = LoudStats{figure("input_i"), figure("input_tp"), figure("input_lra"), figure("input_thresh"),
                          figure("target_offset")};
    ASSERT_EQ(graph_refusal(build_export_args(real, c, {}, "libx264", path("two.wav"), std::nullopt, 2), true), "");
    // Allows one loudness unit on either side, so anything from -15 to -13 passes.
    EXPECT_NEAR(integrated_loudness(path("two.wav")), -14, 1);
}

// The variants of the exact-text tables, on real sources into the null muxer.
TEST_F(ExportRuns, TableVariantsRun) {
    auto c = clips();
    // Two points share the first value 1, so the second value jumps from 2 to 3 there instead of
    // moving gradually.
    c[0].ramp = {{0, 0}, {1, 2}, {1, 3}, {2, 3.5}};
    c[0].afx = "highpass=f=200";
    c[1].speed = 3;
    c[1].kf = KeyTracks{};
    c[1].kf->volume = {{2.5, 1}, {3.5, 0.2}};
    c[1].volume = 0.5;
    // Only acceptance by ffmpeg matters here, so the second argument of graph_refusal is false and
    // all variants can share one output name.
    const auto run = [&](const ExportSpec& s, std::string encoder = "libx264") {
        return graph_refusal(build_export_args(s, c, {}, encoder, path("v.mp4"), std::vector<std::size_t>{0, 1}, 2),
                             false);
    };
    // The same settings object serves three runs and is never reset, so each run adds to the one
    // before. The third, for example, still has the fix flag, the height of 361, the rate of 29.97
    // and the bitrate of 800.
    auto s = spec("h264");
    s.fix = true;
    s.loudness = -50;
    EXPECT_EQ(run(s), "");
    s.loudness = -3;
    s.out_w = 641;  // odd sizes: the scale rounds them down to even ones
    s.out_h = 361;
    s.out_fit = "fill";
    s.out_fps = 29.97;
    s.timecode = "01:00:00;00";
    s.color_tags = "srgb";
    s.rate_mode = "vbr";
    s.bitrate = 800;
    EXPECT_EQ(run(s), "");
    s.out_fit = "fit";
    // The low edge of the rounding: taking 1 down to an even number would give 0, which is no
    // usable width, yet the run has to be accepted.
    s.out_w = 1;
    s.rate_mode = "cbr";
    s.color_tags = "709full";
    EXPECT_EQ(run(s), "");
    // From here on each codec starts with fresh settings, so nothing from the H.264 runs carries
    // over.
    auto hevc = spec("hevc");
    hevc.depth = 10;
    hevc.rate_mode = "vbr2";
    hevc.bitrate = 500;
    hevc.maxrate = 900;
    hevc.gop = 12;
    EXPECT_EQ(run(hevc, "libx265"), "");
    auto av1 = spec("av1");
    av1.depth = 10;
    av1.rate_mode = "vbr";
    av1.bitrate = 500;
    EXPECT_EQ(run(av1, "libsvtav1"), "");
    // Transparency is requested from every codec in the list, including jpg, whose format has no
    // alpha channel. The capitals in ProRes4444 differ from the spelling used in VideoOutputs, and
    // that form has to run too.
    for (const std::string codec : {"gif", "webm", "nested", "ProRes4444", "jpg"}) {
        auto t = spec(codec);
        t.alpha = true;
        t.loudness = -14;
        // Both rates differ from the timeline's 25, so each of these runs has a frame rate to
        // convert.
        t.gif_fps = 60;
        t.out_fps = 50;
        EXPECT_EQ(run(t), "") << codec;
    }
}

}  // namespace
}  // namespace qn::media

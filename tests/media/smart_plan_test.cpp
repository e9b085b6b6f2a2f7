// Smart render decisions without any run: which timelines qualify, which
// codecs, how the source probe's answer is read, and the plan of copy,
// encode and gap runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "media/export/plain_order.h"
#include "media/export/smart_probe.h"
#include "media/export/smart_render.h"
#include "export_args_fixture.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;

// The tests below count at 25 frames a second, so a total of 10 s stands for 250 frames.
ExportSpec spec25(double total = 10) {
    ExportSpec s = base_spec();
    s.total = total;
    return s;
}

// `at` is the place on the timeline, while `in` and `out` are times in the source. The length is
// their difference, so clip("a", 0, 2, 12) lies at 0 for 10 s and plays the source from 2 to 12.
// The kind is set after video_clip has built the clip, which is how audio and title clips are made
// here too.
ExportClip clip(const std::string& path, double at, double in, double out, const std::string& kind = "video") {
    ExportClip c = video_clip(at, out - in, path);
    c.kind = kind;
    c.in = in;
    c.out = out;
    return c;
}

// Builds a source that meets the conditions for copying, so a test can spoil one field and know
// that this field alone turned the copy into an encode. Only the cut points vary between callers.
SmartSource h264_source(std::vector<double> cuts) {
    SmartSource s;
    s.codec_name = "h264";
    s.cut_points = std::move(cuts);
    s.rate = 25;
    s.width = 320;
    s.height = 240;
    s.constant_rate = true;
    s.colour_ok = true;
    return s;
}

// About 0.1314 s, the lead expected of a copy whose next keyframe is far enough away. Where
// keyframes stand closer the plan gives a smaller one, such as 0.02 for frames 0.04 s apart.
constexpr double early_seek = 3.0 / 23 + 0.001;

// Builds an expected run. The `false` marks the source as not untagged, and only a copy gets a
// seek lead; encode and gap runs carry 0.
SmartRun run(const std::string& source, double from, std::uint64_t frames, SmartRunKind kind) {
    return SmartRun{source, from, frames, kind, false, kind == SmartRunKind::copy ? early_seek : 0};
}

TEST(PlainClipOrder, UntouchedClipsInTimelineOrder) {
    const auto s = spec25();
    // Audio clips neither count nor block; video clips come sorted by `at`.
    auto order = plain_clip_order(s, {clip("b", 5, 0, 5), clip("m", 0, 0, 10, "audio"), clip("a", 0, 0, 5)}, 0);
    ASSERT_TRUE(order);
    // The answer holds indexes into the list that was passed in, not clips. "a" at 0 s has index 2
    // and "b" at 5 s has index 0, while the audio clip at index 1 is left out.
    EXPECT_EQ(*order, (std::vector<std::size_t>{2, 0}));

    struct Case {
        const char* what;
        std::function<void(ExportClip&)> touch;
        bool plain;
    };
    // The speed cases sit on both sides of the tolerance: 1.0000005 is off by 0.0000005 and
    // passes, 1.00001 is off by 0.00001 and does not. NaN needs its own case because every ordered
    // comparison with it is false, so a test such as "differs by more than the limit" would let it
    // through. Optional fields that are present but neutral, such as scale_y 1 or empty key
    // tracks, still count as plain.
    const Case cases[] = {
        {"speed within a millionth", [](ExportClip& c) { c.speed = 1.0000005; }, true},
        {"speed 1.00001", [](ExportClip& c) { c.speed = 1.00001; }, false},
        {"scale_y present and 1", [](ExportClip& c) { c.scale_y = 1.0; }, true},
        {"scale_y 0.5", [](ExportClip& c) { c.scale_y = 0.5; }, false},
        {"a fade", [](ExportClip& c) { c.fade_in = 0.5; }, false},
        {"speed not a number", [](ExportClip& c) { c.speed = std::nan(""); }, false},
        {"empty blend", [](ExportClip& c) { c.blend = ""; }, true},
        {"an effect", [](ExportClip& c) { c.fx = "hflip"; }, false},
        {"empty key tracks", [](ExportClip& c) { c.kf = KeyTracks{}; }, true},
        {"a still", [](ExportClip& c) { c.still = true; }, false},
    };
    for (const auto& c : cases) {
        // A new clip for every case keeps the changes from adding up, and the clip before it stays
        // plain, so a refusal can come only from the one change.
        auto touched = clip("b", 5, 0, 5);
        c.touch(touched);
        EXPECT_EQ(plain_clip_order(s, {clip("a", 0, 0, 5), touched}, 0).has_value(), c.plain) << c.what;
    }
}

TEST(PlainClipOrder, OverlapsGapsAndRefusals) {
    const auto s = spec25();
    // At 25 fps half a frame (0.02 s) of overlap is allowed.
    EXPECT_TRUE(plain_clip_order(s, {clip("a", 0, 0, 5), clip("b", 4.99, 0, 5)}, 0));
    // The first clip ends at 5, so a start at 4.97 overlaps it by 0.03 s, more than the 0.02 s
    // allowed; the 4.99 above overlaps by 0.01 s.
    EXPECT_FALSE(plain_clip_order(s, {clip("a", 0, 0, 5), clip("b", 4.97, 0, 5)}, 0));
    // Three empty seconds do not disqualify a timeline, because the plan fills them with a gap
    // run. A clip that starts before 0 does.
    EXPECT_TRUE(plain_clip_order(s, {clip("a", 0, 0, 5), clip("b", 8, 0, 5)}, 0));
    EXPECT_FALSE(plain_clip_order(s, {clip("a", -0.1, 0, 5)}, 0));

    // These two clips are plain by themselves, so the refusals that use them come from the
    // adjustment span or from the changed spec.
    const std::vector<ExportClip> two = {clip("a", 0, 0, 5), clip("b", 5, 0, 5)};
    EXPECT_FALSE(plain_clip_order(s, two, 1)) << "an adjustment span";
    auto alpha = s;
    alpha.alpha = true;
    EXPECT_FALSE(plain_clip_order(alpha, two, 0));
    auto nested = s;
    nested.codec = "NESTED";
    EXPECT_FALSE(plain_clip_order(nested, two, 0));
    auto frames = s;
    frames.codec = "png";
    EXPECT_FALSE(plain_clip_order(frames, two, 0));
    EXPECT_FALSE(plain_clip_order(s, {clip("m", 0, 0, 5, "audio")}, 0)) << "only sound";
    // A title clip refuses the whole timeline, unlike an audio clip, which is merely skipped. With
    // audio alone no video is left to order, and that is a refusal too.
    EXPECT_FALSE(plain_clip_order(s, {clip("a", 0, 0, 5), clip("t", 5, 0, 5, "title")}, 0));
}

TEST(SmartRenderCodec, OnlyH264InQualityMode) {
    auto s = spec25();
    // Case and surrounding blanks are ignored, and the mov variant answers with plain "h264", the
    // name that plan_smart_runs compares with the source's codec.
    s.codec = "H264MOV";
    s.rate_mode = " quality ";
    EXPECT_EQ(smart_render_codec(s), std::optional<std::string>("h264"));
    // An empty rate mode counts as quality mode.
    s.rate_mode = "";
    s.codec = "h264";
    EXPECT_EQ(smart_render_codec(s), std::optional<std::string>("h264"));
    // One change at a time, each on a fresh spec, is enough to refuse. A set bitrate refuses even
    // though the rate mode itself was not touched.
    for (auto change : std::vector<std::function<void(ExportSpec&)>>{
             [](ExportSpec& x) { x.rate_mode = "cbr"; }, [](ExportSpec& x) { x.bitrate = 8000; },
             [](ExportSpec& x) { x.depth = 10; }, [](ExportSpec& x) { x.alpha = true; },
             [](ExportSpec& x) { x.codec = "h265"; }, [](ExportSpec& x) { x.codec = ""; }}) {
        auto t = spec25();
        change(t);
        EXPECT_FALSE(smart_render_codec(t)) << t.codec << "/" << t.rate_mode;
    }
}

// A copy must begin and end on a cut point, so what lies outside the outermost usable ones is
// encoded. Source "b" has no cut point after 8, so the stretch from 0 to 8 gives 8 * 25 = 200
// copied frames and the last 2 s give 50 encoded ones.
TEST(SmartPlan, CutPointsSplitAClipIntoEncodeAndCopy) {
    const auto s = spec25(10);
    // Cut points 0, 2.4, 4.4, 8, 12: the head up to 2.4 is encoded, then 240 frames copied.
    SmartSources sources = {{"a", h264_source({0, 2.4, 4.4, 8.0, 12.0})}, {"b", h264_source({0, 4.0, 8.0})}};
    // The clip plays 2 to 12. The first cut point not before 2 is 2.4, so 0.4 * 25 = 10 frames are
    // encoded, and 2.4 to 12 gives 9.6 * 25 = 240 copied. The cut points in between, 4.4 and 8, do
    // not split the copy. The {0} is the clip order, as indexes into the clip list.
    EXPECT_EQ(plan_smart_runs(s, {clip("a", 0, 2, 12)}, {0}, sources, "h264"),
              (std::vector<SmartRun>{run("a", 2.0, 10, SmartRunKind::encode), run("a", 2.4, 240, SmartRunKind::copy)}));
    // Cut points 0, 4, 8 for ten seconds: 200 copied, the last 50 encoded.
    EXPECT_EQ(plan_smart_runs(s, {clip("b", 0, 0, 10)}, {0}, sources, "h264"),
              (std::vector<SmartRun>{run("b", 0, 200, SmartRunKind::copy), run("b", 8.0, 50, SmartRunKind::encode)}));
}

TEST(SmartPlan, GapsAndSourcesThatCannotBeCopied) {
    // With this source the clip from 2 s ends at 12 s, so a total of 13 leaves 1 * 25 = 25 gap
    // frames after it and 2 * 25 = 50 before it. Gap runs have an empty source and start from 0.
    SmartSources sources = {{"b", h264_source({0, 4.0, 8.0})}};
    // A first clip at 2 s and a total one second past the last clip's end.
    EXPECT_EQ(plan_smart_runs(spec25(13), {clip("b", 2, 0, 10)}, {0}, sources, "h264"),
              (std::vector<SmartRun>{run("", 0, 50, SmartRunKind::gap), run("b", 0, 200, SmartRunKind::copy),
                                     run("b", 8.0, 50, SmartRunKind::encode), run("", 0, 25, SmartRunKind::gap)}));

    // The fallback is one encode of the full clip, 10 * 25 = 250 frames, never a refusal.
    const auto whole = std::vector<SmartRun>{run("b", 0, 250, SmartRunKind::encode)};
    // Each change alone rules out copying: codec, size, rate, a steady rate and colours must all
    // fit. In the last case the source could be copied, but its cut points 0 and 0.5 enclose only
    // half a second, too short a stretch to be worth a copy.
    for (auto change : std::vector<std::function<void(SmartSource&)>>{
             [](SmartSource& r) { r.constant_rate = false; }, [](SmartSource& r) { r.width = 640; },
             [](SmartSource& r) { r.codec_name = "hevc"; }, [](SmartSource& r) { r.colour_ok = false; },
             [](SmartSource& r) { r.rate = 30; }, [](SmartSource& r) { r.cut_points = {0, 0.5}; }}) {
        // Each change works on its own copy of the map, so `sources` stays fit for copying.
        SmartSources changed = sources;
        change(changed["b"]);
        EXPECT_EQ(plan_smart_runs(spec25(10), {clip("b", 0, 0, 10)}, {0}, changed, "h264"), whole);
    }
    // A source without an entry in the map is treated like one that cannot be copied.
    EXPECT_EQ(plan_smart_runs(spec25(10), {clip("b", 0, 0, 10)}, {0}, {}, "h264"), whole) << "not probed";

    // A clip starting inside the last frame of the one before follows it directly.
    auto runs = plan_smart_runs(spec25(0), {clip("x", 0, 0, 1), clip("y", 0.99, 0, 1)}, {0, 1}, {}, "h264");
    // "y" starts at 0.99, 0.01 s before "x" ends, yet it keeps all its 25 frames and still starts
    // at 0 in its source. The total of 0 cuts nothing off and adds no gap.
    EXPECT_EQ(runs, (std::vector<SmartRun>{run("x", 0, 25, SmartRunKind::encode), run("y", 0, 25, SmartRunKind::encode)}));
    // A copy's seek never reaches the next keyframe (every frame one here).
    auto intra = plan_smart_runs(spec25(2), {clip("i", 0, 0, 2)}, {0}, {{"i", h264_source({0, 0.04, 0.08, 2.0})}}, "h264");
    // The three cut points up to 0.08 and the one at 2.0 make a single copy. Its lead is 0.02,
    // half the 0.04 s to the next keyframe. The usual 0.131 would seek beyond the keyframes at
    // 0.04 and 0.08, and the copy would start on a later picture.
    ASSERT_EQ(intra.size(), 1u);
    EXPECT_EQ(intra[0].kind, SmartRunKind::copy);
    EXPECT_DOUBLE_EQ(intra[0].seek_lead, 0.02);

    // Halves round up, since rounding to the nearest even number would give 2 here. Negative and
    // NaN inputs give 0 and a value too large gives the maximum; converting such doubles straight
    // to an unsigned integer is undefined in C++, so they must be caught before the cast.
    EXPECT_EQ(smart_frames(2.5), 3u);
    EXPECT_EQ(smart_frames(-1), 0u);
    EXPECT_EQ(smart_frames(std::nan("")), 0u);
    EXPECT_EQ(smart_frames(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(SmartRender, DeclinesWithoutRunningAnythingWhenNothingCanBeCopied) {
    TempDir dir;
    // An ffprobe that knows one keyframe per source: no stretch of a second.
    const fs::path probe = stand_in(
        dir / "ffprobe",
        "echo '{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":\"h264\",\"width\":320,\"height\":240,"
        "\"r_frame_rate\":\"25/1\",\"avg_frame_rate\":\"25/1\",\"pix_fmt\":\"yuv420p\"}],"
        "\"packets\":[{\"pts_time\":\"0.000000\",\"flags\":\"K__\"},{\"pts_time\":\"0.040000\",\"flags\":\"___\"}]}'");
    MediaFolders f;
    FfmpegState state;
    // No file is ever made at the ffmpeg path, so the skip message has to come from the plan and
    // not from a started encoder.
    const FfmpegTools tools{dir / "no-ffmpeg", probe, "", "path"};
    const fs::path output = dir / "out/cut.mp4";
    std::vector<ExportClip> clips = {clip("a", 0, 0, 5), clip("b", 5, 0, 5)};
    // The probe runs before the render and its answer is handed in, so smart_render can decide
    // without asking ffprobe again.
    const auto sources = probe_smart_sources(f.env(), probe, clips, base::Priority::normal);
    EXPECT_EQ(sources.size(), 2u);
    auto answer = smart_render(f.env(), state, tools, spec25(10), clips, {}, sources, "libx264", output, "job/1");
    // This must be an assertion that stops the test, because the next line reads the error, which
    // exists only when the render declined.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, smart_skip);
    EXPECT_FALSE(fs::exists(dir / "out")) << "no working folder";
    // This refusal comes from the rate mode, not from the missing cut points, yet it gives the
    // same message, so a caller needs to know only one.
    auto cbr = spec25(10);
    cbr.rate_mode = "cbr";
    EXPECT_EQ(smart_render(f.env(), state, tools, cbr, {clip("a", 0, 0, 5)}, {}, sources, "libx264", output, "j")
                  .error()
                  .message,
              smart_skip);
    // The working folder lies beside the output file. The slash in the job id becomes an
    // underscore, otherwise "job/1" would name a folder inside another.
    EXPECT_EQ(smart_working_folder(output, "job/1"), dir / "out" / "_smart-job_1");
    // An output name without a folder gets "." as its parent instead of an empty path.
    EXPECT_EQ(smart_working_folder("cut.mp4", "j"), fs::path(".") / "_smart-j");
}

TEST(SmartProbe, OneRunPerSourceGivesItsPacketsAndItsColours) {
    TempDir dir;
    // Answers the packet probe; a source whose first video stream is a cover
    // picture also gets the colour probe's own run, which sees the real one.
    const std::string stream =
        "{\"codec_type\":\"video\",\"codec_name\":\"h264\",\"width\":320,\"height\":240,"
        "\"r_frame_rate\":\"25/1\",\"avg_frame_rate\":\"25/1\",\"pix_fmt\":\"yuv420p\"}";
    const std::string cover =
        "{\"codec_type\":\"video\",\"codec_name\":\"png\",\"width\":32,\"height\":32,"
        "\"disposition\":{\"attached_pic\":1}}";
    const fs::path runs = dir / "runs.txt";
    // The shell takes the first pattern that matches, so the packet call for "covered" must stand
    // before the general packet one, which would match it as well. A call without "packet=" is the
    // colour probe and sees both the cover and the real stream. Every call first adds its
    // arguments as one line to runs.txt.
    const fs::path probe = stand_in(
        dir / "ffprobe",
        "echo \"$*\" >> '" + runs.string() + "'\n"
        "case \"$*\" in\n"
        "  *packet=*covered*) echo '{\"streams\":[" + cover + "],\"packets\":[]}' ;;\n"
        "  *packet=*) echo '{\"streams\":[" + stream + "],\"packets\":[{\"pts_time\":\"0.0\",\"flags\":\"K__\"}]}' ;;\n"
        "  *) echo '{\"streams\":[" + cover + "," + stream + "]}' ;;\n"
        "esac");
    MediaFolders f;
    // "a" appears twice to show that a path is probed once, and the audio clip shows that sound is
    // not probed, which leaves three sources.
    std::vector<ExportClip> clips = {clip("a", 0, 0, 5), clip("b", 5, 0, 5), clip("a", 10, 0, 5),
                                     clip("covered", 15, 0, 5), clip("music", 20, 0, 5, "audio")};
    const auto sources = probe_smart_sources(f.env(), probe, clips, base::Priority::normal);
    EXPECT_EQ(sources.size(), 3u);
    ASSERT_TRUE(sources.contains("a"));
    EXPECT_EQ(sources.at("a").cut_points, std::vector<double>{0.0});
    // The packet probe saw only the cover picture. The name "png" does not match h264, so the plan
    // cannot copy from this source.
    EXPECT_EQ(sources.at("covered").codec_name, "png");

    std::vector<std::string> lines;
    std::istringstream text(read_text(runs));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // Three packet probes and one colour probe. The test stops here on a wrong count because
    // lines.back() below needs at least one line.
    ASSERT_EQ(lines.size(), 4u) << "a, b, covered, then covered's colours";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("packet=") != l.npos; }), 3);
    EXPECT_NE(lines.back().find("covered"), std::string::npos);
    EXPECT_EQ(lines.back().find("packet="), std::string::npos);
    // The second use of "a" gets the same colours as the first although no run was made for it.
    // "covered" must show 320x240 from the real stream and not the cover's 32x32.
    for (const std::size_t i : {0, 1, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(clips[i].untagged);
        EXPECT_TRUE(clips[i].src_pass);
        EXPECT_EQ(clips[i].src_w, 320u);
        EXPECT_EQ(clips[i].src_h, 240u);
    }
    EXPECT_EQ(clips[4].src_w, 0u) << "a sound clip is not probed";
}

TEST(SmartProbe, FrameRatesAndStreamRecords) {
    // 30000/1001 is 29.97003. A plain number is accepted as well, and "0/0" gives 0 instead of the
    // NaN that the division would yield.
    EXPECT_NEAR(parse_frame_rate("30000/1001"), 29.97002997, 1e-8);
    EXPECT_EQ(parse_frame_rate("0/0"), 0);
    EXPECT_EQ(parse_frame_rate("25"), 25);
    EXPECT_EQ(parse_frame_rate("25/2"), 12.5);
    EXPECT_EQ(parse_frame_rate(""), 0);
    EXPECT_EQ(parse_frame_rate("x/2"), 0);

    // An audio stream always comes first in the record, so the parser has to search for the video
    // stream instead of taking the first entry.
    auto record = [](const std::string& stream, const std::string& packets = "[]") {
        auto json = base::json::parse("{\"streams\":[{\"codec_type\":\"audio\"}," + stream + "],\"packets\":" + packets + "}");
        return parse_smart_source(*json);
    };
    // The object is left open on purpose; each case appends its own fields and the closing brace.
    const std::string base = R"({"codec_type":"video","codec_name":"h264","width":320,"height":240,"pix_fmt":"yuv420p")";
    // 30000/1001 and 2997/100 differ by only 0.00003 and count as the same rate, while 29/1 below
    // is almost a whole frame a second off. Two rates of 0/0 agree with each other but say
    // nothing, so they are not constant.
    auto ntsc = record(base + R"(,"r_frame_rate":"30000/1001","avg_frame_rate":"2997/100"})");
    ASSERT_TRUE(ntsc);
    EXPECT_TRUE(ntsc->constant_rate);
    EXPECT_TRUE(ntsc->colour_ok) << "no colour entries";
    EXPECT_EQ(ntsc->width, 320u);
    EXPECT_EQ(ntsc->codec_name, "h264");
    EXPECT_FALSE(record(base + R"(,"r_frame_rate":"30000/1001","avg_frame_rate":"29/1"})")->constant_rate);
    EXPECT_FALSE(record(base + R"(,"r_frame_rate":"0/0","avg_frame_rate":"0/0"})")->constant_rate);
    // Missing colour entries and bt709 in tv range are accepted; full range or another matrix is
    // not.
    EXPECT_FALSE(record(base + R"(,"color_range":"pc"})")->colour_ok);
    EXPECT_TRUE(record(base + R"(,"color_space":"bt709","color_range":"tv"})")->colour_ok);
    EXPECT_FALSE(record(base + R"(,"color_space":"bt470bg"})")->colour_ok);
    // Without a video stream, or with JSON that is not an object, there is no answer at all rather
    // than an empty source.
    EXPECT_FALSE(parse_smart_source(*base::json::parse(R"({"streams":[{"codec_type":"audio"}]})")));
    EXPECT_FALSE(parse_smart_source(*base::json::parse("[]")));

    // Times count from the stream's start; a keyframe that a later packet
    // precedes in time (a leading B-frame) is no cut point.
    auto started = record(base + R"(,"start_time":"1.400000"})",
                          R"([{"pts_time":"1.400000","flags":"K__"},{"pts_time":"1.480000","flags":"__"},
                              {"pts_time":"1.440000"},{"flags":"K"},{"pts_time":"x"},
                              {"pts_time":"11.400000","flags":"K_"},{"pts_time":"11.360000","flags":"_"},
                              {"pts_time":"12.400000","flags":"K_"},{"pts_time":"12.440000","flags":"_"}])");
    ASSERT_TRUE(started);
    // With 1.4 taken off, the keyframes fall at 0, 10 and 11. The one at 10 is followed by a
    // packet at 9.96 and drops out; the one at 11 is followed by 11.04 and stays. Entries without
    // a readable time are passed over, even when flagged as a keyframe.
    ASSERT_EQ(started->cut_points.size(), 2u);
    EXPECT_NEAR(started->cut_points[0], 0, 1e-9);
    EXPECT_NEAR(started->cut_points[1], 11, 1e-9);

    // Video that begins 1.4 s after the container's start keeps its times
    // on the container's clock, the one the encoder's seek counts on.
    auto late = parse_smart_source(*base::json::parse(
        R"({"format":{"start_time":"0.000000"},"streams":[{"codec_type":"video","start_time":"1.400000"}],
            "packets":[{"pts_time":"1.400000","flags":"K_"}]})"));
    ASSERT_TRUE(late);
    // The container's start of 0 is subtracted instead of the stream's 1.4, so the keyframe stays
    // at 1.4. The record before had no container start and used the stream's.
    EXPECT_EQ(late->cut_points, std::vector<double>{1.4});

    auto packets = base::json::parse(R"([{"pts_time":"1.4","flags":"K"},{"pts_time":"2"}])");
    // `at` is the reader's position and moves on with every call: the first gives the keyframe at
    // 1.4 - 1.4 = 0, the second a packet without flags, hence no keyframe, and the third finds the
    // end and gives nothing.
    std::size_t at = 0;
    auto first = parse_packet_line(*packets, at, 1.4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, 0);
    EXPECT_TRUE(first->keyframe);
    EXPECT_FALSE(parse_packet_line(*packets, at, 1.4)->keyframe);
    EXPECT_FALSE(parse_packet_line(*packets, at, 1.4));
    // The last keyframe is judged by the packets after it to the end.
    EXPECT_EQ(smart_cut_points({{10.0, true}, {10.04, false}, {12.0, true}, {11.96, false}}), std::vector<double>{10.0});
}

}  // namespace
}  // namespace qn::media

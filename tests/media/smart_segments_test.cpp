// The command lines and texts of a smart render's segments, join and file
// check, without any run.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/export/smart_segments.h"

namespace qn::media {
namespace {

namespace fs = std::filesystem;

// These values come back in the expected commands: the background as 0x102030, the size as 320:240
// and the total as "-t 10.0000".
ExportSpec spec(const std::string& codec = "h264") {
    ExportSpec s;
    s.w = 320;
    s.h = 240;
    s.fps = 25;
    s.total = 10;
    s.codec = codec;
    s.quality = 23;
    s.bg = "#102030";
    return s;
}

// A gap has no source file. The seek lead is left at its default of 0, so tests that need one set
// it afterwards.
SmartRun run(SmartRunKind kind, std::uint64_t frames = 10, double from = 0, bool untagged = false) {
    return SmartRun{kind == SmartRunKind::gap ? "" : "/m/a.mp4", from, frames, kind, untagged};
}

// Looks for `run` as one unbroken stretch in the given order, so an option is matched together
// with its value, and a value behind some other option does not count.
bool contains(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(SmartSegments, CopyEncodeAndGapArguments) {
    const auto s = spec();
    // The order matters to ffmpeg: "-ss" before "-i" seeks in the input, and options before an
    // output belong to that output. MP4 stores H.264 units with length prefixes while a transport
    // stream needs start codes, hence the bitstream filter. Sound is dropped because the join adds
    // it.
    EXPECT_EQ(smart_segment_args(s, "libx264", run(SmartRunKind::copy, 240, 2.4), "/w/p0001.ts"),
              (std::vector<std::string>{"-hide_banner", "-v", "error", "-ss", "2.400000", "-i", "/m/a.mp4", "-map",
                                        "0:v:0", "-an", "-c:v", "copy", "-frames:v", "240", "-bsf:v",
                                        "h264_mp4toannexb", "-f", "mpegts", "-y", "/w/p0001.ts"}));

    auto late = run(SmartRunKind::copy, 240, 2.4);
    // The lead is added to the start, 2.4 + 0.1 = 2.5. A copy begins at the keyframe at or before
    // the seek, so aiming a little late still begins at 2.4 and avoids falling back to the
    // keyframe before it.
    late.seek_lead = 0.1;
    EXPECT_TRUE(contains(smart_segment_args(s, "libx264", late, "/w/p0001.ts"), {"-ss", "2.500000", "-i"}));

    // The picture is shrunk or grown to fit, padded to full size and marked as bt709 in tv range.
    // {m} stands where an input colour matrix may be named.
    const std::string fit =
        "fps=25,scale=320:240:force_original_aspect_ratio=decrease{m}:out_color_matrix=bt709:out_range=tv,"
        "pad=320:240:(ow-iw)/2:(oh-ih)/2:color=0x102030,format=yuv420p,setsar=1,"
        "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
    auto with = [&](const std::string& matrix) {
        std::string out = fit;
        out.replace(out.find("{m}"), 3, matrix);
        return out;
    };
    // The run is flagged as untagged, so the filter names bt709 as the input matrix. Without the
    // flag scale would have to pick a matrix itself.
    auto encode = smart_segment_args(s, "libx264", run(SmartRunKind::encode, 10, 2.0, true), "/w/p0000.ts");
    EXPECT_TRUE(contains(encode, {"-threads", std::to_string(smart_decode_threads(320, 240)), "-ss", "2.000000", "-i",
                                  "/m/a.mp4", "-map", "0:v:0", "-an", "-frames:v", "10", "-vf",
                                  with(":in_color_matrix=bt709"), "-fps_mode", "passthrough", "-c:v", "libx264"}));
    EXPECT_TRUE(contains(encode, {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                  "-color_trc", "bt709", "-color_range", "tv", "-f", "mpegts", "-y", "/w/p0000.ts"}));
    // Preset p2 goes with the nvenc encoder below and is not given to libx264; "-g" appears only
    // when the spec sets a gop.
    EXPECT_FALSE(contains(encode, {"-preset", "p2"}));
    EXPECT_FALSE(contains(encode, {"-g"}));

    auto tuned = s;
    tuned.profile = " high ";
    tuned.gop = 50;
    // A gap is encoded too, from a generated colour picture in place of a file, 25 frames for one
    // second. It uses the same filter with no input matrix, and the blanks around " high " are
    // trimmed.
    auto gap = smart_segment_args(tuned, "h264_nvenc", run(SmartRunKind::gap, 25), "/w/p0003.ts");
    EXPECT_TRUE(contains(gap, {"-hide_banner", "-v", "error", "-f", "lavfi", "-i", "color=c=0x102030:s=320x240:r=25",
                               "-map", "0:v:0", "-an", "-frames:v", "25", "-vf", with("")}));
    EXPECT_TRUE(contains(gap, {"-preset", "p2"}));
    EXPECT_TRUE(contains(gap, {"-profile:v", "high"}));
    EXPECT_TRUE(contains(gap, {"-g", "50"}));
}

TEST(SmartSegments, RunsOfOneSourceShareAnEncoderRun) {
    using K = SmartRunKind;
    auto of = [](const std::string& source, K kind) {
        SmartRun r = run(kind);
        r.source = kind == K::gap ? "" : source;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<SmartRun> runs;
        std::vector<std::vector<std::size_t>> batches;
    };
    // Six pairs of encode and copy. With one encoder allowed per batch they must give six batches
    // of two.
    std::vector<SmartRun> many_heads;
    for (int i = 0; i < 6; ++i) {
        many_heads.push_back(of("/m/a.mp4", K::encode));
        many_heads.push_back(of("/m/a.mp4", K::copy));
    }
    // One copy more than a batch may hold, so the last index, equal to smart_batch_outputs, has to
    // open a second batch.
    std::vector<SmartRun> many_copies(smart_batch_outputs + 1, of("/m/a.mp4", K::copy));
    std::vector<std::size_t> first_copies(smart_batch_outputs);
    for (std::size_t i = 0; i < first_copies.size(); ++i) first_copies[i] = i;
    // Batches hold indexes into the runs. In the first case index 2 is a second encode of the same
    // source and needs a batch of its own, though the copy at 1 could join the encode at 0. A
    // source that returns later joins its earlier batch across the other source: {0, 2}, then {1}.
    const Case cases[] = {
        {"head, copy and tail of two sources: one encoder a run, the copies ride along, each gap alone",
         {of("/m/a.mp4", K::encode), of("/m/a.mp4", K::copy), of("/m/a.mp4", K::encode), of("", K::gap),
          of("/m/b.mp4", K::copy), of("/m/b.mp4", K::encode), of("", K::gap)},
         {{0, 1}, {2}, {3}, {4, 5}, {6}}},
        {"a source coming back later", {of("/m/a.mp4", K::copy), of("/m/b.mp4", K::copy), of("/m/a.mp4", K::encode)},
         {{0, 2}, {1}}},
        {"heads and copies of one source", many_heads, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}},
        {"at most sixteen outputs a run", many_copies, {first_copies, {smart_batch_outputs}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(smart_batches(c.runs), c.batches);
    }
}

// The seam check starts each decode a quarter frame late: at 25 fps that is 0.25 / 25 = 0.01 s, so
// the seam at 0.8 is read from 0.81 and the one at 2.0 from 2.01.
TEST(SmartSegments, OneRunMakesSeveralSegments) {
    const auto s = spec();
    auto head = run(SmartRunKind::encode, 10, 2.0);
    auto middle = run(SmartRunKind::copy, 50, 2.4);
    middle.seek_lead = 0.1;
    const auto gap = run(SmartRunKind::gap, 25);
    // Runs and output paths are matched by position. The same file is opened twice because head
    // and middle need different seeks, 2.0 and 2.4 + 0.1 = 2.5.
    const auto args = smart_batch_args(s, "libx264", {head, middle, gap}, {"/w/p0000.ts", "/w/p0001.ts", "/w/p0004.ts"});
    // The inputs first, each with its own seek (the encoded one's decoder
    // threads set), then one output each, mapped to its input.
    EXPECT_TRUE(contains(args, {"-hide_banner", "-v", "error", "-threads", std::to_string(smart_decode_threads(320, 240)),
                                "-ss", "2.000000", "-i", "/m/a.mp4", "-ss", "2.500000",
                                "-i", "/m/a.mp4", "-f", "lavfi", "-i", "color=c=0x102030:s=320x240:r=25", "-map",
                                "0:v:0", "-an", "-frames:v", "10"}));
    // Input numbers follow the order of the runs, so the middle maps 1:v:0 and the gap 2:v:0. A
    // wrong number would put another run's pictures into the segment.
    EXPECT_TRUE(contains(args, {"-f", "mpegts", "-y", "/w/p0000.ts", "-map", "1:v:0", "-an", "-c:v", "copy",
                                "-frames:v", "50", "-bsf:v", "h264_mp4toannexb", "-f", "mpegts", "-y", "/w/p0001.ts",
                                "-map", "2:v:0", "-an", "-frames:v", "25"}));
    // One copy and two encodes, as the gap needs an encoder as well.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-c:v"), 3);
    EXPECT_EQ(args.back(), "/w/p0004.ts");

    // The seams' check: one input a seam, from a quarter frame past it for
    // half a second, one null output each.
    EXPECT_EQ(smart_seam_decode_args({0.8, 2.0}, 25, "/e/cut.mp4"),
              (std::vector<std::string>{"-hide_banner", "-v", "error", "-threads", "2", "-ss", "0.810000", "-t",
                                        "0.500000", "-i", "/e/cut.mp4", "-threads", "2", "-ss", "2.010000", "-t",
                                        "0.500000", "-i", "/e/cut.mp4", "-map", "0:v:0", "-f", "null", "-", "-map",
                                        "1:v:0", "-f", "null", "-"}));
}

TEST(SmartSegments, ProgressLanesAndConcatList) {
    // The segments' frames give the first 90 %, the sound the next 5 %.
    EXPECT_DOUBLE_EQ(smart_making_progress(100, 250, 0), 0.36);
    EXPECT_DOUBLE_EQ(smart_making_progress(250, 250, 1), 0.95);
    // Half of the frames give 0.45 and half of the sound 0.025, together 0.475. Values beyond the
    // total are held at their share, so 300 of 250 frames still end at 0.95.
    EXPECT_DOUBLE_EQ(smart_making_progress(125, 250, 0.5), 0.475);
    EXPECT_DOUBLE_EQ(smart_making_progress(300, 250, 2), 0.95);
    EXPECT_DOUBLE_EQ(smart_making_progress(0, 0, 0), 0.9) << "no frames to make";
    // Larger pictures get fewer parallel runs, from six at 1920x1080 down to two at 3840x2160. An
    // unknown size of 0x0 is treated like a small one.
    EXPECT_EQ(smart_lanes(1920, 1080), 6u);
    EXPECT_EQ(smart_lanes(320, 240), 6u);
    EXPECT_EQ(smart_lanes(2560, 1440), 3u);
    EXPECT_EQ(smart_lanes(3840, 2160), 2u);
    EXPECT_EQ(smart_lanes(0, 0), 6u);
    EXPECT_GE(smart_decode_threads(1920, 1080), 2u);
    EXPECT_LE(smart_decode_threads(3840, 2160), 8u);
    // The number is padded to four digits, but a longer one is not cut, so names stay distinct.
    EXPECT_EQ(smart_segment_name(0), "p0000.ts");
    EXPECT_EQ(smart_segment_name(12345), "p12345.ts");

    // Backslashes become slashes. A quote cannot be escaped inside a quoted name in the list, so
    // it is written as a closing quote, an escaped quote and an opening one. Durations are frames
    // over rate: 100 / 25 = 4 and 1 / 25 = 0.04.
    EXPECT_EQ(smart_concat_list({{"C:\\Work\\it's\\p0000.ts", 100}, {"/w/p0001.ts", 1}}, 25),
              "file 'C:/Work/it'\\''s/p0000.ts'\nduration 4.000000\nfile '/w/p0001.ts'\nduration 0.040000\n");
}

TEST(SmartSegments, JoinArguments) {
    const fs::path audio = "/w/a.mka";
    // Both streams are copied, not encoded, so the colour tags are written into the H.264 data by
    // a bitstream filter. "-safe 0" lets the list name absolute paths.
    EXPECT_EQ(smart_join_args(spec(), "/w/list.txt", &audio, "/e/cut.mp4"),
              (std::vector<std::string>{"-hide_banner", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                                        "/w/list.txt", "-i", "/w/a.mka", "-map", "0:v:0", "-map", "1:a:0", "-c", "copy",
                                        "-bsf:v",
                                        "h264_metadata=colour_primaries=1:transfer_characteristics=1:"
                                        "matrix_coefficients=1:video_full_range_flag=0",
                                        "-t", "10.0000", "-movflags", "+faststart", "-y", "/e/cut.mp4"}));
    auto mov = spec("h264mov");
    // A total shorter than one frame is raised to a single frame, 1 / 25 = 0.04 s.
    mov.total = 0.01;
    // A null audio path means a silent result: the list is then the only input and no sound is
    // mapped.
    const auto silent = smart_join_args(mov, "/w/list.txt", nullptr, "/e/cut.mov");
    EXPECT_FALSE(contains(silent, {"-movflags"}));
    EXPECT_FALSE(contains(silent, {"1:a:0"}));
    EXPECT_EQ(std::count(silent.begin(), silent.end(), "-i"), 1);
    EXPECT_TRUE(contains(silent, {"-t", "0.0400", "-y", "/e/cut.mov"}));
}

TEST(SmartSegments, CheckedSplicesAndCheckReadings) {
    using K = SmartRunKind;
    // Copy, encode, copy, gap: after runs 0, 1 and 2.
    EXPECT_EQ(smart_splice_times({run(K::copy, 50), run(K::encode, 25), run(K::copy, 50), run(K::gap, 25)}, 25),
              (std::vector<double>{2.0, 3.0, 5.0}));
    // Encode, encode, copy: only where the kind changes.
    EXPECT_EQ(smart_splice_times({run(K::encode, 25), run(K::encode, 25), run(K::copy, 50)}, 25),
              std::vector<double>{2.0});
    // The end of the last run is not a seam, so a single run has none.
    EXPECT_TRUE(smart_splice_times({run(K::copy, 50)}, 25).empty());

    // The seams spread over the decodes: one each while they last, then
    // more to a decode, never more than eight.
    auto sizes = [](const std::vector<std::vector<double>>& groups) {
        std::vector<std::size_t> out;
        for (const auto& g : groups) out.push_back(g.size());
        return out;
    };
    const std::vector<double> four = {1, 2, 3, 4};
    // The size of a group is the seams over the lanes, rounded up. Four over six gives one each;
    // four over three gives two, so only two of the three lanes are used.
    EXPECT_EQ(smart_seam_groups(four, 6), (std::vector<std::vector<double>>{{1}, {2}, {3}, {4}}));
    EXPECT_EQ(smart_seam_groups(four, 3), (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
    // 20 / 6 rounds up to 4, which makes five groups. 100 / 6 would be 17, so the limit of eight
    // applies and 100 seams need 13 groups, the last with four.
    EXPECT_EQ(sizes(smart_seam_groups(std::vector<double>(20, 1), 6)), (std::vector<std::size_t>{4, 4, 4, 4, 4}));
    EXPECT_EQ(sizes(smart_seam_groups(std::vector<double>(100, 1), 6)).front(), smart_seams_per_decode);
    EXPECT_EQ(smart_seam_groups(std::vector<double>(100, 1), 6).size(), 13u);
    EXPECT_EQ(smart_seam_groups(four, 0).size(), 1u) << "no lanes count as one";
    EXPECT_TRUE(smart_seam_groups({}, 6).empty());

    // Blanks around the number and a leading plus are accepted. Anything else, overflow and
    // trailing letters included, gives 0, so 0 also means that no count could be read.
    EXPECT_EQ(parse_packet_count(" 250\n"), 250u);
    EXPECT_EQ(parse_packet_count("+12"), 12u);
    for (const char* bad : {"", "-3", "N/A", "12x", "99999999999999999999999", "+"}) EXPECT_EQ(parse_packet_count(bad), 0u) << bad;

    EXPECT_FALSE(splice_fault(2.0, 0, " \n"));
    // Output alone is a fault even with exit code 0, because ffmpeg can report damaged pictures
    // and still end normally. Only the first line is kept and the time is rounded to two decimals.
    EXPECT_EQ(splice_fault(12.3456, 0, "[h264 @ 0x1] co located POCs unavailable\r\nmore\n"),
              std::optional<std::string>("склейка на 12.35 с: [h264 @ 0x1] co located POCs unavailable"));
    EXPECT_EQ(splice_fault(0.5, 1, ""), std::optional<std::string>("склейка на 0.50 с: ошибка"));
}

}  // namespace
}  // namespace qn::media

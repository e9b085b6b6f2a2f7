// The export argument list: prologue, inputs and their numbering, plain mode,
// the audio graph and the output options, as exact texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "media/args/audio_graph.h"
#include "media/args/export_args.h"
#include "media/args/rate_control.h"
#include "export_args_fixture.h"

namespace qn::media {
namespace {

using namespace testing;

// An audio codec drops all picture work, so composite mode (no plain order) and plain mode (an
// order, here an empty one) must give the same list. The clip's image and the adjustment limited
// to clip 0 are there to be ignored: in a picture run such things add an input and a "trkb"
// canvas.
TEST(ExportArgs, AudioOnlyRecursion) {
    auto spec = base_spec("mp3");
    std::vector<ExportClip> clips = {audio_clip(0, 3), video_clip(3, 2)};
    clips[1].imgs = {{"lut", "/x/lut.png", true, false, 0, 0}};
    ExportAdjust adj;
    adj.after = 0;
    adj.dur = 5;
    adj.fx = "hflip,";
    adj.only = {0};
    const Texts full = build(spec, clips, std::nullopt, {adj});
    EXPECT_EQ(full, build(spec, clips, std::vector<std::size_t>{}));
    // Two empty lists would also compare equal, so the equality above proves nothing without this
    // check.
    EXPECT_FALSE(full.empty());
    // No picture: no image inputs, canvases or branches.
    EXPECT_FALSE(mentions(full, "lut"));
    EXPECT_FALSE(mentions(full, "trkb"));
    // The clips end at 5 s, but "-t" is the spec's total of 10 s. As one unbroken run, this also
    // shows that no video option slips in between the map and "-vn".
    EXPECT_TRUE(has_run(full, {"-map", "[aout]", "-c:a", "libmp3lame", "-b:a", "320k", "-vn", "-t", "10.0000", "-y"}));
}

TEST(ExportArgs, PrologueAndThreads) {
    auto spec = base_spec();
    // A total of 0 is raised to one frame, 1/25 = 0.0400 s, both for the background source and for
    // the output's "-t".
    spec.total = 0;
    spec.bg = "#102030";
    const Texts args = build(spec, {}, std::nullopt);
    EXPECT_EQ(args.front(), "-hide_banner");
    EXPECT_TRUE(has_run(args, {"-f", "lavfi", "-i", "color=c=0x102030:s=320x240:r=25:d=0.0400"}));
    EXPECT_TRUE(has_run(args, {"-t", "0.0400"}));
    // NaN fails every comparison, so a minimum can let it through depending on how it is written.
    // It has to end up as one frame, just like 0.
    spec.total = std::nan("");
    EXPECT_TRUE(mentions(build(spec, {}, std::nullopt), "d=0.0400"));
    // The background colour is still set here. With alpha and a codec that carries it, transparent
    // black takes its place, and the format=rgba step keeps the alpha channel.
    spec.alpha = true;
    spec.codec = "prores4444";
    EXPECT_TRUE(has_run(build(spec, {}, std::nullopt), {"-i", "color=c=black@0.0:s=320x240:r=25:d=0.0400,format=rgba"}));

    // The user's export leaves its threads to the encoder; background work gets half.
    const std::tuple<bool, unsigned, Texts> cases[] = {
        {false, 1, {}},  {false, 2, {}},  {false, 0, {}}, {false, 3, {}}, {false, 16, {}},
        {true, 0, {"2"}}, {true, 1, {"1"}}, {true, 2, {"1"}}, {true, 9, {"4"}},
    };
    // Background work gets half the count, rounded down but at least 1: 9 gives 4, and both 2 and
    // 1 give 1. A count of 0 gives 2.
    for (const auto& [background, n, count] : cases) {
        const Texts t = thread_args(background, n);
        // An empty expectation means no thread option at all, not an option with an empty value.
        if (count.empty()) {
            EXPECT_TRUE(t.empty()) << n;
        } else {
            EXPECT_EQ(t, (Texts{"-threads", count[0], "-filter_complex_threads", count[0], "-filter_threads", count[0]}));
        }
    }
    // The same rule through the whole builder: 16 is the thread count handed in, and a foreground
    // run must not mention threads anywhere.
    EXPECT_FALSE(mentions(build(base_spec(), {}, std::nullopt, {}, "libx264", 16), "threads"));
    // Background work: the count up front, and among the output's options, where the encoder takes it.
    auto behind = base_spec();
    behind.background = true;
    const Texts back = build(behind, {video_clip(0, 10)}, std::vector<std::size_t>{0}, {}, "libx264", 4);
    // ffmpeg applies such an option to the file named next, so one copy stands before the first
    // input and another before the output. Half of 4 is 2. In a background run the thread options
    // come even before "-hide_banner".
    EXPECT_EQ(Texts(back.begin(), back.begin() + 2), (Texts{"-threads", "2"}));
    EXPECT_EQ(Texts(back.end() - 4, back.end()), (Texts{"-threads", "2", "-y", "/tmp/out.mp4"}));
    // The audio-only path builds its own ending, so it is checked separately for the copy before
    // "-y".
    behind.codec = "mp3";
    EXPECT_TRUE(has_run(build(behind, {audio_clip(0, 5)}, std::nullopt, {}, "libx264", 4), {"-threads", "2", "-y"}));
}

// The "-i" values in order: input n is the n-th.
Texts input_list(const Texts& args) {
    Texts out;
    // Comparing i + 1 leaves a last "-i" without a value unread, and works for an empty list,
    // where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-i") out.push_back(args[i + 1]);
    }
    return out;
}

// Every "[n:v]" and "[n:a]" the graph reads, as the input's value and the stream letter.
std::vector<std::pair<std::string, char>> graph_reads(const Texts& args) {
    const Texts inputs = input_list(args);
    std::vector<std::pair<std::string, char>> out;
    const std::string graph = graph_text(args);
    // Each '[' is tried in turn, so plain labels such as "[a0]" are met too and have to be sorted
    // out below.
    for (auto open = graph.find('['); open != std::string::npos; open = graph.find('[', open + 1)) {
        const auto colon = graph.find(':', open);
        const auto close = graph.find(']', open);
        // For a label without a colon, find() returns a colon from further along the graph, which
        // lies past the closing bracket. An empty number is dropped here because all_of accepts an
        // empty range and stoul would then throw.
        if (colon == std::string::npos || close == std::string::npos || colon > close || colon == open + 1) continue;
        const std::string number = graph.substr(open + 1, colon - open - 1);
        if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const std::size_t n = std::stoul(number);
        // A number beyond the input list becomes a readable text instead of an out-of-range
        // access, so the comparison fails with a message that tells why.
        out.emplace_back(n < inputs.size() ? inputs[n] : "past the inputs", graph[colon + 1]);
    }
    return out;
}

TEST(ExportArgs, TheBackgroundIsAnInputOnlyWhereTheGraphReadsIt) {
    const std::string black = "color=c=black:s=320x240:r=25:d=10.0000";
    // Marks a clip as a source that may pass through unscaled and has exactly the 320x240 of the
    // frame. Both the flag and the size count: the smaller clip below keeps the flag but has
    // another size.
    const auto frame_sized = [](ExportClip c) {
        c.src_pass = true;
        c.src_w = 320;
        c.src_h = 240;
        return c;
    };
    auto small = frame_sized(video_clip(2, 3, "first.mp4"));
    small.src_w = 160;
    small.src_h = 120;
    auto half = video_clip(0, 10, "first.mp4");
    // At half scale the clip leaves part of the frame open, so the composite needs the background
    // behind it.
    half.scale = 0.5;
    auto sound = base_spec("mp3");
    struct Case {
        const char* name;
        ExportSpec spec;
        std::vector<ExportClip> clips;
        PlainOrder order;
        Texts inputs;
        std::vector<std::pair<std::string, char>> reads;
    };
    // In the composite cases the black source is input 0 and moves the clip to input 1. In the
    // plain and sound-only cases the clips start at 0. An input that nothing reads, or a read with
    // a wrong number, shows up as a difference in one of the two lists.
    const std::vector<Case> cases = {
        {"a plain run whose first clip covers the frame", base_spec(),
         {frame_sized(video_clip(0, 5, "first.mp4")), frame_sized(video_clip(5, 5, "second.mp4"))},
         std::vector<std::size_t>{0, 1},
         {"first.mp4", "second.mp4"},
         {{"first.mp4", 'v'}, {"second.mp4", 'v'}, {"first.mp4", 'a'}, {"second.mp4", 'a'}}},
        // The plain run pads a smaller picture and fills its gaps itself.
        {"a plain run with a gap and a smaller clip", base_spec(),
         {small, video_clip(6, 4, "second.mp4")},
         std::vector<std::size_t>{0, 1},
         {"first.mp4", "second.mp4"},
         {{"first.mp4", 'v'}, {"second.mp4", 'v'}, {"first.mp4", 'a'}, {"second.mp4", 'a'}}},
        {"a composite whose clip does not cover the frame", base_spec(), {half}, std::nullopt,
         {black, "first.mp4"},
         {{black, 'v'}, {"first.mp4", 'v'}, {"first.mp4", 'a'}}},
        {"a composite with a gap before its clip", base_spec(), {video_clip(2, 8, "first.mp4")}, std::nullopt,
         {black, "first.mp4"},
         {{black, 'v'}, {"first.mp4", 'v'}, {"first.mp4", 'a'}}},
        {"a sound-only run", sound, {video_clip(0, 5, "first.mp4"), audio_clip(5, 5)}, std::nullopt,
         {"first.mp4", "a.wav"},
         {{"first.mp4", 'a'}, {"a.wav", 'a'}}},
    };
    for (const auto& c : cases) {
        const Texts args = build(c.spec, c.clips, c.order);
        // Inputs are compared in order, because their position is the number the graph uses.
        EXPECT_EQ(input_list(args), c.inputs) << c.name;
        auto reads = graph_reads(args);
        // The order in which the graph mentions its inputs is not under test, so both sides are
        // sorted. Duplicates survive sorting, so a stream read twice would still be noticed.
        std::sort(reads.begin(), reads.end());
        auto want = c.reads;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(reads, want) << c.name;
    }
}

// Numbers run in the order of the inputs: background 0, the two clips 1 and 2, the image 3, the
// opacity mask 4. The graph refers to them by number, so adding or skipping one shifts all that
// follow.
TEST(ExportArgs, InputNumbering) {
    auto spec = base_spec();
    std::vector<ExportClip> clips = {video_clip(0, 2, "v.mp4"), video_clip(2, 3, "still.png")};
    clips[0].in = 1.5;
    clips[0].out = 3.5;
    // The second image has an empty label, so no graph statement could name its result. It must
    // not take up an input number either, or the mask would move from 4 to 5.
    clips[0].imgs = {{"img0", "/x/e.png", false, false, 0, 0}, {"", "/x/skipped.png", false, false, 0, 0}};
    clips[1].still = true;
    clips[1].kf = KeyTracks{};
    // Key times are on the timeline. The clip starts at 2, so keys at 2 and 3 become a ramp from
    // 0.0000 lasting 1.0000 in the mask's expression.
    clips[1].kf->opacity = {{2, 0}, {3, 1}};
    const Texts args = build(spec, clips, std::nullopt);
    // These 28 entries cover four inputs, and the last one, "-f", opens the mask source. The
    // trimmed clip reads 3.5 - 1.5 = 2 s plus one frame, 2.0400. The still is looped for its own 3
    // s, the image for the whole 10 s.
    const Texts inputs(args.begin(), args.begin() + 28);
    EXPECT_EQ(inputs, (Texts{"-hide_banner", "-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=10.0000",
                             "-ss", "1.5000", "-t", "2.0400", "-i", "v.mp4",
                             "-loop", "1", "-framerate", "25", "-t", "3.0000", "-i", "still.png",
                             "-loop", "1", "-framerate", "25", "-t", "10.0000", "-i", "/x/e.png",
                             "-f"}));
    // The mask source is a tiny white picture, since the graph computes its values and scales it
    // to the frame.
    EXPECT_TRUE(has_run(args, {"-f", "lavfi", "-i", "color=c=white:s=16x16:r=25:d=10.0000"}));
    const Texts graph = graph_of(args);
    ASSERT_GE(graph.size(), 2u);
    EXPECT_EQ(graph[0], "[3:v]format=rgba,scale=320:240[img0]");
    // The mask's grey level is 255 times the opacity: at T = 0.5 the clip() term is 0.5, giving
    // 127.5. The commas inside the expression are escaped, because a bare comma would end the
    // filter.
    EXPECT_EQ(graph[1],
              "[4:v]format=gray,geq=lum='255*(0.000000+clip((T-0.0000)/1.0000\\,0\\,1)*1.000000)',scale=320:240[opk0]");
}

TEST(ExportArgs, OtherInputs) {
    auto spec = base_spec();
    // Clips without length, so each generated source below comes out at the one-frame minimum of
    // 0.0400 s.
    std::vector<ExportClip> clips(4, video_clip(0, 0));
    // The colour is cleaned up before use: the blank and both hash signs go and the digits become
    // upper case, giving 0xA1B2C3.
    clips[0].gen = GenSpec{"solid", " ##A1b2C3"};
    // A three-digit colour is not expanded to six digits. It falls back to black, as the second
    // expected source shows.
    clips[1].gen = GenSpec{"solid", "#fff"};
    clips[2].seq = SeqSpec{"/frames", "f%05d.png", 7, 12};
    clips[2].freeze = true;
    clips[3].kf = KeyTracks{};
    clips[3].kf->opacity = {{1, 0.5}};  // one key: no mask
    clips[3].matte_segs = {{0, 1, "/m/s0.mov"}};
    clips[3].matte = "/m/matte.mov";
    const Texts args = build(spec, clips, std::nullopt);
    EXPECT_TRUE(has_run(args, {"-i", "color=c=0xA1B2C3:s=320x240:r=25:d=0.0400"}));
    EXPECT_TRUE(has_run(args, {"-i", "color=c=0x000000:s=320x240:r=25:d=0.0400"}));
    // The sequence brings its own rate of 12 and first number 7. These describe how the files are
    // read, so they have to stand before their "-i". The project's rate of 25 plays no part in
    // "-framerate" here.
    EXPECT_TRUE(has_run(args, {"-framerate", "12", "-start_number", "7", "-ss", "0.0000", "-t", "0.0800", "-i",
                               "/frames/f%05d.png"}));
    // The segment file first, then the matte file; no mask source.
    EXPECT_TRUE(has_run(args, {"-i", "/m/s0.mov", "-loop", "1", "-framerate", "25", "-t", "10.0000", "-i",
                               "/m/matte.mov", "-filter_complex"}));
    // With a second segment the segment files take over and the whole-clip matte file is no longer
    // an input.
    clips[3].matte_segs.push_back({1, 2, "/m/s1.mov"});
    EXPECT_FALSE(mentions(build(spec, clips, std::nullopt), "matte.mov"));
}

// Three limited adjustments give three transparent canvases, trkb0 to trkb2. They are the first
// statements of the graph, ahead of the split that hands out the background.
TEST(ExportArgs, LimitedAdjustmentBranches) {
    std::vector<ExportAdjust> adjust(3);
    adjust[0].only = {0};
    adjust[1].only = {1};
    adjust[2].only = {1};
    adjust[2].before = 1;
    const Texts graph = graph_of(build(base_spec(), {video_clip(0, 5), video_clip(5, 5)}, std::nullopt, adjust));
    const Texts head = {"color=c=black@0.0:s=320x240:r=25:d=10.0000,format=rgba[trkb0]",
                        "color=c=black@0.0:s=320x240:r=25:d=10.0000,format=rgba[trkb1]",
                        "color=c=black@0.0:s=320x240:r=25:d=10.0000,format=rgba[trkb2]",
                        "[0:v]split=3[pre0][pre1][prec0]"};
    // ASSERT ends the test here when the graph is too short. Going on would form an iterator past
    // the end in the slice below.
    ASSERT_GE(graph.size(), head.size());
    EXPECT_EQ(Texts(graph.begin(), graph.begin() + 4), head);
}

TEST(ExportArgs, PlainMode) {
    const auto spec = base_spec();
    // The step that brings a picture to the frame: scale down or up until it fits inside, then
    // centre it on black. It is shared by the expectations below, and its absence marks a clip
    // that passes through.
    const std::string fit =
        ",scale=320:240:force_original_aspect_ratio=decrease:out_color_matrix=bt709:out_range=tv,pad=320:240:(ow-iw)/2:"
        "(oh-ih)/2:color=black,format=yuv420p";
    std::vector<ExportClip> two = {video_clip(0, 5), video_clip(5, 5)};
    // The second clip is flagged and has the frame's size, so its statement has no scale or pad.
    two[1].src_pass = true;
    two[1].src_w = 320;
    two[1].src_h = 240;
    // Order of the statements: clip pictures, their concat, clip sounds, the mix, then the colour
    // tags. setsar=1 is needed because concat wants pieces with equal parameters. Sounds are not
    // concatenated but placed by delay, 5 s being 5000 ms, and normalize=0 keeps amix from
    // lowering the levels.
    EXPECT_EQ(graph_of(build(spec, two, std::vector<std::size_t>{0, 1})),
              (Texts{"[0:v]setpts=PTS-STARTPTS,fps=25" + fit + ",setsar=1,trim=duration=5.0000,setpts=PTS-STARTPTS[pc0]",
                     "[1:v]setpts=PTS-STARTPTS,fps=25,setsar=1,trim=duration=5.0000,setpts=PTS-STARTPTS[pc1]",
                     "[pc0][pc1]concat=n=2:v=1:a=0[vcat]",
                     "[0:a]asetpts=PTS-STARTPTS,atempo=1.000000,adelay=0:all=1,asetpts=N/SR/TB,"
                     "aformat=sample_rates=48000:channel_layouts=stereo[a0]",
                     "[1:a]asetpts=PTS-STARTPTS,atempo=1.000000,adelay=5000:all=1,asetpts=N/SR/TB,"
                     "aformat=sample_rates=48000:channel_layouts=stereo[a1]",
                     "[a0][a1]amix=inputs=2:duration=longest:normalize=0[aout]",
                     "[vcat]setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[vtag]"}));

    // A gap before, a gap too short to fill, a one-frame clip, a size that is
    // not the frame's, an untagged source and a trailing gap.
    std::vector<ExportClip> gaps = {video_clip(1, 2), video_clip(3.019, 0), video_clip(3.059, 4.941)};
    // Timeline: the first clip runs 1 to 3 s. The 0.019 s before the second is less than a 0.04 s
    // frame and gets no filler. The second clip has no length and becomes one frame, 3.019 to
    // 3.059. The third ends at 3.059 + 4.941 = 8 s, leaving 2 s of the total.
    gaps[1].src_pass = true;
    // The height matches but the width does not, so the flag alone must not spare this clip the
    // scale and pad.
    gaps[1].src_w = 640;
    gaps[1].src_h = 240;
    // A source without colour tags has its matrix stated to the scaler through in_color_matrix.
    gaps[2].untagged = true;
    gaps[2].muted = true;
    auto spec2 = spec;
    spec2.total = 10;
    const Texts g = graph_of(build(spec2, gaps, std::vector<std::size_t>{0, 1, 2}));
    // A filler carries the index of the clip it stands before. The one after the last clip takes
    // the clip count, hence pg3 with three clips.
    EXPECT_EQ(g[0], "color=c=black:s=320x240:r=25:d=1.0000,format=yuv420p,setsar=1[pg0]");
    EXPECT_TRUE(g[1].starts_with("[0:v]") && g[1].ends_with("trim=duration=2.0000,setpts=PTS-STARTPTS[pc0]"));
    EXPECT_EQ(g[2], "[1:v]setpts=PTS-STARTPTS,fps=25" + fit + ",setsar=1,trim=duration=0.0400,setpts=PTS-STARTPTS[pc1]");
    EXPECT_NE(g[3].find("force_original_aspect_ratio=decrease:in_color_matrix=bt709:out_color_matrix"),
              std::string::npos);
    EXPECT_EQ(g[4], "color=c=black:s=320x240:r=25:d=2.0000,format=yuv420p,setsar=1[pg3]");
    // concat's n counts fillers and clips together: two and three make 5. A wrong n would leave
    // labels unconnected.
    EXPECT_EQ(g[5], "[pg0][pc0][pc1][pc2][pg3]concat=n=5:v=1:a=0[vcat]");

    // With no clips one filler covers the whole total. The concat of a single piece still follows,
    // so the later statements find "[vcat]" in this case too.
    EXPECT_EQ(graph_of(build(spec, {}, std::vector<std::size_t>{}))[0],
              "color=c=black:s=320x240:r=25:d=10.0000,format=yuv420p,setsar=1[pg0]");
    EXPECT_EQ(graph_of(build(spec, {}, std::vector<std::size_t>{}))[1], "[pg0]concat=n=1:v=1:a=0[vcat]");
}

// The statement of clip `i`'s audio in a one-clip or more-clip run.
std::string audio_statement(const Texts& graph, std::size_t i) {
    return statement_ending(graph, "[a" + std::to_string(i) + "]");
}

TEST(ExportArgs, ClipAudio) {
    // Two sounding clips: each is brought to the mix's format (48 kHz stereo here) at its end.
    auto spec = base_spec("mp3");
    // The delay is the clip's start in milliseconds: 2.5 s gives 2500.
    std::vector<ExportClip> clips = {audio_clip(0, 1), audio_clip(2.5, 2)};
    EXPECT_EQ(audio_statement(graph_of(build(spec, clips, std::nullopt)), 1),
              "[1:a]asetpts=PTS-STARTPTS,atempo=1.000000,adelay=2500:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]");

    // Puts the clip second, after a plain one, so its input and label are always 1 and there is a
    // real mix, which brings the closing aformat.
    const auto one = [&](ExportClip c, const ExportSpec& s) {
        return audio_statement(graph_of(build(s, {audio_clip(0, 1), c}, std::nullopt)), 1);
    };
    // A start before 0 gives a delay of 0. Speed 3 is split into 2 times 1.5, as one atempo step
    // here does not go above 2. The clip then lasts 4 / 3 = 1.33 s, so a 9 s fade-out would begin
    // before the clip and its start is held at 0. Volume and effects come before the fades.
    auto c = audio_clip(-1, 4);
    c.speed = 3;
    c.volume = 0.5;
    c.fade_in = 0.25;
    c.fade_out = 9;
    c.afx = "highpass=f=200";
    EXPECT_EQ(one(c, spec),
              "[1:a]asetpts=PTS-STARTPTS,atempo=2,atempo=1.500000,volume=0.5000,highpass=f=200,"
              "afade=t=in:st=0:d=0.2500:curve=qua,afade=t=out:st=0.0000:d=9.0000:curve=qua,adelay=0:all=1,"
              "asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]");
    c = audio_clip(0, 4);
    // Slow speeds are split the same way, 0.3 = 0.5 x 0.6. The clip lasts 4 / 0.3 = 13.3333 s, so
    // the 1 s fade-out starts at 12.3333.
    c.speed = 0.3;
    // So close to 1 that it counts as unchanged, and no volume filter is written.
    c.volume = 1.0000005;
    c.fade_out = 1;
    EXPECT_EQ(one(c, spec),
              "[1:a]asetpts=PTS-STARTPTS,atempo=0.5,atempo=0.600000,afade=t=out:st=12.3333:d=1.0000:curve=qua,"
              "adelay=0:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]");
    c = audio_clip(1, 4);
    // A speed that is not positive is played as 1.
    c.speed = -2;
    c.kf = KeyTracks{};
    // Keys at 1 and 2 on a clip that starts at 1 become times 0 to 1. At t = 0.25 the volume is 1
    // - 0.25 = 0.75. eval=frame is needed because the volume filter otherwise evaluates its
    // expression once.
    c.kf->volume = {{1, 1}, {2, 0}};
    EXPECT_EQ(one(c, spec),
              "[1:a]asetpts=PTS-STARTPTS,atempo=1.000000,volume=volume=1.000000+clip((t-0.0000)/1.0000\\,0\\,1)*"
              "-1.000000:eval=frame,adelay=1000:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]");

    // The middle ramp pair has no length on the timeline and is skipped.
    c = audio_clip(0, 4);
    // Each point pairs a time in the source with a time in the result, and a piece's tempo is the
    // source span over the result span. From {0, 0} to {1, 2} that is 1 / 2 = 0.5, from {1, 3} to
    // {3, 4} it is 2 / 1 = 2. The middle pair covers no source time and yields no piece.
    c.ramp = {{0, 0}, {1, 2}, {1, 3}, {3, 4}};
    auto fixed = spec;
    // With this flag an aresample step comes first, ahead of the timestamp reset, in ramped and
    // unramped clips alike.
    fixed.fix = true;
    const Texts g = graph_of(build(fixed, {audio_clip(0, 1), c}, std::nullopt));
    // Cuts the graph from the second clip's first statement on, so the indexes below do not depend
    // on how many statements the first clip has.
    const Texts ramp(std::find_if(g.begin(), g.end(), [](const std::string& s) { return s.starts_with("[1:a]"); }),
                     g.end());
    ASSERT_GE(ramp.size(), 5u);
    // The split has one output per piece that is kept, 2 and not 3, since an unused output would
    // be an error in ffmpeg.
    EXPECT_EQ(ramp[0], "[1:a]aresample=async=0:first_pts=0,asetpts=PTS-STARTPTS,asplit=2[ar1i0][ar1i1]");
    EXPECT_EQ(ramp[1], "[ar1i0]atrim=start=0.000000:end=1.000000,asetpts=PTS-STARTPTS,atempo=0.500000[ar1s0]");
    EXPECT_EQ(ramp[2], "[ar1i1]atrim=start=1.000000:end=3.000000,asetpts=PTS-STARTPTS,atempo=2.000000[ar1s1]");
    EXPECT_EQ(ramp[3], "[ar1s0][ar1s1]concat=n=2:v=0:a=1[ar1rmp]");
    // anull changes nothing. It gives the chain after the concat a first filter, so the further
    // steps can each be joined with a comma.
    EXPECT_EQ(ramp[4], "[ar1rmp]anull,adelay=0:all=1,asetpts=N/SR/TB,aformat=sample_rates=48000:channel_layouts=stereo[a1]");
    // A single sound is not mixed, so the closing aformat is absent.
    EXPECT_EQ(graph_of(build(fixed, {audio_clip(0, 1)}, std::nullopt))[0],
              "[0:a]aresample=async=0:first_pts=0,asetpts=PTS-STARTPTS,atempo=1.000000,adelay=0:all=1,"
              "asetpts=N/SR/TB[a0]");
}

TEST(ExportArgs, SilentClipsAndTheMix) {
    auto spec = base_spec("wav");
    std::vector<ExportClip> clips = {audio_clip(0, 1), audio_clip(1, 1), audio_clip(2, 1), video_clip(0, 1)};
    // Volume 0 and a still picture both count as silent. The remaining labels keep their clip's
    // index, so the mix reads a0 and a2 and counts 2 inputs.
    clips[1].volume = 0;
    clips[3].still = true;
    const Texts g = graph_of(build(spec, clips, std::nullopt));
    EXPECT_EQ(g.back(), "[a0][a2]amix=inputs=2:duration=longest:normalize=0[aout]");
    // What is mixed is first brought to one format, the one asked for or 48 kHz stereo.
    const auto format_of = [](const Texts& graph, const std::string& label) {
        for (const auto& st : graph) {
            // Returns the last filter of the statement together with its label. If there is no
            // comma, rfind gives npos, npos + 1 wraps to 0 and the whole statement is returned.
            if (st.ends_with("[" + label + "]")) return st.substr(st.rfind(',') + 1);
        }
        // No such label: the empty text makes the caller's comparison fail.
        return std::string();
    };
    EXPECT_EQ(format_of(g, "a0"), "aformat=sample_rates=48000:channel_layouts=stereo[a0]");
    EXPECT_EQ(format_of(g, "a2"), "aformat=sample_rates=48000:channel_layouts=stereo[a2]");
    auto asked = spec;
    asked.audio_hz = 44100;
    asked.audio_ch = 1;
    EXPECT_EQ(format_of(graph_of(build(asked, clips, std::nullopt)), "a0"), "aformat=sample_rates=44100:channel_layouts=mono[a0]");
    // One sound keeps its own format.
    EXPECT_EQ(graph_of(build(spec, {audio_clip(0, 1)}, std::nullopt)).back(), "[a0]anull[aout]");
    // Now every clip is silent: one muted, one at volume 0, one generated and one still. A
    // sound-only export with no sound yields an empty list, not a command that would fail.
    clips[0].muted = true;
    clips[2].gen = GenSpec{"solid", "#fff"};
    EXPECT_TRUE(build(spec, clips, std::nullopt).empty());
    // Pictures without sound: no audio, no mix, the video still runs.
    auto gif = base_spec("gif");
    EXPECT_FALSE(mentions(build(gif, {video_clip(0, 1)}, std::vector<std::size_t>{0}), ":a]"));
}

TEST(ExportArgs, Loudness) {
    // The loudness step reads "[aout]" and comes last, so the last statement is either that step
    // or, without it, the one that writes "[aout]".
    const auto loud_of = [](const ExportSpec& s) {
        const Texts g = graph_of(build(s, {audio_clip(0, 1)}, std::nullopt));
        return g.back().starts_with("[aout]") ? g.back() : "";
    };
    auto spec = base_spec("m4a");
    // Targets are held between -40 and -5: -50 becomes -40 and -3 becomes -5. Zero, positive and
    // non-finite values switch the step off, including minus infinity, which is not pulled up to
    // -40.
    const std::pair<double, std::string> cases[] = {
        {-50, "[aout]loudnorm=I=-40:TP=-1:LRA=11[aln]"},  {-3, "[aout]loudnorm=I=-5:TP=-1:LRA=11[aln]"},
        {-23.5, "[aout]loudnorm=I=-23.5:TP=-1:LRA=11[aln]"}, {0, ""}, {4, ""}, {std::nan(""), ""},
        {-INFINITY, ""},
    };
    for (const auto& [target, statement] : cases) {
        spec.loudness = target;
        EXPECT_EQ(loud_of(spec), statement) << target;
    }
    spec.loudness = -14;
    // Measured values from an earlier pass are added with two decimals, -20.123 as -20.12 and
    // -3.456 as -3.46, and linear=true asks for one constant gain. The target keeps its short
    // form, -14.
    spec.loud = LoudStats{-20.123, -3.456, 5.5, -30.01, 0.25};
    EXPECT_EQ(loud_of(spec),
              "[aout]loudnorm=I=-14:TP=-1:LRA=11:measured_I=-20.12:measured_TP=-3.46:measured_LRA=5.50:"
              "measured_thresh=-30.01:offset=0.25:linear=true[aln]");
    // These two codecs leave the loudness alone and map "[aout]" directly. The mixed case shows
    // that codec names are compared without regard to case.
    for (const std::string codec : {"NESTED", "ProRes4444"}) {
        auto s = base_spec(codec);
        s.loudness = -14;
        const Texts args = build(s, {audio_clip(0, 1)}, std::vector<std::size_t>{});
        EXPECT_FALSE(mentions(args, "loudnorm")) << codec;
        EXPECT_TRUE(has_run(args, {"-map", "[aout]", "-c:a", "pcm_s16le"})) << codec;
    }
    // The mix of a loudness run maps the normalised label.
    spec.loud.reset();
    EXPECT_TRUE(has_run(build(spec, {audio_clip(0, 1)}, std::nullopt), {"-map", "[aln]", "-c:a", "aac"}));
}

// A measuring pass takes a video codec's spec but renders sound alone. The image, the two opacity
// keys and the limited adjustment would each leave a trace in a picture run (img0, opk, trkb), and
// the empty plain order must not bring in a picture either.
TEST(ExportArgs, LoudnessPassBuildsNoPicture) {
    auto spec = base_spec("h264mov");
    spec.audio_codec = "pcm16";
    spec.loudness = -14;
    spec.loudness_pass = true;
    std::vector<ExportClip> clips = {video_clip(0, 2)};
    clips[0].imgs = {{"img0", "/x/e.png", false, false, 0, 0}};
    clips[0].kf = KeyTracks{};
    clips[0].kf->opacity = {{0, 0}, {1, 1}};
    ExportAdjust adj;
    adj.only = {0};
    const Texts args = build_export_args(spec, clips, {adj}, "libx264", "loud.wav", std::vector<std::size_t>{}, 2);
    EXPECT_FALSE(mentions(args, "img0"));
    EXPECT_FALSE(mentions(args, "opk"));
    EXPECT_FALSE(mentions(args, "trkb"));
    EXPECT_EQ(graph_of(args).back(), "[aout]loudnorm=I=-14:TP=-1:LRA=11[aln]");
    // loudnorm can put out 192 kHz, so "-ar" sets the rate back to 48000. The codec comes from the
    // spec's pcm16, and "-vn" replaces all the video options.
    EXPECT_TRUE(has_run(args, {"-map", "[aln]", "-c:a", "pcm_s16le", "-ar", "48000", "-vn", "-t", "10.0000", "-y",
                               "loud.wav"}));
}

TEST(ExportArgs, AnAudioOnlyCopyKeepsTheTargetsDefaultCodec) {
    std::vector<ExportClip> clips = {audio_clip(0, 3), video_clip(3, 2)};
    clips[1].imgs = {{"lut", "/x/lut.png", true, false, 0, 0}};
    struct Case {
        std::string codec;
        Texts audio;
    };
    // The two mov targets default to uncompressed sound, the others to AAC at 192k. The upper-case
    // name has to find the same default as the lower-case one would.
    for (const Case& c : {Case{"h264mov", {"-c:a", "pcm_s16le"}}, Case{"H265MOV", {"-c:a", "pcm_s16le"}},
                          Case{"h264", {"-c:a", "aac", "-b:a", "192k"}}, Case{"av1", {"-c:a", "aac", "-b:a", "192k"}}}) {
        auto spec = base_spec(c.codec);
        spec.audio_only = true;
        const Texts args = build_export_args(spec, clips, {}, "libx264", "a.gx-audio.mka", std::nullopt, 2);
        // As with an audio codec, the plain order must make no difference once the picture is
        // dropped.
        EXPECT_EQ(args, build_export_args(spec, clips, {}, "libx264", "a.gx-audio.mka", std::vector<std::size_t>{}, 2));
        EXPECT_FALSE(mentions(args, "lut")) << c.codec;
        // The expected ending is put together around the codec's own options, so has_run checks it
        // as one piece from the map to the file name.
        Texts tail = {"-map", "[aout]"};
        tail.insert(tail.end(), c.audio.begin(), c.audio.end());
        tail.insert(tail.end(), {"-vn", "-t", "10.0000", "-y", "a.gx-audio.mka"});
        EXPECT_TRUE(has_run(args, tail)) << c.codec;
    }
    // Without sound there is nothing to render.
    auto spec = base_spec("h264");
    spec.audio_only = true;
    // An empty list is the signal for this, so a caller has to test for it before starting
    // anything.
    EXPECT_TRUE(build_export_args(spec, {}, {}, "libx264", "a.gx-audio.mka", std::nullopt, 2).empty());
    // The flag is never read from JSON.
    auto read = ExportSpec::from_json(base::json::parse(R"({"w":1,"h":1,"fps":25,"total":1,"codec":"h264","quality":1,)"
                                                        R"("name":"x","audio_only":true})").value());
    // Stops the test with the parser's message, as reading the value of a failed result below
    // would not be valid.
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read->audio_only);
}

// The options after the graph and the maps.
Texts output_part(const Texts& args) {
    auto at = std::find(args.begin(), args.end(), "-filter_complex");
    // Skips two entries, the option and the graph text after it. Without a graph the result is
    // empty, so a comparison with real options fails.
    return at == args.end() ? Texts{} : Texts(at + 2, args.end());
}

TEST(ExportArgs, OutputsByCodec) {
    // By default one clip fills the whole 10 s. Because it has sound, an expectation without an
    // "[aout]" map shows that the format itself drops the audio.
    const auto out = [](ExportSpec s, std::vector<ExportClip> clips = {video_clip(0, 10)}) {
        return output_part(build(s, clips, std::vector<std::size_t>{0}, {}, "libx264"));
    };
    auto gif = base_spec("GIF");
    gif.alpha = true;
    // Playing once is written differently per muxer: "-loop -1" for GIF but "-loop 1" for animated
    // WebP further down.
    gif.gif_loop = false;
    EXPECT_EQ(out(gif, {}), (Texts{"-map", "[vgif]", "-t", "10.0000", "-c:v", "gif", "-loop", "-1", "-y", "/tmp/out.mp4"}));
    const Texts gif_graph = graph_of(build(gif, {}, std::vector<std::size_t>{}));
    // The frames are split because they are needed twice, once to work out the palette and once to
    // be drawn with it. Alpha reserves a transparent palette entry and sets the threshold at 128.
    // Without a GIF rate or width the result is 15 fps at the frame's 320.
    EXPECT_EQ(Texts(gif_graph.end() - 3, gif_graph.end()),
              (Texts{"[vcat]fps=15,scale=320:-1:flags=lanczos,split[g0][g1]",
                     "[g0]palettegen=stats_mode=diff:reserve_transparent=1[gpal]",
                     "[g1][gpal]paletteuse=dither=sierra2_4a:alpha_threshold=128[vgif]"}));
    gif.alpha = false;
    // Both values are over their limits and are cut to 50 fps and 3840 pixels.
    gif.gif_fps = 60;
    gif.gif_width = 8000;
    EXPECT_EQ(graph_of(build(gif, {}, std::vector<std::size_t>{})).back(),
              "[g1][gpal]paletteuse=dither=sierra2_4a[vgif]");
    EXPECT_TRUE(mentions(build(gif, {}, std::vector<std::size_t>{}), "fps=50,scale=3840:-1"));
    // Zero means not set. The rate falls back to 15, not to the project's 30, and the width to the
    // output width, which is not cut to 3840.
    gif.gif_fps = 0;
    gif.gif_width = 0;
    gif.out_w = 5000;
    gif.fps = 30;
    EXPECT_TRUE(mentions(build(gif, {}, std::vector<std::size_t>{}), "[vcat]fps=15,scale=5000:-1"));

    auto webp = base_spec("webpanim");
    webp.gif_loop = false;
    EXPECT_EQ(out(webp), (Texts{"-map", "[vcat]", "-t", "10.0000", "-c:v", "libwebp_anim", "-quality", "85", "-lossless",
                                "0", "-pix_fmt", "yuv420p", "-loop", "1", "-y", "/tmp/out.mp4"}));
    auto ffv1 = base_spec("ffv1");
    // The depth picks the pixel format: 10 bits give gbrp10le here, and 16 bits with alpha give
    // rgba64be for PNG below.
    ffv1.depth = 10;
    EXPECT_EQ(out(ffv1), (Texts{"-map", "[vcat]", "-map", "[aout]", "-c:a", "pcm_s16le", "-t", "10.0000", "-c:v", "ffv1",
                                "-level", "3", "-pix_fmt", "gbrp10le", "-slices", "24", "-slicecrc", "1", "-y",
                                "/tmp/out.mp4"}));
    auto png = base_spec("png");
    png.depth = 16;
    png.alpha = true;
    EXPECT_EQ(out(png), (Texts{"-map", "[vcat]", "-t", "10.0000", "-c:v", "png", "-compression_level", "6", "-pix_fmt",
                               "rgba64be", "-y", "/tmp/out.mp4"}));
    EXPECT_EQ(out(base_spec("jpeg")), (Texts{"-map", "[vcat]", "-t", "10.0000", "-c:v", "mjpeg", "-q:v", "4",
                                             "-pix_fmt", "yuvj420p", "-y", "/tmp/out.mp4"}));
    EXPECT_EQ(out(base_spec("tiff")), (Texts{"-map", "[vcat]", "-t", "10.0000", "-c:v", "tiff", "-compression_algo",
                                             "deflate", "-pix_fmt", "rgb24", "-y", "/tmp/out.mp4"}));
    EXPECT_EQ(out(base_spec("webp")), (Texts{"-map", "[vcat]", "-t", "10.0000", "-c:v", "libwebp", "-quality", "85",
                                             "-lossless", "0", "-pix_fmt", "yuv420p", "-y", "/tmp/out.mp4"}));
    // Also ffv1, but without "-level", with slice checksums off and in bgr0.
    EXPECT_EQ(out(base_spec("nested")), (Texts{"-map", "[vcat]", "-map", "[aout]", "-c:a", "pcm_s16le", "-t", "10.0000",
                                               "-c:v", "ffv1", "-pix_fmt", "bgr0", "-slices", "24", "-slicecrc", "0",
                                               "-y", "/tmp/out.mp4"}));

    const Texts tags = {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
    // The codecs from here on read "[vtag]", the label after the colour step, and repeat the tags
    // as output options. Those above read "[vcat]" or "[vgif]" and have no tags.
    const auto with_tags = [&](Texts rest) {
        Texts t = {"-map", "[vtag]"};
        t.insert(t.end(), tags.begin(), tags.end());
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    };
    auto p4 = base_spec("ProRes4444");
    p4.alpha = true;
    EXPECT_EQ(out(p4), with_tags({"-map", "[aout]", "-c:a", "pcm_s16le", "-t", "10.0000", "-c:v", "prores_ks",
                                  "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-y", "/tmp/out.mp4"}));
    auto prores = base_spec("prores");
    // This profile becomes number 5 and moves the pixel format to 4:4:4. As alpha is off it is
    // yuv444p10le, not the yuva variant used above.
    prores.profile = "4444xq";
    prores.timecode = "01:00:00:00";
    EXPECT_EQ(out(prores), with_tags({"-map", "[aout]", "-c:a", "pcm_s16le", "-timecode", "01:00:00:00", "-t",
                                      "10.0000", "-c:v", "prores_ks", "-profile:v", "5", "-pix_fmt", "yuv444p10le",
                                      "-y", "/tmp/out.mp4"}));
    // An empty profile falls back to number 2 with 4:2:2. The timecode is still set but does not
    // matter to this run of options.
    prores.profile = "";
    EXPECT_TRUE(has_run(out(prores), {"-profile:v", "2", "-pix_fmt", "yuv422p10le"}));
    auto dnx = base_spec("dnxhr");
    // The profile is matched without regard to case and also decides the 10-bit format.
    dnx.profile = "HQX";
    dnx.audio_codec = "pcm24";
    EXPECT_EQ(out(dnx), with_tags({"-map", "[aout]", "-c:a", "pcm_s24le", "-t", "10.0000", "-c:v", "dnxhd",
                                   "-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le", "-y", "/tmp/out.mp4"}));
    auto webm = base_spec("webm");
    EXPECT_EQ(out(webm), with_tags({"-map", "[aout]", "-c:a", "libopus", "-b:a", "160k", "-t", "10.0000", "-c:v",
                                    "libvpx-vp9", "-row-mt", "1", "-crf", "23", "-b:v", "0", "-pix_fmt", "yuv420p",
                                    "-y", "/tmp/out.mp4"}));
    // For VP9, "-b:v 0" goes with "-crf" to mean constant quality. Once a bitrate is given "-crf"
    // has to go, which the unbroken run from "-row-mt" to "-b:v" shows.
    webm.bitrate = 2000;
    EXPECT_TRUE(has_run(out(webm), {"-row-mt", "1", "-b:v", "2000k", "-pix_fmt"}));

    auto h264 = base_spec("h264");
    // Audio rates are capped, 900 becoming 320k, and the "709full" tag turns the range from tv to
    // pc.
    h264.audio_kbps = 900;
    h264.color_tags = "709full";
    const Texts general = out(h264);
    EXPECT_TRUE(has_run(general, {"-color_range", "pc", "-map", "[aout]", "-c:a", "aac", "-b:a", "320k", "-t",
                                  "10.0000", "-c:v", "libx264"}));
    EXPECT_TRUE(has_run(general, {"-movflags", "+faststart", "-y", "/tmp/out.mp4"}));
    const Texts mov = out(base_spec("h264mov"));
    EXPECT_TRUE(has_run(mov, {"-map", "[aout]", "-c:a", "pcm_s16le", "-t"}));
    // The faststart option belongs to the mp4 variant, so the mov variant must not have it.
    EXPECT_FALSE(has_run(mov, {"-movflags"}));
}

TEST(ExportArgs, OutputRateAndSize) {
    // Without clips the graph starts with one filler and its concat, so g[2] is the first output
    // step.
    const auto graph = [](ExportSpec s) { return graph_of(build(s, {}, std::vector<std::size_t>{})); };
    auto s = base_spec();
    // Odd sizes are rounded down to even ones, 1281x721 to 1280x720, as 4:2:0 formats need. The
    // rate 29.97 becomes the exact fraction 30000/1001.
    s.out_w = 1281;
    s.out_h = 721;
    s.out_fit = "fill";
    s.out_fps = 29.97;
    Texts g = graph(s);
    // Each step reads the label of the one before: vcat, vfps, vfit, vtag. A step that is left out
    // must hand its input label on, as the later cases check.
    EXPECT_EQ(g[2], "[vcat]fps=30000/1001[vfps]");
    EXPECT_EQ(g[3], "[vfps]scale=1280:720:flags=lanczos:force_original_aspect_ratio=increase,crop=1280:720[vfit]");
    EXPECT_EQ(g[4], "[vfit]setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[vtag]");
    // The fit word is case-sensitive: "Fill" is not "fill", so the picture is stretched with
    // neither crop nor pad. Width 1 is raised to 2, the smallest even size, and 500 fps is cut to
    // 240.
    s.out_fit = "Fill";
    s.out_w = 1;
    s.out_fps = 500;
    g = graph(s);
    EXPECT_EQ(g[2], "[vcat]fps=240[vfps]");
    EXPECT_EQ(g[3], "[vfps]scale=2:720:flags=lanczos[vfit]");
    s.out_fit = "fit";
    s.alpha = true;
    s.codec = "vp9";
    // Close enough to the project's 25 to count as equal, so there is no fps step and scale reads
    // "[vcat]" directly. With alpha in VP9 the padding is transparent black.
    s.out_fps = 25.0000001;
    g = graph(s);
    EXPECT_EQ(g[2], "[vcat]scale=2:720:flags=lanczos:force_original_aspect_ratio=decrease,pad=2:720:(ow-iw)/2:(oh-ih)/2:"
                    "color=black@0[vfit]");
    // An output the size of the frame needs no scaling, so the tags follow the concat at once. The
    // 16 characters compared are exactly the expected text's length.
    s.out_w = 320;
    s.out_h = 240;
    EXPECT_EQ(graph(s)[2].substr(0, 16), "[vcat]setparams=");
}

TEST(ExportArgs, RateControl) {
    const std::tuple<std::string, std::string, std::uint32_t, std::optional<std::uint32_t>, Texts> cases[] = {
        {"libx264", "vbr", 5000, std::nullopt, {"-b:v", "5000k", "-maxrate", "7500k", "-bufsize", "7500k"}},
        {"libx264", "vbr", 5000, 4000, {"-b:v", "5000k", "-maxrate", "7500k", "-bufsize", "7500k"}},
        {"libx264", "vbr2", 5000, 9000, {"-b:v", "5000k", "-maxrate", "9000k", "-bufsize", "9000k"}},
        {"libx265", "vbr", 5001, std::nullopt, {"-b:v", "5001k", "-maxrate", "7501k", "-bufsize", "7501k"}},
        {"libx264", "vbr", 3, std::nullopt, {"-b:v", "3k", "-maxrate", "4k", "-bufsize", "4k"}},
        {"libx264", "cbr", 800, std::nullopt,
         {"-b:v", "800k", "-minrate", "800k", "-maxrate", "800k", "-bufsize", "800k", "-x264-params", "nal-hrd=cbr"}},
        {"libx265", "cbr", 800, std::nullopt, {"-b:v", "800k", "-minrate", "800k", "-maxrate", "800k", "-bufsize", "800k"}},
        {"h264_nvenc", "cbr", 800, std::nullopt, {"-rc", "cbr", "-b:v", "800k", "-maxrate", "800k", "-bufsize", "800k"}},
        {"h264_nvenc", "vbr2", 1000, std::nullopt,
         {"-rc", "vbr", "-b:v", "1000k", "-maxrate", "1500k", "-bufsize", "1500k", "-multipass", "fullres"}},
        {"hevc_amf", "vbr", 1000, std::nullopt, {"-rc", "vbr_peak", "-b:v", "1000k", "-maxrate", "1500k", "-bufsize", "1500k"}},
        {"libsvtav1", "vbr", 1000, std::nullopt, {"-b:v", "1000k"}},
        {"h264_videotoolbox", "vbr", 1000, std::nullopt, {"-b:v", "1000k", "-maxrate", "1500k"}},
        {"h264_qsv", "vbr", 1000, std::nullopt, {"-b:v", "1000k", "-maxrate", "1500k", "-bufsize", "1500k"}},
    };
    // Without a peak the maximum is 1.5 times the rate, rounded down: 5001 gives 7501 and 3 gives
    // 4. A peak below the rate, 4000 against 5000, is ignored in favour of 7500, while 9000 is
    // taken. Where a buffer is written it equals the maximum. Encoders differ in what they get:
    // libsvtav1 takes the target alone, h264_videotoolbox no buffer, NVENC and AMF a mode name
    // first.
    for (const auto& [encoder, mode, kbps, peak, args] : cases) {
        EXPECT_EQ(rate_control_args(encoder, mode, kbps, peak), args) << encoder << " " << mode;
    }

    auto s = base_spec("hevc");
    s.rate_mode = "vbr2";
    s.bitrate = 4000;
    // For vbr2 on this encoder the settings hold just the target, without the maximum and buffer
    // that the vbr row above gives it.
    EXPECT_EQ(encoder_settings_args(s, "h264_qsv", false), (Texts{"-b:v", "4000k", "-pix_fmt", "yuv420p"}));
    s.rate_mode = "vbr";
    // Without a bitrate the rate mode has nothing to work on, so quality settings are used and no
    // "-maxrate" appears.
    s.bitrate.reset();
    // Blanks around the profile are trimmed before it is passed on.
    s.profile = " high ";
    s.gop = 48;
    const Texts quality = encoder_settings_args(s, "libx265", false);
    EXPECT_FALSE(has_run(quality, {"-maxrate"}));
    EXPECT_TRUE(has_run(quality, {"-profile:v", "high", "-g", "48", "-pix_fmt", "yuv420p"}));
    s.profile = "";
    s.gop = 0;
    // Ten bits act per codec: HEVC gets profile main10 and a 10-bit format, H.264 stays at 8 bits,
    // and AV1 gets the 10-bit format without a profile.
    s.depth = 10;
    EXPECT_TRUE(has_run(encoder_settings_args(s, "libx265", false), {"-profile:v", "main10", "-pix_fmt", "yuv420p10le"}));
    s.codec = "h264";
    EXPECT_FALSE(mentions(encoder_settings_args(s, "libx264", false), "main10"));
    EXPECT_TRUE(has_run(encoder_settings_args(s, "libx264", false), {"-pix_fmt", "yuv420p"}));
    s.codec = "av1";
    const Texts av1 = encoder_settings_args(s, "libsvtav1", false);
    EXPECT_FALSE(mentions(av1, "-profile:v"));
    EXPECT_TRUE(has_run(av1, {"-pix_fmt", "yuv420p10le"}));
    s.codec = "h264";
    s.depth = 0;
    s.rate_mode = "cbr";
    s.bitrate = 3000;
    // The last argument asks for the faster NVENC preset p2. With false, as checked next, it must
    // not appear.
    EXPECT_TRUE(has_run(encoder_settings_args(s, "h264_nvenc", true),
                        {"-bufsize", "3000k", "-preset", "p2", "-pix_fmt", "yuv420p"}));
    EXPECT_FALSE(mentions(encoder_settings_args(s, "h264_nvenc", false), "p2"));
    // Through the builder: a plain order brings the preset.
    const Texts nv = build(s, {}, std::vector<std::size_t>{}, {}, "h264_nvenc");
    EXPECT_TRUE(has_run(nv, {"-c:v", "h264_nvenc", "-rc", "cbr"}));
    // The builder was given a plain order, though an empty one, and that is enough to bring the
    // preset.
    EXPECT_TRUE(has_run(nv, {"-preset", "p2"}));
}

}  // namespace
}  // namespace qn::media

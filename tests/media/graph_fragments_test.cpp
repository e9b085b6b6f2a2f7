// Filter-graph fragments of the export: their exact texts, and each table's
// fragments run by Debian's ffmpeg on generated inputs into the null muxer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "base/process.h"
#include "media/args/graph_fragments.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// ffmpeg's diagnostics when it refuses the graph, empty when it runs.
std::string refusal(const Texts& inputs, const std::string& graph, const std::string& map) {
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-nostdin"};
    // Each source becomes one ffmpeg input in list order, so the second entry is what a graph
    // calls [1:v].
    for (const auto& input : inputs) spec.args.insert(spec.args.end(), {"-f", "lavfi", "-i", input});
    spec.args.insert(spec.args.end(), {"-filter_complex", graph, "-map", map, "-f", "null", "-"});
    auto ran = base::run(spec, 120s);
    if (!ran) return ran.error().message;
    // A failed run gives a non-empty text even when ffmpeg printed nothing, because of the "exit"
    // prefix. Without that, a silent failure would look like success to the tests that compare
    // with "". The -1 stands for a run that left no exit code.
    return ran->status.success() ? "" : "exit " + std::to_string(ran->status.code.value_or(-1)) + ": " + ran->err;
}

// Chains of one filter graph are separated by semicolons: {"a", "b"} gives "a;b".
std::string joined(const Texts& chains) {
    std::string out;
    for (const auto& c : chains) out += (out.empty() ? "" : ";") + c;
    return out;
}

TEST(GraphFragments, TempoChains) {
    // Factors outside 0.5 to 2 are split into steps: 0.2 / 0.5 = 0.4, 0.4 / 0.5 = 0.8, and 0.8 is
    // written as the rest. For 8.0000001 three steps of 2 leave about 1.00000001, which is
    // dropped, while 1.0000001 alone is still written because the chain would otherwise be empty.
    const std::pair<double, std::string> cases[] = {
        // 2 is not above 2: the halving stops there and the rest is written.
        {4, "atempo=2,atempo=2.000000"},
        {3, "atempo=2,atempo=1.500000"},
        {2, "atempo=2.000000"},
        {1, "atempo=1.000000"},
        {0.5, "atempo=0.500000"},
        {0.25, "atempo=0.5,atempo=0.500000"},
        {0.2, "atempo=0.5,atempo=0.5,atempo=0.800000"},
        {1.0000001, "atempo=1.000000"},
        {8.0000001, "atempo=2,atempo=2,atempo=2"},
        {0, ""},
        {-2, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::nan(""), ""},
    };
    for (const auto& [factor, chain] : cases) {
        EXPECT_EQ(atempo_chain(factor), chain) << factor;
        // Zero, negative, infinite and NaN factors give no chain, and "[0:a][a]" without a filter
        // is no graph to run.
        if (chain.empty()) continue;
        EXPECT_EQ(refusal({"sine=frequency=440:duration=0.5"}, "[0:a]" + chain + "[a]", "[a]"), "") << chain;
    }
}

TEST(GraphFragments, ChunkedSums) {
    const auto terms = [](std::size_t n) {
        Texts t;
        for (std::size_t i = 0; i < n; ++i) t.push_back("0.001*t");
        return t;
    };
    EXPECT_EQ(sum_expr_chunked({}), "");
    EXPECT_EQ(sum_expr_chunked({"a"}), "a");
    const std::string sixty = sum_expr_chunked(terms(60));
    // Sixty terms still make one flat sum, with 59 plus signs and no brackets.
    EXPECT_EQ(sixty.find('('), std::string::npos);
    EXPECT_EQ(std::count(sixty.begin(), sixty.end(), '+'), 59);

    Texts named;
    for (int i = 1; i <= 61; ++i) named.push_back("t" + std::to_string(i));
    std::string fifty;
    for (int i = 1; i <= 50; ++i) fifty += (i > 1 ? "+t" : "t") + std::to_string(i);
    // One term more and the sum is cut into bracketed groups of 50: here t1 to t50, then the
    // remaining 11. Numbered terms show that the order is kept and none is lost or doubled.
    EXPECT_EQ(sum_expr_chunked(named), "(" + fifty + ")+(t51+t52+t53+t54+t55+t56+t57+t58+t59+t60+t61)");

    // 3001 terms: 61 groups of the first level, grouped once more into two.
    const std::string deep = sum_expr_chunked(terms(3001));
    // 3001 terms make 60 groups of 50 and a last one holding a single term. As 61 groups are again
    // more than 60, they are bracketed as 50 and 11, which gives the double bracket at the start
    // and the lone term before the double bracket at the end.
    EXPECT_TRUE(deep.starts_with("((0.001*t+")) << deep.substr(0, 20);
    EXPECT_TRUE(deep.ends_with("+0.001*t)+(0.001*t))")) << deep.substr(deep.size() - 30);

    // The three sizes cover a flat sum, one level of groups and two, so ffmpeg's expression parser
    // is tried at each depth.
    for (std::size_t n : {60u, 61u, 3001u}) {
        EXPECT_EQ(refusal({"anullsrc=sample_rate=8000:duration=0.1"}, "[0:a]aeval=" + sum_expr_chunked(terms(n)) + "[a]",
                          "[a]"),
                  "")
            << n;
    }
}

TEST(GraphFragments, MatteSegments) {
    Texts chains = {"kept"};
    // The segment holds start, end and input number, so the 4 becomes [4:v]. New chains go behind
    // those already in the list. The end of 5 is not written, because the last segment is left
    // open.
    trim_segment_chains(chains, {{0, 5, 4}}, 25, 1920, 1080, "m2");
    EXPECT_EQ(chains, (Texts{"kept", "[4:v]scale=1920:1080,format=rgba,trim=start=0.0000,setpts=PTS-STARTPTS[m2P0]",
                             "[m2P0]concat=n=1:v=1:a=0,alphaextract,format=gray[m2]"}));

    Texts three;
    // Input 0 serves the first and third segments and is named twice without a split; the run
    // further down shows that ffmpeg takes this.
    trim_segment_chains(three, {{0, 1, 0}, {1, 2, 1}, {2, 3, 0}}, 0, 64, 36, "m");
    EXPECT_EQ(three, (Texts{"[0:v]scale=64:36,format=rgba,trim=start=0.0000:end=1.0000,setpts=PTS-STARTPTS[mP0]",
                            "[1:v]scale=64:36,format=rgba,trim=start=1.0000:end=2.0000,setpts=PTS-STARTPTS[mP1]",
                            "[0:v]scale=64:36,format=rgba,trim=start=2.0000,setpts=PTS-STARTPTS[mP2]",
                            "[mP0][mP1][mP2]concat=n=3:v=1:a=0,alphaextract,format=gray[m]"}));

    Texts none = {"kept"};
    trim_segment_chains(none, {}, 25, 64, 36, "m");
    // Without segments nothing is added, not even a concat, so no label "m" exists for a later
    // chain to use.
    EXPECT_EQ(none, Texts{"kept"});

    const Texts inputs = {"color=c=white@0.5:size=320x180:rate=25:duration=3,format=rgba",
                          "color=c=black@0.2:size=320x180:rate=25:duration=3,format=rgba"};
    Texts run;
    trim_segment_chains(run, {{0, 1, 0}, {1, 2, 1}, {2, 3, 0}}, 25, 160, 90, "m");
    EXPECT_EQ(refusal(inputs, joined(run), "[m]"), "");
    Texts single;
    // The segment claims 5 seconds of a source that lasts 3. With no end on its trim it simply
    // stops when the input does.
    trim_segment_chains(single, {{0, 5, 1}}, 25, 1920, 1080, "m2");
    EXPECT_EQ(refusal(inputs, joined(single), "[m2]"), "");
}

TEST(GraphFragments, EffectSpans) {
    // Cuts lie half a frame before the nominal time, so rounding cannot put a frame on the wrong
    // side: at 25 fps, 2 - 0.5/25 = 1.98. The effect text is pasted in as it stands and so must
    // bring its own trailing comma, as "hflip," does.
    const std::string two = clip_concat_filter("v3", {{0, 2, ""}, {2, 4, "hflip,"}}, 25, 640, 360);
    EXPECT_EQ(two,
              "split=2[v3s0i][v3s1i];"
              "[v3s0i]trim=start=0.0000:end=1.9800,setpts=PTS-STARTPTS,pad=w=max(iw\\,640):h=max(ih\\,360):"
              "x=(ow-iw)/2:y=(oh-ih)/2:color=0x00000000,crop=640:360,setsar=1,format=rgba,fps=25,settb=1/90000[v3s0];"
              "[v3s1i]trim=start=1.9800,setpts=PTS-STARTPTS,hflip,pad=w=max(iw\\,640):h=max(ih\\,360):"
              "x=(ow-iw)/2:y=(oh-ih)/2:color=0x00000000,crop=640:360,setsar=1,format=rgba,fps=25,settb=1/90000[v3s1];"
              "[v3s0][v3s1]concat=n=2:v=1:a=0,");
    const std::string odd = clip_concat_filter("x", {{0, 1, ""}, {1, 2, ""}, {2, 3, ""}}, 29.97, 64, 36);
    EXPECT_NE(odd.find("fps=29.97,"), std::string::npos);
    // The middle span has both ends moved by the same half frame: 0.5/29.97 is about 0.0167, so 1
    // and 2 become 0.9833 and 1.9833.
    EXPECT_NE(odd.find("trim=start=0.9833:end=1.9833"), std::string::npos) << odd;
    EXPECT_EQ(clip_concat_filter("x", {}, 25, 64, 36), "");

    const Texts input = {"testsrc2=size=320x180:rate=25:duration=4"};
    // The fragment has no input label and ends in a comma. The caller puts a label in front and
    // must add a further filter, here null, behind it.
    EXPECT_EQ(refusal(input, "[0:v]" + two + "null[out]", "[out]"), "");
    EXPECT_EQ(refusal(input, "[0:v]" + odd + "null[out]", "[out]"), "");
}

TEST(GraphFragments, RemappedSources) {
    ExportClip hold;
    // A remap piece gives output start and end, then source start and end. Equal source times hold
    // one picture: the first frame from 1 - 0.25/25 = 0.99 is selected and cloned for 2 seconds. A
    // single piece passes through null instead of concat.
    hold.remap = {{0, 2, 1, 1}};
    hold.remap_fps = 25;
    EXPECT_EQ(source_concat_chain(hold, 3, 4, 25),
              (Texts{"[4:v]split=1[rm3_0]",
                     "[rm3_0]trim=start=0.990000,select=eq(n\\,0),setpts=PTS-STARTPTS,fps=25:round=up,"
                     "tpad=stop_mode=clone:stop_duration=2.000000,trim=duration=2.000000,setpts=PTS-STARTPTS[rs3_0]",
                     "[rs3_0]null[rmc3]"}));

    // The source rate unknown: frames are counted at the output rate. A
    // forward stretch at half speed, then the same stretch backwards.
    ExportClip both;
    // At 10 fps a frame lasts 0.1 s. The source times lose the clip's `in`, then the trim opens a
    // quarter frame early and closes three quarters late: 0.5 - 0.25 - 0.025 = 0.225 and 1.5 -
    // 0.25 + 0.075 = 1.325. Two seconds of output from one of source stretch the timestamps by 2.
    // The backward piece trims the same range, reverses it and shifts it by one frame.
    both.remap = {{0, 2, 0.5, 1.5}, {2, 3, 1.5, 0.5}};
    both.in = 0.25;
    both.untagged = true;
    const Texts chains = source_concat_chain(both, 0, 1, 10);
    EXPECT_EQ(chains, (Texts{
                          "[1:v]scale=in_color_matrix=bt709,format=rgba,split=2[rm0_0][rm0_1]",
                          "[rm0_0]trim=start=0.225000:end=1.325000,settb=1/1000000,"
                          "setpts=max(0\\,((PTS-STARTPTS)*TB+(0.000000))*2.000000-0.0001)/TB,fps=10:round=up,"
                          "tpad=stop_mode=clone:stop_duration=2.000000,trim=duration=2.000000,setpts=PTS-STARTPTS[rs0_0]",
                          "[rm0_1]trim=start=0.225000:end=1.325000,setpts=PTS-STARTPTS,reverse,settb=1/1000000,"
                          "setpts=max(0\\,((PTS-STARTPTS)*TB+(-0.100000))*1.000000+0.0001)/TB,fps=10:round=up,"
                          "tpad=stop_mode=clone:stop_duration=1.000000,trim=duration=1.000000,setpts=PTS-STARTPTS[rs0_1]",
                          "[rs0_0][rs0_1]concat=n=2:v=1:a=0[rmc0]",
                      }));
    // A clip without remap pieces gets no chains, and so no [rmc0] label to refer to.
    EXPECT_TRUE(source_concat_chain(ExportClip{}, 0, 1, 25).empty());

    // Both clips are read from input 1 here; the grey source only fills number 0.
    const Texts inputs = {"color=c=gray:size=64x36:rate=25:duration=0.1",
                          "testsrc2=size=160x90:rate=25:duration=3"};
    ExportClip held = hold;
    EXPECT_EQ(refusal(inputs, joined(source_concat_chain(held, 3, 1, 25)), "[rmc3]"), "");
    EXPECT_EQ(refusal(inputs, joined(source_concat_chain(both, 0, 1, 25)), "[rmc0]"), "");
}

TEST(GraphFragments, Colours) {
    // Surrounding white space, the no-break space included, is dropped and the digits are put in
    // capitals. Whatever is not "#" with exactly six hex digits falls back to black.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"#ff8800", "0xFF8800"}, {" #1a2B3c ", "0x1A2B3C"}, {"\u00a0#1a2b3c\n", "0x1A2B3C"}, {"#000000", "black"},
        {"#fff", "black"},       {"red", "black"},          {"#12345g", "black"},           {"", "black"},
        {"ff8800", "black"},     {"##ff880", "black"},      {"#ff88000", "black"},
    };
    for (const auto& [text, colour] : cases) {
        EXPECT_EQ(hex_color_to_ffmpeg(text), colour) << "[" << text << "]";
        EXPECT_EQ(refusal({"color=c=" + std::string(colour) + ":size=16x16:duration=0.1"}, "[0:v]null[v]", "[v]"), "")
            << colour;
    }
}

TEST(GraphFragments, SmartRenderRefusals) {
    // Every check starts from a fresh spec that is allowed as it stands, so a refusal comes from
    // the one change made.
    const auto with = [](auto change) {
        ExportSpec spec;
        spec.fps = 25;
        spec.codec = "h264";
        change(spec);
        return spec_allows_smart_render(spec);
    };
    EXPECT_TRUE(with([](ExportSpec&) {}));
    EXPECT_FALSE(with([](ExportSpec& s) { s.out_fit = "Stretch"; }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.out_fit = "stretch"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.out_fit = "fit"; }));
    // Rates are compared with a tolerance: half a millionth off still counts as equal, a
    // hundred-thousandth does not. A negative rate is no obstacle.
    EXPECT_TRUE(with([](ExportSpec& s) { s.out_fps = 25.0000005; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.out_fps = 25.00001; }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.out_fps = -1; }));
    // A target of -14 needs the sound processed. NaN is refused too, while the positive 3 does not
    // stand in the way.
    EXPECT_FALSE(with([](ExportSpec& s) { s.loudness = -14; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.loudness = std::nan(""); }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.loudness = 3; }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.timecode = " \t "; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.timecode = "01:00:00:00"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.color_tags = "srgb"; }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.codec = "png"; }));
    EXPECT_TRUE(with([](ExportSpec& s) { s.codec = "jpg"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.codec = "GIF"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.codec = "webpanim"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.codec = "ffv1"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.codec = "tiff"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.codec = "Flac"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.audio_codec = "aac"; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.audio_hz = 48000; }));
    EXPECT_FALSE(with([](ExportSpec& s) { s.audio_ch = 2; }));
    // Output size, quality, bitrate, alpha and background do not rule it out, even all together.
    EXPECT_TRUE(with([](ExportSpec& s) {
        s.out_w = 1280;
        s.out_h = 720;
        s.quality = 12;
        s.bitrate = 9000;
        s.alpha = true;
        s.bg = "#ff0000";
    }));
}

}  // namespace
}  // namespace qn::media

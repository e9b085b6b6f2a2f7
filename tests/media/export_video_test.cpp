// Full mode's picture as exact texts: each clip's video chain, its effects,
// masks and compositing, and the adjustment layers.
#include <gtest/gtest.h>

#include <functional>

#include "export_args_fixture.h"
#include "media/args/video/clip_video_chain.h"

namespace qn::media::export_video_test {
namespace {

using namespace testing;

// Passing no clip list selects full mode; the plain mode check at the end passes one. Input 0 is
// the background, so clip 0 reads from input 1.
Texts full_graph(const std::vector<ExportClip>& clips, const std::vector<ExportAdjust>& adjust = {}) {
    return graph_of(build(base_spec(), clips, std::nullopt, adjust));
}

// Masks and effect spans spread a clip's chain over several statements. This returns the one that
// makes [v0], which is then just the last part of the chain.
std::string chain_of(const ExportClip& clip) { return statement_ending(full_graph({clip}), "[v0]"); }

const std::string plain_scale = "scale=iw*1.000000:ih*1.000000,";
const std::string tail = "tpad=start_duration=0.0000:start_mode=add:color=0x00000000[v0]";
// Ten seconds at 25 fps are 250 frames. With src_ss 2 the box is 640x480 and the scale 0.5, which
// lands on the same size; a matte or effects switch this off.
const std::string fit = "fps=25,trim=end_frame=250,format=rgba,scale=320:240:force_original_aspect_ratio=decrease,";

TEST(ExportVideo, PlainClipChainAndComposite) {
    const Texts graph = full_graph({video_clip(0, 10)});
    ASSERT_GE(graph.size(), 2u);
    EXPECT_EQ(graph[0], "[1:v]setpts=(PTS-STARTPTS)/1.000000," + fit + plain_scale + tail);
    EXPECT_EQ(graph[1], "[0:v][v0]overlay=x=(320-w)/2+0.00:y=(240-h)/2+0.00:eof_action=pass:format=rgb[o0]");
    EXPECT_NE(std::find(graph.begin(), graph.end(),
                        "[o0]setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[vtag]"),
              graph.end());
}

struct ChainCase {
    const char* name;
    std::function<void(ExportClip&)> edit;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// A plain fade is written twice: alpha is multiplied by the ramp both times, so halfway through it
// stands at 0.25, where the linear fade has 0.5. An opacity of 0.9995 counts as full and gets no
// filter, 0.9985 gets one, and a negative one is clamped to 0. A single opacity key is no track,
// so the clip's own opacity holds; two rotation keys replace the clip's rotation even when both
// are 0.
TEST(ExportVideo, ChainPieces) {
    // Speed 2 turns ten seconds of source into five, so 125 frames, and a one-second fade out
    // starts at 4. Speeds of zero or less count as 1. A length of 0.97 s still holds frame 24 at
    // 0.96 s, so 25 frames; from 0.03 s to 1.03 s they are frames 1 to 25. Keys are in timeline
    // time: the scale key at 1 s on a clip that starts at 1 s becomes 0 in the clip's own time.
    const std::vector<ChainCase> cases = {
        {"speed 2: timing and dur 5", [](ExportClip& c) { c.speed = 2; c.lin_out = 1; },
         {"setpts=(PTS-STARTPTS)/2.000000,fps=25,trim=end_frame=125,", "fade=t=out:st=4.0000:d=1.0000:alpha=1,tpad"}, {}},
        // The clip's frames end with the last one starting before its end, counted from its first frame.
        {"one second from 0.4 s", [](ExportClip& c) { c.at = 0.4; c.out = 1; }, {"fps=25,trim=end_frame=25,"}, {}},
        {"a length short of a whole frame", [](ExportClip& c) { c.out = 0.97; }, {"fps=25,trim=end_frame=25,"}, {}},
        {"a start off the frames", [](ExportClip& c) { c.at = 0.03; c.out = 1; }, {"fps=25,trim=end_frame=25,"}, {}},
        {"shorter than a frame", [](ExportClip& c) { c.out = 0.01; }, {"fps=25,trim=end_frame=1,"}, {}},
        {"speed 0", [](ExportClip& c) { c.speed = 0; }, {"setpts=(PTS-STARTPTS)/1.000000,"}, {}},
        {"speed -3", [](ExportClip& c) { c.speed = -3; }, {"setpts=(PTS-STARTPTS)/1.000000,"}, {}},
        {"ramp", [](ExportClip& c) { c.ramp = {{0, 0}, {2, 1}}; },
         {"[1:v]setpts=(0.500000*max(0\\,(T-STARTT)-0.000000))/TB,fps=25,"}, {}},
        {"plain fade twice", [](ExportClip& c) { c.fade_in = 0.5; },
         {plain_scale + "fade=t=in:st=0:d=0.5000:alpha=1,fade=t=in:st=0:d=0.5000:alpha=1," + tail}, {}},
        {"linear fade once", [](ExportClip& c) { c.lin_in = 0.5; },
         {plain_scale + "fade=t=in:st=0:d=0.5000:alpha=1," + tail}, {}},
        {"fade out longer than the clip", [](ExportClip& c) { c.out = 0.5; c.fade_out = 1; },
         {"fade=t=out:st=0.0000:d=1.0000:alpha=1,fade=t=out:st=0.0000:d=1.0000:alpha=1,tpad"}, {}},
        {"opacity 0.9995", [](ExportClip& c) { c.opacity = 0.9995; }, {}, {"colorchannelmixer"}},
        {"opacity 0.9985", [](ExportClip& c) { c.opacity = 0.9985; },
         {plain_scale + "colorchannelmixer=aa=0.9985," + tail}, {}},
        {"negative opacity", [](ExportClip& c) { c.opacity = -0.5; }, {"colorchannelmixer=aa=0.0000,"}, {}},
        {"one opacity key", [](ExportClip& c) { c.kf = KeyTracks{}; c.kf->opacity = {{0, 1}}; c.opacity = 0.5; },
         {"colorchannelmixer=aa=0.5000,"}, {"opk"}},
        {"rotation", [](ExportClip& c) { c.rot = 90; },
         {plain_scale + "rotate=1.570796:c=none:ow=rotw(1.570796):oh=roth(1.570796)," + tail}, {}},
        {"draft rotation", [](ExportClip& c) { c.rot = 90; c.draft = true; },
         {"scale=iw*1.000000:ih*1.000000:flags=neighbor,rotate=1.570796:c=none:ow=rotw(1.570796):"
          "oh=roth(1.570796):bilinear=0,"}, {}},
        {"rotation track of zeros", [](ExportClip& c) { c.kf = KeyTracks{}; c.kf->rot = {{0, 0}, {1, 0}}; c.rot = 45; },
         {"rotate=0.000000:c=none:ow=rotw(0.000001):oh=roth(0.000001),"}, {}},
        {"flips", [](ExportClip& c) { c.flip_h = true; c.flip_v = true; }, {plain_scale + "hflip,vflip," + tail}, {}},
        {"freeze over reverse", [](ExportClip& c) { c.freeze = true; c.reverse = true; c.out = 2; },
         {"[1:v]select=eq(n\\,0),loop=loop=-1:size=1,setpts=N/25/TB,trim=duration=2.0000,setpts=PTS-STARTPTS,"
          "setpts=(PTS-STARTPTS)/1.000000,"}, {"reverse,"}},
        {"reverse", [](ExportClip& c) { c.reverse = true; }, {"[1:v]reverse,setpts="}, {}},
        {"untagged", [](ExportClip& c) { c.untagged = true; },
         {"[1:v]scale=in_color_matrix=bt709,format=rgba,setpts=(PTS-STARTPTS)/1.000000,"}, {}},
        {"remapped untagged", [](ExportClip& c) { c.untagged = true; c.remap = {{0, 2, 0, 2}}; },
         {"[rmc0]setpts=PTS-STARTPTS,fps=25,trim=end_frame=50,format=rgba,"}, {"in_color_matrix"}},
        {"frame blending", [](ExportClip& c) { c.fblend = true; },
         {"minterpolate=fps=25:mi_mode=blend,trim=end_frame=250,format=rgba,"}, {}},
        {"negative start", [](ExportClip& c) { c.at = -1; }, {tail}, {}},
        {"late start", [](ExportClip& c) { c.at = 2.5; }, {"tpad=start_duration=2.5000:start_mode=add"}, {}},
        {"supersampled", [](ExportClip& c) { c.src_ss = 2; },
         {"fps=25,trim=end_frame=250,format=rgba,scale=640:480:force_original_aspect_ratio=decrease,scale=iw*0.500000:ih*0.500000,"},
         {}},
        {"supersampled with a matte: full form", [](ExportClip& c) { c.src_ss = 2; c.matte = "/m.png"; },
         {"alphamerge=shortest=1," + plain_scale}, {"0.500000"}},
        {"supersampling off with effects", [](ExportClip& c) { c.src_ss = 2; c.fx = "hue=s=0,"; },
         {"decrease,hue=s=0," + plain_scale}, {"640"}},
        {"scale and scaleY", [](ExportClip& c) { c.scale = 0.5; c.scale_y = 2; c.draft = true; },
         {"scale=iw*0.500000:ih*2.000000:flags=neighbor,"}, {}},
        {"keyed scale", [](ExportClip& c) { c.at = 1; c.kf = KeyTracks{}; c.kf->scale = {{1, 1}, {2, 2}}; },
         {"scale=w=iw*(1.000000+clip((t-0.0000)/1.0000\\,0\\,1)*1.000000):h=ih*(1.000000):eval=frame,"}, {}},
    };
    for (const auto& c : cases) {
        ExportClip clip = video_clip(0, 10);
        c.edit(clip);
        const std::string chain = chain_of(clip);
        for (const auto& part : c.present) EXPECT_NE(chain.find(part), std::string::npos) << c.name << "\n" << chain;
        for (const auto& part : c.absent) EXPECT_EQ(chain.find(part), std::string::npos) << c.name << "\n" << chain;
    }
}

TEST(ExportVideo, ClipScaleFilter) {
    EXPECT_EQ(clip_scale_filter(std::nullopt, std::nullopt, 1, 0.5, "", 2), "scale=iw*0.500000:ih*0.250000");
    // One keyed side is enough to turn both into expressions evaluated for each frame; the other
    // side stands in its expression as a constant.
    EXPECT_EQ(clip_scale_filter(std::nullopt, std::string("2*t"), 1.5, 1.5, ":flags=neighbor", 1),
              "scale=w=iw*(1.500000):h=ih*(2*t):eval=frame:flags=neighbor");
    // An expression can't be divided beforehand, so the divisor is written into the text, for the
    // constant side as well. A divisor of 1 is left out, as above.
    EXPECT_EQ(clip_scale_filter(std::string("t"), std::nullopt, 1, 1, "", 3),
              "scale=w=iw*(t)/3:h=ih*(1.000000)/3:eval=frame");
}

TEST(ExportVideo, RoomAndEffectSpans) {
    ExportClip roomy = video_clip(0, 10);
    roomy.room = 20;
    // Room is counted per side. The source is fitted into 320 + 2 * 8 by 240 + 2 * 8, that is
    // 336x256, and the other 12 pixels per side are padded: +24 in size, at offset 12.
    roomy.src_room = 8;
    roomy.fx_pre = "eq=contrast=2,";
    roomy.fx = "hue=s=0,";
    roomy.fx_segs = {{0, 1, "boxblur=2,", "negate,"}};  // one span: the clip's own texts
    EXPECT_EQ(chain_of(roomy), "[1:v]setpts=(PTS-STARTPTS)/1.000000,fps=25,trim=end_frame=250,format=rgba,scale=336:256:force_original_"
                               "aspect_ratio=decrease,pad=iw+24:ih+24:12:12:color=0x00000000,eq=contrast=2,hue=s=0," +
                                   plain_scale + tail);
    // A src_room beyond the room is cut back to it: 8 per side again makes 336x256, with nothing
    // left to pad.
    roomy.room = 8;
    roomy.src_room = 20;
    EXPECT_EQ(chain_of(roomy).find("pad=iw"), std::string::npos);
    EXPECT_NE(chain_of(roomy).find("scale=336:256:force_original_aspect_ratio=decrease,eq=contrast=2,"),
              std::string::npos);

    ExportClip spans = video_clip(0, 10);
    // With two spans the chain is parted. The picture is first padded to the full frame, as concat
    // needs parts of one size, and then split into a copy for each span.
    spans.fx_segs = {{0, 2, "", "negate,"}, {2, 10, "", "hue=s=0,"}};
    const std::string text = graph_text(build(base_spec(), {spans}, std::nullopt));
    const std::string first = "[1:v]setpts=(PTS-STARTPTS)/1.000000," + fit +
                              "pad=320:240:(ow-iw)/2:(oh-ih)/2:color=0x00000000,split=2[fxb0s0i][fxb0s1i];";
    EXPECT_TRUE(text.starts_with(first)) << text;
    // The first texts of the spans are joined, then split again for the second ones. The trim ends
    // half a frame early, 2 s less 0.02 s, which puts the cut between two frames, so rounding
    // can't move the frame at 2 s into the wrong span.
    EXPECT_NE(text.find("concat=n=2:v=1:a=0,split=2[fxa0s0i][fxa0s1i];[fxa0s0i]trim=start=0.0000:end=1.9800,"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("negate,pad=w=max(iw\\,320)"), std::string::npos);
    EXPECT_EQ(text.find("mkA0"), std::string::npos);
}

TEST(ExportVideo, MatteAndOpacityMasks) {
    ExportClip clip = video_clip(0, 10);
    clip.matte = "/m/matte.png";
    clip.src_ss = 2;  // the full form does not supersample
    clip.kf = KeyTracks{};
    clip.kf->opacity = {{0, 0}, {1, 1}};
    const Texts graph = full_graph({clip});
    // Inputs: background 0, clip 1, matte 2, opacity source 3.
    const std::string first = "[1:v]setpts=(PTS-STARTPTS)/1.000000," + fit +
                              "pad=320:240:(ow-iw)/2:(oh-ih)/2:color=0x00000000,split[mkA0][mkB0]";
    const auto at = std::find(graph.begin(), graph.end(), first);
    ASSERT_NE(at, graph.end());
    // alphamerge replaces the alpha of its first input. The layer's own alpha is therefore taken
    // out first, multiplied by the matte and then by the opacity, and the product put back. An
    // alpha of 255 under a matte of 128 at half opacity ends near 64. Scaling comes last, so the
    // masks meet the layer at the frame's size.
    EXPECT_EQ(Texts(at + 1, at + 6),
              (Texts{"[mkB0]format=rgba,alphaextract,format=gray[mkS0]",
                     "[2:v]scale=320:240,format=rgba,alphaextract,format=gray[mkM0]",
                     "[mkS0][mkM0]blend=all_mode=multiply:shortest=1,format=gray[mkK0]",
                     "[mkK0][opk0]blend=all_mode=multiply:shortest=1,format=gray[mkO0]",
                     "[mkA0][mkO0]alphamerge=shortest=1," + plain_scale + tail}));

    // Segment files, a blank one skipped on both sides.
    ExportClip segs = video_clip(0, 10);
    // The blank entry gets neither an input nor a part: a.png is input 2, b.png input 3, and
    // concat joins two parts. The second starts at 1.98, half a frame before its 2 s.
    segs.matte_segs = {{0, 1, "/m/a.png"}, {1, 2, "  "}, {2, 10, "/m/b.png"}};
    const Texts g = full_graph({segs});
    EXPECT_NE(std::find(g.begin(), g.end(), "[mkM0P0][mkM0P1]concat=n=2:v=1:a=0,alphaextract,format=gray[mkM0]"),
              g.end());
    EXPECT_TRUE(statement_ending(g, "[mkM0P1]").starts_with("[3:v]scale=320:240,format=rgba,trim=start=1.9800"));
    EXPECT_NE(std::find(g.begin(), g.end(), "[mkA0][mkK0]alphamerge=shortest=1," + plain_scale + tail), g.end());
}

// The full form's layer carries the whole room (fitted or padded), so each
// mask gets the same size: mattes a zero margin, the even opacity mask the
// whole layer.
TEST(ExportVideo, MasksOfALayerWithRoom) {
    const std::string margin = "pad=iw+40:ih+40:20:20:color=0x00000000,";
    // The three values pad the room wholly, in part and not at all. The layer is 360x280 each
    // time, so the masks must not depend on src_room.
    for (const std::uint32_t src_room : {0u, 8u, 20u}) {
        ExportClip clip = video_clip(0, 10);
        clip.room = 20;
        clip.src_room = src_room;
        clip.matte = "/m/matte.png";
        clip.kf = KeyTracks{};
        clip.kf->opacity = {{0, 0}, {1, 1}};
        const Texts g = full_graph({clip});
        EXPECT_NE(std::find(g.begin(), g.end(),
                            "[2:v]scale=320:240,format=rgba," + margin + "alphaextract,format=gray[mkM0]"),
                  g.end())
            << src_room;
        EXPECT_TRUE(statement_ending(g, "[opk0]").ends_with(",scale=360:280[opk0]")) << src_room;

        clip.matte.reset();
        clip.kf.reset();
        clip.matte_segs = {{0, 1, "/m/a.png"}, {1, 10, "/m/b.png"}};
        const Texts s = full_graph({clip});
        EXPECT_NE(std::find(s.begin(), s.end(),
                            "[mkM0P0][mkM0P1]concat=n=2:v=1:a=0," + margin + "alphaextract,format=gray[mkM0]"),
                  s.end())
            << src_room;
        EXPECT_TRUE(statement_ending(s, "[mkM0P0]").starts_with("[2:v]scale=320:240,format=rgba,trim=")) << src_room;
    }
}

TEST(ExportVideo, Position) {
    ExportClip clip = video_clip(0, 10);
    clip.x = -12.5;
    clip.y = 3;
    clip.kf = KeyTracks{};
    // A single key is no track, so x stays at -12.5. The text may read "+-12.50", since ffmpeg's
    // expressions accept a sign after the plus.
    clip.kf->x = {{0, 40}};
    EXPECT_EQ(full_graph({clip})[1],
              "[0:v][v0]overlay=x=(320-w)/2+-12.50:y=(240-h)/2+3.00:eof_action=pass:format=rgb[o0]");
    // Two keys replace y = 3 altogether. At 1 s the expression gives 0 + 0.5 * 10, so 5 pixels
    // below the middle; outside the keys clip() holds the nearer end value. Its commas are
    // escaped, as a bare one would end the filter.
    clip.kf->y = {{0, 0}, {2, 10}};
    EXPECT_EQ(full_graph({clip})[1],
              "[0:v][v0]overlay=x=(320-w)/2+-12.50:y=(240-h)/2+0.000000+clip((t-0.0000)/2.0000\\,0\\,1)*10.000000:"
              "eof_action=pass:format=rgb[o0]");
}

TEST(ExportVideo, TrackMattes) {
    std::vector<ExportClip> clips(4, video_clip(0, 10));
    clips[0].matte_only = true;
    // One source serves three clips. A filter output can be read once, so the matte has to be
    // split into as many branches.
    for (std::size_t i = 1; i < 4; ++i) clips[i].trkmat = TrkMat{0, "alphaextract"};
    const Texts g = full_graph(clips);
    const std::string overlay = "overlay=x=(320-w)/2+0.00:y=(240-h)/2+0.00:eof_action=pass:format=rgb";
    // The source is laid on a clear canvas of the frame's size first, so that its position counts
    // and both pictures match in size when their alphas are multiplied.
    const auto tmbg = std::find(g.begin(), g.end(), "color=c=black@0.0:s=320x240:r=25:d=10.0000,format=rgba[tmbg0]");
    ASSERT_NE(tmbg, g.end());
    EXPECT_EQ(Texts(tmbg + 1, tmbg + 3),
              (Texts{"[tmbg0][v0]" + overlay + "[tmp0]", "[tmp0]split=3[tmu0_0][tmu0_1][tmu0_2]"}));
    for (std::size_t i = 1; i < 4; ++i) {
        const std::string n = std::to_string(i);
        const auto user = std::find(g.begin(), g.end(), "[tmcbg" + n + "][v" + n + "]" + overlay + "[tmpl" + n + "]");
        ASSERT_NE(user, g.end()) << i;
        // The user's own alpha is multiplied by the matte's, so it shows where both do. The cut
        // layer is as large as the frame and goes on at 0:0. Clip 1 lies straight on the
        // background because clip 0 is not composited, and clip i takes branch i - 1.
        EXPECT_EQ(Texts(user + 1, user + 7),
                  (Texts{"[tmpl" + n + "]split[tmc" + n + "][tma" + n + "]",
                         "[tma" + n + "]format=rgba,alphaextract,format=gray[tms" + n + "]",
                         "[tmu0_" + std::to_string(i - 1) + "]alphaextract[tmm" + n + "]",
                         "[tms" + n + "][tmm" + n + "]blend=all_mode=multiply:shortest=1,format=gray[tmk" + n + "]",
                         "[tmc" + n + "][tmk" + n + "]alphamerge[tmv" + n + "]",
                         "[" + std::string(i == 1 ? "0:v" : "o" + std::to_string(i - 1)) + "][tmv" + n +
                             "]overlay=0:0:eof_action=pass:format=rgb[o" + n + "]"}));
    }
    EXPECT_EQ(statement_ending(g, "[o0]"), "");  // the source is not composited

    // Unused source, a user that is an audio clip, and a source out of range.
    std::vector<ExportClip> odd = {video_clip(0, 10), audio_clip(0, 10), video_clip(0, 10), video_clip(0, 10)};
    odd[0].matte_only = true;
    odd[1].trkmat = TrkMat{0, "alphaextract"};
    odd[2].trkmat = TrkMat{9, "alphaextract"};
    odd[3].trkmat = TrkMat{2, "alphaextract"};  // clip 2 is no matte source
    const Texts o = full_graph(odd);
    // The audio clip is counted as a user, so one branch is made, with null in place of a split.
    // Nothing reads it, and it has to be ended.
    EXPECT_NE(std::find(o.begin(), o.end(), "[tmp0]null[tmu0_0]"), o.end());
    EXPECT_NE(std::find(o.begin(), o.end(), "[tmu0_0]nullsink"), o.end());
    // A source number past the list, or a clip that is no matte source, gives no cut, so clips 2
    // and 3 get no user canvas.
    EXPECT_EQ(graph_text(build(base_spec(), odd, std::nullopt)).find("tmcbg"), std::string::npos);
    // With no user left the source is ended at [v0], before a matte canvas is built.
    odd[1].trkmat.reset();
    const Texts unused = full_graph(odd);
    EXPECT_NE(std::find(unused.begin(), unused.end(), "[v0]nullsink"), unused.end());
    EXPECT_EQ(graph_text(build(base_spec(), odd, std::nullopt)).find("tmbg0"), std::string::npos);
}

TEST(ExportVideo, BlendModes) {
    ExportClip clip = video_clip(0, 10);
    // Addition has a short form: colours multiplied by alpha are simply added, so a clear pixel
    // adds 0 and a half clear 200 adds 100. No second cut by the alpha is needed.
    clip.blend = "addition";
    const std::string overlay = "overlay=x=(320-w)/2+0.00:y=(240-h)/2+0.00:eof_action=pass:format=rgb";
    const std::string canvas = "color=c=black@0.0:s=320x240:r=25:d=10.0000,format=rgba[bbg0]";
    Texts g = full_graph({clip});
    EXPECT_EQ(Texts(g.begin() + 1, g.begin() + 6),
              (Texts{canvas, "[bbg0][v0]" + overlay + "[bpl0]", "[bpl0]premultiply=inplace=1,format=gbrap[bplp0]",
                     "[0:v]format=gbrap[bcur0]", "[bplp0][bcur0]blend=all_mode=addition:shortest=1[o0]"}));
    // The name is matched by its exact case, so this spelling goes the general way. That blends
    // whole pictures, cuts the mix to the clip's alpha and lays it over an untouched copy of the
    // picture below.
    clip.blend = "Addition";
    g = full_graph({clip});
    EXPECT_EQ(Texts(g.begin() + 3, g.begin() + 9),
              (Texts{"[bpl0]format=gbrap,split[bplc0][bpla0]", "[bpla0]alphaextract,format=gray[bplm0]",
                     "[0:v]format=gbrap,split[bacc0][bund0]",
                     "[bplc0][bacc0]blend=all_mode=Addition:shortest=1[bmix0]", "[bmix0][bplm0]alphamerge[bmixa0]",
                     "[bund0][bmixa0]overlay=0:0:eof_action=pass:format=rgb[o0]"}));
    // A blend over a track-matte cut uses the cut layer as it is.
    std::vector<ExportClip> cut = {video_clip(0, 10), video_clip(0, 10)};
    cut[0].matte_only = true;
    cut[1].trkmat = TrkMat{0, "alphaextract"};
    cut[1].blend = "multiply";
    const Texts c = full_graph(cut);
    EXPECT_NE(std::find(c.begin(), c.end(), "[tmv1]format=gbrap,split[bplc1][bpla1]"), c.end());
    EXPECT_EQ(graph_text(build(base_spec(), cut, std::nullopt)).find("bbg1"), std::string::npos);
}

ExportAdjust layer(std::uint64_t after, std::string fx = "negate,") {
    ExportAdjust a;
    a.after = after;
    a.at = 0;
    a.dur = 10;
    a.fx = std::move(fx);
    return a;
}

// Brings the effect's output back to the frame's size around its middle: 340 wide loses 10 on
// either side, 300 wide gains 10 of clear margin.
const std::string crop = "crop=min(iw\\,320):min(ih\\,240),pad=320:240:(ow-iw)/2:(oh-ih)/2:color=0x00000000";
const std::string window = "enable='between(t,0.0000,10.0000)'";

TEST(ExportVideo, GeneralAdjustments) {
    // With no clips the layer works on the background. One copy goes through the effect and is
    // laid over the other, so the effect can be confined to a time window.
    Texts g = full_graph({}, {layer(0)});
    EXPECT_EQ(Texts(g.begin(), g.begin() + 3),
              (Texts{"[0:v]split[adjo0][adjp0]", "[adjp0]format=rgba,negate," + crop + "[adjf0]",
                     "[adjo0][adjf0]overlay=0:0:format=rgb:" + window + "[adj0]"}));

    // Applied in list order: (2, 1) applies the first after the second clip only.
    const std::vector<ExportClip> two = {video_clip(0, 5), video_clip(5, 5)};
    g = full_graph(two, {layer(2), layer(1)});
    EXPECT_NE(std::find(g.begin(), g.end(), "[o1]split[adjo0][adjp0]"), g.end());
    EXPECT_EQ(graph_text(build(base_spec(), two, std::nullopt, {layer(2), layer(1)})).find("adj1"), std::string::npos);

    auto early = layer(1);
    // From -1 for 3 s ends at 2 s. The start is clamped to 0 and the end stays, so the window does
    // not become 3 s long.
    early.at = -1;
    early.dur = 3;
    g = full_graph(two, {early, layer(1, "hue=s=0,")});
    EXPECT_NE(std::find(g.begin(), g.end(), "[adjo0][adjf0]overlay=0:0:format=rgb:enable='between(t,0.0000,2.0000)'[adj0]"),
              g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adj0]split[adjo1][adjp1]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adj1][v1]overlay=x=(320-w)/2+0.00:y=(240-h)/2+0.00:eof_action=pass:"
                                            "format=rgb[o1]"),
              g.end());

    // An audio clip's position and a position past the last clip are never visited.
    g = full_graph({video_clip(0, 5), audio_clip(0, 5)}, {layer(2), layer(9)});
    EXPECT_EQ(statement_ending(g, "[adj0]"), "");
    auto matted = layer(0);
    matted.matte = "/m/a.png";
    // The matte is input 1 because there is no clip. Its alpha becomes that of the treated
    // picture, so the effect shows where the matte is opaque.
    g = full_graph({}, {matted});
    EXPECT_NE(std::find(g.begin(), g.end(), "[1:v]scale=320:240,format=rgba,alphaextract,format=gray[adjm0]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adjf0][adjm0]alphamerge[adjk0]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adjo0][adjk0]overlay=0:0:format=rgb:" + window + "[adj0]"), g.end());
}

TEST(ExportVideo, LimitedAdjustments) {
    const std::vector<ExportClip> two = {video_clip(0, 10), video_clip(0, 10)};
    const std::string overlay = "overlay=x=(320-w)/2+0.00:y=(240-h)/2+0.00:eof_action=pass:format=rgb";
    auto limited = layer(2);
    // Clip 1 is needed twice: in the picture itself and alone on a clear canvas, where the effect
    // can work on it without touching clip 0. `before` 1 saves the picture as it is after clip 0.
    limited.only = {1};
    limited.before = 1;
    limited.matte_segs = {{0, 5, "/m/a.png"}, {5, 10, "/m/b.png"}};
    Texts g = full_graph(two, {limited});
    // Inputs: background, two clips, the segment files 3 and 4.
    const auto from = std::find(g.begin(), g.end(), "[o0]split=2[pre0][prec1]");
    ASSERT_NE(from, g.end());
    // Clip 0's sound comes between.
    EXPECT_EQ(*(from + 3), "[v1]split[vm0_1][vs0_1]");
    EXPECT_EQ(*(from + 4), "[trkb0][vs0_1]" + overlay + "[trk0_1]");
    EXPECT_EQ(*(from + 5), "[prec1][vm0_1]" + overlay + "[o1]");
    EXPECT_EQ(*(from + 6), "[trk0_1]format=rgba,negate," + crop + "[adjf0]");
    // The treated clip is laid on the saved picture, not straight over [o1], where the untreated
    // clip would show through wherever the effect clears it.
    EXPECT_EQ(*(from + 7), "[pre0][adjf0]overlay=0:0:format=rgb[adju0]");
    EXPECT_TRUE((from + 8)->starts_with("[3:v]scale=320:240,format=rgba,trim=start=0.0000:end=4.9800"));
    EXPECT_EQ(*(from + 10), "[adjm0P0][adjm0P1]concat=n=2:v=1:a=0,alphaextract,format=gray[adjm0]");
    EXPECT_EQ(*(from + 11), "[adju0][adjm0]alphamerge[adjk0]");
    EXPECT_EQ(*(from + 12), "[o1][adjk0]overlay=0:0:format=rgb:" + window + "[adj0]");

    // `before` equal to `after`: the branch is the picture just before it.
    limited.before = 2;
    g = full_graph(two, {limited});
    EXPECT_NE(std::find(g.begin(), g.end(), "[o1]split=2[pre0][prec2]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[prec2][adjk0]overlay=0:0:format=rgb:" + window + "[adj0]"), g.end());

    // `before` after `after`: the general form cut by the canvas; the late branch is ended.
    limited.after = 1;
    limited.only = {0};
    // At position 1 the saved picture doesn't exist yet, so a copy of the whole picture is treated
    // instead. The alpha of the canvas, where clip 0 stands alone, is multiplied into the matte
    // and limits the effect to that clip's shape.
    g = full_graph(two, {limited});
    EXPECT_NE(std::find(g.begin(), g.end(), "[o0]split[adjo0][adjp0]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[trk0_0]alphaextract,format=gray[trka0]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adjm0][trka0]blend=all_mode=multiply:shortest=1,format=gray[adjmm0]"),
              g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[adjf0][adjmm0]alphamerge[adjk0]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[o1]split=2[pre0][prec2]"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[pre0]nullsink"), g.end());

    // Never applied: its canvas and its clip copies are ended.
    limited.after = 7;
    g = full_graph(two, {limited});
    EXPECT_NE(std::find(g.begin(), g.end(), "[trk0_0]nullsink"), g.end());
    EXPECT_EQ(statement_ending(g, "[adj0]"), "");
    // Clip 5 does not exist, so nothing is laid on the canvas and the empty canvas itself is
    // ended.
    limited.only = {5};
    g = full_graph(two, {limited});
    EXPECT_NE(std::find(g.begin(), g.end(), "[trkb0]nullsink"), g.end());
}

TEST(ExportVideo, UnusedEffectImagesAndPlainMode) {
    ExportClip clip = video_clip(0, 10);
    clip.imgs = {{"used", "/x/a.png", false, false, 0, 0}, {"spare", "/x/b.png", false, false, 0, 0}};
    // An image counts as used when the effect text names its label in brackets. The other one
    // still has its input, whose stream must be ended.
    clip.fx = "[used]overlay,";
    clip.kf = KeyTracks{};
    clip.kf->opacity = {{0, 0}, {1, 1}};
    Texts g = full_graph({clip});
    EXPECT_NE(std::find(g.begin(), g.end(), "[spare]nullsink"), g.end());
    EXPECT_EQ(std::find(g.begin(), g.end(), "[used]nullsink"), g.end());
    // Plain mode composites nothing, so the picture-only statements are ended.
    g = graph_of(build(base_spec(), {clip}, std::vector<std::size_t>{0}));
    EXPECT_NE(std::find(g.begin(), g.end(), "[opk0]nullsink"), g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), "[used]nullsink"), g.end());
}

}  // namespace
}  // namespace qn::media::export_video_test

// Full-mode export graphs run by Debian's ffmpeg: whole timelines with every
// picture feature, graphs with layers that are never reached, a graph long
// enough for the runner's script file, and small renders measured on their
// decoded frames.
#include <gtest/gtest.h>

#include <cmath>

#include "export_args_fixture.h"
#include "graph_check.h"
#include "media/encoder/graph_script.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/resolution.h"
#include "media/export/source_colors.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;

// A solid of the frame's size made by the encoder, scaled down to a square
// or a box.
ExportClip solid(std::string colour, double scale, double len = 2) {
    ExportClip c = video_clip(0, len, "");
    c.gen = GenSpec{"solid", std::move(colour)};
    c.scale = scale;
    return c;
}

// One decoded picture, three bytes per pixel, row after row without padding. at() has no bounds
// check, so rgb must hold w * h * 3 bytes; render() makes sure of that even when decoding fails.
struct Frame {
    std::uint32_t w = 0, h = 0;
    std::string rgb;
    int at(std::uint32_t x, std::uint32_t y, int channel) const {
        // At a width of 320, green of pixel (10, 2) is byte (2 * 320 + 10) * 3 + 1 = 1951. The
        // unsigned cast keeps 255 from reading as -1 where char is signed.
        return static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * w + x) * 3 + channel]);
    }
    // The plain mean of the channels, so pure red counts as 85 and stays below the default level
    // of bright_box.
    double brightness(std::uint32_t x, std::uint32_t y) const { return (at(x, y, 0) + at(x, y, 1) + at(x, y, 2)) / 3.0; }
};

// Centre and extent of the bright pixels taken together, whether or not they touch. The centre is
// a mean of pixel indices: columns 0 to 79 give 39.5, which is why the tests take 0.5 off the
// geometric centre.
struct Box {
    double cx = 0, cy = 0;
    std::uint32_t w = 0, h = 0;
    std::size_t count = 0;
};

// Where the pixels brighter than `level` lie.
Box bright_box(const Frame& f, double level = 128) {
    Box b;
    std::uint32_t x0 = f.w, y0 = f.h, x1 = 0, y1 = 0;
    double sx = 0, sy = 0;
    for (std::uint32_t y = 0; y < f.h; ++y) {
        for (std::uint32_t x = 0; x < f.w; ++x) {
            if (f.brightness(x, y) <= level) continue;
            ++b.count;
            sx += x;
            sy += y;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    // Without this return a dark frame would divide by zero, and the unsigned extents below would
    // wrap around.
    if (b.count == 0) return b;
    b.cx = sx / b.count;
    b.cy = sy / b.count;
    b.w = x1 - x0 + 1;
    b.h = y1 - y0 + 1;
    return b;
}

class ExportVideoRuns : public RealTool {
protected:
    // Two seconds match the default length of solid() and layer(). FFV1 is lossless, so the tests
    // measure what the graph made.
    ExportSpec spec() const {
        ExportSpec s = base_spec("ffv1");
        s.total = 2;
        return s;
    }
    std::string out(const std::string& name) const { return (f.dir / name).string(); }

    // Renders the timeline losslessly and decodes the frame at `t`.
    Frame render(const std::vector<ExportClip>& clips, const std::vector<ExportAdjust>& adjust, double t,
                 const std::string& bg = "#000000") {
        ExportSpec s = spec();
        s.bg = bg;
        const std::string file = out("render.mkv");
        const std::string refusal = graph_refusal(build_export_args(s, clips, adjust, "ffv1", file, std::nullopt, 2), true);
        EXPECT_EQ(refusal, "");
        base::ProcessSpec p;
        p.program = "ffmpeg";
        // The frame is picked by number: 0.36 s is frame 9 and 1.4 s frame 35. Rounding absorbs a
        // product just short of a whole number. The factor 25 must match the spec's frame rate,
        // and the comma in eq() is escaped because it would otherwise end the filter.
        p.args = {"-v", "error", "-nostdin", "-i", file, "-vf", "select=eq(n\\," + std::to_string(std::lround(t * 25)) + ")",
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
        auto ran = base::run(p, 60s);
        EXPECT_TRUE(ran && ran->status.success());
        // ASSERT macros need a void function, so a failed run carries on to here and must not be
        // dereferenced.
        Frame frame{s.w, s.h, ran ? ran->out : ""};
        EXPECT_EQ(frame.rgb.size(), std::size_t{s.w} * s.h * 3);
        // A time past the last frame selects nothing and yields no bytes. The expectation above
        // has then failed already; black pixels let the caller go on reading without running off
        // the string.
        if (frame.rgb.size() != std::size_t{s.w} * s.h * 3) frame.rgb.assign(std::size_t{s.w} * s.h * 3, '\0');
        return frame;
    }

    fs::path video() {
        return clip("v.mp4", "testsrc2=size=320x240:rate=25:duration=2",
                    {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-pix_fmt", "yuv420p", "-shortest"});
    }
    fs::path picture(const std::string& name, const std::string& lavfi) {
        return source(name, {"-f", "lavfi", "-i", lavfi, "-frames:v", "1"});
    }
};

// The layer acts once `after` clips have been laid down: 0 is the bare background, 8 of eight
// clips the finished picture. The effect text ends in a comma because more filters follow it.
ExportAdjust layer(std::uint64_t after, std::string fx) {
    ExportAdjust a;
    a.after = after;
    a.dur = 2;
    a.fx = std::move(fx);
    return a;
}

// One timeline with every picture feature of a clip and of a layer.
TEST_F(ExportVideoRuns, EveryFeatureRuns) {
    const std::string v = video().string();
    const std::string matte = picture("matte.png", "color=c=white@0.5:size=320x240,format=rgba").string();
    const std::string lut = picture("img.png", "color=c=red:size=64x64").string();
    std::vector<ExportClip> clips(8, video_clip(0, 2, v));
    clips[0].matte_only = true;
    clips[1].trkmat = TrkMat{0, "alphaextract"};
    clips[1].blend = "multiply";
    clips[2].imgs = {{"img", lut, false, false, 0, 0}};
    clips[2].fx = "[img]overlay=shortest=1,";
    clips[2].kf = KeyTracks{};
    clips[2].kf->opacity = {{0, 0}, {1, 1}};
    clips[2].kf->x = {{0, -50}, {2, 50}};
    clips[2].kf->rot = {{0, 0}, {2, 30}};
    clips[2].kf->scale = {{0, 0.5}, {2, 1}};
    clips[2].matte = matte;
    clips[3].fx_segs = {{0, 1, "hflip,", "negate,"}, {1, 2, "", "hue=s=0,"}};
    // Of the 20 pixels of room, 8 are filled by the source and 12 by padding, so both ways of
    // making room take part.
    clips[3].room = 20;
    clips[3].src_room = 8;
    clips[3].blend = "addition";
    clips[4].remap = {{0, 1, 0, 0.5}, {1, 2, 1.5, 0.5}};
    clips[4].untagged = true;
    clips[4].fade_in = 0.5;
    clips[4].lin_out = 0.5;
    clips[4].rot = 90;
    clips[4].draft = true;
    clips[5].src_ss = 2;
    clips[5].scale = 0.5;
    clips[5].freeze = true;
    clips[5].opacity = 0.5;
    clips[6].matte_segs = {{0, 1, matte}, {1, 2, " "}, {1.5, 2, matte}};
    clips[6].speed = 2;
    // Four seconds of source at double speed still fill two seconds of the timeline.
    clips[6].out = 4;
    clips[6].reverse = true;
    clips[6].flip_v = true;
    // Pairs of source time and output time: the first second of source is stretched to 1.5 s and
    // the second squeezed into 0.5 s, which again ends at 2 s.
    clips[7].ramp = {{0, 0}, {1, 1.5}, {2, 2}};
    clips[7].fblend = true;
    std::vector<ExportAdjust> adjust = {layer(0, "hue=s=0,"), layer(3, "negate,"), layer(8, "boxblur=2,")};
    adjust[1].only = {1, 2};
    adjust[1].before = 1;
    adjust[1].matte_segs = {{0, 1, matte}, {1, 2, matte}};
    adjust[2].only = {5};
    adjust[2].before = 9;  // after its `after`: the general form
    adjust[2].matte = matte;
    for (const std::string codec : {"ffv1", "h264"}) {
        ExportSpec s = spec();
        s.codec = codec;
        EXPECT_EQ(graph_refusal(build_export_args(s, clips, adjust, "libx264", out("all.mkv"), std::nullopt, 2), false),
                  "")
            << codec;
    }
}

// Layers and sources that are never reached leave the graph valid.
TEST_F(ExportVideoRuns, UnreachedLayersRun) {
    const std::string v = video().string();
    // An empty result means that nothing was refused. ffmpeg rejects a graph with a filter output
    // left unconnected, so the builder must end the streams that these cases leave without a user.
    const auto run = [&](const std::vector<ExportClip>& clips, const std::vector<ExportAdjust>& adjust) {
        return graph_refusal(build_export_args(spec(), clips, adjust, "ffv1", out("u.mkv"), std::nullopt, 2), false);
    };
    const std::vector<ExportClip> two(2, video_clip(0, 2, v));
    // The layer acts after one clip but asks for the picture after two, so the copy saved there
    // comes too late to be used.
    auto late_branch = layer(1, "negate,");
    late_branch.only = {0};
    late_branch.before = 2;
    EXPECT_EQ(run(two, {late_branch}), "");
    auto beyond = layer(5, "negate,");
    EXPECT_EQ(run(two, {beyond}), "");
    beyond.only = {1};
    EXPECT_EQ(run(two, {beyond}), "");
    // Layers are taken in list order. Once the one at position 2 is done, position 1 has passed,
    // so the second layer is not applied.
    auto lower = layer(1, "negate,");
    EXPECT_EQ(run(two, {layer(2, "hue=s=0,"), lower}), "");

    std::vector<ExportClip> mattes = {video_clip(0, 2, v), video_clip(0, 2, v), audio_clip(0, 2)};
    mattes[2].path = v;
    mattes[0].matte_only = true;
    EXPECT_EQ(run(mattes, {}), "");  // nobody uses it
    mattes[2].trkmat = TrkMat{0, "alphaextract"};
    EXPECT_EQ(run(mattes, {}), "");  // its only user is an audio clip
    mattes[1].imgs = {{"spare", picture("spare.png", "color=c=blue:size=32x32").string(), false, false, 0, 0}};
    EXPECT_EQ(run(mattes, {}), "");  // an effect image no effect names
}

// Many clips make a graph past the command line's limit; the runner hands
// it over in its script file.
TEST_F(ExportVideoRuns, LongGraphThroughTheScriptFile) {
    const std::string v = video().string();
    std::vector<ExportClip> clips;
    for (int i = 0; i < 24; ++i) {
        ExportClip c = video_clip(i * 0.05, 1, v);
        c.scale = 0.2;
        c.x = -120 + 10 * i;
        c.kf = KeyTracks{};
        // Key times are timeline times, so the clips follow one shared path down and up again, and
        // each shows the part that falls in its own second.
        c.kf->y = {{0, -50}, {1, 50}, {2, -50}};
        c.fade_in = 0.2;
        clips.push_back(std::move(c));
    }
    std::vector<ExportAdjust> adjust = {layer(12, "hue=s=0,")};
    ExportSpec s = spec();
    s.codec = "h264";
    const std::string file = out("long.mp4");
    Texts args = build_export_args(s, clips, adjust, "libx264", file, std::nullopt, 2);
    // Guards the purpose of the test: with a shorter graph the run could succeed without the
    // script file.
    ASSERT_GT(graph_text(args).size(), longest_inline_graph);
    auto ran = run_ffmpeg_job(env, state, FfmpegJob{"ffmpeg", args, "long", 2, file});
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(stream_of(file)["width"].get<int>(), 320);
}

TEST_F(ExportVideoRuns, PlacedSquareCentre) {
    // x and y shift the clip from the middle of the frame, y downwards: the centre lies 160 + 100
    // = 260 across and 120 - 20 = 100 down. Scale 0.25 makes it 80x60.
    ExportClip square = solid("#FFFFFF", 0.25);
    square.x = 100;
    square.y = -20;
    const Box b = bright_box(render({square}, {}, 1));
    EXPECT_NEAR(b.cx, 160 + 100 - 0.5, 1.0);
    EXPECT_NEAR(b.cy, 120 - 20 - 0.5, 1.0);
    EXPECT_EQ(b.w, 80u);
    EXPECT_EQ(b.h, 60u);
}

// A clip of a longer file, followed by a gap: its first and last frames are
// its own, the frames around them the background.
TEST_F(ExportVideoRuns, ClipFramesEndAtItsEnd) {
    const std::string white = clip("white.mp4", "color=c=white:size=320x240:rate=25:duration=2",
                                   {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-pix_fmt", "yuv420p", "-shortest"})
                                  .string();
    // The file lasts two seconds and the clip takes one, so a source left to run on would still be
    // white at 1.4 s. The clip owns frames 10 to 34; frames 9 and 35 are its neighbours.
    const ExportClip used = video_clip(0.4, 1, white);
    for (const auto& [t, lit] : std::vector<std::pair<double, bool>>{{0.36, false}, {0.4, true}, {1.36, true}, {1.4, false}}) {
        const double b = render({used}, {}, t).brightness(160, 120);
        EXPECT_TRUE(lit ? b > 200 : b < 20) << "frame at " << t << " s: " << b;
    }
}

TEST_F(ExportVideoRuns, KeyedOpacityFollowsItsKeys) {
    ExportClip square = solid("#FFFFFF", 0.5);
    square.kf = KeyTracks{};
    // The ramp gives 63.75 at 0.4 s and 127.5 at 0.8 s. At 1.8 s the last key has passed and its
    // value holds.
    square.kf->opacity = {{0, 0}, {1.6, 1}};
    for (const double t : {0.4, 0.8, 1.2, 1.8}) {
        const double expected = 255 * std::min(t / 1.6, 1.0);
        EXPECT_NEAR(render({square}, {}, t).brightness(160, 120), expected, 255 * 0.02) << t;
    }
}

// A matte picture of the frame's size, opaque only inside the given box.
std::string matte_box(int x, int y, int w, int h) {
    // between() includes both ends, hence the - 1: x 40 with width 100 covers columns 40 to 139.
    // The quotes keep the commas of the expression from ending the filter.
    return "color=c=white:size=320x240,format=rgba,geq=r=255:g=255:b=255:a='255*between(X," + std::to_string(x) +
           "," + std::to_string(x + w - 1) + ")*between(Y," + std::to_string(y) + "," +
           std::to_string(y + h - 1) + ")'";
}

// A layer with room is larger than the frame; its masks cover the frame's
// area and leave the room empty, so the shape lands where the matte has it.
TEST_F(ExportVideoRuns, MasksOfALayerWithRoom) {
    const std::string left = picture("left.png", matte_box(40, 60, 100, 80)).string();
    const std::string right = picture("right.png", matte_box(200, 100, 60, 40)).string();
    const auto expect_box = [](const Box& b, double x, double y, std::uint32_t w, std::uint32_t h) {
        EXPECT_EQ(b.w, w);
        EXPECT_EQ(b.h, h);
        EXPECT_NEAR(b.cx, x + (w - 1) / 2.0, 1.0);
        EXPECT_NEAR(b.cy, y + (h - 1) / 2.0, 1.0);
    };
    ExportClip file = solid("#FFFFFF", 1);
    // The layer grows from 320x240 to 360x280. A matte stretched over that would make the shape
    // 112.5 wide instead of 100.
    file.room = 20;
    file.matte = left;
    expect_box(bright_box(render({file}, {}, 1)), 40, 60, 100, 80);

    ExportClip segs = solid("#FFFFFF", 1);
    segs.room = 24;
    segs.src_room = 8;
    segs.matte_segs = {{0, 1, left}, {1, 2, right}};
    expect_box(bright_box(render({segs}, {}, 0.5)), 40, 60, 100, 80);
    expect_box(bright_box(render({segs}, {}, 1.5)), 200, 100, 60, 40);

    ExportClip faded = solid("#FFFFFF", 0.5);
    faded.room = 20;
    faded.kf = KeyTracks{};
    faded.kf->opacity = {{0, 0}, {1.6, 1}};
    EXPECT_NEAR(render({faded}, {}, 0.8).brightness(160, 120), 255 * 0.5, 255 * 0.02);
    expect_box(bright_box(render({faded}, {}, 1.8)), 80, 60, 160, 120);
}

TEST_F(ExportVideoRuns, TrackMatteCutsToItsShape) {
    ExportClip shape = solid("#FFFFFF", 0.25);  // 80×60 in the middle
    shape.matte_only = true;
    shape.x = -40;
    ExportClip full = solid("#FFFFFF", 1);
    full.trkmat = TrkMat{0, "alphaextract"};
    const Box b = bright_box(render({shape, full}, {}, 1));
    // Uncut, the white clip would fill 320 * 240 = 76800 pixels. The exact count of 4800 also
    // shows that the shape has no holes.
    EXPECT_EQ(b.count, 80u * 60u);
    EXPECT_NEAR(b.cx, 160 - 40 - 0.5, 1.0);
    EXPECT_NEAR(b.cy, 120 - 0.5, 1.0);
}

TEST_F(ExportVideoRuns, MultiplyDarkensWhereTheClipIs) {
    ExportClip grey = solid("#808080", 0.5);
    grey.blend = "multiply";
    const Frame shot = render({grey}, {}, 1, "#C0C0C0");
    // Multiply gives 192 * 128 / 255 = 96.4 inside the 160x120 square. The point (10, 10) lies
    // outside it and keeps the background.
    EXPECT_NEAR(shot.brightness(160, 120), 0xC0 * 0x80 / 255.0, 4);
    EXPECT_NEAR(shot.brightness(10, 10), 0xC0, 2);
}

TEST_F(ExportVideoRuns, LimitedLayerActsOnItsClipsOnly) {
    ExportClip left = solid("#FFFFFF", 0.25);
    left.x = -80;
    ExportClip right = solid("#FFFFFF", 0.25);
    right.x = 80;
    // The layer stands for clip 1's range; clip 0 lies below it.
    ExportAdjust blue = layer(2, "colorchannelmixer=rr=0:gg=0,");
    blue.only = {1};
    blue.before = 1;
    // The order of the list matters: right is clip 0 and left clip 1, so the left square, centred
    // on (80, 120), is the one that turns from white to pure blue.
    const Frame shot = render({right, left}, {blue}, 1);
    EXPECT_LT(shot.at(80, 120, 0), 10);
    EXPECT_GT(shot.at(80, 120, 2), 245);
    EXPECT_GT(shot.at(240, 120, 0), 245);
    EXPECT_LT(shot.brightness(160, 20), 10);
}

TEST_F(ExportVideoRuns, RotatedRectangleStandsUp) {
    ExportClip box = solid("#FFFFFF", 0.5);  // 160 wide
    box.scale_y = 1.0 / 3;                   // 80 high
    box.rot = 90;
    const Box b = bright_box(render({box}, {}, 1));
    // The box is 160x80 before the turn. Rotated inside a canvas of that size it would be cut to
    // 80x80, so the height shows that the canvas grew with it.
    EXPECT_NEAR(b.w, 80, 2);
    EXPECT_NEAR(b.h, 160, 2);
}

// What a user sees of a see-through clip over a coloured one: the export job
// probes the sources, then builds. Only libvpx decodes a VP9 alpha plane.
TEST_F(ExportVideoRuns, SeeThroughClipsShowTheClipBelow) {
    const std::string see_through = "color=c=white:s=320x240:r=25:d=2,format=rgba,geq=r=255:g=255:b=255:a='if(lt(X\\,160)\\,255\\,0)'";
    const fs::path vp9 = clip("half.webm", see_through, {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "2M"});
    const fs::path qtrle = clip("half.mov", see_through, {"-c:v", "qtrle", "-pix_fmt", "argb"});
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    for (const fs::path& file : {vp9, qtrle}) {
        ExportClip top = video_clip(0, 2, file.string());
        top.muted = true;  // no sound in these files
        std::vector<ExportClip> clips = {solid("#FF0000", 1), top};
        probe_stream_colors(env, tools->ffprobe, clips, base::Priority::normal);
        const Frame shot = render(clips, {}, 1);
        EXPECT_GT(shot.brightness(80, 120), 245) << file;
        EXPECT_GT(shot.at(240, 120, 0), 245) << file;
        // With the alpha lost, the right half would be white and its red channel still high, so
        // green is what tells the two results apart.
        EXPECT_LT(shot.at(240, 120, 1), 10) << file;
    }
}

}  // namespace
}  // namespace qn::media

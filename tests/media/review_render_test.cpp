// The review side's render: the transcode's argument list, and montages
// with nested compositions rendered by Debian's ffmpeg.
#include <gtest/gtest.h>

#include "media/encoder/job_progress.h"
#include "media/export/review_render.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
namespace json = base::json;
using Texts = std::vector<std::string>;

// Pins the review transcode's argument list and the container picked for each nested codec, then
// renders real montages and transcodes with ffmpeg. The pure tests feed JSON text through
// read_transcode_request into transcode_args and compare strings. The fixture's tests build
// snapshots from spec_json and clip_json, pass them to review_montage_render through render(), and
// inspect the file at out() along with whatever remains in its folder. Each run uses the same job
// id, so the progress checks look for that id behind an "fb-" prefix.
TEST(ReviewTranscode, SizesAndRatesOfTheSnapshot) {
    const auto read = [](const std::string& text) { return read_transcode_request(json::parse(text).value()); };
    auto r = read(R"({"input":"/in.mov","w":1279,"h":719,"kbps":50,"akbps":500})");
    // Odd sizes drop to the even number below, since yuv420p halves both sides: 1279x719 gives
    // 1278x718. The video rate rises from 50 to the floor of 100, the sound rate falls from 500 to
    // the cap of 320, and maxrate and bufsize are 1.5 and 2 times the video rate.
    EXPECT_EQ(transcode_args(r, "/o/v.mp4"),
              (Texts{"-hide_banner", "-y", "-i", "/in.mov", "-map", "0:v:0", "-map", "0:a:0?", "-vf",
                     "scale=1278:718:flags=lanczos,format=yuv420p", "-c:v", "libx264", "-preset", "medium",
                     "-profile:v", "high", "-b:v", "100k", "-maxrate", "150k", "-bufsize", "200k", "-c:a", "aac",
                     "-b:a", "320k", "-movflags", "+faststart", "/o/v.mp4"}));
    EXPECT_EQ(transcode_args(r, "/o/v.mp4").size(), 29u);
    r = read(R"({"w":3,"h":4,"kbps":101,"akbps":10})");
    EXPECT_EQ(r.w, 2u);
    EXPECT_EQ(r.h, 4u);
    const Texts args = transcode_args(r, "o.mp4");
    EXPECT_EQ(args[17], "101k");
    // 1.5 times 101 is 151.5, cut to a whole number.
    EXPECT_EQ(args[19], "151k");
    EXPECT_EQ(args[21], "202k");
    EXPECT_EQ(args[25], "64k");
    // Values of the wrong type, negative or fractional, end at the minimums instead of failing the
    // request: a height of 720.5 becomes 2, not 720.
    for (const char* odd : {"5", R"({"w":-1280,"h":720.5,"kbps":"900","akbps":null})"}) {
        r = read(odd);
        EXPECT_EQ(r.input, "");
        EXPECT_EQ(r.w, 2u) << odd;
        EXPECT_EQ(r.h, 2u) << odd;
        EXPECT_EQ(r.kbps, 100u) << odd;
        EXPECT_EQ(r.akbps, 64u) << odd;
    }
    // A whole number written with a decimal point still counts as whole.
    EXPECT_EQ(read(R"({"w":1920.0})").w, 1920u);
}

// Codec names match in any letter case, and an empty name falls back to .mp4.
TEST(ReviewTranscode, NestedRendersGetTheirCodecsContainer) {
    for (const auto& [codec, ext] : std::vector<std::pair<std::string, std::string>>{
             {"nested", ".mkv"}, {"FFV1", ".mkv"}, {"prores", ".mov"}, {"prores4444", ".mov"}, {"dnxhr", ".mov"},
             {"h264mov", ".mov"}, {"h265MOV", ".mov"}, {"vp9", ".webm"}, {"webm", ".webm"}, {"gif", ".gif"},
             {"webpanim", ".webp"}, {"wav", ".wav"}, {"MP3", ".mp3"}, {"opus", ".opus"}, {"h264", ".mp4"},
             {"av1", ".mp4"}, {"", ".mp4"}}) {
        EXPECT_EQ(nested_render_extension(codec), ext) << codec;
    }
}

class ReviewRender : public RealTool {
protected:
    static std::string spec_json(const std::string& codec, double total) {
        return R"({"w":160,"h":120,"fps":25,"total":)" + std::to_string(total) + R"(,"codec":")" + codec +
               R"(","quality":30,"name":"ignored.mp4"})";
    }
    // At speed 1 the clip plays from 0 to `length` and fills that much of the timeline from `at`.
    // The path goes into the JSON unescaped, so it must hold no quotes or backslashes.
    static std::string clip_json(const std::string& path, double at, double length) {
        return R"({"path":")" + path + R"(","kind":"video","in":0,"out":)" + std::to_string(length) + R"(,"at":)" +
               std::to_string(at) +
               R"(,"speed":1,"volume":1,"muted":true,"fade_in":0,"fade_out":0,"x":0,"y":0,"scale":1})";
    }
    fs::path out() const { return f.dir / "review/tmp/v.mp4"; }
    base::Result<void> render(const std::string& kind, const std::string& snapshot) {
        fs::create_directories(out().parent_path());
        return review_montage_render(env, state, "0f8fad5b-d9cb-469f-a165-70867728950e",
                                     fb::Prep{.kind = kind, .snapshot = json::parse(snapshot).value(), .dur = 1,
                                              .out = out().string(), .done = false});
    }
};

TEST_F(ReviewRender, MontagesRenderTheirNestedCompositionsFirst) {
    const fs::path a = clip("a.mp4", "testsrc2=size=160x120:rate=25:duration=1",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // Nested compositions render losslessly, as the editor asks for them.
    const std::string snapshot = R"({"nested":[{"comp":"c1","spec":)" + spec_json("nested", 1) + R"(,"clips":[)" +
                                 clip_json(a.string(), 0, 1) + R"(]},{"comp":"c2","spec":)" + spec_json("ffv1", 1) +
                                 R"(,"clips":[)" + clip_json("fbnested:c1", 0, 1) + R"(]}],"spec":)" +
                                 spec_json("h264", 2) + R"(,"clips":[)" + clip_json("fbnested:c2", 0, 1) + "," +
                                 clip_json("fbnested:c1", 1, 1) + "]}";
    // c1 renders from the file, c2 from c1's render, and the main timeline plays c2 in its first
    // second and c1 in its second, which makes the total of 2.
    auto done = render("montage", snapshot);
    ASSERT_TRUE(done) << done.error().message;
    const auto v = stream_of(out());
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], 160);
    EXPECT_EQ(files_in(out().parent_path()), std::vector<fs::path>{out()}) << "no nested render is left";
    // A finished job leaves no progress ratio behind.
    EXPECT_FALSE(latest_progress_ratio("fb-0f8fad5b-d9cb-469f-a165-70867728950e"));

    // A nested entry may only use compositions listed before it.
    const std::string later = R"({"nested":[{"comp":"c1","spec":)" + spec_json("h264", 1) + R"(,"clips":[)" +
                              clip_json("fbnested:c2", 0, 1) + R"(]},{"comp":"c2","spec":)" + spec_json("h264", 1) +
                              R"(,"clips":[)" + clip_json(a.string(), 0, 1) + R"(]}],"spec":)" + spec_json("h264", 1) +
                              R"(,"clips":[]})";
    // The first montage's file has to go, or the empty-folder check below could not show that the
    // refused render wrote nothing.
    fs::remove(out());
    auto refused = render("montage", later);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "nested");
    EXPECT_TRUE(files_in(out().parent_path()).empty());

    auto no_spec = render("montage", R"({"clips":[]})");
    ASSERT_FALSE(no_spec);
    EXPECT_FALSE(no_spec.error().message.empty());
}

TEST_F(ReviewRender, KindsOutputsAndTheTranscode) {
    // Kinds are compared with their case, unlike codecs.
    EXPECT_EQ(render("Montage", "{}").error().message, "kind");
    const fb::Prep relative{.kind = "montage", .snapshot = {}, .dur = 0, .out = "v.mp4", .done = false};
    // render() passes out(), so the relative path needs a direct call.
    EXPECT_EQ(review_montage_render(env, state, "j", relative).error().message, "out");
    const fs::path a = clip("t.mp4", "testsrc2=size=320x240:rate=25:duration=1",
                            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // 161x121 rounds down to 160x120, half the source on each side.
    auto done = render("transcode", R"({"input":")" + a.string() + R"(","w":161,"h":121,"kbps":300})");
    ASSERT_TRUE(done) << done.error().message;
    const auto v = stream_of(out());
    EXPECT_EQ(v["width"], 160);
    EXPECT_EQ(v["height"], 120);
    EXPECT_FALSE(latest_progress_ratio("fb-0f8fad5b-d9cb-469f-a165-70867728950e"));
}

}  // namespace
}  // namespace qn::media

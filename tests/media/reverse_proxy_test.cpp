// Reversed copies of a stretch with Debian's ffmpeg: the range checks, the
// arguments, the name, the picture played backwards and the reuse.
#include <gtest/gtest.h>

#include <cmath>

#include "media/derived/derived_media.h"
#include "media/derived/reverse_proxy.h"
#include "media/encoder/job_runner.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// One frame of a file as 32×18 gray bytes; `seek` before the input.
std::string gray_frame(const fs::path& file, const std::string& seek) {
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error"};
    // Placed before "-i", the seek applies to the input, so the first frame decoded for output is
    // the one at that time.
    if (!seek.empty()) spec.args.insert(spec.args.end(), {"-ss", seek});
    // Raw gray at this size is 32 × 18 = 576 bytes with no header, written to stdout, so two
    // frames can be compared byte by byte.
    spec.args.insert(spec.args.end(), {"-i", file.string(), "-frames:v", "1", "-vf", "scale=32:18,format=gray", "-f",
                                       "rawvideo", "-"});
    auto ran = base::run(spec, 60s);
    EXPECT_TRUE(ran && ran->status.success()) << file;
    return ran ? ran->out : "";
}

// Mean absolute difference per pixel, from 0 for equal frames to 255. Frames of unequal size, or
// empty ones from a failed run, score the full 255 and so cannot pass as a match.
double mean_difference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    // The casts matter where char is signed: white (255) would read as -1 and look just 1 away
    // from black.
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
    return sum / static_cast<double>(a.size());
}

TEST(ReverseProxy, RangesNamesAndArguments) {
    // The limit is inclusive: 120 s passes. The length in the message is rounded to the nearest
    // second, so 120.5 is shown as 121 and 150.4 as 150. A NaN end counts as an empty range, and a
    // start below zero is accepted.
    const std::tuple<double, double, std::string> ranges[] = {
        {2, 2, "пустой диапазон"},
        {5, 3, "пустой диапазон"},
        {0, std::nan(""), "пустой диапазон"},
        {0, 120, ""},
        {0, 120.5, "Развернуть можно отрезок до 120 с — этот 121 с. Разрежьте клип короче."},
        {10, 160.4, "Развернуть можно отрезок до 120 с — этот 150 с. Разрежьте клип короче."},
        {-1, 0.5, ""},
    };
    for (const auto& [in, out, error] : ranges) {
        const auto checked = check_reverse_range(in, out);
        EXPECT_EQ(checked ? "" : checked.error().message, error) << in << " " << out;
    }
    EXPECT_EQ(reversed_name("0123456789abcdef", 1.25, 4), "rev-0123456789abcdef-1250-4000.mp4");
    // Times become whole milliseconds, with halves rounded away from zero: -1.5 gives -2 and 0.5
    // gives 1. The double dash is the separator followed by the minus sign.
    EXPECT_EQ(reversed_name("k", -0.0015, 0.0005), "rev-k--2-1.mp4");

    const Texts args = reverse_proxy_args("/s/a.mov", 1.25, 4, "/p/rev.part.mp4");
    // "-t" is a length, 4 − 1.25 = 2.75, and stands before "-i" so that just the stretch is read;
    // the reverse filters must hold all they receive before giving out a frame. The comma in min()
    // is escaped because a bare one would end the filter.
    EXPECT_EQ(args, (Texts{"-hide_banner", "-ss", "1.2500", "-t", "2.7500", "-i", "/s/a.mov", "-vf",
                           "scale=-2:min(720\\,ih),reverse", "-af", "areverse", "-c:v", "libx264", "-preset",
                           "veryfast", "-crf", "28", "-g", "12", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
                           "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k", "-bf", "0", "-y",
                           "/p/rev.part.mp4"}));
    EXPECT_EQ(args.size(), 33u);
    // Index 2 is the value of "-ss": a start before the file's beginning is raised to zero.
    EXPECT_EQ(reverse_proxy_args("a", -1, 0.5, "o")[2], "0.0000");
}

class ReversedCopies : public RealTool {};

TEST_F(ReversedCopies, StretchPlaysBackwardsAndIsReused) {
    // The source is taller than 720 lines, so scaling must happen: 1280 × 720 / 960 gives the
    // width of 960 checked below. The sine input supplies sound for the audio reversal.
    const fs::path source = clip("moving.mp4", "testsrc2=size=1280x960:rate=25:duration=4",
                                 {"-f", "lavfi", "-i", "sine=frequency=300:duration=4", "-pix_fmt", "yuv420p", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-shortest"});
    auto made = ffmpeg_reverse_proxy(env, state, {"rev", source.string(), 1, 2});
    ASSERT_TRUE(made) << made.error().message;
    const fs::path copy = f.root / "files/_proxies" / reversed_name(source_cache_key(source), 1, 2);
    EXPECT_EQ(*made, copy.string());
    const auto s = stream_of(copy);
    EXPECT_EQ(s["width"], 960);
    EXPECT_EQ(s["height"], 720);
    EXPECT_EQ(files_in(copy.parent_path()).size(), 1u) << "no part left";

    // Its first frame is the stretch's last (1.96 s), not its first.
    const std::string first = gray_frame(copy, "");
    // At 25 frames a second a frame lasts 0.04 s, so the last one before 2 s starts at 1.96 s.
    const double to_last = mean_difference(first, gray_frame(source, "1.96"));
    const double to_start = mean_difference(first, gray_frame(source, "1"));
    // Scaling and lossy encoding keep the difference above zero, so a small margin out of 255 is
    // allowed.
    EXPECT_LT(to_last, 4) << to_last;
    // Guards against a picture that hardly moves, where both ends of the stretch would match and
    // the first check would prove nothing.
    EXPECT_GT(to_start, to_last * 3) << to_start;

    const auto events = f.events.payloads("ffmpeg:progress").size();
    EXPECT_GT(events, 0u);
    const auto written = fs::last_write_time(copy);
    // The job id differs while source and range stay the same, so reuse depends on the file name
    // and not on the id.
    auto again = ffmpeg_reverse_proxy(env, state, {"rev2", source.string(), 1, 2});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
    EXPECT_EQ(fs::last_write_time(copy), written);
    EXPECT_EQ(f.events.payloads("ffmpeg:progress").size(), events) << "nothing encoded";

    // An empty file under the name is a broken run: made again.
    write_text(copy, "");
    ASSERT_TRUE(ffmpeg_reverse_proxy(env, state, {"rev3", source.string(), 1, 2}));
    EXPECT_GT(fs::file_size(copy), 1000u);

    auto missing = ffmpeg_reverse_proxy(env, state, {"rev4", (f.dir / "gone.mp4").string(), 0, 1});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with(render_failed_lead) ||
                missing.error().message.starts_with(render_failed_plain))
        << missing.error().message;
    // The failed run left neither a part nor a copy of its own.
    EXPECT_EQ(files_in(copy.parent_path()).size(), 1u);

    auto empty = ffmpeg_reverse_proxy(env, state, {"rev5", source.string(), 2, 2});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "пустой диапазон");
    MediaEnv rootless = env;
    // Replaced in a copy of the environment, so env keeps its root. The range 0 to 1 is valid,
    // which leaves the absent root as the reason for the error.
    rootless.storage_root = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(ffmpeg_reverse_proxy(rootless, state, {"rev6", source.string(), 0, 1}).error().message,
              "storage root not set");
}

}  // namespace
}  // namespace qn::media

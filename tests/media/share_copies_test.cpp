// Share copies and MP4 conversions with Debian's ffmpeg on generated
// sources, checked with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "media/derived/share_copies.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/probe/probe_media.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Runs the share copy, share proxy and MP4 conversion commands on small generated clips and checks
// the results with ffprobe. Argument lists are compared first without running anything; later
// tests encode real files and look at size, frame rate, codec and byte count. Two rules recur: a
// finished job leaves just its destination in the folder, and a cancelled or failed one leaves an
// earlier file there untouched. recording_tool puts a script before ffmpeg for the test that needs
// the arguments of an actual run.
class ShareCopies : public RealTool {
protected:
    // The file name holds only the size, so two calls with one size and different lengths would
    // write to the same name. The default 0.4 s is 10 frames, with no sound track.
    static fs::path picture(const std::string& size, double seconds = 0.4) {
        return clip("p" + size + ".mp4", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
                    {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    }
    // Records each run's arguments in `seen`, then runs Debian's ffmpeg.
    fs::path recording_tool(const fs::path& seen) {
        const fs::path tools = f.dir / "rec";
        // Version queries are not recorded, as each write replaces the file and would wipe the
        // encode's arguments. They go one to a line for getline to split later, and exec hands the
        // process to the real ffmpeg, so exit status and signals are its own.
        stand_in(tools / "ffmpeg", "[ \"$1\" = -version ] || printf '%s\\n' \"$@\" > '" + seen.string() +
                                       "'\nexec ffmpeg \"$@\"");
        // Only ffmpeg's path is given to the state below; its companion stands in the same folder.
        stand_in(tools / "ffprobe", "exec ffprobe \"$@\"");
        state.set_user_path((tools / "ffmpeg").string());
        return tools;
    }
};

TEST_F(ShareCopies, ArgumentLists) {
    // The encoder options that conversions and share videos have in common: 18 entries, with a
    // keyframe every 12 frames and none added at scene cuts.
    const Texts block = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "28", "-g", "12", "-sc_threshold", "0",
                         "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-c:a", "aac", "-b:a", "128k"};
    Texts mp4 = {"-i", "a.mov"};
    mp4.insert(mp4.end(), block.begin(), block.end());
    mp4.insert(mp4.end(), {"-y", "dir/.b.x.part.mp4"});
    EXPECT_EQ(to_mp4_args("a.mov", "dir/.b.x.part.mp4"), mp4);
    // 2 for the input, 18 for the block, 2 for the output. The recording test relies on this count
    // to find the output path.
    EXPECT_EQ(mp4.size(), 22u);

    // The longer side is held to 1280 and the other gets -2, which keeps the ratio and an even
    // number. A square takes the second branch. The commas are escaped because a bare one would
    // end the filter.
    const std::string scale = "scale=w='if(gt(iw\\,ih)\\,min(1280\\,iw)\\,-2)':h='if(gt(iw\\,ih)\\,-2\\,min(1280\\,ih))'";
    Texts share = {"-i", "a.mov", "-vf", scale, "-fps_mode", "cfr", "-r", "30"};
    share.insert(share.end(), block.begin(), block.end());
    // 60 MiB is 62914560 bytes and the limit handed to ffmpeg is 1024 more, so an encode stopped
    // by it can end above the cap and be reported as over.
    share.insert(share.end(), {"-fs", "62915584", "-y", "o.mp4"});
    EXPECT_EQ(share_video_args("a.mov", "o.mp4", true, 60u << 20), share);
    // Without the variable-rate flag the source's timing stays, and a cap of 0 means no limit.
    const Texts plain = share_video_args("a.mov", "o.mp4", false, 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "-fs"), 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "-r"), 0);

    // The flag picks .webm over .mp4. Only the last extension is replaced, so a.b.mov keeps its
    // "a.b", and a name without one gains it.
    EXPECT_EQ(share_proxy_output("/out/clip.mov", true), "/out/clip.webm");
    EXPECT_EQ(share_proxy_output("/out/clip", false), "/out/clip.mp4");
    EXPECT_EQ(share_proxy_output("/out/a.b.mov", false), "/out/a.b.mp4");
}

TEST_F(ShareCopies, ShareVideosKeepTheShapeWithinTheLongSide) {
    // Landscape, portrait, square, and a source already under 1280 that must not be enlarged.
    // 1080x1920 is limited by its height: 1280 tall, 720 wide.
    const std::tuple<std::string, int, int> cases[] = {
        {"1920x1080", 1280, 720}, {"1080x1920", 720, 1280}, {"2000x2000", 1280, 1280}, {"640x360", 640, 360}};
    for (const auto& [size, w, h] : cases) {
        // None of these folders exist yet, so the command has to create them.
        const fs::path dest = f.dir / "out" / size / "new" / "share.mp4";
        auto made = share_video(env, state, {"job-" + size, picture(size).string(), dest.string(), 0});
        ASSERT_TRUE(made) << size << ": " << made.error().message;
        // The reported size must be that of the file at the destination, and with no cap the copy
        // cannot be over.
        EXPECT_EQ(*made, (ShareVideoResult{dest.string(), fs::file_size(dest), false})) << size;
        const auto s = stream_of(dest);
        EXPECT_EQ(s["width"], w) << size;
        EXPECT_EQ(s["height"], h) << size;
        EXPECT_EQ(files_in(dest.parent_path()).size(), 1u) << "no part left beside " << size;
    }
    EXPECT_FALSE(f.events.payloads("ffmpeg:progress").empty());
}

TEST_F(ShareCopies, RatesCapsAndShareProxies) {
    // Two frames of every eight kept at their own times: a variable rate.
    const fs::path vfr = clip("vfr.mp4", "testsrc2=size=320x180:rate=25:duration=2,select='lt(mod(n\\,8)\\,2)'",
                              {"-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast"});
    const fs::path shared = f.dir / "vfr-share.mp4";
    ASSERT_TRUE(share_video(env, state, {"vfr", vfr.string(), shared.string(), 0}));
    // Frames at 0, 0.04, 0.32 and 0.36 s and so on come out at a constant 30 a second.
    EXPECT_EQ(stream_of(shared)["r_frame_rate"], "30/1");
    const fs::path converted = f.dir / "vfr.mp4";
    auto mp4 = convert_to_mp4(env, state, {"vfr-mp4", vfr.string(), converted.string()});
    ASSERT_TRUE(mp4) << mp4.error().message;
    EXPECT_EQ(*mp4, converted.string());
    EXPECT_NE(stream_of(converted)["r_frame_rate"], "30/1") << "the conversion keeps the source's timing";

    // Noise does not compress: 4 s of it pass a cap of 40 kB and come out cut short.
    const fs::path noisy = clip("noise.mp4", "nullsrc=size=320x180:rate=25:duration=4,geq=random(1)*255:128:128",
                                {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "30"});
    const fs::path capped = f.dir / "capped.mp4";
    // ffmpeg gets a limit of 41024 bytes here. Passing the cap is not an error: the call succeeds,
    // the file stays, and `over` tells the caller that it is incomplete.
    auto over = share_video(env, state, {"cap", noisy.string(), capped.string(), 40'000});
    ASSERT_TRUE(over) << over.error().message;
    EXPECT_TRUE(over->over);
    EXPECT_GT(over->bytes, 40'000u);
    auto probed = probe_media(env, state, capped.string());
    ASSERT_TRUE(probed) << probed.error().message;
    // Well below the source's 4 s, which shows that the encode was stopped and not just squeezed.
    EXPECT_LT(probed->duration, 3.0) << "cut short";
    auto under = share_video(env, state, {"cap2", picture("640x360").string(), (f.dir / "small.mp4").string(), 50u << 20});
    ASSERT_TRUE(under);
    EXPECT_FALSE(under->over);

    // PNG video in rgba carries an alpha channel, which sends the proxy to VP9 in WebM even though
    // the request names a .mov.
    const fs::path alpha = clip("alpha.mov", "testsrc2=size=320x240:rate=25:duration=0.4,format=rgba", {"-c:v", "png"});
    auto webm = share_proxy(env, state, {"sp1", alpha.string(), (f.dir / "sp/clip.mov").string()});
    ASSERT_TRUE(webm) << webm.error().message;
    EXPECT_EQ(*webm, (f.dir / "sp/clip.webm").string());
    EXPECT_EQ(stream_of(*webm)["codec_name"], "vp9");
    auto plain = share_proxy(env, state, {"sp2", picture("1920x1080").string(), (f.dir / "sp/clip").string()});
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(*plain, (f.dir / "sp/clip.mp4").string());
    EXPECT_EQ(stream_of(*plain)["height"], 720);
    // The two proxies and nothing else, so no part file is left by either run.
    EXPECT_EQ(files_in(f.dir / "sp").size(), 2u);
}

TEST_F(ShareCopies, TheConversionEncodesBesideTheDestination) {
    const fs::path seen = f.dir / "seen.txt";
    recording_tool(seen);
    const fs::path dest = f.dir / "conv/b.mp4";
    auto made = convert_to_mp4(env, state, {"rec", picture("640x360").string(), dest.string()});
    ASSERT_TRUE(made) << made.error().message;
    Texts args;
    std::istringstream lines(read_text(seen));
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    const Texts progress(std::begin(progress_options), std::end(progress_options));
    ASSERT_EQ(args.size(), 22u + progress.size());
    // The runner appends its progress options after the list from to_mp4_args, so the first 22
    // positions stay as they were built.
    EXPECT_EQ(Texts(args.begin() + 22, args.end()), progress);
    // The last of the 22 built arguments is the output path.
    const fs::path part = args[21];
    // Within one folder the finished part can be moved onto the destination without crossing
    // filesystems.
    EXPECT_EQ(part.parent_path(), dest.parent_path());
    EXPECT_TRUE(part.filename().string().starts_with(".b.")) << part;
    EXPECT_TRUE(part.filename().string().ends_with(".part.mp4")) << part;
    EXPECT_EQ(files_in(dest.parent_path()), std::vector<fs::path>{dest});
}

TEST_F(ShareCopies, ACancelledOrFailedConversionLeavesTheEarlierFile) {
    // 30 s at 1280x720 gives the cancel time to arrive while the encode still runs.
    const fs::path longer = clip("long.mp4", "testsrc2=size=1280x720:rate=25:duration=30",
                                 {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    const fs::path dest = f.dir / "keep/b.mp4";
    write_text(dest, "earlier");
    // Written by the worker and read only after join, so it needs no lock.
    std::optional<base::Result<std::string>> result;
    std::thread worker([&] { result = convert_to_mp4(env, state, {"slow", longer.string(), dest.string()}); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // A ratio above 0 means ffmpeg is already encoding, so the cancel meets a running job. The
    // deadline keeps an encode that reports nothing from holding the test forever.
    while (std::chrono::steady_clock::now() < deadline && latest_progress_ratio("slow").value_or(0) <= 0) {
        std::this_thread::sleep_for(10ms);
    }
    ffmpeg_cancel(state, {"slow"});
    worker.join();
    ASSERT_TRUE(result);
    // On a fast machine the conversion may win the race; its result then says nothing about
    // cancelling.
    if (*result) GTEST_SKIP() << "the encode ended before the cancel";
    EXPECT_EQ(result->error().message, "cancelled");
    EXPECT_EQ(read_text(dest), "earlier");
    EXPECT_EQ(files_in(dest.parent_path()), std::vector<fs::path>{dest});

    // A source that cannot be probed is refused before anything is written.
    auto missing = share_video(env, state, {"gone", (f.dir / "gone.mp4").string(), (f.dir / "new/x.mp4").string(), 0});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("probe: ")) << missing.error().message;
    // The destination's folder is not created either, so the probe comes before any folder is
    // made.
    EXPECT_FALSE(fs::exists(f.dir / "new"));
    // A source that probes but cannot be encoded: the runner's message, the earlier file kept.
    write_text(f.dir / "meta.txt", ";FFMETADATA1\ntitle=x\n");
    auto failed = convert_to_mp4(env, state, {"bad", (f.dir / "meta.txt").string(), dest.string()});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with(render_failed_lead) ||
                failed.error().message.starts_with(render_failed_plain))
        << failed.error().message;
    EXPECT_EQ(read_text(dest), "earlier");
    EXPECT_EQ(files_in(dest.parent_path()), std::vector<fs::path>{dest});

    // The explicit length of 7 keeps the NUL and what follows; built from the literal alone, the
    // string would end after "a".
    auto nul = convert_to_mp4(env, state, {"nul", longer.string(), std::string("a\0b.mp4", 7)});
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "путь содержит символ NUL");
}

}  // namespace
}  // namespace qn::media

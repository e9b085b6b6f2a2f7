// A version's video prepared through the start-up's real render hook: a
// montage snapshot of a 1 s clip made by Debian's ffmpeg, rendered on the
// preparation thread into the store's "tmp", becomes the job's one
// "video/mp4" source, which ffprobe reads as 1 s of H.264.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fb/engine_hooks.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/export/review_render.h"
#include "media/real_tool.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace json = base::json;

class ReviewPrepRender : public RealTool {
protected:
    void SetUp() override {
        fs::create_directories(fb::review_tmp_dir(store));
        ctx.folder = store;
        // The hooks as the start-up builds them, over this test's tool state.
        fb::store_engine_hooks(fb::EngineHooks{
            [this](const std::string& job, const fb::Prep& prep) { return review_montage_render(env, state, job, prep); },
            [this] { wakes += 1; },
            [](const std::string& key) { return latest_progress_ratio(key); },
            [] { return false; },
            [this](const std::string& key) { ffmpeg_cancel(state, FfmpegCancelArgs{key}); },
        });
    }
    // The hooks capture this fixture, so they are replaced with empty ones before it is destroyed;
    // left in place, they would point at a dead object.
    void TearDown() override { fb::store_engine_hooks(fb::EngineHooks{}); }

    // Polls every 20 ms and returns false once the bound has passed, leaving the caller to fail
    // the test. The bound is measured on the steady clock, so a change of the system time cannot
    // shorten or stretch it.
    static bool wait_until_idle(std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!fb::preparing_jobs().empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    fs::path store = f.dir / "feedback";
    fb::FbContext ctx;
    // Atomic because the hook may raise it from the preparation thread while the test thread is
    // running.
    std::atomic<int> wakes{0};
};

TEST_F(ReviewPrepRender, MontageOfAGeneratedClipBecomesTheJobsOneVideo) {
    const fs::path clip_file = clip("one.mp4", "testsrc2=size=160x120:rate=25:duration=1",
                                    {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // The path is pasted into the JSON unescaped, so it must hold no quote or backslash. The clip
    // plays from 0 to 1 at speed 1, which gives the 1 s of video measured at the end.
    const std::string snapshot =
        R"({"spec":{"w":160,"h":120,"fps":25,"total":1,"codec":"h264","quality":30,"name":"v.mp4"},"clips":[{"path":")" +
        clip_file.string() +
        R"(","kind":"video","in":0,"out":1,"at":0,"speed":1,"volume":1,"muted":true,"fade_in":0,"fade_out":0,"x":0,"y":0,"scale":1}]})";

    fb::UpJob job = fb::new_up_job("version", 1);
    job.session = "s";
    // The job starts with the source clip as its file. The later check of the path against the
    // prep's output shows that the render took its place.
    fb::UpSrc placeholder;
    placeholder.path = clip_file.string();
    placeholder.name = "one.mp4";
    job.files = {placeholder};
    job.prep = fb::Prep{"montage", json::parse(snapshot).value(), 1.0, fb::review_tmp_path(store, job.id).string(), false};
    // The job is saved to the journal before the preparation starts, because its outcome is looked
    // up there by the job's id.
    fb::Journal journal = fb::load_journal(store).value();
    journal.ups.push_back(job);
    ASSERT_TRUE(fb::save_journal(store, journal).has_value());

    fb::spawn_video_prep(ctx, job);
    // Generous: the render shares two cores with the rest of the suite.
    ASSERT_TRUE(wait_until_idle(90s));

    // Read back from the journal: the local job is the copy made before the render and still lists
    // the placeholder.
    const fb::UpJob done = *fb::journal_find_up(store, job.id).value();
    EXPECT_FALSE(done.stuck) << done.last_err;
    ASSERT_TRUE(done.prep && done.prep->done);
    ASSERT_EQ(done.files.size(), 1u);
    const fb::UpSrc& src = done.files[0];
    EXPECT_EQ(src.mime, "video/mp4");
    EXPECT_EQ(src.role, "video");
    EXPECT_EQ(src.path, job.prep->out);
    ASSERT_TRUE(fs::is_regular_file(src.path));
    EXPECT_EQ(src.size, fs::file_size(src.path));
    // Comparing the whole listing, not just looking for the video, also catches a partial or
    // temporary file left behind.
    EXPECT_EQ(files_in(fb::review_tmp_dir(store)), std::vector<fs::path>{src.path}) << "nothing else is left in tmp";

    const json::Value video = stream_of(src.path);
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 160);
    // ffprobe gives the duration as a string, hence the conversion. The tolerance of 0.05 s is a
    // little over one frame at 25 fps, which is 0.04 s.
    ASSERT_TRUE(video["duration"].is_string());
    EXPECT_NEAR(std::atof(video["duration"].get<std::string>().c_str()), 1.0, 0.05);
    EXPECT_FALSE(fb::prep_progress(job.id)) << "the render's progress entry is gone";
    // At least one wake is required; the exact number is left open.
    EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace qn::media

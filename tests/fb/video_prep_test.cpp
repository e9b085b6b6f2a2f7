// Video preparation with stand-in render hooks: a written file becomes the
// job's only source, a failing, empty or folder render leaves it stuck, an
// output outside "tmp" is refused and never deleted, a busy export holds the
// start back, and shut-down discards a result that comes too late.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/temp_folder.h"
#include "fb/engine/up_job.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"
#include "net/netlog.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls until no job is being prepared. The bound turns a render that hangs into a failed
// expectation instead of a test run that does not end.
bool wait_until_idle(std::chrono::milliseconds bound = 30s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!preparing_jobs().empty()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The hooks, the running preparations and the shut-down state are not held by the fixture but
// shared by the whole process. Set-up and tear-down therefore have to leave them clean for the
// next test.
class VideoPrepTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        net::netlog_clear();
        support::action_log().clear();
        // A short pause between busy checks keeps BusyExportHoldsTheRenderBack quick.
        set_prep_busy_poll(50ms);
        ctx.folder = dir_;
    }
    void TearDown() override {
        // Waiting comes first because a running render may still call hooks that refer to this
        // fixture. Only then are the hooks cleared, and resuming undoes a shut-down, after which
        // no preparation would start in later tests.
        EXPECT_TRUE(wait_until_idle());
        store_engine_hooks(EngineHooks{});
        resume_video_preps();
        TempFolderTest::TearDown();
    }

    // Puts a version job with an unfinished montage preparation into the journal. An empty out
    // gives it the usual path in "tmp" made from its id; any other text is taken as it is.
    UpJob queue(std::string out) {
        UpJob job = new_up_job("version", 1);
        job.session = "s";
        UpSrc old;
        // The earlier source, which a finished render must replace and a failed one must leave in
        // place.
        old.path = "/elsewhere/old.mov";
        old.name = "old.mov";
        job.files = {old};
        job.prep = Prep{"montage", nullptr, 1.0, out.empty() ? review_tmp_path(dir_, job.id).string() : out, false};
        Journal journal = load_journal(dir_).value();
        journal.ups.push_back(job);
        EXPECT_TRUE(save_journal(dir_, journal).has_value());
        return job;
    }
    // Installs the render, a wake counter and the busy question, which answers no unless a test
    // passes its own. The render's first argument, a text, is dropped.
    void use_render(std::function<base::Result<void>(const Prep&)> render, std::function<bool()> busy = {}) {
        store_engine_hooks(EngineHooks{[render](const std::string&, const Prep& p) { return render(p); },
                                       [this] { wakes += 1; }, {}, busy ? busy : [] { return false; }, {}});
    }
    // Reads the job afresh from the journal, because the copy returned by queue does not follow
    // later changes. The job must exist there.
    UpJob stored(const std::string& id) { return *journal_find_up(dir_, id).value(); }

    FbContext ctx;
    // Atomic, since the hooks can run on the preparation's thread while the test reads the count.
    std::atomic<int> wakes{0};
};

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST_F(VideoPrepTest, WrittenFileBecomesTheOnlyVideoSource) {
    // The comma runs the write first and then yields a successful result.
    use_render([](const Prep& p) { return write(p.out, "mp4-bytes"), base::Result<void>{}; });
    const UpJob job = queue("");
    // Running the job is what starts its preparation. The job itself is put off until the file is
    // there.
    EXPECT_EQ(run_up_job(ctx, job.id), JobOutcome::later("prep"));
    spawn_video_prep(ctx, job);  // a second ask while it runs starts nothing new
    ASSERT_TRUE(wait_until_idle());
    const UpJob done = stored(job.id);
    ASSERT_EQ(done.files.size(), 1u);
    EXPECT_EQ(done.files[0].mime, "video/mp4");
    EXPECT_EQ(done.files[0].role, "video");
    // The size is taken from the rendered file: "mp4-bytes" has 9 characters.
    EXPECT_EQ(done.files[0].size, 9u);
    EXPECT_EQ(done.files[0].path, job.prep->out);
    EXPECT_TRUE(done.prep->done);
    EXPECT_FALSE(done.stuck);
    EXPECT_GE(wakes.load(), 1);
}

TEST_F(VideoPrepTest, FailedRendersLeaveTheJobStuck) {
    struct Case {
        const char* what;
        std::function<base::Result<void>(const Prep&)> render;
        const char* netlog;  // the journal line's end; null: no line
    };
    // A render can fail by saying so, or claim success and leave no file or a folder. Just the
    // first writes a line to the network journal, and of "x: y" it shows only the part before the
    // colon.
    const Case cases[] = {
        {"error", [](const Prep& p) { return write(p.out, "half"), base::Result<void>(base::fail("x: y")); }, ": x"},
        {"nothing", [](const Prep&) { return base::Result<void>{}; }, nullptr},
        {"folder", [](const Prep& p) { return fs::create_directories(p.out), base::Result<void>{}; }, nullptr},
    };
    for (const auto& c : cases) {
        net::netlog_clear();
        use_render(c.render);
        const UpJob job = queue("");
        spawn_video_prep(ctx, job);
        ASSERT_TRUE(wait_until_idle()) << c.what;
        const UpJob failed = stored(job.id);
        EXPECT_TRUE(failed.stuck) << c.what;
        EXPECT_EQ(failed.last_err, "prep:failed") << c.what;
        EXPECT_EQ(failed.fails, 1u) << c.what;
        EXPECT_EQ(failed.files.size(), 1u) << c.what;
        EXPECT_FALSE(failed.prep->done) << c.what;
        const auto lines = net::netlog_tail(5);
        if (c.netlog) {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].ends_with(std::string("не удалась") + c.netlog)) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        // The half-written file must be gone after the failure. For the folder case nothing is
        // claimed about what remains.
        if (std::string(c.what) != "folder") {
            EXPECT_FALSE(fs::exists(job.prep->out)) << c.what;
        }
        // Once stuck, the job answers with its stored error instead of starting another render.
        EXPECT_EQ(run_up_job(ctx, job.id), JobOutcome::stuck("prep:failed"));
    }
}

TEST_F(VideoPrepTest, OutputOutsideTmpIsRefusedAndNeverDeleted) {
    std::atomic<int> renders{0};
    use_render([&](const Prep&) { return renders += 1, base::Result<void>{}; });
    // Lies in the store folder but not in its "tmp". The refusal comes before the render, as the
    // count of 0 shows, and must not clean up the file as if it were a failed output.
    const fs::path mine = dir_ / "mine.mp4";
    write(mine, "user's own");
    const UpJob job = queue(mine.string());
    spawn_video_prep(ctx, job);
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(renders.load(), 0);
    EXPECT_TRUE(stored(job.id).stuck);
    EXPECT_TRUE(fs::exists(mine));
    ASSERT_EQ(net::netlog_tail(1).size(), 1u);
    EXPECT_TRUE(net::netlog_tail(1)[0].ends_with(": out"));
}

TEST_F(VideoPrepTest, BusyExportHoldsTheRenderBack) {
    std::atomic<int> asks{0};
    // Starts at -1 so that a render that did not run cannot be taken for one that ran before any
    // question.
    std::atomic<int> asks_at_render{-1};
    use_render(
        [&](const Prep& p) {
            asks_at_render = asks.load();
            return write(p.out, "v"), base::Result<void>{};
        },
        [&] { return ++asks <= 3; });
    const UpJob job = queue("");
    spawn_video_prep(ctx, job);
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(asks_at_render.load(), 4);
    EXPECT_TRUE(stored(job.id).prep->done);
}

TEST_F(VideoPrepTest, ShutDownCancelsTheRenderAndDiscardsItsResult) {
    std::atomic<bool> cancelled{false};
    // Keeps rendering until the stop callback sets the flag, then still writes its file and
    // reports success. That is the late result to be discarded.
    use_render([&](const Prep& p) {
        while (!cancelled) std::this_thread::sleep_for(5ms);
        return write(p.out, "late"), base::Result<void>{};
    });
    const UpJob job = queue("");
    spawn_video_prep(ctx, job);
    std::string asked;
    // The callback is handed the render's key, "fb-" and the job id. True means that the
    // preparation ended within the 3 seconds.
    EXPECT_TRUE(stop_video_preps([&](const std::string& key) { asked = key, cancelled = true; }, 3s));
    EXPECT_EQ(asked, "fb-" + job.id);
    // The job is left neither done nor stuck: a cancelled render does not count as a failure.
    EXPECT_FALSE(stored(job.id).prep->done);
    EXPECT_FALSE(stored(job.id).stuck);
    spawn_video_prep(ctx, job);  // nothing starts once shut-down began
    EXPECT_TRUE(preparing_jobs().empty());
}

}  // namespace
}  // namespace qn::fb

// The project folder watcher on real folders, with the page's event channel
// replaced by a recorder.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "projects/own_changes.h"
#include "projects/watcher.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using testing::FolderFixture;

struct Emitted {
    // The moment the recorder received the batch, used to measure how long changes were gathered.
    Clock::time_point at;
    std::vector<std::string> paths;
};

// Stands between the watcher and the platform's notifier, so a test can
// hand the watcher a result of its own or hold a tree walk.
class SeamWatcher final : public platform::FileWatcher {
public:
    explicit SeamWatcher(platform::FileWatchCallback callback) : callback_(std::move(callback)) {
        // Real notifications and injected results leave through the same `callback_`, so the
        // watcher under test cannot tell them apart.
        auto real = platform::create_file_watcher([this](platform::FileWatchResult r) { callback_(std::move(r)); });
        if (real) real_ = std::move(*real);
    }
    base::Result<void> watch_recursive(const std::string& root) override {
        // Runs on the thread that called `watch_recursive`, before the real watch starts, so a
        // hook that blocks holds up that walk.
        if (before_walk) before_walk(root);
        return real_->watch_recursive(root);
    }
    void inject(platform::FileWatchResult result) { callback_(std::move(result)); }

    std::function<void(const std::string&)> before_walk;

private:
    platform::FileWatchCallback callback_;
    std::unique_ptr<platform::FileWatcher> real_;  // ends first, while callback_ is still there
};

class WatcherTest : public FolderFixture {
protected:
    void SetUp() override {
        FolderFixture::SetUp();
        // Starting from the defaults keeps the platform's own notifier; only the outgoing events
        // are diverted.
        WatcherHooks hooks = default_watcher_hooks();
        hooks.emit = recorder();
        set_watcher_hooks(hooks);
    }
    void TearDown() override {
        // The shut-down joins the batching threads too, which unwatching
        // only ends; none is left unjoined at the test program's exit.
        projfs_shutdown();
        // The clock belongs to a record shared by the whole program, so a clock set by one test
        // must not reach the next.
        own_changes().set_clock({});
        set_watcher_hooks(default_watcher_hooks());
        FolderFixture::TearDown();
    }

    // Routes later watches through SeamWatcher; `seam_` is the latest.
    void use_seam(std::function<void(const std::string&)> before_walk = {}) {
        // Call this before `projfs_watch`: the hooks decide how a watcher is created and do not
        // change one that already runs.
        WatcherHooks hooks;
        hooks.emit = recorder();
        hooks.create_watcher = [this, before_walk](platform::FileWatchCallback callback)
            -> base::Result<std::unique_ptr<platform::FileWatcher>> {
            auto seam = std::make_unique<SeamWatcher>(std::move(callback));
            seam->before_walk = before_walk;
            // A borrowed pointer, taken before ownership passes to the caller. It is valid only
            // while that watcher lives, so do not use it after unwatching or replacing the watch.
            seam_ = seam.get();
            return seam;
        };
        set_watcher_hooks(hooks);
    }

    // Keeps every emitted batch, checking that each is a non-empty list of texts.
    std::function<void(const std::string&, const std::string&)> recorder() {
        return [this](const std::string& name, const std::string& payload) {
            EXPECT_EQ(name, "projfs-changed");
            auto value = base::json::parse(payload);
            ASSERT_TRUE(value && value->is_array() && !value->empty()) << payload;
            // Batches arrive on a batching thread while the test reads the list, hence the lock.
            // The failed assertion above leaves only this lambda, so a bad payload is reported but
            // not recorded.
            std::lock_guard lock(mutex_);
            emitted_.push_back({Clock::now(), value->get<std::vector<std::string>>()});
            changed_.notify_all();
        };
    }

    // The bounds only catch a hang: a loaded machine may take seconds for what is quick.
    bool wait_for_event_with(const std::string& path, std::chrono::milliseconds bound = 30s) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so a batch that came earlier is found
        // too. This also means that a path seen once satisfies every later wait for it.
        return changed_.wait_for(lock, bound, [&] {
            return std::any_of(emitted_.begin(), emitted_.end(), [&](const Emitted& e) {
                return std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end();
            });
        });
    }

    std::vector<Emitted> events() {
        // Answers a copy, so the caller can go through it without holding the lock while new
        // batches arrive.
        std::lock_guard lock(mutex_);
        return emitted_;
    }

    // Does not wait: false means only "not so far". Before expecting false, wait for a later
    // change or call `settle`.
    bool reported(const std::string& path) {
        for (const auto& e : events()) {
            if (std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end()) return true;
        }
        return false;
    }

    // Polls, for states that nobody announces through `changed_`, such as the number of running
    // threads.
    static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
        const auto deadline = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Twice the gathering time: what has not come by then does not come.
    static void settle() { std::this_thread::sleep_for(2 * kBatchGather); }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Emitted> emitted_;
    SeamWatcher* seam_ = nullptr;
};

TEST_F(WatcherTest, WatchesOnlyTheRootsThatAreFolders) {
    EXPECT_EQ(projfs_watch({{}}), 0u);
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{});
    fs::create_directory(dir_ / "a");
    put(dir_ / "file.txt");
    // Missing paths and plain files are left out without an error. The answer counts the roots
    // really watched, here one of three.
    EXPECT_EQ(projfs_watch({{at("a"), at("missing"), at("file.txt")}}), 1u);
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{at("a")});
}

// Ten changes of one file handed to the watcher back to back, so that the
// burst lies within the gathering time however busy the machine is.
TEST_F(WatcherTest, TenQuickWritesMakeOneEventHoldingThePathOnce) {
    use_seam();
    ASSERT_EQ(projfs_watch({{dir_.string()}}), 1u);
    ASSERT_NE(seam_, nullptr);
    const std::string file = at("render.png");
    // Taken before the first change is handed over, so the measured span covers the whole
    // gathering time.
    const auto first = Clock::now();
    for (int i = 0; i < 10; ++i) seam_->inject(platform::FileChange{platform::FileChangeKind::modify, {file}});
    ASSERT_TRUE(wait_for_event_with(file));
    // Gives a wrongly split burst the time to show up as a second event.
    settle();
    const auto all = events();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].paths, std::vector<std::string>{file});
    EXPECT_GE(all[0].at - first, kBatchGather) << "the burst was gathered first";
}

TEST_F(WatcherTest, OwnChangesAreKeptBackForASecondByTheirExactText) {
    auto now = Clock::now();
    std::mutex clock_mutex;
    // The test's clock stands still until moved by hand, so a slow machine cannot let the holding
    // time run out early. The watcher may ask for the time from another thread, hence the mutex.
    own_changes().set_clock([&] {
        std::lock_guard lock(clock_mutex);
        return now;
    });
    ASSERT_EQ(projfs_watch({{dir_.string()}}), 1u);
    const std::string own = at("own.png");
    const std::string other = at("other.png");
    note_own_change(own);
    // This path and the next name a file differently from the way the watcher reports it, by a
    // doubled slash and by letter case. They must not hold anything back, so both files are
    // expected as events.
    note_own_change(dir_.string() + "//spelled.png");
    note_own_change(at("CASE.png"));
    put(own);
    put(other);
    put(at("spelled.png"));
    put(at("case.png"));
    // These waits give the batches time to arrive; only then does the absence of `own` mean
    // something.
    ASSERT_TRUE(wait_for_event_with(other));
    ASSERT_TRUE(wait_for_event_with(at("spelled.png")));
    ASSERT_TRUE(wait_for_event_with(at("case.png")));
    EXPECT_FALSE(reported(own));

    {
        std::lock_guard lock(clock_mutex);
        // Moves 1.5 seconds on, past the one second for which an own change is held back, so the
        // next write to the same path counts as foreign.
        now += 1500ms;
    }
    put(own, "again");
    EXPECT_TRUE(wait_for_event_with(own));
}

TEST_F(WatcherTest, ReportsTheServiceFolderAndFoldersFilledAtOnce) {
    ASSERT_EQ(projfs_watch({{dir_.string()}}), 1u);
    put(dir_ / ".qn" / "backup" / "kestrix.json");
    // The folders and the file come in quick succession, so the file may exist before its new
    // folder is being watched. It must be reported nevertheless.
    put(dir_ / "Монтаж" / "Рендер" / "frame-0001.png");
    put(dir_ / "Монтаж" / "Рендер" / "frame-0002.png");
    EXPECT_TRUE(wait_for_event_with(at(".qn/backup/kestrix.json")));
    EXPECT_TRUE(wait_for_event_with(at("Монтаж/Рендер/frame-0001.png")));
    EXPECT_TRUE(wait_for_event_with(at("Монтаж/Рендер/frame-0002.png")));
}

TEST_F(WatcherTest, UnwatchAndANewWatchSilenceTheOldRootsAndEndTheirThreads) {
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    ASSERT_EQ(projfs_watch({{at("a")}}), 1u);
    EXPECT_EQ(running_batch_threads(), 1u);
    ASSERT_TRUE(projfs_unwatch());
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{});
    // Unwatching tells the batching thread to end but does not wait for it, so the count is
    // polled.
    EXPECT_TRUE(wait_until([] { return running_batch_threads() == 0; }));
    put(dir_ / "a" / "after-unwatch.txt");

    ASSERT_EQ(projfs_watch({{at("a")}}), 1u);
    // A new watch replaces the old one instead of adding to it: only "b" stays watched, and one
    // batching thread remains.
    ASSERT_EQ(projfs_watch({{at("b")}}), 1u);
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{at("b")});
    EXPECT_TRUE(wait_until([] { return running_batch_threads() == 1; }));
    put(dir_ / "a" / "after-rewatch.txt");
    put(dir_ / "b" / "watched.txt");
    // This file was written after the one in "a". Once it has been reported and `settle` has
    // passed, a report from "a" would have come as well.
    ASSERT_TRUE(wait_for_event_with(at("b/watched.txt")));
    settle();
    EXPECT_FALSE(reported(at("a/after-unwatch.txt")));
    EXPECT_FALSE(reported(at("a/after-rewatch.txt")));
}

TEST_F(WatcherTest, LostChangesMakeTheNextBatchNameTheRoots) {
    use_seam();
    fs::create_directory(dir_ / "a");
    fs::create_directory(dir_ / "b");
    ASSERT_EQ(projfs_watch({{at("a"), at("b")}}), 2u);
    ASSERT_NE(seam_, nullptr);
    // An error of kind `other` must not produce a batch, although it names a root. Only an
    // overflow or a refused watch means that changes may have been missed.
    seam_->inject(std::unexpected(platform::FileWatchError{platform::FileWatchErrorKind::other, "noise", {at("b")}}));
    seam_->inject(std::unexpected(
        platform::FileWatchError{platform::FileWatchErrorKind::overflow, "overflow", {at("a"), at("b")}}));
    ASSERT_TRUE(wait_for_event_with(at("a")));
    // After an overflow the single changed paths are unknown, so the batch names the roots
    // themselves and the receiver has to look through them again.
    EXPECT_EQ(events().front().paths, (std::vector<std::string>{at("a"), at("b")}));

    seam_->inject(
        std::unexpected(platform::FileWatchError{platform::FileWatchErrorKind::watch_refused, "refused", {at("b")}}));
    // Counts batches instead of waiting for "b", because the first batch already held that path
    // and such a wait would return at once.
    EXPECT_TRUE(wait_until([&] { return events().size() == 2; }));
    EXPECT_EQ(events().back().paths, std::vector<std::string>{at("b")});
}

TEST_F(WatcherTest, TheLaterOfTwoWatchesWinsAndNothingWaitsForASlowWalk) {
    fs::create_directory(dir_ / "slow");
    fs::create_directory(dir_ / "fast");
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool walking = false;
    bool release = false;
    use_seam([&](const std::string& root) {
        // Only the walk of "slow" is held; the watch on "fast" must pass straight through.
        if (root != at("slow")) return;
        std::unique_lock lock(gate_mutex);
        walking = true;
        gate.notify_all();
        // The bound lets the walk go on by itself if the test never opens the gate.
        gate.wait_for(lock, 10s, [&] { return release; });
    });
    std::uint64_t slow_count = 0;
    // 99 stands for an error, so a failed watch cannot be mistaken for a count.
    std::thread slow([&] { slow_count = projfs_watch({{at("slow")}}).value_or(99); });
    {
        std::unique_lock lock(gate_mutex);
        ASSERT_TRUE(gate.wait_for(lock, 5s, [&] { return walking; }));
    }
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{});  // answers while the walk runs
    // Made while the first walk is still held, so it would hang here if a watch kept others out
    // during its walk.
    EXPECT_EQ(projfs_watch({{at("fast")}}), 1u);
    {
        std::lock_guard lock(gate_mutex);
        release = true;
    }
    gate.notify_all();
    slow.join();
    // The overtaken watch still answers the count of its own roots, but it must not replace the
    // newer one when it finishes late.
    EXPECT_EQ(slow_count, 1u);
    EXPECT_EQ(projfs_watched(), std::vector<std::string>{at("fast")});
    // The overtaken watch must not leave a batching thread behind; the one remaining belongs to
    // "fast".
    EXPECT_TRUE(wait_until([] { return running_batch_threads() == 1; }));
}

}  // namespace
}  // namespace qn::projects

// The inotify notifier on real folders.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_folder.h"
#include "platform/file_watcher.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qn::platform::FileChangeKind;
using qn::platform::FileWatchErrorKind;
using qn::platform::FileWatchResult;

namespace {

// Everything the callback was given, for tests to wait on.
class Collected {
public:
    // Called by the watcher for each result, while the test thread waits on the same mutex. The
    // gate runs before the result is stored, so a gate that waits holds back both this result and
    // the caller.
    void add(FileWatchResult result) {
        std::unique_lock lock(mutex_);
        if (gate_) gate_(lock);
        results_.push_back(std::move(result));
        changed_.notify_all();
    }

    // The condition is checked against everything collected since the start, not just what is new.
    // A path reported earlier therefore satisfies a later wait at once, so tests that need a fresh
    // report use a fresh file name.
    bool wait_for(const std::function<bool(const std::vector<FileWatchResult>&)>& done,
                  std::chrono::milliseconds bound = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done(results_); });
    }

    bool wait_for_path(const std::string& path, std::chrono::milliseconds bound = 30s) {
        return wait_for([&](const auto& results) { return has_path(results, path); }, bound);
    }

    // Error results carry no paths, so each result is tested for success before its paths are
    // read.
    static bool has_path(const std::vector<FileWatchResult>& results, const std::string& path) {
        return std::any_of(results.begin(), results.end(), [&](const FileWatchResult& r) {
            return r && std::find(r->paths.begin(), r->paths.end(), path) != r->paths.end();
        });
    }

    // Returns a copy, so a test can walk the results without holding the lock and blocking the
    // callback.
    std::vector<FileWatchResult> snapshot() {
        std::lock_guard lock(mutex_);
        return results_;
    }

    // Runs inside the callback with the lock held (it may wait on it).
    void set_gate(std::function<void(std::unique_lock<std::mutex>&)> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

    // Public because the overflow test keeps flags of its own under this mutex and waits on this
    // condition variable.
    std::mutex mutex_;
    std::condition_variable changed_;

private:
    std::vector<FileWatchResult> results_;
    std::function<void(std::unique_lock<std::mutex>&)> gate_;
};

class FileWatcherTest : public qn::testing::TempFolderTest {
protected:
    // The base setup comes first, as root_ is built from dir_. The sub folder exists before a
    // watch is set, so the tests also cover folders found when the watch begins.
    void SetUp() override {
        TempFolderTest::SetUp();
        root_ = (dir_ / "root").string();
        fs::create_directories(root_ + "/sub");
    }

    // The callback writes into seen_ through this, so the watcher must not outlive the fixture;
    // the tests keep it in a local variable. The checks are EXPECT because gtest's ASSERT macros
    // return without a value and cannot be used in a function that returns one.
    std::unique_ptr<qn::platform::FileWatcher> watch(qn::platform::FileWatcherOptions options = {}) {
        auto watcher = qn::platform::create_file_watcher([this](FileWatchResult r) { seen_.add(std::move(r)); }, options);
        EXPECT_TRUE(watcher.has_value());
        EXPECT_TRUE((*watcher)->watch_recursive(root_).has_value());
        return std::move(*watcher);
    }

    // The stream is a temporary, so the file is written and closed by the end of the statement.
    static void put(const std::string& path, const std::string& bytes = "x") {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Counts this process's threads by the name the kernel shows for them. Linux keeps at most 15
    // characters of a thread name, and this one has 13, so it can be compared whole.
    static int watcher_threads() {
        int count = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "qn-file-watch" ? 1 : 0;
        }
        return count;
    }

    std::string root_;
    Collected seen_;
};

TEST_F(FileWatcherTest, ReportsChangesAtEveryLevelAndRenamesWithBothPaths) {
    auto watcher = watch();
    put(root_ + "/top.txt");
    put(root_ + "/sub/deep.txt");
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/top.txt"));
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/sub/deep.txt"));

    // The file's creation has been waited for, so the rename is a change of its own. It must
    // arrive as one result with the old path first and the new one second.
    fs::rename(root_ + "/sub/deep.txt", root_ + "/moved.txt");
    ASSERT_TRUE(seen_.wait_for([&](const auto& results) {
        return std::any_of(results.begin(), results.end(), [&](const FileWatchResult& r) {
            return r && r->kind == FileChangeKind::rename &&
                   r->paths == std::vector<std::string>{root_ + "/sub/deep.txt", root_ + "/moved.txt"};
        });
    }));

    // A folder renamed inside the tree keeps its watch under the new name.
    fs::rename(root_ + "/sub", root_ + "/renamed");
    put(root_ + "/renamed/after.txt");
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/renamed/after.txt"));
}

TEST_F(FileWatcherTest, ANewFolderFilledAtOnceHasItsFilesReported) {
    auto watcher = watch();
    // Files can land in these folders before the watcher has put a watch on them. Such files raise
    // no event of their own, so they are reported only if a new folder is also listed.
    fs::create_directories(root_ + "/new/deeper/deepest");
    put(root_ + "/new/a.txt");
    put(root_ + "/new/deeper/deepest/b.txt");
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/new/a.txt"));
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/new/deeper/deepest/b.txt"));
    // Watched from then on.
    put(root_ + "/new/deeper/later.txt");
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/new/deeper/later.txt"));

    // A folder moved in from outside is watched and listed the same way.
    fs::create_directories(dir_ / "outside/inner");
    put((dir_ / "outside/inner/c.txt").string());
    fs::rename(dir_ / "outside", root_ + "/came");
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/came/inner/c.txt"));
}

TEST_F(FileWatcherTest, FoldersThatLeaveAreForgotten) {
    auto watcher = watch();
    fs::create_directories(root_ + "/leaving");
    put(root_ + "/leaving/a.txt");
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/leaving/a.txt"));
    fs::rename(root_ + "/leaving", dir_ / "left");
    // Waiting here makes sure the watcher has seen the folder leave before b.txt is written.
    // Without it, a report of b.txt under the old name could come from a watch that was not
    // dropped yet.
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/leaving"));
    put((dir_ / "left/b.txt").string());
    fs::remove_all(root_ + "/sub");
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/sub"));
    // A marker written last: once it is seen, anything from the left folder would have been too.
    put(root_ + "/marker.txt");
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/marker.txt"));
    // Absence cannot be waited for, so the check runs over everything collected up to the marker.
    for (const auto& result : seen_.snapshot()) {
        if (!result) continue;
        for (const auto& path : result->paths) EXPECT_EQ(path.find("b.txt"), std::string::npos) << path;
    }
    // A folder of the old name made again is watched afresh.
    fs::create_directories(root_ + "/sub");
    put(root_ + "/sub/again.txt");
    EXPECT_TRUE(seen_.wait_for_path(root_ + "/sub/again.txt"));
}

TEST_F(FileWatcherTest, AnOverflowOfTheQueueReachesTheCallbackAsAnError) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    // This value stands when the limit file cannot be opened.
    std::size_t limit = 16384;
    limit_file >> limit;
    if (limit > 200'000) GTEST_SKIP() << "the system's queue is too long to fill here";

    // The callback holds the notifier on its first result while the queue fills.
    bool release = false;
    bool held = false;
    // The gate must be set before the watcher exists, so that it catches the first result. It
    // blocks once only, since held stays true. Waiting on the condition variable gives up the
    // mutex, which lets the test take it to read held and set release.
    seen_.set_gate([&](std::unique_lock<std::mutex>& lock) {
        if (held) return;
        held = true;
        seen_.changed_.notify_all();
        seen_.changed_.wait(lock, [&] { return release; });
    });
    auto watcher = watch();
    put(root_ + "/first.txt");
    {
        std::unique_lock lock(seen_.mutex_);
        ASSERT_TRUE(seen_.changed_.wait_for(lock, 5s, [&] { return held; }));
    }
    // Each new file queues at least two events (creation and close).
    for (std::size_t i = 0; i < limit / 2 + 100; ++i) put(root_ + "/sub/f" + std::to_string(i));
    {
        std::lock_guard lock(seen_.mutex_);
        release = true;
    }
    // Notified after release is set under the mutex, so the gate cannot miss the change between
    // its check and its wait.
    seen_.changed_.notify_all();
    EXPECT_TRUE(seen_.wait_for(
        [&](const auto& results) {
            return std::any_of(results.begin(), results.end(), [&](const FileWatchResult& r) {
                return !r && r.error().kind == FileWatchErrorKind::overflow &&
                       r.error().roots == std::vector<std::string>{root_};
            });
        },
        20s));
}

TEST_F(FileWatcherTest, ANewFolderRefusedAWatchIsAnErrorNamingItsRoot) {
    auto watcher = watch({.watch_limit = 2});  // the root and sub
    // Root and sub use up both watches, so this third folder finds none left. The error carries
    // Linux's number 28, which inotify itself gives when its watches run out.
    fs::create_directories(root_ + "/refused");
    put(root_ + "/refused/inside.txt");
    EXPECT_TRUE(seen_.wait_for([&](const auto& results) {
        return std::any_of(results.begin(), results.end(), [&](const FileWatchResult& r) {
            return !r && r.error().kind == FileWatchErrorKind::watch_refused &&
                   r.error().roots == std::vector<std::string>{root_} &&
                   r.error().message.find("(os error 28)") != std::string::npos;
        });
    }));

    // A root whose tree does not fit is refused whole.
    auto other = qn::platform::create_file_watcher([](FileWatchResult) {}, {.watch_limit = 1});
    ASSERT_TRUE(other.has_value());
    // The root and its sub folder need two watches and the limit is one.
    EXPECT_FALSE((*other)->watch_recursive(root_).has_value());
}

TEST_F(FileWatcherTest, RootsThatAreNoFoldersAreRefused) {
    auto watcher = qn::platform::create_file_watcher([](FileWatchResult) {});
    ASSERT_TRUE(watcher.has_value());
    put(root_ + "/file.txt");
    EXPECT_EQ((*watcher)->watch_recursive(root_ + "/file.txt").error().message, "Not a directory (os error 20)");
    EXPECT_EQ((*watcher)->watch_recursive(root_ + "/missing").error().message,
              "No such file or directory (os error 2)");
}

TEST_F(FileWatcherTest, DroppingTheWatcherEndsItsThreadAndItsReports) {
    // Taken before the watcher starts, so the later checks compare against this count and not
    // against zero.
    const int before = watcher_threads();
    auto watcher = watch();
    put(root_ + "/one.txt");
    ASSERT_TRUE(seen_.wait_for_path(root_ + "/one.txt"));
    EXPECT_EQ(watcher_threads(), before + 1);  // it has named itself by the time it reports
    watcher.reset();
    // The count is read right after the reset with no waiting, so dropping the watcher must not
    // return before its thread has ended.
    EXPECT_EQ(watcher_threads(), before);
    const std::size_t count = seen_.snapshot().size();
    put(root_ + "/two.txt");
    // A report that should not come gives nothing to wait on, so the test allows a fixed time for
    // a stray one.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen_.snapshot().size(), count);
}

}  // namespace

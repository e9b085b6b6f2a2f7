// Copy jobs: events, cancellation, length checks, a full disk and a killed
// copier, none of which may leave a partial destination.
#include "files/copyjob.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "base/json.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using Clock = std::chrono::steady_clock;

// Both counts are in bytes; `total` is the size announced for the whole copy.
struct Event {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    Clock::time_point at;
};

// Records the "file-copy" events of one job; `hook` runs inside each emit.
struct Recorder {
    std::vector<Event> events;
    // Runs on the thread that emits, so a hook that sleeps, cancels or changes the source does so
    // while the copy waits for it.
    std::function<void(const Event&)> hook;
    // The returned function holds `this`, so the recorder must stay in place until the copy has
    // ended.
    Emitter emitter() {
        return [this](const std::string& name, const std::string& payload) {
            EXPECT_EQ(name, "file-copy");
            // The ordered parse keeps the keys as they stand in the text, which lets begin() show
            // which one was written first.
            auto value = base::json::parse_ordered(payload).value();
            EXPECT_EQ(value.begin().key(), "job") << "keys in the order job, done, total: " << payload;
            Event e{value["done"].get<std::uint64_t>(), value["total"].get<std::uint64_t>(), Clock::now()};
            // Stored before the hook runs, so the event is on record even if the hook stops the
            // process.
            events.push_back(e);
            if (hook) hook(e);
        };
    }
    // Drops the times, so that a test can compare the byte counts exactly.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& e : events) out.emplace_back(e.done, e.total);
        return out;
    }
};

class CopyJob : public FilesFixture {
protected:
    // The counter separates jobs within a test and the process id separates test processes, so a
    // cancel meant for one id cannot hit another job.
    std::string job(const std::string& tag) { return tag + "-" + std::to_string(++counter_) + "-" + std::to_string(::getpid()); }
    // A file of `bytes` bytes with a pattern, so that a short or shifted copy shows.
    fs::path pattern_file(const std::string& name, std::size_t bytes) {
        std::string data(bytes, '\0');
        // For i = 1 this is 7919 >> 3 = 989, stored as 0xDD. The pattern repeats every 2048 bytes.
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7919) >> 3);
        put(dir_ / name, data);
        return dir_ / name;
    }
    std::vector<std::string> names() const { return names_in(dir_); }
    int counter_ = 0;
};

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(CopyJob, EmptySourceReportsStartAndEnd) {
    put(dir_ / "empty", "");
    Recorder rec;
    auto copied = copy_file_job(dir_ / "empty", dir_ / "out", job("empty"), rec.emitter());
    ASSERT_TRUE(copied.has_value()) << copied.error().message;
    EXPECT_EQ(*copied, 0u);
    // Start and end are separate events even when there is nothing to copy and both read 0 of 0.
    EXPECT_EQ(rec.pairs(), (Pairs{{0, 0}, {0, 0}}));
    EXPECT_TRUE(fs::exists(dir_ / "out"));
    EXPECT_EQ(fs::file_size(dir_ / "out"), 0u);
}

// The stale partial file is 20 MiB and the source 10 MiB, so a partial file reused without being
// cut would leave a tail of 'z' that the content comparison catches.
TEST_F(CopyJob, ReplacesTheDestinationAndReusesAStalePartialFile) {
    const fs::path src = pattern_file("src", 10 << 20);
    put(dir_ / "dst", "old");
    put(dir_ / "dst.qnpart", std::string(20 << 20, 'z'));  // left by a crash, longer than the copy
    Recorder rec;
    auto copied = copy_file_job(src, dir_ / "dst", job("replace"), rec.emitter());
    ASSERT_TRUE(copied.has_value()) << copied.error().message;
    EXPECT_EQ(*copied, 10u << 20);
    EXPECT_EQ(read(dir_ / "dst"), read(src));
    EXPECT_FALSE(fs::exists(dir_ / "dst.qnpart"));
    // Looks at the first and last events alone, because the number between them depends on how
    // long the copy takes.
    EXPECT_EQ(rec.pairs().front(), (std::pair<std::uint64_t, std::uint64_t>{0, 10u << 20}));
    EXPECT_EQ(rec.pairs().back(), (std::pair<std::uint64_t, std::uint64_t>{10u << 20, 10u << 20}));

    Recorder silent;
    ASSERT_TRUE(copy_file_job(src, dir_ / "quiet", std::nullopt, silent.emitter()).has_value());
    // The reverse case: a job id with no emitter must copy as well.
    ASSERT_TRUE(copy_file_job(src, dir_ / "quiet2", job("no-emitter")).has_value());
    EXPECT_TRUE(silent.events.empty()) << "no events without a job id";
}

TEST_F(CopyJob, MissingSourceTouchesNothing) {
    Recorder rec;
    EXPECT_EQ(error_of(copy_file_job(dir_ / "missing", dir_ / "dst", job("missing"), rec.emitter())),
              "No such file or directory (os error 2)");
    // Not even a start event goes out, so the source has to be opened before anything is reported.
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(fs::exists(dir_ / "dst.qnpart"));
    const fs::path src = pattern_file("src", 100);
    // A missing destination folder gives the same system text as a missing source.
    EXPECT_EQ(error_of(copy_file_job(src, dir_ / "no-folder" / "dst")), "No such file or directory (os error 2)");
}

TEST_F(CopyJob, CancelBeforeAndDuringTheCopy) {
    const fs::path src = pattern_file("src", 32 << 20);
    put(dir_ / "dst", "old");

    const std::string early = job("early");
    // The cancel comes before the job exists, so the id has to be remembered until the copy starts
    // and makes its first check.
    copy_cancel({early});
    Recorder before;
    EXPECT_EQ(error_of(copy_file_job(src, dir_ / "dst", early, before.emitter())), "cancelled");
    EXPECT_EQ(before.pairs(), (Pairs{{0, 32u << 20}})) << "the start event, then the first check";
    EXPECT_EQ(read(dir_ / "dst"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "dst.qnpart"));

    // The start event waits past the event gap, so the first piece reports
    // progress; the cancel comes from there, in the middle of the data.
    const std::string during = job("during");
    Recorder mid;
    mid.hook = [&](const Event& e) {
        if (e.done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(220));
        else copy_cancel({during});
    };
    EXPECT_EQ(error_of(copy_file_job(src, dir_ / "dst", during, mid.emitter())), "cancelled");
    // The start and one progress event; a cancelled copy sends no final one.
    ASSERT_EQ(mid.events.size(), 2u);
    EXPECT_GT(mid.events[1].done, 0u);
    EXPECT_LT(mid.events[1].done, 32u << 20);
    EXPECT_EQ(read(dir_ / "dst"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "dst.qnpart"));

    // The registry forgets a job once its copy ended: the id can start again.
    ASSERT_TRUE(copy_file_job(src, dir_ / "dst", during).has_value());
}

// Both hooks change the source during the start event, after its size was taken and before the
// data is read. The check compares the bytes copied with that first size.
TEST_F(CopyJob, ASourceThatChangesLengthGivesTheIncompleteText) {
    const std::uint64_t size = 1 << 20;
    const fs::path src = pattern_file("src", size);
    put(dir_ / "dst", "old");
    Recorder grow;
    grow.hook = [&](const Event& e) {
        // The stream is a temporary, closed by the end of the statement, so the extra bytes are in
        // the file when the copy goes on.
        if (e.done == 0) std::ofstream(src, std::ios::app | std::ios::binary) << std::string(4096, 'g');
    };
    // 1048576 + 4096 = 1052672 bytes copied: reading goes on to the real end of the file, not to
    // the announced size.
    EXPECT_EQ(error_of(copy_file_job(src, dir_ / "dst", job("grow"), grow.emitter())),
              "копия неполная: 1052672 из 1048576 байт — на диске не хватило места или файл изменился во время "
              "копирования");
    EXPECT_EQ(grow.events.size(), 1u) << "no final event after a failed check";

    Recorder shrink;
    shrink.hook = [&](const Event& e) {
        if (e.done == 0) fs::resize_file(src, 1000);
    };
    // The source kept the 4096 bytes from the first half, so this job announces 1052672 and finds
    // 1000.
    EXPECT_EQ(error_of(copy_file_job(src, dir_ / "dst", job("shrink"), shrink.emitter())),
              "копия неполная: 1000 из 1052672 байт — на диске не хватило места или файл изменился во время "
              "копирования");
    EXPECT_EQ(read(dir_ / "dst"), "old");
    EXPECT_FALSE(fs::exists(dir_ / "dst.qnpart"));
}

// A clock the copy reads instead of the steady one: each reading moves it on
// by `step`, and a listener may move it further, as a slow one takes time.
// The gaps are then those of the copy's own readings, whatever the machine's
// load does to the thread between a reading and the event.
struct SteppedClock {
    Clock::time_point now{};
    Clock::duration step{};
    CopyClock clock() {
        // Moves first and returns after, so the first reading is already one step past zero. It
        // holds `this`, so the clock must outlive the copy.
        return [this] { return now += step; };
    }
};

// The rule under test: a piece reports when the clock reads 200 ms or more past the previous
// event's reading. The copy gets the stepped clock as its last argument, so the results follow
// from the number of readings.
TEST_F(CopyJob, ProgressEventsComeAtTheFirstPieceAtLeast200msAfterTheLastDecision) {
    using std::chrono::milliseconds;
    // A sparse source of 32 pieces of 8 MiB that costs no disk to make.
    const std::uint64_t size = 256u << 20;
    {
        std::ofstream(dir_ / "big");
    }
    // Growing the empty file leaves a hole that reads as zeros: 256 MiB in size, with hardly any
    // blocks used.
    fs::resize_file(dir_ / "big", size);
    struct Case {
        const char* what;
        milliseconds step;     // each reading of the clock
        milliseconds at_start; // what the listener of the start event takes
    };
    // With 70 ms steps the gap grows 70, 140, 210, so the third piece reports. With 199 ms it
    // grows 199, 398, so the second does. With 200 ms the first is enough.
    const Case cases[] = {
        {"a reading every 70 ms: every third piece reports", milliseconds(70), milliseconds(0)},
        {"a reading every 200 ms: every piece reports", milliseconds(200), milliseconds(0)},
        {"a reading every 199 ms: every second piece", milliseconds(199), milliseconds(0)},
        {"no time passes: only the start and the end", milliseconds(0), milliseconds(0)},
        {"a slow start listener: the first piece reports", milliseconds(1), milliseconds(220)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SteppedClock clock{.step = c.step};
        // Filled by the hook, once per event, so index i here belongs to rec.events[i].
        std::vector<Clock::time_point> decided;  // the clock when each event went out
        Recorder rec;
        rec.hook = [&](const Event& e) {
            // Noted before the start delay is added; otherwise the delay would not show in the
            // first gap.
            decided.push_back(clock.now);
            if (e.done == 0) clock.now += c.at_start;
        };
        auto copied = copy_file_job(dir_ / "big", dir_ / "big.copy", job("big"), rec.emitter(), {}, clock.clock());
        ASSERT_TRUE(copied.has_value()) << copied.error().message;
        EXPECT_EQ(*copied, size);
        EXPECT_EQ(fs::file_size(dir_ / "big.copy"), size);
        // Guards the subtraction below: with fewer than two events the unsigned result would wrap
        // to a huge number.
        ASSERT_GE(rec.events.size(), 2u);
        EXPECT_EQ(rec.events.front().done, 0u);
        EXPECT_EQ(rec.events.back().done, size);
        const std::size_t progress = rec.events.size() - 2;
        if (c.step == milliseconds(0)) {
            EXPECT_EQ(progress, 0u);
        }
        if (c.at_start > milliseconds(0)) {
            ASSERT_GE(progress, 1u);
            // 220 ms of listener plus a 1 ms step make 221 ms. Had the gap been counted from after
            // the listener, the first piece would stay silent.
            EXPECT_EQ(decided[1] - decided[0], c.at_start + c.step) << "the gap counts from before the start event";
        }
        // Leaves out the start and the final event; the final one goes out at the end however
        // short its gap is.
        for (std::size_t i = 1; i + 1 < rec.events.size(); ++i) {
            const auto gap = decided[i] - decided[i - 1];
            EXPECT_GE(gap, milliseconds(200)) << i;
            if (c.at_start == milliseconds(0)) {
                // At 70 ms steps a gap of 210 passes the bound of 270, while waiting one more
                // piece would give 280 and fail.
                EXPECT_LT(gap, milliseconds(200) + c.step) << "not the first piece past the gap: " << i;
            }
            EXPECT_GT(rec.events[i].done, rec.events[i - 1].done) << i;
            EXPECT_EQ(rec.events[i].total, size);
        }
        if (c.step > milliseconds(0) && c.at_start == milliseconds(0)) {
            // 200 divided by the step, rounded up: 269 / 70 = 3, 398 / 199 = 2, 399 / 200 = 1. The
            // condition above keeps a zero step out of the division.
            const auto per = (milliseconds(200) + c.step - milliseconds(1)) / c.step;  // readings per event
            // For 70 ms, 32 pieces / 3 = 10, so at least 9 progress events must come; the + 1
            // allows one fewer than the quotient.
            EXPECT_GE(progress + 1, (size / (8u << 20)) / static_cast<std::uint64_t>(per)) << "too few events";
        }
        fs::remove(dir_ / "big.copy");
    }
}

// A tiny tmpfs of the child's own, in a mount namespace that ends with it.
bool mount_small_tmpfs(const fs::path& at) {
    // A new mount namespace alone needs privileges; the second try adds a user namespace, in which
    // an ordinary user may mount where the system permits it.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Must come before the tmpfs mount: while mounts are shared, a new one would spread back to
    // the parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // 1 MiB cannot hold the 4 MiB source, so the copy runs out of space part way.
    return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
}

TEST_F(CopyJob, AFullDiskGivesTheSystemsTextAndKeepsTheOldDestination) {
    const fs::path src = pattern_file("src", 4 << 20);
    const fs::path small = dir_ / "small";
    fs::create_directories(small);
    // The namespace change affects the calling process, so it happens in a child. The parent
    // cannot see into that tmpfs, so the child must read the destination and list the folder
    // itself.
    const std::string out = storage::testing::in_child({}, [&]() -> std::string {
        if (!mount_small_tmpfs(small)) return "skip";
        put(small / "dst", "old");
        auto copied = copy_file_job(src, small / "dst");
        std::string entries;
        for (const auto& item : fs::directory_iterator(small)) entries += item.path().filename().string() + ";";
        return (copied ? std::string("ok") : copied.error().message) + "|" + read(small / "dst") + "|" + entries;
    });
    if (out == "skip") GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    // Error text, destination content and folder listing, split by bars. The listing has no
    // dst.qnpart, so the failed copy removed its partial file.
    EXPECT_EQ(out, "No space left on device (os error 28)|old|dst;");
}

TEST_F(CopyJob, AKilledCopierLeavesTheOldOrTheNewFileAndAtMostAPartialOne) {
    const fs::path src = pattern_file("src", 16 << 20);
    // Read before any copier runs, as the reference for a complete new destination.
    const std::string fresh = read(src);
    put(dir_ / "dst", "old");

    // Killed in the middle of the data, at a progress event.
    const auto stop_then_kill = [](pid_t pid) {
        // WUNTRACED makes waitpid return when the child stops, not just when it ends. The kill
        // therefore comes once the child has halted itself inside a progress event.
        int status = 0;
        ::waitpid(pid, &status, WUNTRACED);
        ::kill(pid, SIGKILL);
    };
    const std::string out = storage::testing::in_child(
        {}, [&]() -> std::string {
            Recorder rec;
            rec.hook = [](const Event& e) {
                // Sleeping through the start event takes the copy past the 200 ms gap, so the
                // first piece reports and reaches the stop below.
                if (e.done == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(220));
                } else {
                    ::kill(::getpid(), SIGSTOP);  // the parent kills it here
                }
            };
            (void)copy_file_job(src, dir_ / "dst", "killed", rec.emitter());
            // Reached if the copy returns without the process being killed; the comparison with
            // "child failed" then fails.
            return "not killed";
        },
        stop_then_kill);
    EXPECT_EQ(out, "child failed");
    EXPECT_EQ(read(dir_ / "dst"), "old");
    // SIGKILL leaves no chance to clean up, so the partial file stays here, unlike after a cancel
    // or an error.
    EXPECT_EQ(names(), (std::vector<std::string>{"dst", "dst.qnpart", "root", "settings", "src"}));
    EXPECT_LT(fs::file_size(dir_ / "dst.qnpart"), 16u << 20);

    // Killed at moments of chance: before, during or after the rename.
    std::mt19937 random(12345);
    for (int round = 0; round < 5; ++round) {
        // The generator has a fixed seed, so a failing round can be repeated with the same delay,
        // though not with the same scheduling.
        const int delay_ms = std::uniform_int_distribution<int>(0, 60)(random);
        const auto kill_later = [delay_ms](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ::kill(pid, SIGKILL);
        };
        (void)storage::testing::in_child(
            {}, [&]() -> std::string { return copy_file_job(src, dir_ / "dst") ? "" : "failed"; }, kill_later);
        const std::string now = read(dir_ / "dst");
        // Once a round has finished its rename, the later ones start from the new content, so both
        // are accepted. A mix of the two or a cut file fails.
        EXPECT_TRUE(now == "old" || now == fresh) << "round " << round << " after " << delay_ms << " ms";
        // The partial file may or may not be there, depending on the moment of the kill, so the
        // names are checked against a permitted set instead of an exact list.
        for (const auto& name : names()) {
            EXPECT_TRUE(name == "dst" || name == "dst.qnpart" || name == "src" || name == "root" || name == "settings")
                << name;
        }
    }
}

}  // namespace
}  // namespace qn::files

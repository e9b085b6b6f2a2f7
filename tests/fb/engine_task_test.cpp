// The engine task on an injected clock and wait: back-off after offline
// passes, the inbox rhythm while online, wake-ups, the end when there is
// nothing to do and one task however many wake-ups come; then the check of
// received files on disk and the expiry facts of the cache.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fb/draft_commands.h"
#include "fb/engine/engine_task.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/review_fixture.h"
#include "net/sha256.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using Clock = std::chrono::steady_clock;

// Drives engine_loop through a scripted EngineEnv, so hours of back-off take no real time: the
// clock is `t0 + at`, and only the scripted wait moves `at`. The loop takes its answers from the
// front of `passes`, `polls` and `wakes_at`; an empty script means a good pass, an inbox without
// threads and a wait that runs out. Tests set the scripts and `state->online`, call run() and
// compare the recorded waits, poll times and counters. The later tests use real files and a saved
// registry to check how received items are marked and how cached expiry reaches them.
class EngineTask : public testing::ThreadTest {
public:
    // Scripts, and what the loop did.
    std::deque<PassResult> passes;
    std::deque<FbResult<Value>> polls;
    std::deque<bool> wakes_at;  // the answer of each timed wait, in turn (then false)
    std::optional<FbError> context_error;
    bool work = true;
    // Bounds the run: `stopping` answers true once this many non-zero waits are recorded, which
    // ends loops that would otherwise go on for good.
    std::size_t max_waits = 8;
    std::chrono::milliseconds inbox_every = kInboxEvery;

    Clock::time_point t0 = Clock::now();
    std::chrono::milliseconds at{0};
    std::vector<std::chrono::seconds> delays;
    std::vector<std::int64_t> poll_times;  // seconds since start
    int pass_count = 0;
    int checks = 0;
    int expiries = 0;

    EngineEnv env() {
        EngineEnv e;
        e.context = [this](const FbState&) -> FbResult<FbContext> {
            // Stands for a context that cannot be made, such as "fb_off"; the loop then has
            // nothing to hand to a pass or a poll.
            if (context_error) return std::unexpected(*context_error);
            return FbContext{"k", dir_, [this](std::string_view kind, Value payload) {
                                 emit_fb_event(state->sink, kind, std::move(payload));
                             }};
        };
        e.pass = [this](const FbContext&) {
            ++pass_count;
            if (passes.empty()) return PassResult{};
            PassResult r = passes.front();
            passes.pop_front();
            return r;
        };
        e.poll = [this](const FbContext&) -> FbResult<Value> {
            poll_times.push_back(std::chrono::duration_cast<std::chrono::seconds>(at).count());
            if (polls.empty()) return Value{{"server_time", 1}, {"threads", Value::array()}};
            auto r = polls.front();
            polls.pop_front();
            return r;
        };
        e.expiry = [this](const std::filesystem::path&) { ++expiries; };
        e.check_items = [this](const std::filesystem::path&) { ++checks; };
        e.has_work = [this](const std::filesystem::path&) { return work; };
        e.now = [this] { return t0 + at; };
        e.wait = [this](std::chrono::milliseconds delay) {
            // A zero wait is answered with "not woken" and leaves no trace: it is not recorded,
            // does not move the clock and takes no entry from `wakes_at`.
            if (delay == 0ms) return false;
            delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay));
            // A woken wait moves the clock by its full delay as well, so poll times are always
            // sums of the recorded waits.
            at += delay;
            if (wakes_at.empty()) return false;
            const bool woke = wakes_at.front();
            wakes_at.pop_front();
            return woke;
        };
        e.stopping = [this] { return delays.size() >= max_waits; };
        e.inbox_every = inbox_every;
        return e;
    }
    void run() {
        // Set by hand to what start_or_wake_engine would leave, so that a test can see the loop
        // clear it on its way out.
        state->running = true;
        engine_loop(*state, env());
    }
    std::vector<std::int64_t> seconds() const {
        std::vector<std::int64_t> out;
        for (auto d : delays) out.push_back(d.count());
        return out;
    }
};

// The count starts at 1 and each step doubles: n = 5 gives 160, and n = 6 would give 320 but is
// held at 180. Higher counts must stay there and not overflow.
TEST(EngineBackoff, DoublesFromTenSecondsUpTo180) {
    std::vector<std::int64_t> got;
    for (std::uint32_t n = 1; n <= 12; ++n) got.push_back(backoff_delay(n).count());
    EXPECT_EQ(got, (std::vector<std::int64_t>{10, 20, 40, 80, 160, 180, 180, 180, 180, 180, 180, 180}));
}

TEST_F(EngineTask, BacksOffWhileOfflineAndAGoodCycleResetsIt) {
    state->online = true;
    for (int i = 0; i < 7; ++i) passes.push_back({0, true});
    // Seven back-offs and two ordinary minutes, so the run goes on long enough to show the rhythm
    // after the recovery.
    max_waits = 9;
    run();
    // Seven offline cycles, then a good one polls and waits for the next minute.
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{10, 20, 40, 80, 160, 180, 180, 60, 60}));
    EXPECT_FALSE(state->running);
    // The check of received files runs once for the whole run, not once per cycle.
    EXPECT_EQ(checks, 1);
}

TEST_F(EngineTask, PollsTheInboxAtOnceAndThenEveryMinuteWhileOnline) {
    state->online = true;
    max_waits = 3;
    run();
    // The first poll does not wait for a period to pass; each later one comes 60 seconds after the
    // one before.
    EXPECT_EQ(poll_times, (std::vector<std::int64_t>{0, 60, 120}));
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{60, 60, 60}));
    // Each poll is followed by its second pass and the inbox event.
    EXPECT_EQ(pass_count, 2 * static_cast<int>(poll_times.size()));
    // The expiry facts are applied once for each successful poll, as the inbox event is sent once
    // for each.
    EXPECT_EQ(expiries, static_cast<int>(poll_times.size()));
    EXPECT_EQ(payloads_of("inbox").size(), poll_times.size());
}

TEST_F(EngineTask, AWakeUpEndsTheWaitResetsTheBackOffAndMakesThePollDue) {
    state->online = true;
    passes = {{0, true}, {0, true}, {0, true}};
    // The first wait runs out, the second is ended by a wake-up. The third pass is offline again
    // but waits 10 seconds and not 40, because the wake-up cleared the count.
    wakes_at = {false, true};
    max_waits = 4;
    run();
    // 10, 20 (woken), then the count starts over at 10.
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{10, 20, 10, 60}));
    ASSERT_FALSE(poll_times.empty());
    // 10 + 20 + 10 seconds: the poll comes with the first good pass.
    EXPECT_EQ(poll_times.front(), 40);
}

// The 404 at second 0 is an answer, so the next poll is due at 60. That one times out and the loop
// waits 10. At 70 the next poll is still 50 seconds off, since its minute runs from the failed
// poll at 60, and the third wait is therefore 50.
TEST_F(EngineTask, AFailedInboxPollBacksOffOnlyForTransientErrors) {
    state->online = true;
    polls.push_back(std::unexpected(FbError{404, "not_found", "", nullptr}));
    polls.push_back(std::unexpected(FbError{0, "net:timeout", "", nullptr}));
    max_waits = 3;
    run();
    // The 404 waits the minute; the timeout backs off, and the poll after it
    // is due a minute after the failed one.
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{60, 10, 50}));
    // Each of the two failed polls reports itself with a state event, transient or not.
    EXPECT_EQ(payloads_of("state").size(), 2U);
    EXPECT_EQ(poll_times, (std::vector<std::int64_t>{0, 60}));
}

// The longer of the two delays wins after a failure: a 5-second period would make the poll due at
// 5, but the back-off holds it until 10. After the good poll the short period applies again.
TEST_F(EngineTask, AShorterInboxPeriodStillWaitsOutTheBackOffAfterAFailure) {
    state->online = true;
    inbox_every = 5s;
    polls.push_back(std::unexpected(FbError{0, "net:connect", "", nullptr}));
    max_waits = 3;
    run();
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{10, 5, 5}));
    EXPECT_EQ(poll_times, (std::vector<std::int64_t>{0, 10, 15}));
}

TEST(EngineInboxPeriod, TestPeriodOnlyInWholeMillisecondsUnderAutomation) {
    const std::vector<std::string> automation = {"qn", "--automation"};
    const std::vector<std::string> plain = {"qn"};
    // Accepted are plain digits from 1000 to 60000, both ends included, and only with --automation
    // among the arguments. A sign, a leading blank, a unit or a number too large for the type
    // gives no value rather than a corrected one.
    struct Case {
        const std::vector<std::string>* args;
        const char* value;
        std::optional<std::chrono::milliseconds> every;
    } cases[] = {
        {&automation, "5000", 5000ms},
        {&automation, "1000", 1000ms},
        {&automation, "60000", 60000ms},
        {&plain, "5000", std::nullopt},
        {&automation, nullptr, std::nullopt},
        {&automation, "", std::nullopt},
        {&automation, "999", std::nullopt},
        {&automation, "60001", std::nullopt},
        {&automation, "-5000", std::nullopt},
        {&automation, " 5000", std::nullopt},
        {&automation, "5000ms", std::nullopt},
        {&automation, "99999999999999999999999", std::nullopt},
    };
    // The unset case is a null pointer, which must not be streamed as text, hence the substitute
    // name.
    for (const auto& c : cases) EXPECT_EQ(test_inbox_every(*c.args, c.value), c.every) << (c.value ? c.value : "(unset)");
}

TEST_F(EngineTask, AFinishedReuploadMakesThePollDueInTheSameCycle) {
    state->online = true;
    // A cycle with a poll takes two passes, one before and one after it. The first two entries are
    // used up by cycle 1, and the third, with one finished re-upload, opens cycle 2.
    passes = {{0, false}, {0, false}, {1, false}};
    max_waits = 2;
    run();
    // Cycle 1 polls at 0 and waits 60; cycle 2 (a re-upload) polls at 60 again.
    ASSERT_GE(poll_times.size(), 2U);
    EXPECT_EQ(poll_times[0], 0);
    EXPECT_EQ(poll_times[1], 60);
}

TEST_F(EngineTask, EndsWhenNotOnlineWithAnEmptyJournalAndStartsAgainOnTheNextWake) {
    // With `online` left false and no work, the loop makes a single pass and ends without a wait
    // or a poll.
    work = false;
    run();
    EXPECT_EQ(pass_count, 1);
    EXPECT_TRUE(poll_times.empty());
    EXPECT_TRUE(delays.empty());
    EXPECT_FALSE(state->running);

    // Two wake-ups at once make one task; the second leaves the permit.
    std::vector<base::Task> spawned;
    // Keeps the task instead of running it, so the test decides when the loop runs and can look at
    // the state in between.
    const auto spawn = [&](base::Task task) {
        spawned.push_back(std::move(task));
        return true;
    };
    // The first wake-up comes from another thread and is joined before the second, so their order
    // is fixed.
    std::thread a([&] { start_or_wake_engine(*state, spawn, [this] { return env(); }); });
    a.join();
    start_or_wake_engine(*state, spawn, [this] { return env(); });
    // The first call marks the engine as running before its task has started. The second sees that
    // and leaves a wake-up in place of a second task.
    ASSERT_EQ(spawned.size(), 1U);
    EXPECT_TRUE(state->running);
    EXPECT_TRUE(state->wake.wait_for(0ms));
    // Runs the whole loop on this thread. The counter still holds the pass of the earlier run,
    // hence 2 below.
    spawned.front()();
    EXPECT_EQ(pass_count, 2);
    EXPECT_FALSE(state->running);
    // The ended loop has cleared `running`, so this wake-up has to spawn a new task; a permit
    // alone would wake nobody.
    start_or_wake_engine(*state, spawn, [this] { return env(); });
    EXPECT_EQ(spawned.size(), 2U);
}

// Not online, so there is no poll, but the journal still has work and the loop keeps passing over
// it. The passes succeed, so the wait stays at 10 and does not grow to 20.
TEST_F(EngineTask, TheWorkLeftKeepsTheTaskGoingEvenOffline) {
    work = true;
    max_waits = 2;
    run();
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{10, 10}));
    EXPECT_TRUE(poll_times.empty());
}

TEST_F(EngineTask, SwitchedOffAndNotOnlineSendsOneStateEventAndEnds) {
    context_error = FbError{0, "fb_off", "", nullptr};
    work = true;
    run();
    const auto states = payloads_of("state");
    ASSERT_EQ(states.size(), 1U);
    EXPECT_EQ(states[0]["err"]["code"], "fb_off");
    // Without a context the loop must not reach the pass at all.
    EXPECT_EQ(pass_count, 0);
    EXPECT_FALSE(state->running);
    // Online at the top of the cycle: a transient failure instead.
    events.clear();
    // The same error now meets a state that was online. The loop does not end but backs off, 10
    // and then 20 seconds.
    state->online = true;
    max_waits = 2;
    run();
    EXPECT_EQ(seconds(), (std::vector<std::int64_t>{10, 20}));
}

// ---- Received files ----------------------------------------------------------

class ReceivedItems : public testing::ThreadTest {
protected:
    std::filesystem::path files() { return dir_ / "files"; }
    // Writes the bytes and returns a record that matches them, so a test breaks the match itself
    // by changing either the file or the record. All files share the folder 7/v1, whatever item
    // they are later put in.
    RegFile file(const std::string& name, const std::string& bytes, bool with_sha = true) {
        std::filesystem::create_directories(files() / "7" / "v1");
        const auto path = files() / "7" / "v1" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        RegFile f;
        f.name = name;
        f.path = path.string();
        f.size = bytes.size();
        if (with_sha) f.sha256 = net::sha256_text(bytes);
        return f;
    }
    void plant(const std::map<std::string, RegEntry>& items) {
        Registry r;
        r.items = items;
        ASSERT_TRUE(save_registry(dir_, r).has_value());
    }
    // Reads the registry from disk each time, so the tests see what was saved and not a copy in
    // memory.
    LocalState local_of(const std::string& item) { return load_registry(dir_).value().items.at(item).local; }
};

// `expired` sets `server_expired`, which decides how a lost file is marked: "missing" while the
// service still has it, "gone" once it has expired there.
RegEntry entry(std::int64_t id, std::vector<RegFile> f, LocalState local = LocalState::ok, bool expired = false) {
    RegEntry e;
    e.id = id;
    e.thread_id = 7;
    e.n = 1;
    e.files = std::move(f);
    e.local = local;
    e.server_expired = expired;
    return e;
}

TEST_F(ReceivedItems, MarksChangedOrDeletedFilesAndBringsBackOnesThatReturned) {
    const RegFile a = file("a.mp4", "aaaa");
    RegFile b = file("b.mp4", "bbbb");
    RegFile c = file("c.mp4", "cccc");
    const RegFile d = file("d.mp4", "dddd");
    std::filesystem::remove(c.path);
    // With an equal length the size tells nothing, so only the digest can find the change.
    std::ofstream(b.path, std::ios::binary) << "bxbb";  // same length, other bytes
    RegFile upper = d;
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // v:3 and v:5 share the deleted file: the first is expired and turns from ok to gone, the
    // second is gone already and stays so. v:4 starts as missing although its file is whole, so it
    // has to come back to ok.
    plant({{"v:1", entry(1, {a})},
           {"v:2", entry(2, {b})},
           {"v:3", entry(3, {c}, LocalState::ok, true)},
           {"v:4", entry(4, {upper}, LocalState::missing)},
           {"v:5", entry(5, {c}, LocalState::gone)}});
    check_received_items(dir_);
    EXPECT_EQ(local_of("v:1"), LocalState::ok);
    EXPECT_EQ(local_of("v:2"), LocalState::missing);
    EXPECT_EQ(local_of("v:3"), LocalState::gone);
    EXPECT_EQ(local_of("v:4"), LocalState::ok) << "whole again, digest compared without case";
    EXPECT_EQ(local_of("v:5"), LocalState::gone);
}

TEST_F(ReceivedItems, AnUnreachableFilesFolderMarksNothing) {
    const RegFile a = file("a.mp4", "aaaa");
    plant({{"v:1", entry(1, {a})}});
    // The whole files folder vanishes, as with a drive that is not mounted. Marking by single
    // files would turn every item to missing, so the check skips them all and logs how many.
    std::filesystem::remove_all(files());
    check_received_items(dir_);
    EXPECT_EQ(local_of("v:1"), LocalState::ok);
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.items.check.skip items=1 false"}));
}

TEST_F(ReceivedItems, HashingLargeFilesLeavesTheStoreLockFree) {
    std::vector<RegFile> big;
    for (int i = 0; i < 2; ++i) {
        RegFile f = file("big" + std::to_string(i) + ".mov", "");
        std::filesystem::resize_file(f.path, std::uint64_t{1} << 30);  // sparse
        // The recorded size matches the file, so size alone cannot settle the item and all of its
        // bytes have to be read.
        f.size = std::uint64_t{1} << 30;
        f.sha256 = std::string(64, '0');
        big.push_back(f);
    }
    plant({{"v:1", entry(1, {big[0]})}, {"v:2", entry(2, {big[1]})}});
    auto checking = std::async(std::launch::async, [this] { check_received_items(dir_); });
    std::this_thread::sleep_for(100ms);  // the hashing has begun
    // A draft save needs the store lock, which makes it the probe for whether the check is holding
    // it.
    auto saved = draft_save_reply(dir_, 7, "черновик");
    EXPECT_TRUE(saved.has_value());
    // Had the check held the lock while hashing 2 GiB, the save would have
    // waited for it to end; it finished while the check still runs.
    EXPECT_NE(checking.wait_for(0s), std::future_status::ready);
    // The registry may be read only after the check has ended, since it saves its marks late.
    EXPECT_EQ(checking.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(local_of("v:1"), LocalState::missing);
}

TEST_F(ReceivedItems, CarriesTheCachedExpiryIntoTheRegistry) {
    // The items have no files: expiry is carried over by key alone.
    plant({{"v:11", entry(11, {})}, {"a:21", entry(21, {})}});
    Cache cache;
    cache.threads["7"] = base::json::parse(R"({"thread_id":7,"versions":[
        {"version_id":11,"expires_at":1700,"status":"waiting","answer":{"answer_id":21,"status":"expired"}},
        {"version_id":12,"expires_at":1800}]})").value();
    ASSERT_TRUE(save_cache(dir_, cache).has_value());
    apply_inbox_expiry(dir_);
    const Registry r = load_registry(dir_).value();
    // Version 11 gets its date but is still "waiting", so it is not expired. Its answer is marked
    // from the status "expired" and needs no date for it.
    EXPECT_EQ(r.items.at("v:11").expires_at, 1700);
    EXPECT_FALSE(r.items.at("v:11").server_expired);
    EXPECT_TRUE(r.items.at("a:21").server_expired);
    // Version 12 is in the cache but was never received; the update changes existing entries and
    // adds none.
    EXPECT_EQ(r.items.count("v:12"), 0U);
}

}  // namespace
}  // namespace qn::fb

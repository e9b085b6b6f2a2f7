// gen_waiting.json: one lock around each change, bad entries skipped without
// losing the good ones, and the resume at start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/dispatch/jobs.h"
#include "app/dispatch/waiting.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory under /tmp, so a test can write a damaged file or count the
// set-aside copies without meeting another test's files. WaitingFile reads the time from now_
// through a lambda, which makes ages and the number in a set-aside name exact.
class WaitingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qn-waiting-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file() const { return dir_ / "gen_waiting.json"; }
    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void put(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::vector<fs::path> set_aside() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir_)) {
            if (e.path().filename().string().starts_with("gen_waiting.json.bad-")) found.push_back(e.path());
        }
        return found;
    }

    fs::path dir_;
    // Has to be at least waiting_resume_limit_ms: the resume test subtracts that limit from it,
    // and an unsigned result below zero would wrap.
    std::uint64_t now_ = 10'000'000;
};

Waiting entry(std::string key, std::string job, std::uint64_t started, std::string prompt = "p") {
    return {std::move(key), std::move(job), "m1", started, base::json::Value{{"prompt", std::move(prompt)}}};
}

TEST_F(WaitingTest, CompactTextInMemberOrder) {
    EXPECT_EQ(waiting_text({entry("k", "j", 5)}),
              "[{\"key\":\"k\",\"job\":\"j\",\"model\":\"m1\",\"started_ms\":5,\"req\":{\"prompt\":\"p\"}}]");
}

TEST_F(WaitingTest, AddReplacesByKeyKeepingTheFirstStart) {
    WaitingFile waiting([this] { return now_; });
    waiting.add(entry("k", "j", 1));  // no path yet: dropped
    EXPECT_FALSE(fs::exists(file()));
    waiting.open(file());
    waiting.add(entry("a", "j1", 100, "first"));
    waiting.add(entry("b", "j2", 200));
    // Same key as the first entry, so job and request become j3 and "second", while the place in
    // the list and the start of 100 stay. A repeated add therefore cannot make a request look
    // younger than it is.
    waiting.add(entry("a", "j3", 300, "second"));
    auto list = waiting.load().list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "a");
    EXPECT_EQ(list[0].job, "j3");
    EXPECT_EQ(list[0].started_ms, 100u);
    EXPECT_EQ(list[0].req["prompt"], "second");
    EXPECT_EQ(list[1].key, "b");
}

TEST_F(WaitingTest, RemoveRewritesOnlyWhenSomethingWent) {
    WaitingFile waiting([this] { return now_; });
    waiting.open(file());
    // The space inside the brackets is valid JSON but not the compact form waiting_text writes, so
    // even a rewrite of the same empty list would change the text.
    put("[ ]");
    waiting.remove("nobody");
    EXPECT_EQ(text(), "[ ]") << "not rewritten";
    waiting.add(entry("a", "j", 1));
    waiting.add(entry("b", "j", 1));
    waiting.remove("a");
    ASSERT_EQ(waiting.load().list.size(), 1u);
    EXPECT_EQ(waiting.load().list[0].key, "b");
}

TEST_F(WaitingTest, OneBadEntryKeepsTheGoodOnesAndIsSetAside) {
    // The unknown member "extra" is there to show that it is ignored: this entry alone parses as
    // undamaged below.
    const std::string good = "{\"key\":\"good\",\"job\":\"j\",\"model\":\"m\",\"started_ms\":7,\"req\":{},\"extra\":1}";
    const std::vector<std::pair<const char*, std::string>> bad{
        {"missing req", "{\"key\":\"x\",\"job\":\"j\",\"model\":\"m\",\"started_ms\":7}"},
        {"negative start", "{\"key\":\"x\",\"job\":\"j\",\"model\":\"m\",\"started_ms\":-7,\"req\":{}}"},
        {"number key", "{\"key\":1,\"job\":\"j\",\"model\":\"m\",\"started_ms\":7,\"req\":{}}"},
        {"req not an object", "{\"key\":\"x\",\"job\":\"j\",\"model\":\"m\",\"started_ms\":7,\"req\":[]}"},
        {"not an object", "3"},
    };
    for (const auto& [name, entry_text] : bad) {
        auto load = parse_waiting("[" + good + "," + entry_text + "]");
        ASSERT_EQ(load.list.size(), 1u) << name;
        EXPECT_EQ(load.list[0].key, "good") << name;
        EXPECT_TRUE(load.damaged) << name;
    }
    EXPECT_FALSE(parse_waiting("[" + good + "]").damaged);
    EXPECT_TRUE(parse_waiting("{").damaged);
    EXPECT_TRUE(parse_waiting("{").list.empty());

    WaitingFile waiting([this] { return now_; });
    waiting.open(file());
    const std::string damaged = "[" + good + "," + bad[0].second + "]";
    put(damaged);
    // The add works on the damaged file: it keeps the readable entry, puts the new one after it,
    // and leaves the old bytes under a name ending in .bad-10000000. Without that copy the skipped
    // entry would be lost.
    waiting.add(entry("new", "j", 9));
    auto list = waiting.load().list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].key, "good");
    EXPECT_EQ(list[1].key, "new");
    auto aside = set_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), "gen_waiting.json.bad-" + std::to_string(now_));
    std::ifstream in(aside[0]);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, damaged);
}

TEST_F(WaitingTest, ResumeSplitsByAgeAndRestartsReadableRequests) {
    // Covers both sides of the limit: an age equal to it is already expired, 7'199'999 ms is still
    // young. The start 5000 ms ahead of the clock must count as young too; a plain unsigned
    // subtraction would turn it into a huge age and expire it.
    put(waiting_text({entry("old", "j1", now_ - waiting_resume_limit_ms), entry("young", "j2", now_ - 7'199'999),
                      entry("future", "j3", now_ + 5000), entry("unreadable", "j4", now_ - 10, "bad")}));
    WaitingFile waiting([this] { return now_; });
    Jobs jobs;
    std::vector<std::pair<std::string, std::uint64_t>> started;
    // The first hook judges whether a request can still be read, the second starts the run. A
    // request the first one refuses is reported as dropped.
    WaitingResumeHooks hooks{[](const base::json::Value& req) { return req["prompt"] != "bad"; },
                             [&](const Waiting& w, std::uint64_t run) { started.emplace_back(w.key, run); }};
    auto report = waiting_resume(waiting, dir_, jobs, hooks);

    EXPECT_EQ(report.expired, std::vector<std::string>{"old"});
    EXPECT_EQ(report.resumed, (std::vector<std::string>{"young", "future"}));
    EXPECT_EQ(report.dropped, std::vector<std::string>{"unreadable"});
    ASSERT_EQ(started.size(), 2u);
    // The expired key gets a job in the error state, so whoever asks for it finds an outcome
    // instead of not_found.
    EXPECT_EQ(jobs.peek("old").state, JobState::error);
    EXPECT_EQ(jobs.peek("young").state, JobState::pending);

    std::vector<std::string> kept;
    for (const auto& w : waiting.load().list) kept.push_back(w.key);
    EXPECT_EQ(kept, (std::vector<std::string>{"old", "young", "future"})) << "entries stay until acknowledged";

    // job_ack of the expired key forgets it in both places.
    ASSERT_TRUE(job_ack(jobs, JobAckArgs{"old"}, [&](std::string_view key) { waiting.remove(key); }));
    EXPECT_EQ(jobs.peek("old").state, JobState::not_found);
    EXPECT_EQ(waiting.load().list.size(), 2u);
}

TEST_F(WaitingTest, ResumeWithoutGenerationLeavesTheFileAlone) {
    const std::string stored = waiting_text({entry("young", "j", now_ - 10)});
    put(stored);
    WaitingFile waiting([this] { return now_; });
    Jobs jobs;
    // Empty hooks stand for a start without generation: nothing is resumed or dropped and no job
    // is begun, so the stored request remains for a later start.
    auto report = waiting_resume(waiting, dir_, jobs, {});
    EXPECT_TRUE(report.resumed.empty());
    EXPECT_TRUE(report.dropped.empty());
    EXPECT_EQ(text(), stored);
    EXPECT_EQ(jobs.peek("young").state, JobState::not_found);

    WaitingFile unplaced([this] { return now_; });
    // With no directory given, the file stays without a path, the state in which add drops its
    // entry.
    EXPECT_TRUE(waiting_resume(unplaced, std::nullopt, jobs, {}).expired.empty());
    EXPECT_FALSE(unplaced.path());
}

}  // namespace
}  // namespace qn::app

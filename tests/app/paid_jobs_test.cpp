// Paid generation jobs in the shell's books: the offer check before
// anything, the waited-for list of pictures, answers kept per run of an
// idempotency key, cancellation by job id and the resumption at start.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agg/agg_fixture.h"
#include "agg/generate_double.h"
#include "agg/json_text.h"
#include "app/dispatch/paid_jobs.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;
using agg::AggErr;
using agg::AggReq;
using agg::testing::GenerateRoute;
using agg::testing::eventually;
using agg::testing::GenReply;
using agg::testing::J;
using base::json::Value;

// The usage record as callers get it. It is fuller than the reply set up in SetUp: members the
// server left out are filled in, the token counts with 0 and the charge and rate with null.
const std::string kUsage =
    R"({"result":{"data":[{"b64_json":"UE5H"}]},"credits_charged":4,"credits_left":96,"tokens_in":0,"tokens_out":0,"tokens_charged":null,"token_rate_kopecks":null})";

// Only key, job and kind vary; the timeout of 120 seconds, the model and the page are fixed, and
// the tests compare against them.
AggReq request(std::string key, std::string job, std::string kind = "image") {
    return AggReq{std::move(key), 120, std::move(kind), "img-m", J(R"({"prompt":"сад"})"), std::move(job), "page-7"};
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Joins the shell's books (jobs, aborts, waiting list) to a fake server whose generate route each
// test can script. Calls run either on the test's thread or beside it, and both kinds share the
// same books and event list.
class PaidJobsTest : public agg::testing::AggTest {
protected:
    void SetUp() override {
        AggTest::SetUp();
        route = std::make_unique<GenerateRoute>(*fake);
        route->answer({200, R"({"result":{"data":[{"b64_json":"UE5H"}]},"credits_charged":4,"credits_left":96})"});
        waiting.open(dir_ / "gen_waiting.json");
    }
    void TearDown() override {
        route->close();
        // A thread still joinable when its object is destroyed ends the program, and the calls use
        // members of this fixture, so they must all be finished before anything is torn down.
        for (auto& t : threads) t.join();
        AggTest::TearDown();
        route.reset();
    }

    agg::EventSink sink() {
        return [this](const std::string& name, const std::string& payload) {
            EXPECT_EQ(name, "agg-progress");
            // Calls started by generate_beside report from other threads than the test's, so the
            // list is touched only under the lock; events_seen hands out a copy for the same
            // reason.
            std::lock_guard lock(events_mutex);
            events.push_back(J(payload.c_str()));
        };
    }
    std::expected<base::json::Record, AggErr> generate(const AggReq& req) { return agg::agg_generate(req, books, sink()); }
    // A call on a thread of its own; its outcome lands in `out`.
    void generate_beside(AggReq req, std::expected<base::json::Record, AggErr>& out) {
        // The request moves into the thread, but the outcome is written through a reference: `out`
        // must outlive the thread and may be read only after the join.
        threads.emplace_back([this, req = std::move(req), &out] { out = generate(req); });
    }
    std::vector<Value> events_seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    // Flattens the kept outcome into one string, so state and value are compared together. The
    // prefix for success, "ok ", is three characters long, which a test below relies on to cut it
    // off.
    std::string stored(const std::string& key) const {
        auto outcome = jobs.peek(key);
        if (outcome.state == JobState::pending) return "pending";
        if (outcome.state == JobState::not_found) return "none";
        return (outcome.state == JobState::ok ? "ok " : "error ") + base::json::write(outcome.value);
    }
    static std::string ok(const std::string& value) { return "ok " + base::json::write(J(value.c_str())); }
    static std::string error(const AggErr& e) { return "error " + base::json::write(Value(agg::agg_error_value(e))); }

    std::unique_ptr<GenerateRoute> route;
    Jobs jobs;
    Aborts aborts;
    WaitingFile waiting;
    ShellJobBooks books{jobs, aborts, waiting};
    std::mutex events_mutex;
    std::vector<Value> events;
    std::vector<std::thread> threads;
};

const AggErr kCancelled{0, "Запрос отменён", 0};

// The offer check has to come before any bookkeeping: a refusal with 451 leaves no job, no waiting
// entry, no request at the server and no event.
TEST_F(PaidJobsTest, WithoutTheOfferNothingIsRegisteredOrSent) {
    agg::testing::set_offer(std::nullopt);
    EXPECT_EQ(generate(request("k1", "j1")).error(), (AggErr{451, "legal:offer", 0}));
    EXPECT_TRUE(jobs.list().empty());
    EXPECT_TRUE(waiting.load().list.empty());
    EXPECT_TRUE(fake->received().empty());
    EXPECT_TRUE(events_seen().empty());
}

TEST_F(PaidJobsTest, APictureIsWaitedForAndItsAnswerKeptForTheRun) {
    AggReq req = request("k1", "j1");
    // Null parameters are kept as null in the waiting entry but go to the server as an empty
    // object; both ends are checked below.
    req.params = Value();
    auto answer = generate(req);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(base::json::write(*answer), kUsage);
    EXPECT_EQ(stored("k1"), ok(kUsage));
    auto listed = jobs.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, "agg");
    EXPECT_EQ(listed[0].page, "page-7");

    auto list = waiting.load().list;
    ASSERT_EQ(list.size(), 1u) << "the entry stays until the page acknowledges it";
    EXPECT_EQ(list[0].key, "k1");
    EXPECT_EQ(list[0].job, "j1");
    EXPECT_EQ(list[0].model, "img-m");
    EXPECT_EQ(list[0].req["params"], Value());
    EXPECT_EQ(list[0].req["timeout_sec"], 120);
    EXPECT_TRUE(agg::read_agg_req(list[0].req)) << "the stored request reads back";

    const auto seen = events_seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front()["phase"], "draw");
    for (const auto& e : seen) {
        EXPECT_EQ(e["key"], "k1");
        EXPECT_EQ(e["job"], "j1");
    }
    EXPECT_EQ(J(fake->received().back().body.c_str())["params"], J("{}"));

    // The keys differ, so a wrongly recorded kind would show up as a second entry in the list.
    for (const char* kind : {"Image", "image ", "video"}) {
        ASSERT_TRUE(generate(request(std::string("other-") + kind, "j2", kind)));
    }
    EXPECT_EQ(waiting.load().list.size(), 1u) << "only the exact kind \"image\" is waited for";
}

TEST_F(PaidJobsTest, FailuresAreKeptAsTheirRecord) {
    route->answer({402, R"({"detail":"пополните счёт"})"});
    // The server's detail text is appended to the program's own wording for status 402.
    const AggErr refused{402, "недостаточно средств: пополните счёт", 0};
    EXPECT_EQ(generate(request("k1", "j1")).error(), refused);
    EXPECT_EQ(stored("k1"), error(refused));
    // A blank key fails before the books are touched, so nothing is stored under it. The one entry
    // still waiting is that of k1, which stays although its call failed.
    EXPECT_EQ(generate(request(" ", "j1")).error(), (AggErr{0, "внутренняя ошибка: запрос без ключа идемпотентности", 0}));
    EXPECT_EQ(stored(" "), "none");
    EXPECT_EQ(waiting.load().list.size(), 1u) << "a blank key is not waited for";
}

TEST_F(PaidJobsTest, OnlyTheNewestRunOfAKeyKeepsItsAnswer) {
    // The first run is held at the server until the second has finished, so the older answer
    // arrives last. It must still reach its own caller, yet not replace the newer one in the
    // books.
    GenReply held{200, R"({"result":null,"credits_left":1})"};
    held.hold = true;
    route->choose([&](const Value& body) {
        return body["params"]["n"] == 1 ? held : GenReply{200, R"({"result":null,"credits_left":2})"};
    });
    // The two requests share the key but not the job, as a shared job would make the second call
    // cancel the first.
    AggReq first = request("same", "j1");
    first.params = J(R"({"n":1})");
    AggReq second = request("same", "j2");
    second.params = J(R"({"n":2})");
    std::expected<base::json::Record, AggErr> first_answer;
    generate_beside(first, first_answer);
    // Without this wait the second call could register before the first, and the roles of older
    // and newer would be swapped.
    ASSERT_TRUE(eventually([&] { return route->sending("same"); }));
    auto second_answer = generate(second);
    ASSERT_TRUE(second_answer);
    route->release("same");
    threads[0].join();
    // TearDown joins whatever is left in the list, and joining a thread twice throws, so finished
    // threads are removed.
    threads.clear();
    ASSERT_TRUE(first_answer) << "the older call still answers its caller";
    EXPECT_EQ((*first_answer)["credits_left"], 1);
    EXPECT_EQ((*second_answer)["credits_left"], 2);
    // The prefix "ok " is cut off to get at the JSON; 2 is the balance from the second run's
    // reply.
    EXPECT_EQ(J(stored("same").substr(3).c_str())["credits_left"], 2);
    EXPECT_EQ(route->keys(), (std::vector<std::string>{"same", "same"}));
}

TEST_F(PaidJobsTest, ANewerCallWithTheSameJobEndsTheOlderAtOnce) {
    GenReply held{200, R"({"result":null})"};
    held.hold = true;
    // Only the request with key "old" is held. It is never released by this test, so the older
    // call can end only through the cancellation.
    route->choose([&](const Value& body) { return body["idempotency_key"] == "old" ? held : GenReply{200, "{}"}; });
    std::expected<base::json::Record, AggErr> older;
    generate_beside(request("old", "job"), older);
    ASSERT_TRUE(eventually([&] { return route->sending("old"); }));
    ASSERT_TRUE(generate(request("new", "job")));
    threads[0].join();
    threads.clear();
    EXPECT_EQ(older.error(), kCancelled);
    EXPECT_EQ(stored("old"), error(kCancelled));
    EXPECT_FALSE(aborts.abort("job")) << "both runs took their entries out";
}

TEST_F(PaidJobsTest, AbortJobCancelsByJobIdAndAnEmptyJobCannotBeCancelled) {
    GenReply held{200, R"({"result":null})"};
    held.hold = true;
    route->answer(held);
    std::expected<base::json::Record, AggErr> cancelled;
    generate_beside(request("k1", "j1"), cancelled);
    ASSERT_TRUE(eventually([&] { return route->sending("k1"); }));
    // True means that a running call was found under this job id.
    EXPECT_EQ(abort_job(aborts, {"j1"}).value(), true);
    threads[0].join();
    threads.clear();
    EXPECT_EQ(cancelled.error(), kCancelled);
    EXPECT_EQ(stored("k1"), error(kCancelled));

    std::expected<base::json::Record, AggErr> uncancellable;
    generate_beside(request("k2", ""), uncancellable);
    ASSERT_TRUE(eventually([&] { return route->sending("k2"); }));
    // A call without a job id is not entered for cancelling, so the abort finds nothing and the
    // call goes on to succeed once it is released.
    EXPECT_EQ(abort_job(aborts, {""}).value(), false);
    route->release("k2");
    threads[0].join();
    threads.clear();
    EXPECT_TRUE(uncancellable);
}

TEST_F(PaidJobsTest, ACancelFiredAsTheReplyIsReadyWinsAndKeepsNoUsage) {
    // The last "load" report comes once the whole body is in: the cancel
    // fires from there, with the reply ready to be read.
    agg::EventSink app = [this](const std::string&, const std::string& payload) {
        const Value e = J(payload.c_str());
        // The check for a total other than 0 is needed because a report of 0 out of 0 would also
        // pass the equality, before anything has been loaded.
        if (e["phase"] == "load" && e["total"] != 0 && e["got"] == e["total"]) aborts.abort("j1");
    };
    auto answer = agg::agg_generate(request("k1", "j1"), books, app);
    EXPECT_EQ(answer.error(), kCancelled);
    // The complete reply is dropped in favour of the cancellation, so its charge does not appear
    // in the kept outcome either.
    EXPECT_EQ(stored("k1"), error(kCancelled));
}

// Ages are set relative to the present: one hour (3'600'000 ms) is young enough to be sent again,
// two hours (7'200'000 ms) is expired. The third entry is only a second old but its request has a
// number as its kind, so it cannot be read back and is dropped.
TEST_F(PaidJobsTest, TheStartResumesYoungPicturesAndExpiresOldOnes) {
    const std::uint64_t now = now_ms();
    auto entry = [](std::string key, std::uint64_t started, Value req) {
        return Waiting{key, "job-" + key, "img-m", started, std::move(req)};
    };
    // The text is a JSON array, so cutting its last character, the closing bracket, leaves room to
    // add the broken entry by hand.
    const std::string good = waiting_text({
        entry("young", now - 3'600'000, agg::agg_req_json(request("young", "job-young"))),
        entry("old", now - 7'200'000, agg::agg_req_json(request("old", "job-old"))),
        entry("unreadable", now - 1000, J(R"({"kind":5})")),
    });
    // One more entry lacks its members: it is skipped and the file set aside.
    std::ofstream(dir_ / "gen_waiting.json") << good.substr(0, good.size() - 1) + R"(,{"key":"broken"}])";

    std::vector<std::thread> launched;
    // The launcher keeps its threads in a local list, so the test can wait for the resumed work
    // instead of guessing when it is done.
    PaidJobLauncher launch = [&launched](std::function<void()> job) {
        launched.emplace_back(std::move(job));
        return true;
    };
    WaitingFile file;
    auto report = waiting_resume(file, dir_, jobs, paid_job_resume_hooks(jobs, sink(), launch));
    EXPECT_EQ(report.resumed, std::vector<std::string>{"young"});
    EXPECT_EQ(report.expired, std::vector<std::string>{"old"});
    EXPECT_EQ(report.dropped, std::vector<std::string>{"unreadable"});
    // The resumed call writes its answer and events from its own thread; the checks below hold
    // only after the join.
    for (auto& t : launched) t.join();

    EXPECT_EQ(route->keys(), std::vector<std::string>{"young"}) << "sent again with its own key";
    EXPECT_EQ(stored("young"), ok(kUsage));
    // An expired picture is not sent again; it gets a 410 record in the books so that the page can
    // learn its fate.
    EXPECT_EQ(stored("old"), error(AggErr{410, "gen:expired", 0}));
    std::vector<std::string> kept;
    for (const auto& w : file.load().list) kept.push_back(w.key);
    // Entries with an outcome to tell, answer or expiry, stay in the file, while the unreadable
    // one is gone.
    EXPECT_EQ(kept, (std::vector<std::string>{"young", "old"}));
    for (const auto& e : events_seen()) EXPECT_EQ(e["job"], "job-young");
    EXPECT_FALSE(events_seen().empty());
}

}  // namespace
}  // namespace qn::app

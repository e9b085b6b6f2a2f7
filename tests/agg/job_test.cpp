/*
 * Runs agg_run_job against a scripted fake service and checks what it sends, how replies turn into
 * usage or errors, which time bound ends it, and what it reports on the way. Most tests call it
 * directly; the slot tests start several RunningJob threads, hold their replies through the route,
 * and use the gathered Reports to know how far each job has come. The jobs draw on the shared
 * download_gate(), so JobTest joins them at tear-down and checks that the slots came back. Waiting
 * on a report before the next step is what makes the threaded tests repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "agg/agg_fixture.h"
#include "agg/agg_job.h"
#include "agg/download_gate.h"
#include "agg/generate_double.h"
#include "agg/json_text.h"

namespace qn::agg {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using testing::AggTest;
using testing::GenerateRoute;
using testing::eventually;
using testing::GenReply;
using testing::J;
using testing::kTestKey;

AggReq picture(const std::string& key, std::optional<std::uint64_t> timeout = std::nullopt) {
    // The job name is built from the key, so key "k" gives "job-k", which the load-report test
    // expects back in each load report.
    return AggReq{key, timeout, "image", "img-m", J(R"({"prompt":"кот"})"), "job-" + key, "page-1"};
}

AggReq text_job(const std::string& key, std::optional<std::uint64_t> timeout = std::nullopt) {
    // Only the kind changes, so a text job still names the model img-m, as the body test expects.
    AggReq req = picture(key, timeout);
    req.kind = "text";
    return req;
}

std::string reply_of(std::size_t picture_bytes) {
    // The first literal stops inside a JSON string, so the run of 'A' becomes the value of
    // b64_json. picture_bytes counts base64 characters rather than decoded bytes, and the body is
    // 75 bytes longer: reply_of(10) is 85 bytes.
    return R"({"result":{"data":[{"b64_json":")" + std::string(picture_bytes, 'A') +
           R"("}]},"credits_charged":3,"credits_left":97})";
}

// The reports of one job, safe to read while it runs.
class Reports {
public:
    // The returned sink keeps a pointer to this object, so the Reports must outlive the job that
    // calls it. The lock is needed because the job reports from its own thread while the test
    // reads.
    ProgressSink sink() {
        return [this](const AggProgress& p) {
            std::lock_guard lock(mutex_);
            seen_.push_back(p);
        };
    }
    // Returns a copy taken under the lock, so callers can walk it while the job goes on adding
    // reports.
    std::vector<AggProgress> all() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& p : all()) out.push_back(p.phase);
        return out;
    }
    // Works on a snapshot, so it can be polled from eventually() while the job runs.
    bool has(std::string_view phase) const {
        for (const auto& p : all()) {
            if (p.phase == phase) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<AggProgress> seen_;
};

// One job on a thread of its own, cancellable.
struct RunningJob {
    // The thread starts in the constructor's body, when every member it touches already exists. It
    // captures this, so a RunningJob must stay at one address; JobTest keeps each behind a
    // unique_ptr.
    RunningJob(AggReq request) : req(std::move(request)) {
        thread = std::thread([this] { outcome = agg_run_job(req, reports.sink(), stop.get_token()); });
    }
    // Destroying a joinable std::thread would terminate the program. The join does not cancel the
    // job, so whatever the job waits for has to end first.
    ~RunningJob() {
        if (thread.joinable()) thread.join();
    }
    // Call this once per job: a second join would throw, which is why the loops below test
    // joinable() first. The outcome is written on the job's thread without a lock and may be read
    // only after the join.
    std::expected<AggUsage, AggErr> finish() {
        thread.join();
        return outcome;
    }
    AggReq req;
    Reports reports;
    std::stop_source stop;
    // Until the job ends this holds a default AggUsage, which looks like a success.
    std::expected<AggUsage, AggErr> outcome;
    std::thread thread;
};

// Holds the route and the started jobs of one test; both are taken down in a fixed order.
class JobTest : public AggTest {
protected:
    void SetUp() override {
        AggTest::SetUp();
        // The jobs' bounds run to minutes: a hundredth keeps them short.
        set_time_scale(std::chrono::milliseconds(10));
        route = std::make_unique<GenerateRoute>(*fake);
    }
    // jobs.clear() joins unfinished threads without cancelling them, so a reply still held at that
    // point would block here; the route is closed first. The slots are counted after the joins,
    // because a running job may rightly hold one.
    void TearDown() override {
        route->close();
        jobs.clear();
        EXPECT_EQ(download_gate().free_slots(), kDownloadSlots) << "a slot was not given back";
        AggTest::TearDown();
        route.reset();
    }
    // The reference points at the heap object, not into the vector, so it stays valid when later
    // jobs make the vector grow.
    RunningJob& start(AggReq req) { return *jobs.emplace_back(std::make_unique<RunningJob>(std::move(req))); }

    std::unique_ptr<GenerateRoute> route;
    std::vector<std::unique_ptr<RunningJob>> jobs;
};

// No time-out means 300, while an explicit 0 is a value and is raised to 30. At the edges 31 and
// 900 pass unchanged and 901 is cut to 900. On a failure the case without a time-out prints as the
// largest 64-bit number, since -1 is converted to unsigned.
TEST(JobLimits, HeaderWaitIsTheTimeOutHeldBetween30And900) {
    const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
        {std::nullopt, 300}, {0, 30}, {10, 30}, {30, 30}, {31, 31}, {900, 900}, {901, 900}, {5000, 900}};
    for (const auto& [timeout, seconds] : cases) EXPECT_EQ(header_wait_seconds(timeout), seconds) << timeout.value_or(-1);
}

TEST_F(JobTest, TheBodyCarriesTheKeyAndTheRequestAndNothingElse) {
    route->answer({200, R"({"result":null})"});
    AggReq req = text_job(" k 1 ");
    // Default params go out as {}, while the array set for the second call passes unchanged. The
    // idempotency key keeps its spaces.
    req.params = Value();
    ASSERT_TRUE(agg_run_job(req, {}));
    req.params = J("[1,2]");
    ASSERT_TRUE(agg_run_job(req, {}));
    auto got = fake->received("/v1/ai/generate");
    ASSERT_EQ(got.size(), 2u);
    // The whole body is compared, so an extra member would fail the test. The account key travels
    // in the body here, hence the check below that the x-qn-key header is absent.
    EXPECT_EQ(J(got[0].body.c_str()),
              J(R"({"key":"test-key-5f1e","idempotency_key":" k 1 ","kind":"text","model":"img-m","params":{}})"));
    EXPECT_EQ(J(got[1].body.c_str())["params"], J("[1,2]"));
    EXPECT_EQ(got[0].headers.at("content-type"), "application/json");
    EXPECT_FALSE(got[0].headers.contains("x-qn-key"));
    EXPECT_FALSE(got[0].headers.contains("accept-encoding"));
}

TEST_F(JobTest, ABlankKeyOrAMissingAccountKeySendsNothing) {
    // A key of only spaces and tabs counts as blank, although " k 1 " is accepted as it stands.
    // The second call has a good idempotency key, so the emptied key store is all that can stop
    // it.
    EXPECT_EQ(agg_run_job(text_job(" \t"), {}).error(),
              (AggErr{0, "внутренняя ошибка: запрос без ключа идемпотентности", 0}));
    keys.values.clear();
    EXPECT_EQ(agg_run_job(text_job("k"), {}).error(), (AggErr{401, std::string(kNoKeyText), 0}));
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(JobTest, RepliesReadIntoTheUsageRecord) {
    struct Case {
        const char* body;
        const char* usage;  // or the error message
    };
    const Case cases[] = {
        {R"({"result":{"data":[{"b64_json":"QUJD"},{"url":"x"}],"text":"готово"},"credits_charged":-3,"credits_left":1.5,"tokens_in":4,"tokens_out":5,"tokens_charged":7,"token_rate_kopecks":2.5})",
         R"({"result":{"data":[{"b64_json":"QUJD"}],"text":"готово"},"credits_charged":-3,"credits_left":0,"tokens_in":4,"tokens_out":5,"tokens_charged":7.0,"token_rate_kopecks":null})"},
        {"[]", R"({"result":{},"credits_charged":0,"credits_left":0,"tokens_in":0,"tokens_out":0,"tokens_charged":null,"token_rate_kopecks":null})"},
        {"not json", "ответ сервера не разбирается"},
        {"", "ответ сервера не разбирается"},
        {"null", "ответ сервера не разбирается"},
    };
    for (const auto& c : cases) {
        route->answer({200, c.body});
        auto outcome = agg_run_job(text_job("k"), {});
        // Both branches compare with the same field, so a case that succeeds where an error is
        // expected, or the reverse, still mismatches.
        if (outcome) {
            EXPECT_EQ(base::json::write(agg_usage_value(*outcome)), c.usage) << c.body;
        } else {
            EXPECT_EQ(outcome.error(), (AggErr{0, c.usage, 0})) << c.body << ": " << outcome.error().message;
        }
    }
}

// The 451 reply offers two hints, 30 in the body and 60 in the header, and neither may reach the
// caller. The 503 reply keeps its header's 120.
TEST_F(JobTest, RefusalsCarryTheRetryHintExceptForLegalReasons) {
    GenReply legal{451, R"({"detail":"недоступно в вашей стране","retry_after_seconds":30})"};
    legal.headers = {{"Retry-After", "60"}};
    route->answer(legal);
    Reports reports;
    auto refused = agg_run_job(picture("k"), reports.sink());
    EXPECT_EQ(refused.error().code, 451);
    EXPECT_EQ(refused.error().retry_after_seconds, 0);
    EXPECT_EQ(reports.phases(), std::vector<std::string>{"draw"}) << "a refused picture takes no slot";

    GenReply busy{503, R"({"detail":"перегружен"})"};
    busy.headers = {{"Retry-After", "120"}};
    route->answer(busy);
    EXPECT_EQ(agg_run_job(picture("k"), {}).error(),
              (AggErr{503, "не получилось сгенерировать, попробуйте ещё раз: перегружен", 120}));
}

TEST_F(JobTest, TheHeaderWaitEndsAJobWhoseServiceKeepsSilent) {
    set_time_scale(1ms);  // 300 s last 300 ms
    GenReply late{200, "{}"};
    // The head comes after 5 s, far beyond the waits of 300 ms and 31 ms at this scale. The
    // messages name the unscaled seconds.
    late.head_delay = 5s;
    route->answer(late);
    EXPECT_EQ(agg_run_job(text_job("k"), {}).error(), (AggErr{0, "сервер не ответил за 300 с", 0}));
    EXPECT_EQ(agg_run_job(text_job("k", 31), {}).error(), (AggErr{0, "сервер не ответил за 31 с", 0}));
}

TEST_F(JobTest, ABodyThatStallsOrBreaksFails) {
    const std::string body = reply_of(4000);
    GenReply stalled{200, body};
    // The head and 100 bytes arrive, then nothing. At the fixture's scale the 45 s stall bound
    // lasts 450 ms, and the "load" report proves the job had already reached the body.
    stalled.stall_after = 100;
    route->answer(stalled);
    Reports reports;
    EXPECT_EQ(agg_run_job(picture("k"), reports.sink()).error(), (AggErr{0, "связь замолчала: 45 с без новых данных", 0}));
    EXPECT_TRUE(reports.has("load"));

    GenReply cut{200, body};
    cut.cut_after = 100;
    route->answer(cut);
    auto broken = agg_run_job(picture("k"), {});
    EXPECT_TRUE(broken.error().message.starts_with("связь оборвалась: ")) << broken.error().message;
}

TEST_F(JobTest, TheWholeRequestIsBoundEvenWhileBytesKeepComing) {
    // Spaces before {} are valid JSON, so the only thing wrong with this body is how long it
    // takes.
    GenReply slow{200, std::string(100000, ' ') + "{}"};
    slow.chunked = true;
    slow.trickle = 20ms;
    route->answer(slow);
    // The pauses stay far below the stall bound; only the whole bound can end it.
    auto outcome = agg_run_job(text_job("k"), {}, {}, JobLimits{600ms, 10s});
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().message.starts_with("связь оборвалась: ")) << outcome.error().message;
}

TEST_F(JobTest, AnAnswerPast64MiBFailsAsABrokenRead) {
    // One byte past the limit. A body of spaces alone would otherwise fail as unreadable JSON, so
    // the exact message shows that the size ended the read.
    route->answer({200, std::string(kMaxAnswerBytes + 1, ' ')});
    EXPECT_EQ(agg_run_job(text_job("k"), {}).error(), (AggErr{0, "связь оборвалась: ответ больше 64 МиБ", 0}));
}

TEST_F(JobTest, AServiceNobodyListensAtIsUnreachable) {
    // The service is pointed at a loopback port with no listener, so no HTTP status ever arrives
    // and the error code stays 0.
    net::ServiceSettings s;
    s.host = "svc.qn.test:" + std::to_string(fakes::closed_port());
    s.pinned_address = "127.0.0.1";
    s.ca_file = fake->ca_file().string();
    net::configure_service(s);
    auto outcome = agg_run_job(text_job("k"), {});
    // The library's English text stays in the log; the user's sentence carries its code.
    EXPECT_TRUE(outcome.error().message.starts_with("сервер недоступен: net:")) << outcome.error().message;
    EXPECT_EQ(outcome.error().code, 0);
}

// The gap between two load reports, on both ends of its range: with none,
// every piece of the body is reported; with one longer than the run, nothing
// between the first report and the one that reaches the announced length.
TEST_F(JobTest, LoadReportsComeAtMostOnceAGapAndOnceTheLengthIsReached) {
    for (bool announced : {false, true}) {
        for (const std::chrono::milliseconds gap : {std::chrono::milliseconds(0), std::chrono::milliseconds(3600'000)}) {
            SCOPED_TRACE(std::string(announced ? "announced" : "chunked") + ", gap " + std::to_string(gap.count()));
            GenReply slow{200, reply_of(10)};
            // A chunked reply announces no length, so its load reports must carry a total of 0.
            slow.chunked = !announced;
            slow.trickle = 10ms;  // a piece at a time
            route->answer(slow);
            Reports reports;
            JobLimits limits = JobLimits::standard();
            limits.load_gap = gap;
            ASSERT_TRUE(agg_run_job(picture("k"), reports.sink(), {}, limits));
            auto all = reports.all();
            ASSERT_GE(all.size(), 2u);
            EXPECT_EQ(all[0].phase, "draw");
            EXPECT_EQ(all[1].phase, "load");
            // The first load report comes with 0 bytes read, and the gap does not hold it back.
            EXPECT_EQ(all[1].got, 0u);
            const std::uint64_t total = announced ? slow.body.size() : 0;
            std::vector<std::uint64_t> got;
            for (std::size_t i = 1; i < all.size(); ++i) {
                EXPECT_EQ(all[i].phase, "load");
                EXPECT_EQ(all[i].total, total);
                EXPECT_EQ(all[i].key, "k");
                EXPECT_EQ(all[i].job, "job-k");
                // Skips the opening report of 0 bytes, leaving only those made while the body was
                // arriving.
                if (i > 1) got.push_back(all[i].got);
            }
            if (gap.count() > 0) {
                // With the hour-long gap an announced body of 85 bytes yields exactly {85}. A
                // chunked one yields nothing, because there is no announced length to reach.
                EXPECT_EQ(got, announced ? std::vector<std::uint64_t>{total} : std::vector<std::uint64_t>{})
                    << "the length reached is always reported, nothing else within the gap";
            } else {
                EXPECT_GT(got.size(), 2u) << "every piece reports";
                // Sorted with no equal neighbours means strictly rising: no report repeats a byte
                // count.
                EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end());
                EXPECT_EQ(got.empty() ? 0 : got.back(), slow.body.size());
            }
        }
    }
}

TEST_F(JobTest, TheFifthPictureQueuesAndSlotsGoInArrivalOrder) {
    GenReply held{200, reply_of(20000)};
    held.hold = true;
    route->answer(held);
    for (const char* key : {"p1", "p2", "p3", "p4"}) start(picture(key));
    // A "load" report means the job has its slot. Without this wait the fifth picture could
    // overtake one of the four.
    ASSERT_TRUE(eventually([&] {
        for (std::size_t i = 0; i < 4; ++i) {
            if (!jobs[i]->reports.has("load")) return false;
        }
        return true;
    }));
    EXPECT_EQ(download_gate().free_slots(), 0u);

    // While the four hold every slot, a refused picture answers at once.
    GenReply refused{402, R"({"detail":"пополните счёт"})"};
    // The reply is chosen by idempotency key, so "no" is refused while the others stay held. Its
    // only report is "draw": a refusal neither queues nor needs a slot.
    route->choose([&](const Value& body) { return body["idempotency_key"] == "no" ? refused : held; });
    Reports refusal;
    EXPECT_EQ(agg_run_job(picture("no"), refusal.sink()).error().code, 402);
    EXPECT_EQ(refusal.phases(), std::vector<std::string>{"draw"});

    RunningJob& fifth = start(picture("p5"));
    // Waiting until the fifth is queued before starting the sixth fixes their arrival order; two
    // threads started together could queue either way round.
    ASSERT_TRUE(eventually([&] { return fifth.reports.has("queue"); }));
    RunningJob& sixth = start(picture("p6"));
    ASSERT_TRUE(eventually([&] { return sixth.reports.has("queue"); }));
    EXPECT_EQ(download_gate().waiting(), 2u);

    // The second picture is let go rather than the first, so the freed slot need not be the oldest
    // one.
    route->release("p2");
    ASSERT_TRUE(jobs[1]->finish());
    ASSERT_TRUE(eventually([&] { return fifth.reports.has("load"); }));
    // Only one slot has been freed by now, so a "load" from the sixth would mean it jumped the
    // queue.
    EXPECT_FALSE(sixth.reports.has("load")) << "the sixth asked later";
    const auto five = fifth.reports.all();
    EXPECT_EQ(fifth.reports.phases()[0], "draw");
    EXPECT_EQ(fifth.reports.phases()[1], "queue");
    // The size is already known while the picture queues, because the reply's head came before the
    // slot was asked for.
    EXPECT_EQ(five[1].total, held.body.size());
    EXPECT_EQ(five[2].phase, "load");
    EXPECT_EQ(five[2].got, 0u);

    for (const char* key : {"p1", "p3", "p4", "p5", "p6"}) route->release(key);
    for (auto& job : jobs) {
        // The second job was finished above and cannot be joined again.
        if (!job->thread.joinable()) continue;
        auto outcome = job->finish();
        ASSERT_TRUE(outcome) << job->req.idempotency_key << ": " << outcome.error().message;
        EXPECT_EQ(outcome->credits_left, 97);
        EXPECT_EQ(outcome->result["data"][0]["b64_json"].get<std::string>().size(), 20000u);
    }
    auto queued = [](const RunningJob& job) {
        auto phases = job.reports.phases();
        return std::count(phases.begin(), phases.end(), "queue");
    };
    // A job that waits says so once, however long it waits; one that finds a free slot never does.
    EXPECT_EQ(queued(fifth), 1);
    EXPECT_EQ(queued(*jobs[0]), 0);
}

TEST_F(JobTest, CancellingGivesUpTheSlotWhileLoadingAndThePlaceWhileQueued) {
    GenReply held{200, reply_of(20000)};
    held.hold = true;
    route->answer(held);
    for (const char* key : {"p1", "p2", "p3", "p4"}) start(picture(key));
    ASSERT_TRUE(eventually([&] { return download_gate().free_slots() == 0; }));
    RunningJob& fifth = start(picture("p5"));
    ASSERT_TRUE(eventually([&] { return fifth.reports.has("queue"); }));
    RunningJob& sixth = start(picture("p6"));
    ASSERT_TRUE(eventually([&] { return sixth.reports.has("queue"); }));

    // The fifth is cancelled while queued, so the count of waiting jobs drops from two to one and
    // no slot changes hands.
    fifth.stop.request_stop();
    EXPECT_EQ(fifth.finish().error(), (AggErr{0, "Запрос отменён", 0}));
    EXPECT_EQ(download_gate().waiting(), 1u);

    // The first is mid-download; nothing more of its body will come.
    jobs[0]->stop.request_stop();
    // The slot of the cancelled download must pass to the sixth, the one job still waiting, while
    // the other three remain held.
    EXPECT_EQ(jobs[0]->finish().error(), (AggErr{0, "Запрос отменён", 0}));
    ASSERT_TRUE(eventually([&] { return sixth.reports.has("load"); })) << "the slot was not given back";

    for (const char* key : {"p2", "p3", "p4", "p6"}) route->release(key);
    for (auto& job : jobs) {
        // The first and fifth are already joined; the other four must succeed in spite of the
        // cancellations beside them.
        if (!job->thread.joinable()) continue;
        EXPECT_TRUE(job->finish()) << job->req.idempotency_key;
    }
}

}  // namespace
}  // namespace qn::agg

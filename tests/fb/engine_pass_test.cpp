// The engine pass over a planted journal: the order of the three kinds, the
// lists taken once, stuck jobs left alone, the early end when the service is
// out of reach, the re-upload count and the switched-off exchange; then real
// message jobs against the double and a closed port.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fb/engine/download_queue.h"
#include "fb/engine/engine_pass.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "fb/review_fixture.h"
#include "net/net_fixture.h"

namespace qn::fb {
namespace {

using base::json::Value;

// Runs the engine pass over a journal saved on disk and checks two things: the order in which jobs
// got their turn and the returned PassResult. In most tests the fixture's recorder stands in for
// the three real jobs: each lambda appends its key to `turns` and answers from the tables
// `msg_errors` and `outcomes`, so a test plants the journal and fills the tables before it starts
// the pass. Calls without a recorder use the real jobs, which talk to the review double; there the
// checks look at its requests, the emitted events and the journal left behind.
MsgJob msg(std::string id, bool stuck = false) {
    MsgJob job;
    job.id = id;
    job.idem = "0b1c2d3e-4f50-4617-8899-aabbccddeeff";
    job.thread_id = 7;
    job.text = "текст " + id;
    job.stuck = stuck;
    return job;
}

// A value in `reupload` makes the job count in PassResult once it is done; without one a finished
// upload leaves the count alone.
UpJob up(std::string id, bool stuck = false, std::optional<std::int64_t> reupload = std::nullopt) {
    UpJob job;
    job.id = id;
    job.idem = "1b1c2d3e-4f50-4617-8899-aabbccddeeff";
    job.kind = "version";
    job.stuck = stuck;
    job.reupload = reupload;
    return job;
}

// The kind decides the key of the turn: "version" with id 5 is recorded as "v:5", "answer" with id
// 6 as "a:6".
DlJob dl(std::int64_t id, std::string kind = "version") {
    DlJob job;
    job.kind = std::move(kind);
    job.id = id;
    job.thread_id = 7;
    job.n = 1;
    return job;
}

class EnginePass : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        add_thread(7);
    }
    void plant(const Journal& journal) { ASSERT_TRUE(save_journal(dir_, journal).has_value()); }
    // Each call builds a new context whose events go to the sink of the fixture's state. The
    // lambda holds `this`, so a context must not outlive the test.
    FbContext context() {
        return FbContext{key().value(), dir_, [this](std::string_view kind, Value payload) {
                             emit_fb_event(state->sink, kind, std::move(payload));
                         }};
    }
    // Jobs that record their turns and answer from the tables below.
    PassJobs recorder() {
        // The lambdas hold `this` and read the tables at the moment of a turn, so entries added
        // after recorder() was called still take effect.
        PassJobs jobs;
        jobs.msg = [this](const FbContext&, std::string_view id) -> FbResult<Value> {
            turns.push_back("m:" + std::string(id));
            // A message job reports failure as an FbError, not as a JobOutcome like the other two,
            // which is why it has a table of its own.
            if (auto it = msg_errors.find(std::string(id)); it != msg_errors.end()) return std::unexpected(it->second);
            return Value::object();
        };
        jobs.up = [this](const FbContext&, std::string_view id) {
            turns.push_back("u:" + std::string(id));
            auto it = outcomes.find("u:" + std::string(id));
            return it == outcomes.end() ? JobOutcome::done() : it->second;
        };
        jobs.dl = [this](const FbContext&, ItemKind kind, std::int64_t id) {
            const std::string name = item_key(kind, id);
            turns.push_back(name);
            auto it = outcomes.find(name);
            return it == outcomes.end() ? JobOutcome::done() : it->second;
        };
        return jobs;
    }
public:
    // Public because the `arrange` lambdas of the case table reach these members through an
    // EnginePass reference, which protected access would refuse from a derived test class.
    std::vector<std::string> turns;
    std::map<std::string, FbError> msg_errors;
    std::map<std::string, JobOutcome> outcomes;
};

// The journal is filled with uploads first, yet messages are expected first: the order comes from
// the pass, not from the way the journal was put together. m1 and u2 are stuck and get no turn.
TEST_F(EnginePass, RunsMessagesThenUploadsThenDownloadsSkippingStuckOnes) {
    Journal journal;
    journal.ups = {up("u1"), up("u2", true), up("u3")};
    journal.dls = {dl(5), dl(6, "answer")};
    journal.msgs = {msg("m1", true), msg("m2")};
    plant(journal);
    // A failing message, a stuck upload and a full disk go on with the rest.
    msg_errors["m2"] = FbError{503, "server_error", "", nullptr};
    outcomes["u:u1"] = JobOutcome::stuck("upload_mismatch");
    outcomes["v:5"] = JobOutcome::later("disk:low");
    // A 503 is an answer from the service, so it does not count as offline. No upload here carries
    // a re-upload number, hence the count of 0.
    EXPECT_EQ(run_engine_pass(context(), recorder()), (PassResult{0, false}));
    EXPECT_EQ(turns, (std::vector<std::string>{"m:m2", "u:u1", "u:u3", "v:5", "a:6"}));
}

// A "net:" failure ends the whole pass, not only its own kind: when m1 times out, neither m2 nor
// any upload or download gets a turn. Kinds that came earlier have already run in full.
TEST_F(EnginePass, EndsAtTheFirstUnreachableServiceOfEachKind) {
    Journal journal;
    journal.ups = {up("u1"), up("u2")};
    journal.dls = {dl(5), dl(6)};
    journal.msgs = {msg("m1"), msg("m2")};
    struct Case {
        const char* name;
        std::function<void(EnginePass&)> arrange;
        std::vector<std::string> turns;
    };
    const std::vector<Case> cases = {
        {"message timeout", [](EnginePass& t) { t.msg_errors["m1"] = FbError{0, "net:timeout", "", nullptr}; },
         {"m:m1"}},
        {"upload cut", [](EnginePass& t) { t.outcomes["u:u1"] = JobOutcome::later("net:connect"); },
         {"m:m1", "m:m2", "u:u1"}},
        {"download cut", [](EnginePass& t) { t.outcomes["v:5"] = JobOutcome::later("net:other"); },
         {"m:m1", "m:m2", "u:u1", "u:u2", "v:5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planting again gives each case the same three lists, whatever the run before it did to
        // the journal.
        plant(journal);
        turns.clear();
        msg_errors.clear();
        outcomes.clear();
        c.arrange(*this);
        EXPECT_EQ(run_engine_pass(context(), recorder()), (PassResult{0, true}));
        EXPECT_EQ(turns, c.turns);
    }
}

// Two near misses of the offline rule. "net:other" comes with HTTP status 502, so something did
// answer, and "net:cert" comes as a stuck outcome, not as one to try later. The download behind
// them still gets its turn.
TEST_F(EnginePass, ANetCodeWithAStatusOrAStuckNetCodeDoesNotEndThePass) {
    Journal journal;
    journal.ups = {up("u1")};
    journal.dls = {dl(5)};
    journal.msgs = {msg("m1")};
    plant(journal);
    msg_errors["m1"] = FbError{502, "net:other", "", nullptr};
    outcomes["u:u1"] = JobOutcome::stuck("net:cert");
    EXPECT_EQ(run_engine_pass(context(), recorder()), (PassResult{0, false}));
    EXPECT_EQ(turns, (std::vector<std::string>{"m:m1", "u:u1", "v:5"}));
}

TEST_F(EnginePass, CountsCompletedReuploadsAndTakesNoJobAddedDuringThePass) {
    Journal journal;
    // Of the three uploads only u1 is both a re-upload and done. u2 is done but carries no number,
    // and u3 carries 43 but is put off as rate limited, so the count is 1.
    journal.ups = {up("u1", false, 41), up("u2"), up("u3", false, 43)};
    plant(journal);
    outcomes["u:u3"] = JobOutcome::later("rate_limited");
    PassJobs jobs = recorder();
    // The init capture keeps the recorder's own upload job, so the wrapper can add its side effect
    // and still record the turn through it.
    jobs.up = [this, base = jobs.up](const FbContext& pass_ctx, std::string_view id) {
        if (id == "u1") {
            // Another command queues work while the pass runs.
            auto guard = lock_review_store();
            // Loading, changing and saving happen under the store lock, so no other holder of that
            // lock can write the journal in between. The guard ends with the block, before the job
            // itself is called.
            Journal now = load_journal(dir_).value();
            now.ups.push_back(up("late"));
            now.dls.push_back(dl(99));
            (void)save_journal(dir_, now);
        }
        return base(pass_ctx, id);
    };
    EXPECT_EQ(run_engine_pass(context(), jobs), (PassResult{1, false}));
    // Both additions were on disk before u2 had its turn, and still neither "u:late" nor "v:99"
    // appears: the download list, too, was taken before the first upload ran.
    EXPECT_EQ(turns, (std::vector<std::string>{"u:u1", "u:u2", "u:u3"}));
}

TEST_F(EnginePass, DoesNothingWhileSwitchedOffOrWithAnEmptyJournal) {
    // No journal has been saved at this point, so a folder without one must count as nothing to
    // do.
    EXPECT_EQ(run_engine_pass(context(), recorder()), (PassResult{0, false}));
    Journal journal;
    journal.ups = {up("u1")};
    journal.dls = {dl(5)};
    journal.msgs = {msg("m1")};
    plant(journal);
    // Switched off only after planting: jobs are waiting, so the empty `turns` below can come from
    // the switch alone.
    switch_off();
    EXPECT_EQ(run_engine_pass(context(), recorder()), (PassResult{0, false}));
    EXPECT_TRUE(turns.empty());
    // The real jobs too: nothing reaches the service.
    EXPECT_EQ(run_engine_pass(context()), (PassResult{0, false}));
    EXPECT_TRUE(review->requests().empty());
}

TEST_F(EnginePass, SendsQueuedMessagesToTheServiceAndStopsEarlyOnAClosedPort) {
    Journal journal;
    journal.msgs = {msg("m1"), msg("m2")};
    // msg() gives every job the same idem; the second needs its own so that the two sends carry
    // different idempotency keys.
    journal.msgs[1].idem = "2b1c2d3e-4f50-4617-8899-aabbccddeeff";
    plant(journal);
    EXPECT_EQ(run_engine_pass(context()), (PassResult{0, false}));
    EXPECT_TRUE(load_journal(dir_).value().msgs.empty());
    const auto sent = review->requests("POST", "/v1/fb/threads/7/messages");
    ASSERT_EQ(sent.size(), 2U);
    // The key on the wire is the job's idem with ".message" appended.
    EXPECT_EQ(sent[0].headers.at("idempotency-key"), "0b1c2d3e-4f50-4617-8899-aabbccddeeff.message");
    EXPECT_EQ(payloads_of("msg-sent").size(), 2U);

    // The first run emptied the journal, so it is planted again before the double stops and leaves
    // a closed port.
    plant(journal);
    review->stop();
    const PassResult cut = run_engine_pass(context());
    EXPECT_TRUE(cut.offline);
    // A message that could not reach the service stays queued, so m1 is kept along with the
    // untried m2.
    EXPECT_EQ(load_journal(dir_).value().msgs.size(), 2U);
    EXPECT_EQ(load_journal(dir_).value().msgs[1].fails, 0U) << "the second message waits for a later pass";
}

TEST_F(EnginePass, SendsCommitsAndDownloadsInOnePassWithTheirEventsInJobOrder) {
    // An upload of one staged file for a new thread.
    UpJob version = new_up_job("version", 1'900'000'000);
    version.session = "sess-1";
    version.link_id = 42;
    version.title = "Ролик";
    version.thread_kind = "design";
    UpSrc src;
    src.name = "cut.mp4";
    src.path = (review_tmp_dir(dir_) / (version.id + "-cut.mp4")).string();
    std::filesystem::create_directories(review_tmp_dir(dir_));
    // The temporary stream closes at the end of the statement, so all 4000 bytes are on disk
    // before the pass reads them. The size and digest set below have to describe exactly these
    // bytes.
    std::ofstream(src.path, std::ios::binary) << std::string(4000, 'v');
    src.mime = "video/mp4";
    src.size = 4000;
    src.sha256 = fakes::review_sha256(std::string(4000, 'v'));
    src.role = "main";
    version.files.push_back(src);
    Journal journal;
    journal.ups = {version};
    journal.msgs = {msg("m1")};
    plant(journal);
    // A received version the service offers.
    fakes::ReviewDlItem item;
    item.id = 31;
    fakes::ReviewDlFile file;
    file.file_id = 531;
    file.name = "answer.mp4";
    file.route = std::make_shared<fakes::FileRoute>(std::string(3000, 'a'));
    item.files.push_back(file);
    review->offer_item(item);
    // Queued after plant(), which saves a whole journal and would otherwise overwrite the new
    // download job.
    ASSERT_TRUE(queue_download(context(), ItemKind::version, 31, 7, 1, std::nullopt));

    EXPECT_EQ(run_engine_pass(context()), (PassResult{0, false}));
    const Journal after = load_journal(dir_).value();
    EXPECT_TRUE(after.empty()) << journal_text(after);
    std::vector<std::string> order;
    {
        // The sink fills `events` under this mutex. Only the three finishing kinds are kept, so
        // progress or other events in between do not disturb the comparison.
        std::lock_guard lock(events_mutex);
        for (const auto& e : events) {
            const std::string type = e.kind;
            if (type == "msg-sent" || type == "up-done" || type == "dl-done") order.push_back(type);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"msg-sent", "up-done", "dl-done"}));
    // Exactly one acknowledgement: a received version is neither left unconfirmed nor confirmed
    // twice.
    EXPECT_EQ(review->acknowledged("version", 31), 1);
}

}  // namespace
}  // namespace qn::fb

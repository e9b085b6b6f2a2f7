// Thread messages against the review double: a message is queued, tried at
// once and leaves the journal when the service took it; transient failures
// keep it queued with one idempotency key for every attempt and wake the
// engine; other failures leave it stuck. Reading, reacting and deleting are
// one call each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fb/api/request_rules.h"
#include "fb/engine/msg_job.h"
#include "fb/store/journal.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/thread_messages.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;
using testing::body_of;
using testing::parsed;

// Uses the thread that the fixture adds to the double, so a request here meets an existing thread.
constexpr const char* kMessages = "/v1/fb/threads/7/messages";

// n counts pieces, not bytes: 2000 copies of a 4-byte emoji make 8000 bytes.
std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

class ThreadMessages : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        add_thread(7);
    }
    // Reads the journal from disk each time, so the tests see what was really saved and not a copy
    // held in memory. value() throws if the journal can't be loaded, which fails the test.
    std::vector<MsgJob> queued() { return load_journal(dir_).value().msgs; }
    // Goes through the whole command: checks, queueing and the first attempt. Tests that need only
    // a stored job call queue_message instead.
    FbResult<Value> send(std::string text, std::optional<std::int64_t> version_id = std::nullopt,
                         std::optional<Value> anchor = std::nullopt) {
        return message_send(state.get(), {7, std::move(text), version_id, std::move(anchor)}, key);
    }
};

TEST(FillPathTemplate, FillsEveryPlaceholderWithTheDecimalId) {
    EXPECT_EQ(fill_path_template("/v1/fb/threads/{id}/messages", 42), "/v1/fb/threads/42/messages");
    EXPECT_EQ(fill_path_template("/v1/fb/threads/{id}/messages", -7), "/v1/fb/threads/-7/messages");
    // This id is 2^53 + 1, which a double can't represent, so it would come out changed if it
    // passed through one. Placeholders of any name are filled with the same id, repeated ones too.
    EXPECT_EQ(fill_path_template("/v1/fb/{id}/files/{file_id}/{id}", 9007199254740993),
              "/v1/fb/9007199254740993/files/9007199254740993/9007199254740993");
    EXPECT_EQ(fill_path_template("/v1/fb/inbox", 5), "/v1/fb/inbox");
}

// The table shows three ways to be transient: a 5xx status whatever the code, a net: code without
// a status, and the code rate_limited with either status listed. A 429 with another code is final,
// and so is net:parse on a 200, where an answer did arrive.
TEST(TransientFailure, FollowsTheStatusTheNetCodeAndRateLimited) {
    struct Case {
        std::uint16_t http;
        const char* code;
        bool transient;
    };
    for (const Case& c : std::vector<Case>{{503, "x", true},
                                           {500, "server_error", true},
                                           {0, "net:timeout", true},
                                           {0, "net:cooldown:8", true},
                                           {200, "net:parse", false},
                                           {429, "rate_limited", true},
                                           {429, "http:429", false},
                                           {0, "rate_limited", true},
                                           {404, "not_found", false},
                                           {0, "fb_off", false}}) {
        FbError e = fb_error(c.code);
        e.http = c.http;
        EXPECT_EQ(transient_failure(e), c.transient) << c.http << " " << c.code;
    }
}

TEST_F(ThreadMessages, QueueingCountsScalarValuesAndRefusesBadThreadsAndLengths) {
    struct Case {
        const char* what;
        std::int64_t thread;
        std::string text;
        bool queued;
        std::size_t chars;
    };
    // The limit is 4000 Unicode scalar values. The mixed text has 2000 × 4 + 2000 × 2 = 12000
    // bytes and is still accepted, so neither bytes nor UTF-16 units are counted. Blanks count as
    // text and are stored untrimmed.
    const std::vector<Case> cases = {
        {"empty", 7, "", false, 0},
        {"one astral", 7, "😀", true, 1},
        {"4,000 with astral", 7, repeat("😀", 2000) + repeat("ж", 2000), true, 4000},
        {"4,001 with astral", 7, repeat("😀", 4001), false, 0},
        {"blanks only, kept", 7, "   ", true, 3},
        {"thread 0", 0, "привет", false, 0},
        {"thread -1", -1, "привет", false, 0},
    };
    // Jobs pile up over the cases, as nothing sends or removes them. A refused case must leave the
    // number as it was.
    std::size_t expected_jobs = 0;
    for (const Case& c : cases) {
        support::action_log().clear();
        auto job = queue_message(dir_, c.thread, c.text, std::nullopt, std::nullopt);
        auto jobs = queued();
        if (!c.queued) {
            ASSERT_FALSE(job) << c.what;
            EXPECT_EQ(job.error().code, "bad_request") << c.what;
            // Status 0 marks a refusal made locally, without an answer from the service.
            EXPECT_EQ(job.error().http, 0) << c.what;
            EXPECT_TRUE(review_log().empty()) << c.what;
            EXPECT_EQ(jobs.size(), expected_jobs) << c.what;
            continue;
        }
        ASSERT_TRUE(job) << c.what;
        ASSERT_EQ(jobs.size(), ++expected_jobs) << c.what;
        const MsgJob& last = jobs.back();
        EXPECT_EQ(last.id, *job);
        // One identifier serves as both the job's id and its idempotency key, so the key is fixed
        // on disk before the first attempt.
        EXPECT_EQ(last.idem, *job);
        EXPECT_EQ(last.text, c.text) << c.what;
        EXPECT_EQ(last.fails, 0u);
        EXPECT_FALSE(last.stuck);
        // Only a floor: the current time in seconds is above it, while a stamp left at 0 is not.
        EXPECT_GT(last.created_at, 1'700'000'000);
        // The entry holds the length of the message but not its text.
        EXPECT_EQ(review_log(), std::vector<std::string>{"fb.msg.queue chars=" + std::to_string(c.chars) + " -"}) << c.what;
    }
}

TEST_F(ThreadMessages, AJournalThatCannotBeWrittenQueuesNothing) {
    // A folder with something in it stands where the journal file belongs, so the journal can't be
    // written there.
    std::filesystem::create_directories(dir_ / "journal.json" / "in-the-way");
    auto job = queue_message(dir_, 7, "текст", std::nullopt, std::nullopt);
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().code, "disk:io");
    EXPECT_TRUE(review_log().empty());
    // The message has to be on disk before it is sent. With the journal failing, the command ends
    // with the disk error and the service sees no request.
    auto sent = message_send(state.get(), {7, "текст", {}, {}}, key);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, "disk:io");
    EXPECT_TRUE(review->requests().empty());
}

TEST_F(ThreadMessages, ASentMessageAnswersTheIdAndLeavesNoJob) {
    auto answer = send("Посмотрите финал, пожалуйста");
    ASSERT_TRUE(answer) << answer.error().code;
    ASSERT_TRUE((*answer)["id"].is_number_integer());
    const std::int64_t id = (*answer)["id"];
    const std::string job = (*answer)["job"];
    // Exactly id and job: a message that was sent carries no queued or err member.
    EXPECT_EQ(answer->size(), 2u);
    EXPECT_TRUE(queued().empty());

    auto seen = review->requests("POST", kMessages);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers["x-qn-key"], testing::kReviewKey);
    // The header is built from the job id with a fixed suffix, so each attempt at the same job can
    // rebuild it from the journal.
    EXPECT_EQ(seen[0].headers["idempotency-key"], job + ".message");
    // The version and the anchor were not given and are left out of the body altogether, not sent
    // as null.
    EXPECT_EQ(body_of(seen[0]), parsed(R"({"text":"Посмотрите финал, пожалуйста"})"));

    auto sent = payloads_of("msg-sent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Value{{"type", "msg-sent"}, {"job", job}, {"thread_id", 7}, {"id", id}}));
    EXPECT_TRUE(payloads_of("msg-fail").empty());
    // The message went out at the first attempt, so there is nothing left for the engine to do.
    EXPECT_EQ(wakes.load(), 0);
    // 28 characters: 25 Cyrillic letters, two spaces and a comma. In UTF-8 the same text takes 53
    // bytes.
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.msg.queue chars=28 -", "fb.msg.sent thread=7 -"}));
}

TEST_F(ThreadMessages, TheVersionAndTheAnchorTravelAsStored) {
    // An anchor may be any kind of JSON value and is passed on as it is. The bare false matters:
    // code that tested the value instead of its presence would drop it.
    for (const Value& anchor : {parsed(R"({"t":12.5,"k":"frame","pts":[[0.1,0.2]]})"), parsed("[1,\"a\"]"), Value("x"),
                                Value(3), Value(false)}) {
        // Forgets the requests of the pass before, so that each pass can expect exactly one.
        review->clear();
        ASSERT_TRUE(send("см. здесь", 55, anchor));
        auto seen = review->requests("POST", kMessages);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(body_of(seen[0]), (Value{{"anchor", anchor}, {"text", "см. здесь"}, {"version_id", 55}}));
    }
}

TEST_F(ThreadMessages, TheAnswersIdIsCopiedIntoTheReplyAndCountsInTheEventOnlyAsAnInteger) {
    struct Case {
        const char* body;
        Value reply_id;
        std::int64_t event_id;
    };
    // The reply passes on whatever the service put in id, or null if there is none. The event
    // needs a signed 64-bit integer and falls back to 0 for a string, a fraction or
    // 18446744073709551615, which is 2^64 - 1 and doesn't fit. An empty body on a 200 still counts
    // as sent.
    for (const Case& c : std::vector<Case>{{R"({"id":42})", Value(42), 42},
                                           {R"({"id":"42"})", Value("42"), 0},
                                           {R"({"id":4.5})", Value(4.5), 0},
                                           {R"({"id":18446744073709551615})", parsed("18446744073709551615"), 0},
                                           {R"({"ok":true})", Value(nullptr), 0},
                                           {"", Value(nullptr), 0}}) {
        review->script("POST", kMessages, ReviewReply::text(200, c.body, "application/json", true));
        events.clear();
        auto answer = send("ok");
        ASSERT_TRUE(answer) << c.body;
        EXPECT_EQ((*answer)["id"], c.reply_id) << c.body;
        auto sent = payloads_of("msg-sent");
        ASSERT_EQ(sent.size(), 1u) << c.body;
        EXPECT_EQ(sent[0]["id"], c.event_id) << c.body;
        // The job leaves the journal even without a usable id, because the service has accepted
        // the message and another attempt is not needed.
        EXPECT_TRUE(queued().empty()) << c.body;
    }
}

TEST_F(ThreadMessages, TransientFailuresAnswerQueuedAndWakeTheEngine) {
    struct Case {
        int status;
        const char* body;
        const char* code;
    };
    std::size_t jobs = 0;
    // The code comes from the error member of the body when there is one. The 502 with no body
    // gets server_error instead.
    for (const Case& c : std::vector<Case>{{503, R"({"error":"maintenance"})", "maintenance"},
                                           {502, "", "server_error"},
                                           {429, R"({"error":"rate_limited","retry_after":30})", "rate_limited"}}) {
        review->script("POST", kMessages, ReviewReply::text(c.status, c.body, "application/json", true));
        const int wakes_before = wakes.load();
        auto answer = send("попробуем ещё");
        ASSERT_TRUE(answer) << c.status;
        EXPECT_EQ((*answer)["queued"], true);
        EXPECT_EQ((*answer)["err"]["code"], c.code);
        EXPECT_EQ((*answer)["err"]["http"], c.status);
        // One wake for each message left queued, so the engine learns that there is something to
        // try again.
        EXPECT_EQ(wakes.load(), wakes_before + 1);
        auto all = queued();
        // Earlier jobs stay queued, so the count grows by one each pass. Looking at the last one
        // with fails at 1 shows that it was tried once, by its own send.
        ASSERT_EQ(all.size(), ++jobs);
        EXPECT_EQ(all.back().id, (*answer)["job"]);
        EXPECT_EQ(all.back().fails, 1u);
        EXPECT_EQ(all.back().last_err, c.code);
        EXPECT_FALSE(all.back().stuck);
    }
    // Staying queued is not a final result, so neither msg-sent nor msg-fail is sent for it.
    EXPECT_TRUE(events.empty());
    for (const auto& line : review_log()) EXPECT_TRUE(line.starts_with("fb.msg.queue") || line.starts_with("fb.req.fail")) << line;
}

TEST_F(ThreadMessages, AnUnreachableServiceQueuesEveryMessage) {
    // TearDown resets the same pointer again, which does nothing on an empty one.
    review.reset();  // nobody listens on the port any more
    for (const char* text : {"первое", "второе"}) {
        auto answer = send(text);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["queued"], true);
        // Only the prefix is checked, since the rest depends on how the connection fails.
        EXPECT_TRUE((*answer)["err"]["code"].get<std::string>().starts_with("net:")) << (*answer)["err"];
        EXPECT_EQ((*answer)["err"]["http"], 0);
    }
    auto all = queued();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& job : all) EXPECT_EQ(job.fails, 1u);
}

TEST_F(ThreadMessages, OtherFailuresAnswerTheErrorAndLeaveTheJobStuck) {
    struct Case {
        int status;
        const char* body;
        const char* code;
    };
    // The 429 with too_many shows that the status alone doesn't earn another attempt. The last
    // case is a 200 whose body can't be parsed: the error is net:parse but keeps the status 200.
    for (const Case& c : std::vector<Case>{{400, R"({"error":"bad_request","message":"пусто"})", "bad_request"},
                                           {404, R"({"error":"not_found"})", "not_found"},
                                           {429, R"({"error":"too_many"})", "too_many"},
                                           {200, "{not json", "net:parse"}}) {
        review->script("POST", kMessages, ReviewReply::text(c.status, c.body, "application/json", true));
        events.clear();
        support::action_log().clear();
        auto answer = send("не пройдёт");
        ASSERT_FALSE(answer) << c.status;
        EXPECT_EQ(answer.error().code, c.code);
        EXPECT_EQ(answer.error().http, c.status);
        // Copied by value, because queued() returns a temporary vector and a reference into it
        // would dangle after this line.
        const MsgJob job = queued().back();
        EXPECT_TRUE(job.stuck);
        // fails counts transient failures only. A final one sets stuck and last_err instead, and
        // the job stays in the journal with its text.
        EXPECT_EQ(job.fails, 0u);
        EXPECT_EQ(job.last_err, c.code);
        auto failed = payloads_of("msg-fail");
        ASSERT_EQ(failed.size(), 1u) << c.status;
        EXPECT_EQ(failed[0], (Value{{"type", "msg-fail"}, {"job", job.id}, {"thread_id", 7}, {"err", error_to_json(answer.error())}}));
        auto log = review_log();
        // Searched for instead of comparing the whole log, because lines for the queueing and the
        // failed request can stand beside it.
        EXPECT_NE(std::find(log.begin(), log.end(), "fb.msg.stuck thread=7 -"), log.end()) << c.status;
    }
    EXPECT_EQ(wakes.load(), 0);
}

// The switch, the key and the state are all checked before the message is queued. A refusal
// therefore leaves no job that the engine could send later, and no log entry.
TEST_F(ThreadMessages, WithTheExchangeOffOrNoKeyNothingIsQueuedOrSent) {
    switch_off();
    auto off = send("не сейчас");
    ASSERT_FALSE(off);
    EXPECT_EQ(error_to_json(off.error()), parsed(R"({"http":0,"code":"fb_off","message":"","data":null})"));
    // Default prefs turn the exchange on again. Without this the next call could fail with fb_off
    // before it gets to the missing key.
    ASSERT_TRUE(save_prefs(dir_, Prefs{}));

    auto no_key = message_send(state.get(), {7, "без ключа", {}, {}},
                               [] { return FbResult<std::string>(std::unexpected(fb_error("no_key"))); });
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error().code, "no_key");

    // Without a state there is no store to queue into, and the call answers an error instead of
    // using the null pointer.
    auto no_store = message_send(nullptr, {7, "без хранилища", {}, {}}, key);
    ASSERT_FALSE(no_store);
    EXPECT_EQ(no_store.error().code, "net:other");

    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(review->requests().empty());
    EXPECT_TRUE(review_log().empty());
}

TEST_F(ThreadMessages, EveryAttemptOfOneJobCarriesOneKeyAndTheServiceKeepsOneMessage) {
    // The scripted reply serves one request; after that the double answers by itself, which is why
    // the third attempt below succeeds without a script.
    review->script("POST", kMessages, ReviewReply::json(503, {{"error", "gateway"}}, true));
    auto first = send("один раз");
    ASSERT_TRUE(first);
    const std::string job = (*first)["job"];
    review->script("POST", kMessages, ReviewReply::json(500, {{"error", "server_error"}}, true));
    const FbContext context{testing::kReviewKey, dir_, {}};
    // Calls the job runner directly for another attempt at the stored job, with no engine running
    // in the test.
    ASSERT_FALSE(run_msg_job(context, job));
    // One failure from the send and one from this attempt. The count is kept in the journal, so it
    // carries over between callers.
    EXPECT_EQ(queued().at(0).fails, 2u);
    auto third = run_msg_job(context, job);
    ASSERT_TRUE(third) << third.error().code;
    EXPECT_TRUE(queued().empty());

    auto seen = review->requests("POST", kMessages);
    ASSERT_EQ(seen.size(), 3u);
    // The same key on all three requests lets the service recognise a repeat, for instance when a
    // message was stored but its answer got lost.
    for (auto& r : seen) EXPECT_EQ(r.headers["idempotency-key"], job + ".message");
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.messages.size(); }), 1u);
}

TEST_F(ThreadMessages, AJobThatIsGoneIsNotFoundWithoutARequest) {
    const FbContext context{testing::kReviewKey, dir_, {}};
    auto answer = run_msg_job(context, "5b1f0d9e-0000-4000-8000-000000000000");
    ASSERT_FALSE(answer);
    // Status 0 sets this apart from a not_found sent by the service, which comes with 404. The
    // journal is looked up first, so a job removed in the meantime costs no request.
    EXPECT_EQ(error_to_json(answer.error()), parsed(R"({"http":0,"code":"not_found","message":"","data":null})"));
    EXPECT_TRUE(review->requests().empty());
    EXPECT_TRUE(review_log().empty());
}

TEST_F(ThreadMessages, RemovingAJobKeepsTheOthersInOrder) {
    auto a = queue_message(dir_, 7, "a", {}, {});
    auto b = queue_message(dir_, 7, "b", {}, {});
    auto c = queue_message(dir_, 7, "c", {}, {});
    journal_remove_msg(dir_, *b);
    // An unknown id is no error and removes nothing, so a job can be removed twice.
    journal_remove_msg(dir_, "no-such-job");
    auto left = queued();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, *a);
    EXPECT_EQ(left[1].id, *c);
}

TEST(MessagesQuery, AddsAfterThenChangesSinceOnlyAbove0) {
    using Q = std::vector<std::pair<std::string, std::string>>;
    using O = std::optional<std::int64_t>;
    struct Case {
        O after;
        O since;
        Q query;
    };
    // Each parameter is left out when absent, zero or negative, independently of the other. The
    // pairs are compared as a list, so after has to come before changes_since when both are
    // present.
    for (const Case& c : std::vector<Case>{{O{}, O{}, {}},
                                           {0, O{}, {}},
                                           {-3, -4, {}},
                                           {0, 0, {}},
                                           {5, O{}, {{"after", "5"}}},
                                           {O{}, 100, {{"changes_since", "100"}}},
                                           {-1, 100, {{"changes_since", "100"}}},
                                           {5, 0, {{"after", "5"}}},
                                           {5, 100, {{"after", "5"}, {"changes_since", "100"}}}}) {
        EXPECT_EQ(messages_query(c.after, c.since), c.query)
            << c.after.value_or(-99) << " " << c.since.value_or(-99);
    }
}

TEST(ReactBody, TrimsAndKeepsOneToSixteenBytes) {
    struct Case {
        std::optional<std::string_view> emoji;
        Value body;
    };
    const std::string sixteen = "👍👍👍👍";       // 4 × 4 bytes
    const std::string seventeen = "👍👍👍👍a";
    const std::string padded = "  " + sixteen + "\n";
    // Trimming covers Unicode blanks such as U+3000 and U+00A0 and comes before the length check:
    // the padded value has 19 bytes but 16 after trimming, and passes. A value that is too long
    // becomes null and is not cut. The family emoji looks like one sign but has 4 × 4 + 3 × 3 = 25
    // bytes, with its three joiners.
    for (const Case& c : std::vector<Case>{{std::nullopt, Value{{"emoji", nullptr}}},
                                           {"", Value{{"emoji", nullptr}}},
                                           {" \u3000\t", Value{{"emoji", nullptr}}},
                                           {" 👍\u00a0", Value{{"emoji", "👍"}}},
                                           {sixteen, Value{{"emoji", sixteen}}},
                                           {padded, Value{{"emoji", sixteen}}},
                                           {seventeen, Value{{"emoji", nullptr}}},
                                           {"👨‍👩‍👧‍👦", Value{{"emoji", nullptr}}}}) {  // 25 bytes
        EXPECT_EQ(react_body(c.emoji), c.body) << c.emoji.value_or("<none>");
    }
}

TEST_F(ThreadMessages, ReadingPassesTheAnswerOnWithItsQuery) {
    review->with_state([](fakes::ReviewState& s) {
        // Ids on both sides of the 5 asked for below: 3 must be left out, 6 and 9 returned in that
        // order.
        for (std::int64_t id : {3, 6, 9}) {
            fakes::ReviewMessage m;
            m.id = id;
            m.thread_id = 7;
            m.text = "сообщение " + std::to_string(id);
            m.from = "peer";
            s.messages.push_back(m);
        }
    });
    auto answer = messages_reply(state.get(), 7, 5, std::nullopt, key);
    ASSERT_TRUE(answer) << answer.error().code;
    ASSERT_EQ((*answer)["messages"].size(), 2u);
    EXPECT_EQ((*answer)["messages"][0]["text"], "сообщение 6");
    // A member the service adds beside the messages gets through, so the reply is passed on whole
    // and not rebuilt from known fields.
    EXPECT_TRUE(answer->contains("read_upto_peer"));
    auto seen = review->requests("GET", kMessages);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, (fakes::Members{{"after", "5"}}));
    EXPECT_EQ(seen[0].headers["x-qn-key"], testing::kReviewKey);

    // Thread 8 was never added to the double, so this 404 comes from the service itself.
    auto gone = messages_reply(state.get(), 8, std::nullopt, std::nullopt, key);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, "not_found");
    EXPECT_EQ(gone.error().http, 404);
}

TEST_F(ThreadMessages, AReactionIsSentTrimmedAndLoggedWithItsOutcome) {
    review->with_state([](fakes::ReviewState& s) {
        fakes::ReviewMessage m;
        m.id = 31;
        m.thread_id = 7;
        m.from = "peer";
        s.messages.push_back(m);
    });
    auto set = message_react(state.get(), 31, std::string("  🔥 "), key);
    ASSERT_TRUE(set) << set.error().code;
    EXPECT_EQ((*set)["reactions"], parsed(R"({"me":"🔥"})"));
    // No emoji clears the reaction: the request is still sent, with an explicit null in its body.
    auto cleared = message_react(state.get(), 31, std::nullopt, key);
    ASSERT_TRUE(cleared);
    auto missing = message_react(state.get(), 32, std::string("🔥"), key);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "not_found");

    auto seen = review->requests("POST", "/v1/fb/messages/31/react");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(body_of(seen[0]), parsed(R"({"emoji":"🔥"})"));
    EXPECT_EQ(body_of(seen[1]), parsed(R"({"emoji":null})"));
    auto log = review_log();
    // The failed call for message 32 also logs its request. Dropping such lines leaves one entry
    // per reaction to compare.
    std::erase_if(log, [](const std::string& line) { return line.starts_with("fb.req.fail"); });
    // The outcome is logged for failures as well as successes, and the emoji is not part of the
    // entry.
    EXPECT_EQ(log, (std::vector<std::string>{"fb.msg.react - true", "fb.msg.react - true", "fb.msg.react - false"}));

    switch_off();
    support::action_log().clear();
    auto off = message_react(state.get(), 31, std::string("🔥"), key);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error().code, "fb_off");
    EXPECT_TRUE(review_log().empty());
    // Still the three requests from above: set, cleared and missing. The call with the exchange
    // off sent nothing and, unlike a refusal by the service, left no log entry.
    EXPECT_EQ(review->requests().size(), 3u);
}

TEST_F(ThreadMessages, DeletionSendsNoBody) {
    review->with_state([](fakes::ReviewState& s) {
        fakes::ReviewMessage m;
        m.id = 40;
        m.thread_id = 7;
        s.messages.push_back(m);
    });
    auto answer = message_delete(state.get(), 40, key);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, parsed(R"({"ok":true})"));
    auto seen = review->requests("POST", "/v1/fb/messages/40/delete");
    ASSERT_EQ(seen.size(), 1u);
    // The id is in the path, so the POST has nothing to carry and must not send even an empty
    // object.
    EXPECT_TRUE(seen[0].body.empty());
    // The double keeps a deleted message and only marks it, so it can still be found at index 0.
    EXPECT_TRUE(review->with_state([](fakes::ReviewState& s) { return s.messages[0].deleted; }));
}

}  // namespace
}  // namespace qn::fb

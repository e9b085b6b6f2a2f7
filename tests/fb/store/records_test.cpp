// What the creators put into new jobs, the idempotency keys made from them,
// the order in which the engine reads an upload job's state, and the
// requested preparation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fb/store/journal.h"
#include "fb/store/records.h"

namespace qn::fb {
namespace {

namespace json = base::json;

TEST(StoreRecords, NewJobsCarryOneFreshIdentifierTwice) {
    // Both jobs get the same time, so the differing identifiers cannot come from the clock value
    // passed in.
    const UpJob a = new_up_job("answer", 1700000000);
    const UpJob b = new_up_job("version", 1700000000);
    EXPECT_TRUE(well_formed_idem(a.id));
    EXPECT_EQ(a.idem, a.id);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.kind, "answer");
    EXPECT_EQ(a.created_at, 1700000000);
    EXPECT_EQ(a.fails, 0u);
    // A new job must start without these marks, because up_job_state looks at them to choose the
    // next step.
    EXPECT_FALSE(a.committed || a.stuck || a.new_thread);
    EXPECT_FALSE(a.declared_id || a.n || a.prep);

    // The caller passes a JSON null here; it must become an empty optional, so that later code has
    // a single way to see that there is no anchor.
    const MsgJob m = new_msg_job(4, "Спасибо", std::nullopt, json::Value(nullptr), 9);
    EXPECT_TRUE(well_formed_idem(m.id));
    EXPECT_EQ(m.idem, m.id);
    EXPECT_FALSE(m.anchor) << "a null anchor is no anchor";
    EXPECT_EQ(new_msg_job(4, "t", 7, json::Value{{"t", 1}}, 9).anchor, (json::Value{{"t", 1}}));

    // Only positive values survive: 0 and -5 become none, just like an absent request, and 1 is
    // the smallest that is kept.
    for (const auto& [requested, kept] : std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{
             {std::nullopt, std::nullopt}, {0, std::nullopt}, {-5, std::nullopt}, {1, 1}, {30, 30}}) {
        EXPECT_EQ(answer_addition(requested), kept);
    }
}

// The fixed idem "k" makes the key readable: it is the job's idem, a dot and the label of the
// request. Equal inputs give an equal key, so a repeated request can be recognised, while
// different requests of one job get different keys.
TEST(StoreRecords, IdempotencyKeysNameTheRequest) {
    UpJob job = new_up_job("version", 0);
    job.idem = "k";
    EXPECT_EQ(idempotency_key(job.idem, IdemLabel::thread), "k.thread");
    EXPECT_EQ(idempotency_key(job.idem, IdemLabel::message), "k.message");
    EXPECT_EQ(idempotency_key(job.idem, declare_label(job)), "k.version");
    // A version with `reupload` set is declared under another label than a plain version, so the
    // two requests do not share a key.
    job.reupload = 12;
    EXPECT_EQ(idempotency_key(job.idem, declare_label(job)), "k.reupload");
    // `reupload` is still 12 here, which shows that the answer kind is looked at before it.
    job.kind = "answer";
    EXPECT_EQ(idempotency_key(job.idem, declare_label(job)), "k.answer");
}

// Several conditions can hold at once, so the cases pin which one wins: stuck, then unfinished
// preparation, then committed. After these come a missing declaration, where a version without a
// thread needs the thread first, then unfinished files, and last readiness to commit.
TEST(StoreRecords, UploadStateIsReadInTheEnginesOrder) {
    struct Case {
        const char* name;
        // A plain function pointer, so the shapes below have to be lambdas without captures.
        void (*shape)(UpJob&);
        UpState state;
    };
    auto file = [](bool done) {
        UpSrc out;
        out.up.done = done;
        return out;
    };
    // Static on purpose: a lambda without captures may name a static local, while an automatic one
    // would need a capture and the lambda would no longer convert to the pointer in Case.
    static const auto declared = [](UpJob& j) {
        j.thread_id = 1;
        j.declared_id = 2;
    };
    const std::vector<Case> cases = {
        {"new version", [](UpJob&) {}, UpState::needs_thread},
        {"new answer", [](UpJob& j) { j.kind = "answer"; }, UpState::needs_declaration},
        {"thread known", [](UpJob& j) { j.thread_id = 5; }, UpState::needs_declaration},
        {"declared", [](UpJob& j) { declared(j); }, UpState::ready_to_commit},
        {"stuck beats everything",
         [](UpJob& j) {
             // Three marks are set together, so the expected state shows which of them is looked
             // at first.
             j.stuck = true;
             j.committed = true;
             j.prep = Prep{};
         },
         UpState::stuck},
        {"preparation pending beats committed",
         [](UpJob& j) {
             // A committed job still waits while its preparation is unfinished; the two checks
             // cannot be swapped.
             j.committed = true;
             j.prep = Prep{};
         },
         UpState::waiting_for_prep},
        {"prepared",
         [](UpJob& j) {
             // Finished preparation no longer holds the job back, which then goes on as a new
             // version would.
             j.prep = Prep{};
             j.prep->done = true;
         },
         UpState::needs_thread},
        {"committed beats the thread step", [](UpJob& j) { j.committed = true; }, UpState::committed},
        {"declared without a thread", [](UpJob& j) { j.declared_id = 3; }, UpState::ready_to_commit},
    };
    for (const Case& c : cases) {
        UpJob job = new_up_job("version", 0);
        c.shape(job);
        EXPECT_EQ(up_job_state(job), c.state) << c.name;
    }
    // One finished and one unfinished file keep the job uploading; every file has to be done
    // before it is ready. The "declared" case above has no unfinished file and is ready at once.
    UpJob uploading = new_up_job("version", 0);
    declared(uploading);
    uploading.files = {file(true), file(false)};
    EXPECT_EQ(up_job_state(uploading), UpState::uploading);
    uploading.files[1].up.done = true;
    EXPECT_EQ(up_job_state(uploading), UpState::ready_to_commit);
}

TEST(StoreRecords, RequestedPreparation) {
    struct Case {
        const char* request;
        std::optional<std::string> refusal;  // none: read
        double dur;
    };
    const std::vector<Case> cases = {
        {"null", std::nullopt, 0},
        {R"({"kind":"montage","snapshot":{"a":1},"dur":12.5,"x":1})", std::nullopt, 12.5},
        {R"({"kind":"transcode","dur":3})", std::nullopt, 3},
        {R"({"kind":"","dur":-5})", std::nullopt, 0},
        {R"({"kind":"transcode"})", std::nullopt, 0},
        {R"({"kind":"transcode","dur":null})", "f64", 0},
        {R"({"kind":"transcode","dur":"3"})", "f64", 0},
        {R"({"kind":5})", "a string", 0},
        {R"({"snapshot":{}})", "missing field `kind`", 0},
        {R"("montage")", "struct PrepReq", 0},
    };
    for (const Case& c : cases) {
        // The result has three outcomes: an error, a success holding nothing for JSON null, and a
        // success holding a request.
        auto request = de_prep_req(json::parse(c.request).value());
        if (c.refusal) {
            ASSERT_FALSE(request) << c.request;
            EXPECT_NE(request.error().message.find(*c.refusal), std::string::npos) << request.error().message;
            continue;
        }
        ASSERT_TRUE(request) << c.request << ": " << request.error().message;
        // Of all the accepted texts, only null may yield no request.
        if (!*request) {
            EXPECT_STREQ(c.request, "null");
            continue;
        }
        // The output path comes from the caller, not from the request. A missing duration gives 0,
        // and so does -5, while an explicit null or a string was already refused above. An empty
        // kind and the unknown member x are accepted.
        const Prep prep = prep_from_request(**request, "/store/tmp/j.mp4");
        EXPECT_EQ(prep.dur, c.dur) << c.request;
        EXPECT_EQ(prep.kind, (*request)->kind);
        EXPECT_EQ(prep.snapshot, (*request)->snapshot);
        EXPECT_EQ(prep.out, "/store/tmp/j.mp4");
        EXPECT_FALSE(prep.done);
    }
}

}  // namespace
}  // namespace qn::fb

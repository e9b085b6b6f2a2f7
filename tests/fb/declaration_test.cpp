// Declaring versions, re-uploads and answers against the review double: the
// route, body and idempotency key each case sends, what lands in the job's
// stored copy, and the replies that must leave the journal as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fb/api/declaration.h"
#include "fb/review_fixture.h"
#include "fb/store/journal.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;
using nlohmann::ordered_json;

// Scripts replies on the review double, writes jobs into the journal under dir_, calls
// declare_upload and compares what came out in four places: the requests received, the journal
// read back from disk, the action log and the interface events. A job has to be stored before it
// is declared, because the reply is written into the journal's copy and the caller's job is passed
// unchanged. The double, the log and the events outlive a single declaration, so the looping tests
// reset what they count before each case.
constexpr const char* kIdem = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Gives each file the same mime and size, even still.png, which is why the expected bodies below
// show video/mp4 and 1234 for both files.
UpSrc src(std::string name, std::string sha, std::optional<std::string> item = std::nullopt) {
    UpSrc f;
    // Has to stay ahead of the next line: once name has been moved from, its text can no longer be
    // relied on to build the path.
    f.path = "/tmp/" + name;
    f.name = std::move(name);
    f.mime = "video/mp4";
    f.size = 1234;
    f.sha256 = std::move(sha);
    f.role = "main";
    f.item_id = std::move(item);
    return f;
}

// Leaves thread_id, version_id and reupload unset, so a test picks its route by filling them in.
// One file has an item id and the other has none, which lets the bodies show both a string and a
// null.
UpJob base_job() {
    UpJob job;
    job.id = "job-1";
    job.idem = kIdem;
    job.kind = "version";
    job.session = "sess-3";
    job.files = {src("cut.mp4", "ab12", "it-1"), src("still.png", "cd34")};
    return job;
}

// One upload target as the service would send it. Without an index the key is left out altogether
// rather than sent as null. The x-n header is a number here and is expected back from the journal
// as the text "5".
ordered_json target(std::int64_t file_id, std::optional<int> index, std::string sha = "") {
    ordered_json t = {{"file_id", file_id}, {"sha256", sha}, {"method", "PUT"},
                      {"url", "https://st.example/o/" + std::to_string(file_id) + "?sig=cap"},
                      {"headers", {{"Content-Type", "video/mp4"}, {"x-n", 5}}}, {"expires_at", 1900000000}};
    if (index) t["index"] = *index;
    return t;
}

class DeclarationTest : public testing::ReviewDoubleTest {
protected:

    // Replaces the whole journal with these uploads. The ASSERT needs a void function and on
    // failure leaves only this helper, not the test that called it.
    void store(const std::vector<UpJob>& ups) {
        Journal journal;
        journal.ups = ups;
        ASSERT_TRUE(save_journal(dir_, journal).has_value());
    }
    // Reads the journal from disk again, so the checks see what was persisted and not the job
    // object handed to declare().
    std::vector<UpJob> stored() { return load_journal(dir_).value().ups; }
    FbResult<void> declare(const UpJob& job) { return declare_upload(ctx, job); }
    // Collects the details of the declare entries in log order, checking area, kind and the unset
    // ok flag on the way. It uses EXPECT since ASSERT cannot be used in a function that returns a
    // value.
    static std::vector<std::string> declare_log() {
        std::vector<std::string> out;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.name != "fb.up.declare") continue;
            EXPECT_EQ(e.area, "review");
            EXPECT_EQ(e.kind, "net");
            EXPECT_FALSE(e.ok.has_value());
            out.push_back(e.detail.value_or(""));
        }
        return out;
    }
};

// Route choice is tested with competing fields set: the re-upload also has a thread id, and the
// answer also has a re-upload id, yet they go to /versions/9/reupload and /versions/12/answer.
TEST_F(DeclarationTest, EachCaseGoesToItsRouteWithItsBodyAndAStableKey) {
    // The targets come in reverse, 71 for index 1 before 70 for index 0, so storing them by
    // position would swap them. The checksum AB12 must also match the file's ab12 despite its
    // case.
    const ordered_json version_reply = {{"version_id", 501}, {"n", 3}, {"uploads", {target(71, 1), target(70, 0, "AB12")}}};
    const ordered_json answer_reply = {{"answer_id", 801}, {"uploads", {target(70, std::nullopt), target(71, std::nullopt)}}};
    review->script("POST", "/v1/fb/threads/44/versions", ReviewReply::json(201, version_reply));
    review->script("POST", "/v1/fb/versions/9/reupload", ReviewReply::json(200, version_reply));
    review->script("POST", "/v1/fb/versions/12/answer", ReviewReply::json(200, answer_reply));

    UpJob version = base_job();
    version.thread_id = 44;
    version.source = "montage";
    version.preset = "web";
    UpJob reupload = base_job();
    reupload.reupload = 9;
    reupload.thread_id = 44;
    reupload.source = "montage";  // a re-upload never sends it
    reupload.layout = Value{{"cols", 2}};
    // An answer ignores a version's extras, whatever the job holds.
    UpJob answer = base_job();
    answer.kind = "answer";
    answer.version_id = 12;
    answer.reupload = 9;
    answer.source = "montage";
    answer.preset = "web";
    answer.layout = Value{{"cols", 2}};
    answer.share_effect_settings = true;
    answer.addition = 90;

    // Bodies are compared as exact text, so the alphabetical key order matters. Version files
    // carry group_id and item_id even when null; the answer's file entries further down have
    // neither.
    const std::string files =
        R"([{"group_id":null,"item_id":"it-1","mime":"video/mp4","name":"cut.mp4","role":"main","sha256":"ab12","size":1234},)"
        R"({"group_id":null,"item_id":null,"mime":"video/mp4","name":"still.png","role":"main","sha256":"cd34","size":1234}])";
    struct Case {
        const char* what;
        UpJob job;
        std::string path;
        std::string key;
        std::string body;
        std::string log;
        std::int64_t declared;
        std::optional<std::int64_t> n;
    };
    const std::vector<Case> cases = {
        {"version", version, "/v1/fb/threads/44/versions", std::string(kIdem) + ".version",
         R"({"files":)" + files + R"(,"layout":null,"preset":"web","source":"montage"})", "version=501 n=3 files=2", 501, 3},
        {"reupload", reupload, "/v1/fb/versions/9/reupload", std::string(kIdem) + ".reupload",
         R"({"files":)" + files + R"(,"layout":{"cols":2}})", "version=501 n=3 files=2", 501, 3},
        {"answer", answer, "/v1/fb/versions/12/answer", std::string(kIdem) + ".answer",
         R"({"addition":{"seconds":90},"files":[)"
         R"({"mime":"video/mp4","name":"cut.mp4","role":"main","sha256":"ab12","size":1234},)"
         R"({"mime":"video/mp4","name":"still.png","role":"main","sha256":"cd34","size":1234}],)"
         R"("share_effect_settings":true})",
         "answer=801 files=2", 801, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts below are exact, two requests, two log lines and two events per case, so
        // leftovers from the previous case would break them.
        review->service().clear_received();
        support::action_log().clear();
        events.clear();
        store({c.job});
        // Declared twice, as after an interruption: the service sees the same key.
        ASSERT_TRUE(declare(c.job).has_value());
        // The argument still has no declared_id, so this sends a full second request. Key and body
        // must equal the first ones, and the one scripted reply serves both.
        ASSERT_TRUE(declare(c.job).has_value());
        const auto sent = review->requests("POST", c.path);
        ASSERT_EQ(sent.size(), 2u);
        for (const auto& r : sent) {
            EXPECT_EQ(r.headers.at("idempotency-key"), c.key);
            EXPECT_EQ(r.body, c.body);
            EXPECT_TRUE(r.query.empty());
        }
        EXPECT_EQ(declare_log(), (std::vector<std::string>{c.log, c.log}));

        // Whatever order the reply used, cut.mp4 must end up with target 70 and still.png with 71.
        const UpJob after = stored().at(0);
        EXPECT_EQ(after.declared_id, c.declared);
        EXPECT_EQ(after.n, c.n);
        // Targets with indexes land on their files; without, by their place.
        EXPECT_EQ(after.files[0].up.file_id, 70);
        EXPECT_EQ(after.files[1].up.file_id, 71);
        EXPECT_EQ(after.files[0].up.url, "https://st.example/o/70?sig=cap");
        EXPECT_EQ(after.files[0].up.expires_at, 1900000000);
        const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "video/mp4"}, {"x-n", "5"}};
        EXPECT_EQ(after.files[0].up.headers, headers);
        EXPECT_FALSE(after.files[0].up.done);

        // Only the version cases expect an n, so it also tells the cases with events from the
        // answer. Two declarations give two events, with no merging of repeats.
        if (c.n) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].kind, "version");
            EXPECT_EQ(events[0].payload,
                      (Value{{"session", "sess-3"}, {"thread_id", 44}, {"version_id", 501}, {"n", 3}}));
        } else {
            EXPECT_TRUE(events.empty()) << "answers tell the interface nothing";
        }
    }
}

// A 200 reply can still be refused: with two files, the targets must match in number, index and
// checksum. Such a mismatch reports http 0, while an unreadable body keeps its 200 and a service
// refusal keeps its own code and status.
TEST_F(DeclarationTest, RepliesThatCannotBeStoredLeaveTheJobUndeclared) {
    UpJob job = base_job();
    job.thread_id = 44;
    const std::string path = "/v1/fb/threads/44/versions";
    struct Case {
        const char* what;
        ReviewReply reply;
        std::string code;
        std::uint16_t http;
    };
    const std::vector<Case> cases = {
        {"one target short", ReviewReply::json(200, {{"version_id", 5}, {"n", 1}, {"uploads", {target(70, 0)}}}),
         "upload_mismatch", 0},
        {"no uploads at all", ReviewReply::json(200, {{"version_id", 5}, {"n", 1}}), "upload_mismatch", 0},
        {"same index twice", ReviewReply::json(200, {{"version_id", 5}, {"n", 1}, {"uploads", {target(70, 1), target(71, 1)}}}),
         "upload_mismatch", 0},
        {"another file's checksum",
         ReviewReply::json(200, {{"version_id", 5}, {"n", 1}, {"uploads", {target(70, 0, "ffff"), target(71, 1)}}}),
         "upload_mismatch", 0},
        {"empty body", ReviewReply::text(200, "", "application/json"), "net:parse", 200},
        {"service refusal", ReviewReply::json(429, {{"error", "rate_limited"}, {"message", "позже"}}), "rate_limited", 429},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::action_log().clear();
        events.clear();
        // The newest script for a path takes over from the earlier case's reply.
        review->script("POST", path, c.reply);
        store({job});
        // Taken after store() and compared as text later, so a change to any written field of the
        // journal would show, not just a declared_id.
        const std::string before = journal_text(load_journal(dir_).value());

        auto declared = declare(job);
        ASSERT_FALSE(declared.has_value());
        EXPECT_EQ(declared.error().code, c.code);
        EXPECT_EQ(declared.error().http, c.http);
        EXPECT_EQ(journal_text(load_journal(dir_).value()), before);
        EXPECT_FALSE(stored().at(0).declared_id.has_value());
        EXPECT_TRUE(declare_log().empty());
        EXPECT_TRUE(events.empty());
    }
}

// Only job-2 is in the journal while job-1 is declared, as if job-1 had been removed during the
// request. The reply must neither bring it back nor touch job-2, but the log line and the event
// still go out.
TEST_F(DeclarationTest, AJobDroppedMeanwhileIsNotWrittenBackYetTheVersionIsTold) {
    UpJob job = base_job();
    job.thread_id = 44;
    job.files.clear();  // nothing to send: an empty list on both sides fits
    review->script("POST", "/v1/fb/threads/44/versions", ReviewReply::json(200, {{"version_id", 6}, {"n", 2}}));
    UpJob other = base_job();
    other.id = "job-2";
    store({other});

    ASSERT_TRUE(declare(job).has_value());
    const auto ups = stored();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].id, "job-2");
    EXPECT_FALSE(ups[0].declared_id.has_value());
    // An unset layout is sent as null, whereas unset preset and source are left out of the body.
    EXPECT_EQ(review->requests().at(0).body, R"({"files":[],"layout":null})");
    EXPECT_EQ(declare_log(), std::vector<std::string>{"version=6 n=2 files=0"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (Value{{"session", "sess-3"}, {"thread_id", 44}, {"version_id", 6}, {"n", 2}}));
}

}  // namespace
}  // namespace qn::fb

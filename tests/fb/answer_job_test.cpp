// An answer handed in for sending: its checks and the answer quota, the one
// job of kind "answer" appended to the journal with the engine woken, and a
// journal that cannot be saved left exactly as it was.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "common/file_bytes.h"
#include "fb/answer_job.h"
#include "fb/api/me.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "storage/atomic.h"
#include "storage/storage_fixture.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using qn::testing::read_file;
using testing::parsed;

// Each test starts with two files of 600 and 400 bytes and a journal that already holds one
// version job. The journal's exact bytes are kept, so a refused answer can be shown to have
// changed nothing.
class SendAnswerJob : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        package_ = dir_ / "package.json";
        voice_ = dir_ / "voice.webm";
        write(package_, 600);
        write(voice_, 400);
        Journal before;
        // An empty journal could not show that earlier jobs survive and keep their place.
        before.ups.push_back(new_up_job("version", 5));
        ASSERT_TRUE(save_journal(dir_, before));
        journal_before_ = read_file(dir_ / "journal.json");
    }

    static void write(const fs::path& path, std::size_t size) {
        ASSERT_TRUE(storage::atomic_write(path, std::string(size, 'a')));
    }
    // Stores a profile with the given answer quota; nullopt gives a profile that has none, which
    // is not the same as having no cache file.
    void set_quota(std::optional<std::uint64_t> answer_bytes) {
        Me me;
        me.code = "c";
        me.limits.answer_bytes = answer_bytes;
        // One byte is less than either file, so a check against this limit would refuse every
        // answer in the tests.
        me.limits.image_bytes = 1;  // the limits of versions never apply
        Cache cache;
        cache.me = parsed(json::write(ser_me(me)));
        ASSERT_TRUE(save_cache(dir_, cache));
    }
    // A valid request of 600 + 400 = 1000 bytes, exactly the quota used in the table; tests change
    // single fields of it.
    json::Value request() const {
        return json::Value{{"version_id", 31},
                           {"thread_id", 9},
                           {"files", json::Value::array({{{"path", package_.string()}, {"role", "package"},
                                                          {"mime", "application/json"}},
                                                         {{"path", voice_.string()}, {"role", "audio"}}})}};
    }
    // Runs the two steps of a real call, reading the request and building the job. A request that
    // cannot be read is recorded as a test failure and gets its own code, so it is not mistaken
    // for a refusal by build_answer_job.
    FbResult<std::string> send(const json::Value& req, const FbState* on) {
        auto read = SendAnswer::from_json(req);
        EXPECT_TRUE(read) << read.error().message;
        if (!read) return std::unexpected(fb_error("unreadable"));
        return build_answer_job(on, std::move(*read));
    }
    FbResult<std::string> send(const json::Value& req) { return send(req, state.get()); }

    // Loads the journal from disk again, so it sees what was saved and not what the call reported.
    std::vector<UpJob> answer_jobs() {
        auto journal = load_journal(dir_);
        EXPECT_TRUE(journal);
        std::vector<UpJob> out;
        for (auto& job : journal->ups) {
            if (job.kind == "answer") out.push_back(std::move(job));
        }
        return out;
    }

    fs::path package_, voice_;
    std::string journal_before_;
};

// Each row changes one thing in a good request and names the expected code. A refused row must
// leave no trace in the journal, the wake count or the log.
TEST_F(SendAnswerJob, ChecksAndTheQuota) {
    struct Row {
        std::string name;
        // Three cases in one field: nullopt for no cached profile, 0 for a profile without a
        // quota, any other number for the quota itself.
        std::optional<std::uint64_t> quota;
        std::function<void(json::Value&)> change;
        std::string code;  // empty: queued
        json::Value data = nullptr;
        bool no_state = false;
    };
    // The quota counts all files together and its limit is inclusive: 600 + 400 = 1000 passes, 600
    // + 401 = 1001 is refused with both numbers in the data. Without a quota, 100600 bytes pass.
    std::vector<Row> rows{
        {"the quota met exactly", 1000, [](json::Value&) {}, ""},
        {"one byte over the quota", 1000, [&](json::Value&) { write(voice_, 401); }, "too_large",
         {{"limit_bytes", 1000}, {"size_bytes", 1001}}},
        {"no profile: any size", std::nullopt, [&](json::Value&) { write(voice_, 100000); }, ""},
        {"a profile without an answer quota (0 stands for none)", 0, [&](json::Value&) { write(voice_, 100000); }, ""},
        {"thread id 0 is taken", 1000, [](json::Value& r) { r["thread_id"] = 0; }, ""},
        {"no store", 1000, [](json::Value&) {}, "net:other", nullptr, true},
        {"version id 0 with good files", 1000, [](json::Value& r) { r["version_id"] = 0; }, "bad_request"},
        {"a negative version id", 1000, [](json::Value& r) { r["version_id"] = -3; }, "bad_request"},
        {"no files", 1000, [](json::Value& r) { r["files"] = json::Value::array(); }, "bad_request"},
        {"the second file missing", 1000, [&](json::Value&) { fs::remove(voice_); }, "local:changed"},
        {"a folder as a file", 1000, [&](json::Value& r) { r["files"][1]["path"] = dir_.string(); }, "local:changed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows resize or delete files and queue jobs, so the files, journal, cache, log and wake
        // count are put back each time; otherwise a row would depend on its order.
        write(package_, 600);
        write(voice_, 400);
        ASSERT_TRUE(storage::atomic_write(dir_ / "journal.json", journal_before_));
        fs::remove(dir_ / "cache.json");
        // Here the row's 0 becomes a profile with an empty quota; a row without a value skips this
        // and runs with no cache.
        if (row.quota) set_quota(*row.quota == 0 ? std::nullopt : row.quota);
        support::action_log().clear();
        wakes = 0;
        json::Value req = request();
        // Must come after the reset, because some changes act on the files on disk and not on the
        // request.
        row.change(req);

        auto sent = send(req, row.no_state ? nullptr : state.get());
        if (row.code.empty()) {
            ASSERT_TRUE(sent) << sent.error().code;
            ASSERT_EQ(answer_jobs().size(), 1u);
            // The caller gets the id of the job that was saved, which is how it can find that job
            // again.
            EXPECT_EQ(answer_jobs()[0].id, *sent);
            EXPECT_EQ(wakes, 1);
            continue;
        }
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().code, row.code);
        EXPECT_EQ(sent.error().data, row.data);
        EXPECT_EQ(sent.error().message, "");
        // Compared byte for byte, so even a rewrite with the same jobs in another form would fail.
        EXPECT_EQ(read_file(dir_ / "journal.json"), journal_before_);
        EXPECT_EQ(wakes, 0);
        EXPECT_TRUE(review_log().empty());
    }
}

// Queues three answers from one request object. Fields set for one carry over to the next unless
// overwritten, so addition and share_effect_settings are both set anew for the second and third.
TEST_F(SendAnswerJob, TheQueuedJobCarriesTheAnswerAndNothingOfAVersion) {
    json::Value req = request();
    req["addition"] = 12;
    auto first = send(req);
    ASSERT_TRUE(first) << first.error().code;
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.up.queue files=2 answer=true -"});

    req["addition"] = 0;
    req["share_effect_settings"] = true;
    auto second = send(req);
    req["addition"] = -5;
    req["share_effect_settings"] = nullptr;
    auto third = send(req);
    ASSERT_TRUE(second && third);
    // One wake for each queued job, not one for the batch.
    EXPECT_EQ(wakes, 3);

    auto journal = load_journal(dir_);
    ASSERT_TRUE(journal);
    // The version job from SetUp and the three answers.
    ASSERT_EQ(journal->ups.size(), 4u);
    EXPECT_EQ(journal->ups[0].kind, "version");  // what was queued before stays first
    const std::vector<std::string> ids{*first, *second, *third};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const UpJob& job = journal->ups[k + 1];
        EXPECT_EQ(job.id, ids[k]);
        // The same id serves as idem, so it is already fixed when the job is first saved.
        EXPECT_EQ(job.idem, ids[k]);
        EXPECT_EQ(job.kind, "answer");
        EXPECT_EQ(job.version_id, 31);
        EXPECT_EQ(job.thread_id, 9);
        EXPECT_GT(job.created_at, 0);
        EXPECT_EQ(job.fails, 0u);
        // Fields that the request never gave must stay at their empty values, so that an answer is
        // not taken for a version with a session, title or layout.
        EXPECT_TRUE(job.session.empty() && job.title.empty() && job.thread_kind.empty());
        EXPECT_EQ(job.link_id, 0);
        EXPECT_TRUE(job.layout.is_null());
        EXPECT_FALSE(job.source || job.preset || job.prep || job.declared_id || job.reupload);
        EXPECT_FALSE(job.committed || job.stuck || job.new_thread);
        ASSERT_EQ(job.files.size(), 2u);
        EXPECT_EQ(job.files[0].role, "package");
        EXPECT_EQ(job.files[0].mime, "application/json");
        EXPECT_EQ(job.files[0].size, 600u);
        // A SHA-256 digest is 32 bytes, or 64 hex digits; the hash is taken when the job is
        // queued.
        EXPECT_EQ(job.files[0].sha256.size(), 64u);
        // The request gives only a path, so the name is its last part.
        EXPECT_EQ(job.files[1].name, "voice.webm");
        EXPECT_EQ(job.files[1].role, "audio");
        EXPECT_TRUE(job.files[1].up.url.empty());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(journal->ups[1].addition, 12);
    // Neither 0 nor -5 is kept as an addition; only the positive 12 is.
    EXPECT_FALSE(journal->ups[2].addition);
    EXPECT_FALSE(journal->ups[3].addition);
    // Left out, true and null in turn: only an explicit true sets the flag.
    EXPECT_FALSE(journal->ups[1].share_effect_settings);
    EXPECT_TRUE(journal->ups[2].share_effect_settings);
    EXPECT_FALSE(journal->ups[3].share_effect_settings);
}

// A disk that takes no more bytes: the save fails, the journal keeps every
// byte, nothing is logged and the engine sleeps on.
TEST_F(SendAnswerJob, AJournalThatCannotBeSavedStaysAsItWas) {
    // Room for the journal as it is and 16 bytes more, too little for another job, so the write
    // fails partway.
    const auto limit = static_cast<rlim_t>(journal_before_.size() + 16);
    // The size limit is applied in a child so that it cannot hinder later tests. Memory changed
    // there does not come back, so the code, wake count and log size are returned in one string.
    const std::string outcome = storage::testing::in_child({false, limit}, [&] {
        support::action_log().clear();
        auto sent = send(request());
        return (sent ? std::string("queued") : sent.error().code) + " wakes=" + std::to_string(wakes.load()) +
               " logged=" + std::to_string(review_log().size());
    });
    EXPECT_EQ(outcome, "disk:io wakes=0 logged=0");
    // Read again outside the child: the failed save must not have cut short or replaced the file
    // on disk.
    EXPECT_EQ(read_file(dir_ / "journal.json"), journal_before_);
}

}  // namespace
}  // namespace qn::fb

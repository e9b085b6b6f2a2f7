// A queued upload run against the review double: a new and a reused thread,
// the declaration, renewal at the edge of the 60 s margin, the bytes on the
// storage target, commit redos up to the limit, Finish with the sent copies
// and the registry entry, and a turn cut after every step then resumed.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "fb/engine/download_job.h"
#include "fb/engine/up_job.h"
#include "fb/folder.h"
#include "fb/review_fixture.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
namespace fs = std::filesystem;

// The tests run on this fixed time: env.now returns it and target expiries are offsets from it, so
// the edge of the renewal margin can be hit to the second.
constexpr std::int64_t kNow = 1'900'000'000;

using qn::testing::random_bytes;
using qn::testing::read_file;

// Replaces whatever the path held, which lets a test shorten a staged file. The stream is a
// temporary, so it is flushed and closed before the function returns and the job reads the full
// bytes.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test queues a job in the journal on disk and hands run_up_job only its id, so a change
// meant for the run has to be saved to the journal; changing the returned UpJob has no effect on
// it.
class UpJobTest : public testing::ReviewDoubleTest {
protected:
    void SetUp() override {
        ReviewDoubleTest::SetUp();
        env.local_service = service_on_loopback();
        env.limits.stall = 2s;
        env.now = [] { return kNow; };
        // An hour is far outside the renewal margin, so targets are used as declared unless a test
        // sets a nearer expiry before its run.
        review->with_state([](fakes::ReviewState& s) { return s.upload_expires_at = kNow + 3600; });
    }

    // A version of two files staged in "tmp"; `contents` keeps their bytes.
    UpJob queue_version(std::string kind = "version") {
        // The job gets its id here, and the staged file names below are built from it, so two
        // queued jobs in one test do not overwrite each other's files.
        UpJob job = new_up_job(std::move(kind), kNow);
        job.session = "sess-1";
        job.link_id = 42;
        job.title = "Ролик";
        job.thread_kind = "design";
        job.layout = nullptr;
        for (int k = 0; k < 2; ++k) {
            UpSrc f;
            f.name = k == 0 ? "cut.mp4" : "still.png";
            f.path = (review_tmp_dir(dir_) / (job.id + "-" + f.name)).string();
            // The list grows with each call: the first job's files are contents[0] and [1], the
            // second's [2] and [3]. The newest main file is therefore at contents.size() - 2.
            contents.push_back(random_bytes(k == 0 ? 700'000 : 1'000, 7 + k));
            write_file(f.path, contents.back());
            f.mime = k == 0 ? "video/mp4" : "image/png";
            // Size and hash describe the bytes as queued. The run compares the size with the disk
            // again, so a file altered after this point is noticed.
            f.size = contents.back().size();
            f.sha256 = fakes::review_sha256(contents.back());
            f.role = k == 0 ? "main" : "still";
            job.files.push_back(f);
        }
        Journal journal = load_journal(dir_).value();
        // Appended to the loaded journal so that jobs already queued stay. Tests rely on the new
        // job being ups.back() when they edit it.
        journal.ups.push_back(job);
        EXPECT_TRUE(save_journal(dir_, journal).has_value());
        return job;
    }

    // Reads the journal from disk on each call, so it shows what a later turn would find. An empty
    // result means that the job has left the journal.
    std::optional<UpJob> stored(const std::string& id) { return journal_find_up(dir_, id).value(); }
    std::size_t count(const std::string& method, const std::string& path) { return review->requests(method, path).size(); }
    std::size_t count_prefix(const std::string& prefix) {
        std::size_t n = 0;
        // Counts only requests for a fresh upload address, whatever else shares the prefix; each
        // match adds 1. The total covers the whole test, so a loop has to subtract an earlier
        // reading.
        for (const auto& r : review->requests()) n += r.path.starts_with(prefix) && r.path.ends_with("upload-url");
        return n;
    }
    fakes::StorageTarget target(std::size_t k) {
        // Targets pile up in declaration order, two per queued job, so k counts from the first job
        // of the test and not from the latest one.
        return review->with_state([k](fakes::ReviewState& s) { return s.targets.at(k); });
    }

    UpJobEnv env;
    std::vector<std::string> contents;
};

TEST_F(UpJobTest, NewThreadVersionIsSentCommittedAndKeptAsSentCopies) {
    const UpJob job = queue_version();
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done());

    const auto threads = review->requests("POST", "/v1/fb/threads");
    ASSERT_EQ(threads.size(), 1u);
    // Each request's key is the job's own key plus a suffix for the step. It stays the same when a
    // cut turn sends the request again, while thread and version never share one.
    EXPECT_EQ(threads[0].headers.at("idempotency-key"), job.idem + ".thread");
    EXPECT_EQ(Value::parse(threads[0].body), (Value{{"kind", "design"}, {"link_id", 42}, {"title", "Ролик"}}));
    const std::int64_t thread_id = review->with_state([](fakes::ReviewState& s) { return s.threads.at(0).id; });
    const auto declared = review->requests("POST", "/v1/fb/threads/" + std::to_string(thread_id) + "/versions");
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0].headers.at("idempotency-key"), job.idem + ".version");
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(target(k).bytes, contents[k]);
        EXPECT_EQ(target(k).puts, 1);
    }
    EXPECT_EQ(target(0).headers.at("content-type"), "video/mp4");
    EXPECT_EQ(count_prefix("/v1/fb/files/"), 0u);  // an hour ahead needs no renewal
    const auto version_id = review->with_state([](fakes::ReviewState& s) { return s.versions.at(0).id; });
    // Comparing the whole list also rules out a second commit and a commit under another id.
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.committed; }), std::vector<std::int64_t>{version_id});

    // A finished job is dropped from the journal; what remains of it is the registry entry checked
    // below.
    EXPECT_FALSE(stored(job.id).has_value());
    const Registry registry = load_registry(dir_).value();
    EXPECT_EQ(registry.session_threads.at("sess-1"), thread_id);
    const SentEntry& sent = registry.sent.at(std::to_string(version_id));
    EXPECT_EQ(sent.thread_id, thread_id);
    EXPECT_EQ(sent.n, 1);
    ASSERT_EQ(sent.files.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(fs::path(sent.files[k].path).parent_path().filename() == "sent") << sent.files[k].path;
        EXPECT_EQ(read_file(sent.files[k].path), contents[k]);
        // Together with the check above, this shows that the files were moved: the bytes are under
        // "sent" and the staged path is gone.
        EXPECT_FALSE(fs::exists(job.files[k].path));
    }
    const auto seen = kinds();
    EXPECT_EQ(std::ranges::count(seen, "thread"), 1);
    EXPECT_EQ(std::ranges::count(seen, "version"), 1);
    EXPECT_EQ(seen.back(), "up-done");
    // Whole percentages only, rising to 100 once.
    std::vector<std::uint64_t> pct;
    // The percentage covers both files together. After the first, 700000 of 701000 bytes are sent,
    // which is still 99 when rounded down, so 100 can come only from the second file.
    for (const auto& [kind, payload] : events) {
        if (kind == "progress") pct.push_back(payload["pct"].get<std::uint64_t>());
    }
    ASSERT_FALSE(pct.empty());
    EXPECT_TRUE(std::ranges::is_sorted(pct));
    EXPECT_EQ(pct.back(), 100u);
    EXPECT_EQ(std::ranges::count(pct, 100u), 1);
}

TEST_F(UpJobTest, KnownThreadIsReusedUnlessANewOneIsAsked) {
    {
        Registry registry;
        // Both jobs of this test carry the session "sess-1", so this entry alone decides that the
        // first one posts to thread 77.
        registry.session_threads["sess-1"] = 77;
        ASSERT_TRUE(save_registry(dir_, registry).has_value());
    }
    const UpJob reused = queue_version();
    EXPECT_EQ(run_up_job(ctx, reused.id, env), JobOutcome::done());
    EXPECT_EQ(count("POST", "/v1/fb/threads"), 0u);
    EXPECT_EQ(count("POST", "/v1/fb/threads/77/versions"), 1u);

    const UpJob fresh = queue_version();
    {
        auto guard = lock_review_store();
        Journal journal = load_journal(dir_).value();
        // The first job has finished and left the journal, so back() is the fresh one. The flag
        // must outweigh the registry, which still maps the session to 77.
        journal.ups.back().new_thread = true;
        ASSERT_TRUE(save_journal(dir_, journal).has_value());
    }
    EXPECT_EQ(run_up_job(ctx, fresh.id, env), JobOutcome::done());
    EXPECT_EQ(count("POST", "/v1/fb/threads"), 1u);
    // The new thread takes the place of 77, so later jobs of the session follow it.
    EXPECT_NE(load_registry(dir_).value().session_threads.at("sess-1"), 77);
}

TEST_F(UpJobTest, ThreadReplyWithoutAUsableIdMakesTheJobStuck) {
    // The status is 200, so only the check of the id itself can turn this reply into an error.
    review->script("POST", "/v1/fb/threads", fakes::ReviewReply::json(200, {{"thread_id", -3}}));
    const UpJob job = queue_version();
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::stuck("net:parse"));
    EXPECT_TRUE(stored(job.id)->stuck);
    // The second run gives the same code back from the stored job; the request count below stays
    // at 1.
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::stuck("net:parse"));
    EXPECT_EQ(count("POST", "/v1/fb/threads"), 1u);  // a stuck job asks nothing
}

TEST_F(UpJobTest, TargetDueAtExactlySixtySecondsIsRenewedOneLaterIsUsed) {
    struct Case {
        std::int64_t expires;
        std::size_t renewals;
    };
    // At kNow + 60 exactly 60 seconds are left, which counts as due; at kNow + 61 the target may
    // still be used. The check below only asks whether renewals is zero.
    for (const Case c : {Case{kNow + 60, 2}, Case{kNow + 61, 0}}) {
        review->with_state([&](fakes::ReviewState& s) { return s.upload_expires_at = c.expires; });
        const UpJob job = queue_version();
        // The renewed targets come back with the same expiry: a clock a second
        // back after the first look lets them be used.
        int looks = 0;
        // For the first case the first look sees 60 seconds left and renews. Later looks read kNow
        // - 1, so the same expiry is 61 seconds away and passes, which makes one renewal in all.
        env.now = [&looks] { return ++looks <= 1 ? kNow : kNow - 1; };
        const auto before = count_prefix("/v1/fb/files/");
        EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done()) << c.expires;
        EXPECT_EQ(count_prefix("/v1/fb/files/") - before, c.renewals > 0 ? 1u : 0u) << c.expires;
    }
}

TEST_F(UpJobTest, RenewalsThatNeverHelpEndTheTurnForLater) {
    // A renewed target again has only 10 seconds left, so without the limit per turn the job would
    // ask for addresses forever.
    review->with_state([](fakes::ReviewState& s) { return s.upload_expires_at = kNow + 10; });
    const UpJob job = queue_version();
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::later("local:retry"));
    EXPECT_EQ(count_prefix("/v1/fb/files/"), std::size_t(kRenewalsPerTurn));
    // Running out of renewals leaves the job open for a later turn, unlike a failure that marks it
    // stuck.
    EXPECT_FALSE(stored(job.id)->stuck);
}

TEST_F(UpJobTest, CommitRedoesFiveTimesThenTheSixthFails) {
    for (const int refusals : {5, 6}) {
        // Each commit request uses up one refusal. assign returns nothing, so the ", 0" gives the
        // lambda a value for with_state to pass back.
        review->with_state([&](fakes::ReviewState& s) { return s.commit_refusals.assign(refusals, 409), 0; });
        const UpJob job = queue_version();
        const auto outcome = run_up_job(ctx, job.id, env);
        const auto first = review->with_state([](fakes::ReviewState& s) { return s.targets[s.targets.size() - 2]; });
        if (refusals == 5) {
            EXPECT_EQ(outcome, JobOutcome::done());
            // One first sending plus one for each of the five redos. They all land on the same
            // target, so size() - 2 still points at this job's main file.
            EXPECT_EQ(first.puts, 6);
            EXPECT_EQ(first.bytes, contents[contents.size() - 2]);
        } else {
            EXPECT_EQ(outcome, JobOutcome::stuck("upload_incomplete"));
            EXPECT_EQ(stored(job.id)->last_err, "upload_incomplete");
            EXPECT_EQ(kinds().back(), "up-fail");
        }
    }
}

// Declares the job and stops there, so the test can shape its targets.
UpJob declared_only(UpJobTest& t, UpJobEnv env, const FbContext& ctx, UpJob job) {
    int steps = 0;
    // The cut is asked after each step: the first is the thread, the second the declaration.
    // Stopping there leaves targets that exist but have received nothing. env is a copy, so the
    // caller's later run is not cut.
    env.cut = [&steps] { return ++steps == 2; };
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::later("local:retry"));
    (void)t;
    return job;
}

TEST_F(UpJobTest, StorageRefusalsRenewUntilTheFourthFailure) {
    const UpJob job = declared_only(*this, env, ctx, queue_version());
    // Nine refusals are more than the run can use, so it is the job's own limit that ends the turn
    // and not the end of the list.
    review->with_state([](fakes::ReviewState& s) { return s.targets.at(0).refuse.assign(9, 403), 0; });
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::later("net:other"));
    EXPECT_EQ(target(0).puts, 4);
    // The first three refusals each fetch a new address; the fourth ends the turn without asking
    // for another.
    EXPECT_EQ(count_prefix("/v1/fb/files/"), 3u);
    EXPECT_EQ(stored(job.id)->fails, 5u);  // four refusals and the turn's failure
    EXPECT_FALSE(stored(job.id)->stuck);
}

TEST_F(UpJobTest, FileShortenedAfterQueueingMakesTheJobStuck) {
    const UpJob job = declared_only(*this, env, ctx, queue_version());
    write_file(job.files[0].path, contents[0].substr(0, 10));
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::stuck("local:changed"));
    // The size check comes before the request, so 10 bytes on disk against 700000 queued never
    // reach the storage.
    EXPECT_EQ(target(0).puts, 0);
}

TEST_F(UpJobTest, AnswerSkipsTheThreadAndCommitsAsAnAnswer) {
    UpJob job = queue_version("answer");
    {
        auto guard = lock_review_store();
        Journal journal = load_journal(dir_).value();
        // The answer's address is built from this id, so no thread is needed although the job has
        // a session and a thread kind.
        journal.ups.back().version_id = 555;
        ASSERT_TRUE(save_journal(dir_, journal).has_value());
    }
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done());
    EXPECT_EQ(count("POST", "/v1/fb/threads"), 0u);
    EXPECT_EQ(count("POST", "/v1/fb/versions/555/answer"), 1u);
    const auto answer_id = review->with_state([](fakes::ReviewState& s) { return s.answers.at(0).id; });
    EXPECT_EQ(count("POST", "/v1/fb/answers/" + std::to_string(answer_id) + "/commit"), 1u);
    // Only versions get a sent entry; a finished answer just leaves the journal.
    EXPECT_TRUE(load_registry(dir_).value().sent.empty());
    EXPECT_FALSE(stored(job.id).has_value());
}

// Stopped after each step in turn, then run again in a fresh turn: one
// thread, one version, one commit and a whole sent entry every time.
TEST_F(UpJobTest, TurnCutAfterAnyStepResumesToOneCompleteVersion) {
    // thread, declare, file 1, file 2, commit
    for (int cut_at = 1; cut_at <= 5; ++cut_at) {
        // The double keeps its state through all five passes, so the checks compare with counts
        // taken before the job.
        const auto threads_before = review->with_state([](fakes::ReviewState& s) { return s.threads.size(); });
        const auto versions_before = review->with_state([](fakes::ReviewState& s) { return s.versions.size(); });
        UpJob job = queue_version();
        // A session of its own makes each pass open a thread. With a shared one, later passes
        // would reuse the first thread and the step numbers would no longer match. This line
        // changes only the copy; the journal gets it below.
        job.session = "sess-cut-" + std::to_string(cut_at);
        {
            auto guard = lock_review_store();
            Journal journal = load_journal(dir_).value();
            journal.ups.back().session = job.session;
            ASSERT_TRUE(save_journal(dir_, journal).has_value());
        }
        UpJobEnv cut = env;
        int steps = 0;
        cut.cut = [&] { return ++steps == cut_at; };
        EXPECT_EQ(run_up_job(ctx, job.id, cut), JobOutcome::later("local:retry")) << cut_at;
        // The second run has no cut and knows only what the journal kept, so each step must have
        // been saved before the cut was asked.
        EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done()) << cut_at;
        EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.threads.size(); }), threads_before + 1);
        EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.versions.size(); }), versions_before + 1);
        const auto version = review->with_state([](fakes::ReviewState& s) { return s.versions.back(); });
        // The telling pass is the fifth: the commit has already gone out, and the resumed run must
        // go straight to Finish without sending it again.
        EXPECT_EQ(count("POST", "/v1/fb/versions/" + std::to_string(version.id) + "/commit"), 1u) << cut_at;
        const Registry registry = load_registry(dir_).value();
        EXPECT_EQ(registry.sent.at(std::to_string(version.id)).files.size(), 2u) << cut_at;
    }
}

// A Finish cut after its first move: the file already in "sent" is recorded.
TEST_F(UpJobTest, FinishAgainRecordsAFileMovedBefore) {
    const UpJob job = queue_version();
    int steps = 0;
    UpJobEnv cut = env;
    // The fifth step is the commit, so the job stops with everything accepted by the service but
    // no file moved yet.
    cut.cut = [&] { return ++steps == 5; };
    ASSERT_EQ(run_up_job(ctx, job.id, cut), JobOutcome::later("local:retry"));
    const UpJob committed = *stored(job.id);
    ASSERT_TRUE(committed.committed);
    // Thread, number and version id come from the stored job, since the copy from queueing has
    // none of them. The folder must be the one Finish works out, or the moved file would not be
    // found.
    const fs::path sent = received_item_dir(review_files_dir(dir_).files, ItemKind::version, *committed.thread_id,
                                            *committed.n, *committed.declared_id) / "sent";
    fs::create_directories(sent);
    // Imitates a stop between the two moves: the first staged path is gone and its bytes are
    // already in place.
    fs::rename(committed.files[0].path, sent / committed.files[0].name);
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done());
    // Copied out, because the loaded registry is a temporary that ends with this statement.
    const SentEntry entry = load_registry(dir_).value().sent.at(std::to_string(*committed.declared_id));
    ASSERT_EQ(entry.files.size(), 2u);
    EXPECT_EQ(read_file(entry.files[0].path), contents[0]);
    EXPECT_EQ(read_file(entry.files[1].path), contents[1]);
}

}  // namespace
}  // namespace qn::fb

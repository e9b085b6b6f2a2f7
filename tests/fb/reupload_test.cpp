// Sending a version again from its sent record: what restaging takes (the
// kept files while intact, else a preparation whose assets are there, else
// nothing), one re-upload job per version, the job worked off against the
// review double's re-upload route, and the withdrawal of a version.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "fb/engine/up_job.h"
#include "fb/parsed_json.h"
#include "fb/reupload.h"
#include "fb/review_fixture.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_lock.h"

namespace qn::fb::reupload_test {
namespace {

using base::json::Value;
namespace fs = std::filesystem;
using From = Restaged::From;

// The routes and the registry key below spell this number out as 500, so they change together with
// it.
constexpr std::int64_t kVersion = 500;

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds sent versions on disk and reads the journal back from there, so the tests see what was
// saved and not what the state holds in memory.
class Reupload : public testing::ThreadTest {
protected:
    // A sent version of two kept files in its "sent" folder; `prep` a montage
    // whose assets folder lies in the store's tmp.
    SentEntry sent_entry(bool with_prep) {
        SentEntry entry;
        entry.version_id = kVersion;
        entry.thread_id = 7;
        entry.n = 1;
        entry.session = "sess";
        entry.link_id = 12;
        entry.thread_kind = "video";
        entry.layout = Value{{"pages", 2}};
        entry.source = "montage";
        entry.preset = "high";
        const fs::path sent = dir_ / "files" / "7" / "v1" / "sent";
        // Written anew on each call, so a test that spoiled a file gets it back intact with the
        // next entry.
        for (const auto& [name, bytes] : {std::pair{"cut.mp4", "video-bytes"}, std::pair{"still.png", "png"}}) {
            write_file(sent / name, bytes);
            // The first letter picks the role: cut.mp4 becomes "main" and still.png "still". Size
            // and digest describe the bytes as sent, which is what a later edit is measured
            // against.
            entry.files.push_back(RegFile{name, (sent / name).string(), std::string(bytes).size(),
                                          fakes::review_sha256(bytes), name[0] == 'c' ? "main" : "still",
                                          std::nullopt, std::nullopt});
        }
        if (with_prep) {
            const fs::path assets = review_tmp_dir(dir_) / "a-1";
            fs::create_directories(assets);
            // The output path is empty and the preparation not done; a job made from it has to be
            // given an output path of its own.
            entry.prep = Prep{"montage", Value{{"assets", assets.string()}, {"clips", Value::array()}}, 4.5, "", false};
        }
        return entry;
    }
    void record_sent(const SentEntry& entry) {
        Registry registry = load_registry(dir_).value();
        // Replaces an earlier entry of the same version, while the rest of the loaded registry is
        // kept.
        registry.sent[sent_key(entry.version_id)] = entry;
        ASSERT_TRUE(save_registry(dir_, registry));
    }
    Journal journal() { return load_journal(dir_).value(); }
};

TEST_F(Reupload, RestagingTakesTheFilesThenThePreparationThenNothing) {
    struct Case {
        const char* what;
        bool prep;
        // Runs after the files are written and before restaging. A plain function pointer is
        // enough because none of the lambdas captures anything.
        void (*spoil)(SentEntry&);
        bool hashes;
        From from;
    };
    // Both spellings are 11 bytes long, so the size still matches and only the digest can tell the
    // edit.
    const auto edit = [](SentEntry& e) { std::ofstream(e.files[0].path, std::ios::binary) << "VIDEO-BYTES"; };
    const auto remove = [](SentEntry& e) { fs::remove(e.files[0].path); };
    const auto no_assets_key = [](SentEntry& e) {
        fs::remove(e.files[0].path);
        // The folder has to go before the key, because prep_assets() finds it through the
        // snapshot. With the key erased the snapshot names no folder, so nothing is missing and
        // the preparation is still taken.
        fs::remove_all(*prep_assets(e.prep));
        e.prep->snapshot.erase("assets");
    };
    // Here the snapshot still names its assets folder, which no longer exists, so the preparation
    // cannot be used either.
    const auto assets_gone = [](SentEntry& e) {
        fs::remove(e.files[0].path);
        fs::remove_all(*prep_assets(e.prep));
    };
    // The second and third rows differ only in `hashes`: the same edited file is refused when
    // digests are compared and accepted when sizes alone are.
    const Case cases[] = {
        {"intact", false, [](SentEntry&) {}, true, From::files},
        {"same size, other bytes, hashed", false, edit, true, From::nothing},
        {"same size, other bytes, sizes only", false, edit, false, From::files},
        {"changed, assets there", true, edit, true, From::prep},
        {"missing, snapshot without assets", true, no_assets_key, true, From::prep},
        {"missing, assets deleted", true, assets_gone, true, From::nothing},
        {"missing, no preparation", false, remove, false, From::nothing},
    };
    for (const Case& c : cases) {
        SentEntry entry = sent_entry(c.prep);
        c.spoil(entry);
        const Restaged got = stage_reupload_files(entry, c.hashes);
        EXPECT_EQ(got.from, c.from) << c.what;
        if (got.from == From::files) {
            // Stops before the indexing below if the count is wrong.
            ASSERT_EQ(got.files.size(), 2u) << c.what;
            EXPECT_EQ(got.files[0].path, entry.files[0].path);
            // sent_entry() sets no mime type, so restaging has to supply it.
            EXPECT_EQ(got.files[0].mime, "video/mp4");
            EXPECT_EQ(got.files[1].mime, "image/png");
            EXPECT_EQ(got.files[1].sha256, entry.files[1].sha256);
            // A restaged file starts without an upload target; the job has to ask for a new one.
            EXPECT_TRUE(got.files[1].up.url.empty());
        }
        if (got.from == From::prep) {
            EXPECT_EQ(got.prep->snapshot, entry.prep->snapshot) << c.what;
        }
    }
}

TEST_F(Reupload, OneJobPerVersionIsQueuedFromTheKeptFiles) {
    // Nothing is recorded for the version yet, which gives the same error as a version whose files
    // are lost.
    EXPECT_EQ(reupload_reply(state.get(), kVersion).error().code, kReuploadNoSource);
    // The entry has a usable preparation as well, so the empty job.prep checked below shows that
    // intact files win.
    const SentEntry entry = sent_entry(true);
    record_sent(entry);

    auto first = reupload_reply(state.get(), kVersion);
    ASSERT_TRUE(first) << first.error().code;
    auto second = reupload_reply(state.get(), kVersion);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    // The repeated request adds no job but wakes the queue again. The refused one at the start did
    // not, hence 2 and not 3.
    EXPECT_EQ(wakes.load(), 2);

    const Journal queued = journal();
    ASSERT_EQ(queued.ups.size(), 1u);
    const UpJob& job = queued.ups[0];
    EXPECT_EQ(job.id, *first);
    EXPECT_EQ(job.idem, job.id);
    EXPECT_EQ(job.kind, "version");
    EXPECT_EQ(job.reupload, kVersion);
    EXPECT_EQ(job.thread_id, 7);
    EXPECT_EQ(job.session, "sess");
    EXPECT_EQ(job.link_id, 12);
    EXPECT_EQ(job.title, "");
    EXPECT_EQ(job.thread_kind, "video");
    EXPECT_EQ(job.layout, entry.layout);
    EXPECT_EQ(job.preset, "high");
    // The old version is named by `reupload` alone. These fields stay empty, so the job starts as
    // one that has declared nothing yet.
    EXPECT_FALSE(job.version_id || job.declared_id || job.n || job.prep || job.new_thread || job.stuck);
    ASSERT_EQ(job.files.size(), 2u);
    EXPECT_EQ(job.files[1].name, "still.png");
    // One line for two accepted requests: only the one that queued the job is logged.
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.up.reupload files=2 -"});

    // Worked off like a new version, at the version's own re-upload route.
    review->with_state([](fakes::ReviewState& s) {
        // The review double must know the version before the job runs, or its re-upload route has
        // nothing to answer for.
        s.versions.push_back(fakes::ReviewVersion{kVersion, 7, 1, "expired", {}});
    });
    UpJobEnv env;
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done());
    const auto declared = review->requests("POST", "/v1/fb/versions/500/reupload");
    ASSERT_EQ(declared.size(), 1u);
    // The key is built from the job's own idem plus a suffix for this step, so it can be told from
    // the job's other calls.
    EXPECT_EQ(declared[0].headers.at("idempotency-key"), job.idem + ".reupload");
    // The sent entry has the source "montage", yet the re-upload call must not repeat it.
    EXPECT_FALSE(testing::body_of(declared[0]).contains("source"));
    EXPECT_EQ(review->with_state([](fakes::ReviewState& s) { return s.committed; }), std::vector<std::int64_t>{kVersion});
    EXPECT_TRUE(journal().ups.empty());
    const SentEntry after = load_registry(dir_).value().sent.at("500");
    // The job uploaded the kept files from where they lie, so finishing it must neither move nor
    // delete them; the version could not be sent again otherwise.
    EXPECT_EQ(after.files[0].path, entry.files[0].path);
    EXPECT_EQ(qn::testing::read_file(after.files[0].path), "video-bytes");
    // The montage it was made from stays for a later re-upload.
    ASSERT_TRUE(after.prep);
    EXPECT_EQ(after.prep->snapshot, entry.prep->snapshot);
    EXPECT_TRUE(fs::is_directory(*prep_assets(after.prep)));
}

TEST_F(Reupload, AnEditedFileFallsBackToThePreparationOrHasNoSource) {
    SentEntry entry = sent_entry(false);
    std::ofstream(entry.files[0].path, std::ios::binary) << "VIDEO-BYTES";
    record_sent(entry);
    EXPECT_EQ(reupload_reply(state.get(), kVersion).error().code, kReuploadNoSource);
    // A refused request leaves no trace: no journal is created and no line logged.
    EXPECT_FALSE(fs::exists(dir_ / "journal.json"));
    EXPECT_TRUE(review_log().empty());

    entry = sent_entry(true);
    // sent_entry() has just restored the file, so it is edited again to force the fallback.
    std::ofstream(entry.files[0].path, std::ios::binary) << "VIDEO-BYTES";
    record_sent(entry);
    auto id = reupload_reply(state.get(), kVersion);
    ASSERT_TRUE(id) << id.error().code;
    const UpJob job = journal().ups.at(0);
    EXPECT_TRUE(job.files.empty());
    ASSERT_TRUE(job.prep);
    // The output lies in the store's tmp folder under the new job's id, in place of the entry's
    // empty path.
    EXPECT_EQ(job.prep->out, review_tmp_path(dir_, *id).string());
    EXPECT_FALSE(job.prep->done);
    EXPECT_EQ(job.prep->dur, 4.5);
    EXPECT_EQ(job.prep->snapshot, entry.prep->snapshot);
    // The line still says files=2, as for the version's two kept files, although job.files is
    // empty here.
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.up.reupload files=2 -"});
}

TEST_F(Reupload, WithdrawalIsOneCallAndNoneWhileSwitchedOff) {
    review->with_state([](fakes::ReviewState& s) { s.versions.push_back(fakes::ReviewVersion{kVersion, 7, 1, "ready", {}}); });
    auto withdrawn = version_withdraw(state.get(), kVersion, key);
    ASSERT_TRUE(withdrawn) << withdrawn.error().code;
    EXPECT_EQ(*withdrawn, testing::parsed(R"({"ok":true,"status":"withdrawn"})"));
    const auto calls = review->requests("POST", "/v1/fb/versions/500/withdraw");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].headers.at("x-qn-key"), testing::kReviewKey);
    // The double has no version 404, and its error code reaches the caller unchanged.
    EXPECT_EQ(version_withdraw(state.get(), 404, key).error().code, "not_found");

    // Drops the calls recorded so far, so the empty list below speaks only for the switched-off
    // attempt.
    review->clear();
    switch_off();
    EXPECT_EQ(version_withdraw(state.get(), kVersion, key).error().code, kFbOff);
    EXPECT_TRUE(review->requests().empty());
    // Withdrawal goes straight to the service: neither the successful nor the refused calls put
    // anything in the queue.
    EXPECT_FALSE(fs::exists(dir_ / "journal.json"));
}

}  // namespace
}  // namespace qn::fb::reupload_test

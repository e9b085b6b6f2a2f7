// A queued download run against the review double: resumption from a part
// file (206, 200 ignoring Range, 416), broken and stalled bodies, checksum
// mismatches up to the stuck mark, the free-space margin, hostile names from
// the peer, the listing's "expired" and "not_found", and the queue itself.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/file_bytes.h"
#include "fb/engine/download_job.h"
#include "fb/engine/download_queue.h"
#include "fb/path_rules.h"
#include "fb/review_fixture.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/xfer/download.h"
#include "support/actionlog.h"
#include "net/settings.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using fakes::FileRoute;
using fakes::ReviewDlFile;
using fakes::ReviewDlItem;

// Drives run_dl_job from start to finish: a test offers an item on the review double, queues a job
// for it in the journal and runs it, then looks at the outcome, the files on disk, the journal,
// the registry, the storage requests and the events. Queueing has to come before running, since a
// run without a journal entry ends at once. Later runs in a test pick up the part file and the
// journal entry left by the earlier one, which is how resuming and retrying are exercised. The
// last two tests check failure classification and local file naming without the double.
constexpr std::uint64_t kMiB = 1 << 20;

using qn::testing::random_bytes;
using qn::testing::read_file;

// Wraps the calls with fixed ids so that expected paths can be worked out. env holds what a run
// takes from its surroundings: free space, the loopback rule and the time limits.
class DownloadJobTest : public testing::ReviewDoubleTest {
protected:
    void SetUp() override {
        // This override replaces the base fixture's SetUp, which therefore has to be called by
        // hand.
        ReviewDoubleTest::SetUp();
        // Reads the member through this on each call, so a test can change free between two runs
        // without building env again.
        env.free_bytes = [this](const std::filesystem::path&) { return free; };
        env.local_service = service_on_loopback();
        // A body that goes quiet for this long ends the run with net:timeout, so this is also
        // roughly how long the stall test waits.
        env.limits.stall_limit = 700ms;
        env.limits.overall = 60s;
    }

    // Offers an item with one file whose id is 500 plus the item's, so item 7 has file 507. The
    // returned route is the one the double serves from, and changing it alters the next run's
    // reply without a new offer. A given sha is declared as it stands, even when it doesn't match
    // the bytes.
    std::shared_ptr<FileRoute> offer(std::int64_t id, const std::string& name, const std::string& bytes,
                                     std::optional<std::string> sha = std::nullopt) {
        auto route = std::make_shared<FileRoute>(bytes);
        ReviewDlItem item;
        item.id = id;
        ReviewDlFile file;
        file.file_id = 500 + id;
        file.name = name;
        file.route = route;
        file.sha256 = std::move(sha);
        item.files.push_back(file);
        review->offer_item(item);
        return route;
    }
    // The 31 and 2 have to agree with item_dir() below, or the tests would look for files in a
    // folder the job does not use.
    void queue(std::int64_t id, ItemKind kind = ItemKind::version) {
        ASSERT_TRUE(queue_download(ctx, kind, id, 31, 2, std::nullopt));
    }
    JobOutcome run(std::int64_t id, ItemKind kind = ItemKind::version) { return run_dl_job(ctx, kind, id, env); }
    // Works out the folder for versions only; an answer's folder is not covered.
    std::filesystem::path item_dir(std::int64_t id) const {
        return received_item_dir(dir_ / "files", ItemKind::version, 31, 2, id);
    }
    // Takes a file id, not an item id: 507 for item 7.
    std::vector<fakes::Received> storage_gets(std::int64_t file_id) const {
        return review->service().received("/storage/dl/" + std::to_string(file_id));
    }
    Journal journal() const { return load_journal(dir_).value(); }
    int log_count(std::string_view name) const {
        int n = 0;
        for (const auto& e : support::actionlog_entries_copy()) n += e.name == name ? 1 : 0;
        return n;
    }

    DlJobEnv env;
    // One TiB, so space runs out only in tests that lower it. The shift starts from a 64-bit value
    // because a plain int 1 could not hold the result.
    std::optional<std::uint64_t> free = std::uint64_t{1} << 40;
};

// Two runs over one 6 MiB file: the first is cut at 4 MiB and leaves a part file and one counted
// failure, the second fetches the rest and finishes the item.
TEST_F(DownloadJobTest, ACutBodyResumesWith206AndTheItemIsAcknowledgedRecordedAndRemoved) {
    const std::string bytes = random_bytes(6 * kMiB, 1);
    auto route = offer(7, "cut.mp4", bytes);
    route->cut_after = 4 * kMiB;
    queue(7);

    const JobOutcome first = run(7);
    EXPECT_EQ(first.kind, JobOutcome::Kind::later);
    EXPECT_TRUE(first.code.starts_with("net:")) << first.code;
    const auto part = item_dir(7) / "cut.mp4.part";
    EXPECT_EQ(std::filesystem::file_size(part), 4 * kMiB);
    EXPECT_EQ(journal().dls.at(0).fails, 1u);

    route->cut_after.reset();
    {
        // Events of the first run have to go, as progress.front() below must be the first report
        // of the resumed run. The list is changed under its mutex.
        std::lock_guard lock(events_mutex);
        events.clear();
    }
    EXPECT_EQ(run(7), JobOutcome::done());
    const auto gets = storage_gets(507);
    ASSERT_EQ(gets.size(), 2u);
    // 4194304 is 4 MiB, the length of the part file and so the first byte still wanted.
    EXPECT_EQ(gets[1].headers.at("range"), "bytes=4194304-");
    // The review service's key header must not travel to the storage address.
    EXPECT_EQ(gets[1].headers.count(fakes::kReviewKeyHeader), 0u);
    EXPECT_EQ(read_file(item_dir(7) / "cut.mp4"), bytes);
    EXPECT_FALSE(std::filesystem::exists(part));

    const auto progress = events_of("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().payload["got"].get<std::uint64_t>(), 4 * kMiB);
    // 4 of 6 MiB is 66.67 percent, reported rounded down.
    EXPECT_EQ(progress.front().payload["pct"].get<std::uint64_t>(), 66u);
    EXPECT_EQ(progress.back().payload["pct"].get<std::uint64_t>(), 100u);
    // Percentages must rise strictly, so the same value may not be reported twice within this
    // single-file run.
    for (std::size_t k = 1; k < progress.size(); ++k) {
        EXPECT_GT(progress[k].payload["pct"].get<std::uint64_t>(), progress[k - 1].payload["pct"].get<std::uint64_t>());
    }
    EXPECT_EQ(review->acknowledged("version", 7), 1);
    EXPECT_TRUE(journal().dls.empty());
    ASSERT_EQ(events_of("dl-done").size(), 1u);
    EXPECT_EQ(events_of("dl-done")[0].payload["thread_id"].get<std::int64_t>(), 31);

    const auto registry = load_registry(dir_).value();
    // The second argument picks the kind: false looks for a version, true for an answer.
    const RegEntry* entry = registry_find(registry, false, 7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->local, LocalState::ok);
    ASSERT_EQ(entry->files.size(), 1u);
    EXPECT_EQ(entry->files[0].path, (item_dir(7) / "cut.mp4").string());
    EXPECT_EQ(entry->files[0].sha256, fakes::review_sha256(bytes));
    EXPECT_GT(entry->downloaded_at, 0);
}

// Each case plants a part file and runs once. A refused range leaves the part as it was; a 200 to
// a ranged request replaces it.
TEST_F(DownloadJobTest, WhatTheStorageAnswersAPartFileWith) {
    const std::string bytes = random_bytes(300'000, 2);
    struct Case {
        const char* name;
        std::function<void(FileRoute&)> setup;
        std::string part;  // planted before the run
        bool done;
        std::string code;
    };
    // The first part is 100,000 wrong bytes, so appending to it could not give the right file. In
    // the last case the part already holds the whole file; the route would answer a range with
    // 416, but no request may be made at all.
    const std::vector<Case> cases = {
        {"200 ignoring Range restarts from 0", [](FileRoute& r) { r.ignore_range = true; },
         std::string(100'000, 'x'), true, ""},
        {"no Content-Length", [](FileRoute& r) { r.chunked = true; }, bytes.substr(0, 1000), true, ""},
        {"416 for a range", [](FileRoute& r) { r.status_on_range = 416; }, bytes.substr(0, 1000), false, "net:other"},
        {"404", [](FileRoute& r) { r.status_on_range = 404; }, bytes.substr(0, 10), false, "net:other"},
        {"full-length part goes straight to the checksum", [](FileRoute& r) { r.status_on_range = 416; }, bytes,
         true, ""},
    };
    std::int64_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs from 11 to 15, giving each case its own job, folder and storage path.
        ++id;
        auto route = offer(id, "f.bin", bytes);
        c.setup(*route);
        queue(id);
        std::filesystem::create_directories(item_dir(id));
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the run reads the part's length.
        std::ofstream(item_dir(id) / "f.bin.part", std::ios::binary) << c.part;
        const JobOutcome outcome = run(id);
        if (c.done) {
            EXPECT_EQ(outcome, JobOutcome::done());
            EXPECT_EQ(read_file(item_dir(id) / "f.bin"), bytes);
        } else {
            EXPECT_EQ(outcome, JobOutcome::later(c.code));
            EXPECT_EQ(read_file(item_dir(id) / "f.bin.part"), c.part);
        }
        if (c.part == bytes) {
            EXPECT_TRUE(storage_gets(500 + id).empty());
        }
    }
}

// The exact number of bytes saved before the stall is not fixed, only that there are some. The
// next Range header is therefore checked against the size measured on disk.
TEST_F(DownloadJobTest, AStallKeepsThePartFileAndTheNextRunAsksFromItsLength) {
    const std::string bytes = random_bytes(200'000, 3);
    auto route = offer(8, "s.mov", bytes);
    route->stall_after = 70'000;
    queue(8);
    EXPECT_EQ(run(8), JobOutcome::later("net:timeout"));
    const auto part = item_dir(8) / "s.mov.part";
    ASSERT_TRUE(std::filesystem::exists(part));
    const auto kept = std::filesystem::file_size(part);
    EXPECT_GT(kept, 0u);

    route->stall_after.reset();
    EXPECT_EQ(run(8), JobOutcome::done());
    EXPECT_EQ(storage_gets(508).back().headers.at("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(read_file(item_dir(8) / "s.mov"), bytes);
}

// The declared digest has the right form but does not fit the bytes. All five fetches happen
// inside one run, each from the start without a Range, because a part that failed its checksum is
// not kept.
TEST_F(DownloadJobTest, MismatchesRefetchUntilTheFifthLeavesTheJobStuck) {
    offer(9, "m.mp4", random_bytes(5000, 4), std::string(64, 'a'));
    queue(9);
    EXPECT_EQ(run(9), JobOutcome::stuck("sha256"));
    EXPECT_EQ(storage_gets(509).size(), 5u);
    for (const auto& get : storage_gets(509)) EXPECT_EQ(get.headers.count("range"), 0u);
    EXPECT_FALSE(std::filesystem::exists(item_dir(9) / "m.mp4.part"));
    EXPECT_EQ(log_count("fb.dl.mismatch"), 5);
    const DlJob job = journal().dls.at(0);
    EXPECT_TRUE(job.stuck);
    EXPECT_EQ(job.mismatches, 5u);
    EXPECT_EQ(job.last_err, "sha256");

    // With the record wiped, running the stuck job again must return its stored error without
    // asking the service or the storage for anything.
    review->clear();
    EXPECT_EQ(run(9), JobOutcome::stuck("sha256"));
    EXPECT_TRUE(review->requests().empty());
    EXPECT_TRUE(storage_gets(509).empty());
}

// A malformed digest sticks the job at once instead of using up five fetches. The last bad value
// has the full 64 characters, but g is not a hex digit, so checking the length alone would let it
// through.
TEST_F(DownloadJobTest, ADeclaredDigestThatIsNoDigestFailsWithoutADownload) {
    std::int64_t id = 40;
    for (const std::string& bad : std::vector<std::string>{"", "abc", std::string(63, 'f') + "g"}) {
        SCOPED_TRACE(bad);
        ++id;
        offer(id, "e.mp4", "body", bad);
        queue(id);
        EXPECT_EQ(run(id), JobOutcome::stuck("sha256"));
        EXPECT_TRUE(storage_gets(500 + id).empty());
    }
    // An upper-case digest is still the digest.
    offer(50, "u.mp4", "body", base::text::uppercase(fakes::review_sha256("body")));
    queue(50);
    EXPECT_EQ(run(50), JobOutcome::done());
}

// Only the missing bytes count: 10,000 less the 4,000 in the part file leaves 6,000 to add to the
// margin. Exactly that much free is enough, one byte less is not.
TEST_F(DownloadJobTest, FreeSpaceMustCoverWhatRemainsPlusTheMargin) {
    const std::string bytes = random_bytes(10'000, 5);
    offer(12, "d.bin", bytes);
    queue(12);
    std::filesystem::create_directories(item_dir(12));
    std::ofstream(item_dir(12) / "d.bin.part", std::ios::binary) << bytes.substr(0, 4000);
    const std::uint64_t need = 6000 + kDlFreeMargin;

    free = need - 1;
    EXPECT_EQ(run(12), JobOutcome::later("disk:low"));
    const auto fails = events_of("dl-fail");
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].payload["err"]["code"].get<std::string>(), "disk:low");
    EXPECT_EQ(fails[0].payload["err"]["data"]["need_bytes"].get<std::uint64_t>(), need);
    EXPECT_EQ(fails[0].payload["err"]["data"]["free_bytes"].get<std::uint64_t>(), need - 1);
    // Low space sets its own flag and is not counted as a failure, so waiting for room does not
    // add to fails.
    DlJob job = journal().dls.at(0);
    EXPECT_TRUE(job.no_space);
    EXPECT_EQ(job.fails, 0u);
    EXPECT_TRUE(storage_gets(512).empty());

    free = need;
    EXPECT_EQ(run(12), JobOutcome::done());
    EXPECT_EQ(read_file(item_dir(12) / "d.bin"), bytes);
}

// The names try to climb out of the folder, start at the root, use a reserved device name and
// repeat each other. Each file has its own content, so a file overwritten by another would show
// when read back.
TEST_F(DownloadJobTest, HostileNamesFromThePeerLandInsideTheItemFolderUnderDistinctNames) {
    ReviewDlItem item;
    item.id = 13;
    const std::vector<std::string> names = {"../../x", "/etc/x", "con", "a.mp4", "a.mp4"};
    for (std::size_t k = 0; k < names.size(); ++k) {
        ReviewDlFile file;
        file.file_id = static_cast<std::int64_t>(600 + k);
        file.name = names[k];
        file.route = std::make_shared<FileRoute>("bytes " + std::to_string(k));
        item.files.push_back(file);
    }
    review->offer_item(item);
    queue(13);
    EXPECT_EQ(run(13), JobOutcome::done());
    const auto registry = load_registry(dir_).value();
    const RegEntry* entry = registry_find(registry, false, 13);
    ASSERT_NE(entry, nullptr);
    std::set<std::string> paths;
    for (std::size_t k = 0; k < entry->files.size(); ++k) {
        const auto& f = entry->files[k];
        EXPECT_TRUE(path_is_inside(f.path, item_dir(13))) << f.path;
        EXPECT_EQ(read_file(f.path), "bytes " + std::to_string(k));
        // The registry keeps the peer's name unchanged for display or lookup by name; only the
        // path uses the cleaned one.
        EXPECT_EQ(f.name, names[k]);
        paths.insert(f.path);
    }
    EXPECT_EQ(paths.size(), names.size());
    // Index 3 is file 603, the first of the two a.mp4 entries. It gets its id in front as well,
    // not just the later one.
    EXPECT_EQ(std::filesystem::path(entry->files[3].path).filename(), "603-a.mp4");
}

// Finished files are remembered in the journal one by one, so a job that fails at the
// acknowledgement does not fetch them again.
TEST_F(DownloadJobTest, DoneFilesSurviveAFailedAcknowledgementUntilTheirDigestChanges) {
    ReviewDlItem item;
    item.id = 17;
    for (std::int64_t k : {0, 1}) {
        ReviewDlFile file;
        file.file_id = 700 + k;
        file.name = "f" + std::to_string(k);
        file.route = std::make_shared<FileRoute>(std::string(50, static_cast<char>('a' + k)));
        item.files.push_back(file);
    }
    review->offer_item(item);
    queue(17);
    // This busy reply is used up by the first run; the second run's acknowledgement reaches the
    // double and is counted.
    review->script("POST", "/v1/fb/versions/17/downloaded",
                   fakes::ReviewReply::json(503, {{"error", "busy"}}, true));
    EXPECT_EQ(run(17), JobOutcome::later("busy"));
    // 0-50 during the first file, 50-100 during the second, of 100 in all.
    std::vector<std::uint64_t> pcts;
    for (const auto& e : events_of("progress")) {
        EXPECT_EQ(e.payload["total"].get<std::uint64_t>(), 100u);
        pcts.push_back(e.payload["pct"].get<std::uint64_t>());
    }
    // Percentages cover the whole item. Each 50-byte file reports its start and its end, so 50
    // appears twice, once for each side of the change of file.
    EXPECT_EQ(pcts, (std::vector<std::uint64_t>{0, 50, 50, 100}));
    const DlJob job = journal().dls.at(0);
    EXPECT_TRUE(job.files.at(0).done && job.files.at(1).done);

    // The second file changed on the service: only it comes again.
    item.files[1].route = std::make_shared<FileRoute>(std::string(50, 'z'));
    // The new content is also 50 bytes long, so the size alone cannot reveal the change. File 700
    // keeps its single fetch while 701 gets a second one.
    review->offer_item(item);
    EXPECT_EQ(run(17), JobOutcome::done());
    EXPECT_EQ(storage_gets(700).size(), 1u);
    EXPECT_EQ(storage_gets(701).size(), 2u);
    EXPECT_EQ(read_file(item_dir(17) / "f1"), std::string(50, 'z'));
    EXPECT_EQ(review->acknowledged("version", 17), 1);
}

// With nothing to download the space needed is the margin alone, and the limit is again inclusive.
// The finished item still gets a registry entry, with an empty file list.
TEST_F(DownloadJobTest, AnItemWithoutFilesStillNeedsTheMarginAndIsRecorded) {
    ReviewDlItem item;
    item.id = 18;
    review->offer_item(item);
    queue(18);
    free = kDlFreeMargin - 1;
    EXPECT_EQ(run(18), JobOutcome::later("disk:low"));
    free = kDlFreeMargin;
    EXPECT_EQ(run(18), JobOutcome::done());
    const Registry registry = load_registry(dir_).value();
    const RegEntry* entry = registry_find(registry, false, 18);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->files.empty());
    EXPECT_EQ(events_of("dl-done").size(), 1u);
}

// The double's storage sits on loopback, which is accepted only while local_service is true. The
// refusal comes before any request and leaves the job stuck, since trying again would meet the
// same address.
TEST_F(DownloadJobTest, AStorageAddressTheTargetRuleRefusesIsNeverFetched) {
    offer(19, "t.mp4", "body");
    queue(19);
    env.local_service = false;  // a real service: its storage never on loopback
    EXPECT_EQ(run(19), JobOutcome::stuck("upload_target"));
    EXPECT_TRUE(storage_gets(519).empty());
    EXPECT_TRUE(journal().dls.at(0).stuck);
}

// Both replies end the job as done and take it out of the journal, but they leave different
// traces: an expired item is recorded as gone and announced, while an unknown one gets no registry
// entry.
TEST_F(DownloadJobTest, TheListingsExpiredAndNotFound) {
    queue(14);
    review->script("GET", "/v1/fb/versions/14/files",
                   fakes::ReviewReply::json(410, {{"error", "expired"}, {"message", "срок истёк"}}));
    EXPECT_EQ(run(14), JobOutcome::done());
    EXPECT_TRUE(journal().dls.empty());
    ASSERT_EQ(events_of("dl-gone").size(), 1u);
    const auto registry = load_registry(dir_).value();
    const RegEntry* entry = registry_find(registry, false, 14);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->local, LocalState::gone);
    EXPECT_TRUE(entry->server_expired);
    EXPECT_TRUE(entry->dir.empty());

    queue(15, ItemKind::answer);
    EXPECT_EQ(run(15, ItemKind::answer), JobOutcome::done());  // the double knows no answer 15
    EXPECT_TRUE(journal().dls.empty());
    EXPECT_EQ(registry_find(load_registry(dir_).value(), true, 15), nullptr);

    EXPECT_EQ(run(16), JobOutcome::done());  // never queued: no request
    EXPECT_TRUE(review->requests("GET", "/v1/fb/versions/16/files").empty());
}

// Kind and id together identify a job, so version 7 and answer 7 exist side by side, and removing
// one leaves the other.
TEST_F(DownloadJobTest, TheQueueKeepsOneJobPerKindAndId) {
    EXPECT_TRUE(queue_download(ctx, ItemKind::version, 7, 1, 1, 99));
    const auto written = std::filesystem::last_write_time(dir_ / "journal.json");
    EXPECT_FALSE(queue_download(ctx, ItemKind::version, 7, 1, 1, 99));
    // An unchanged write time shows that a repeated request does not rewrite the journal. It is
    // not logged either, hence two log entries for three calls.
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / "journal.json"), written);
    EXPECT_TRUE(queue_download(ctx, ItemKind::answer, 7, 1, 1, std::nullopt));
    EXPECT_EQ(journal().dls.size(), 2u);
    EXPECT_EQ(log_count("fb.dl.queue"), 2);
    EXPECT_EQ(journal_find_dl(ctx, ItemKind::version, 7)->expires_at, 99);

    mark_no_space(ctx, ItemKind::answer, 7);
    EXPECT_TRUE(journal_find_dl(ctx, ItemKind::answer, 7)->no_space);
    journal_remove_dl(ctx, ItemKind::version, 7);
    EXPECT_FALSE(journal_find_dl(ctx, ItemKind::version, 7));
    EXPECT_TRUE(journal_find_dl(ctx, ItemKind::answer, 7));

    // A failure of a job gone meanwhile still reaches the interface.
    EXPECT_EQ(fail_dl_job(ctx, ItemKind::version, 7, fb_error("net:timeout")), JobOutcome::later("net:timeout"));
    EXPECT_EQ(events_of("dl-fail").size(), 1u);
}

// Both entries point at the same 5-byte file, but the second records 6 bytes. The size on disk
// decides: the first stays ok with server_expired set, the second becomes gone.
TEST_F(DownloadJobTest, AGoneItemStaysOkOnlyWhileItsFilesAreWhole) {
    const auto file = dir_ / "kept.mp4";
    std::ofstream(file, std::ios::binary) << "12345";
    Registry registry;
    for (std::int64_t id : {1, 2}) {
        RegEntry entry;
        entry.id = id;
        RegFile reg;
        reg.path = file.string();
        reg.size = id == 1 ? 5u : 6u;
        entry.files.push_back(reg);
        registry.items[item_key(ItemKind::version, id)] = entry;
    }
    ASSERT_TRUE(save_registry(dir_, registry));
    mark_download_gone(ctx, ItemKind::version, 1, 0, 0);
    mark_download_gone(ctx, ItemKind::version, 2, 0, 0);
    const auto after = load_registry(dir_).value();
    EXPECT_EQ(registry_find(after, false, 1)->local, LocalState::ok);
    EXPECT_TRUE(registry_find(after, false, 1)->server_expired);
    EXPECT_EQ(registry_find(after, false, 2)->local, LocalState::gone);
}

// Decides between retrying later and giving up. A 503 or 429 is worth another try, and so are disk
// errors and network codes such as net:timeout. The net prefix alone is not enough: net:parse and
// the bare net are stuck. The error's code passes through unchanged in both kinds.
TEST(DownloadFailures, Classification) {
    auto err = [](std::uint16_t http, std::string code) {
        FbError e = fb_error(code);
        e.http = http;
        return e;
    };
    using K = JobOutcome::Kind;
    const std::vector<std::pair<FbError, K>> cases = {
        {err(0, "net:timeout"), K::later},   {err(0, "net:cooldown:20"), K::later}, {err(503, "whatever"), K::later},
        {err(429, "rate_limited"), K::later}, {err(0, "disk:io"), K::later},        {err(0, "disk:low"), K::later},
        {err(404, "http:404"), K::stuck},    {err(200, "net:parse"), K::stuck},     {err(0, "net"), K::stuck},
        {err(410, "expired"), K::stuck},     {err(0, "sha256"), K::stuck},
    };
    for (const auto& [error, kind] : cases) {
        SCOPED_TRACE(error.code);
        const JobOutcome outcome = classify_dl_failure(error);
        EXPECT_EQ(outcome.kind, kind);
        EXPECT_EQ(outcome.code, error.code);
    }
}

// When names meet, each of them gets its file id in front, while b.png, which meets none, stays
// plain. Names are compared after cleaning, so ../x/a.png clashes with a.png, and with regard to
// case, so A.png and a.png do not.
TEST(DownloadNames, SafeNamesAndTheFileIdWhereTwoMeet) {
    auto files = [](std::vector<std::string> names) {
        std::vector<DlFile> out;
        for (std::size_t k = 0; k < names.size(); ++k) {
            DlFile f;
            f.file_id = 10 + static_cast<std::int64_t>(k);
            f.name = names[k];
            out.push_back(f);
        }
        return out;
    };
    EXPECT_EQ(local_file_names(files({"a.png", "a.png", "b.png"})), (std::vector<std::string>{"10-a.png", "11-a.png", "b.png"}));
    EXPECT_EQ(local_file_names(files({"A.png", "a.png"})), (std::vector<std::string>{"A.png", "a.png"}));
    EXPECT_EQ(local_file_names(files({"../x/a.png", "a.png"})), (std::vector<std::string>{"10-a.png", "11-a.png"}));
}

}  // namespace
}  // namespace qn::fb

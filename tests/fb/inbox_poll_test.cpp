// The inbox poll against the double: the "since" it sends, the merge into
// the cache (missed answers, seen marks), unknown status words, the release
// of held versions and the downloads queued per direction.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fb/engine/inbox_poll.h"
#include "fb/staging.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/review_fixture.h"
#include "net/netlog.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;

// Drives the inbox poll and the functions under it on the fixture's folder and a scripted service.
// A test puts threads in the double or records in the cache, registry or journal on disk, runs
// poll_inbox or release_held_versions, then loads those files again and reads the action log to
// see what changed. Merging threads into a cache and choosing what to fetch are tested on values
// in memory. The JSON text given to rec must parse, because the result is unwrapped on the spot.
Value rec(std::string_view text) { return base::json::parse(text).value(); }

// The folder dir_ links an action to its checks: context() hands it to the code under test, and
// the tests load the cache, journal and registry from the same place, so they see what was saved
// rather than what was held in memory.
class InboxPoll : public testing::ThreadTest {
protected:
    FbContext context() {
        return FbContext{key().value(), dir_, [this](std::string_view kind, Value payload) {
                             // The callback reads the fixture's sink when an event is emitted and
                             // captures this, so a context must not outlive its test.
                             emit_fb_event(state->sink, kind, std::move(payload));
                         }};
    }
    // Sets a standing answer, not a single reply: later polls get the same threads until the next
    // call replaces them.
    void serve(std::int64_t server_time, const std::string& threads) {
        review->with_state([&](fakes::ReviewState& s) {
            s.server_time = server_time;
            s.inbox = nlohmann::ordered_json::parse(threads);
        });
    }
    std::vector<std::string> sent_since() {
        std::vector<std::string> out;
        for (const auto& r : review->requests("GET", "/v1/fb/inbox")) {
            // Only the first query parameter is kept; "-" stands for a request without a query.
            out.push_back(r.query.empty() ? "-" : r.query[0].first + "=" + r.query[0].second);
        }
        return out;
    }
    std::int64_t since() { return load_cache(dir_).value().since; }
};

// Each request carries the position saved by the poll before it, so the four polls have to run in
// this order.
TEST_F(InboxPoll, AsksForWhatChangedSinceFiveBeforeTheLastServerTime) {
    serve(1000, "[]");
    ASSERT_TRUE(poll_inbox(context()).has_value());
    EXPECT_EQ(since(), 995);
    // 3 - 5 would be -2; the position is held at 0 instead.
    serve(3, "[]");
    ASSERT_TRUE(poll_inbox(context()).has_value());
    EXPECT_EQ(since(), 0);
    serve(1200, "[]");
    ASSERT_TRUE(poll_inbox(context()).has_value());
    // A reply without a time leaves the position where it was.
    review->script("GET", "/v1/fb/inbox", ReviewReply::json(200, {{"threads", nlohmann::ordered_json::array()}}, true));
    ASSERT_TRUE(poll_inbox(context()).has_value());
    EXPECT_EQ(since(), 1195);
    // The first and third polls start from position 0, which sends no query at all; the others
    // send 1000 - 5 = 995 and 1200 - 5 = 1195.
    EXPECT_EQ(sent_since(), (std::vector<std::string>{"-", "since=995", "-", "since=1195"}));
    EXPECT_EQ(review_log().back(), "fb.inbox threads=0 queued=0 -");
}

TEST_F(InboxPoll, FailsWithTheServiceErrorAndTouchesNothing) {
    review->script("GET", "/v1/fb/inbox", ReviewReply::json(503, {{"error", "busy"}}));
    auto polled = poll_inbox(context());
    ASSERT_FALSE(polled.has_value());
    EXPECT_EQ(polled.error().http, 503);
    // Nothing was polled before the 503, so 0 is what an unwritten position reads as.
    EXPECT_EQ(since(), 0);
    switch_off();
    EXPECT_EQ(poll_inbox(context()).error().code, "fb_off");
}

// The merge compares each incoming answer with the cached one of the same version. The cases
// differ in the cached status: sent, downloaded, or no cached version.
TEST(ApplyInboxThreads, MarksMissedAnswersAndAppliesSeenMarks) {
    Cache cache;
    cache.threads["1"] = rec(R"({"thread_id":1,"versions":[
        {"version_id":11,"answer":{"answer_id":21,"status":"sent"}},
        {"version_id":12,"answer":{"answer_id":22,"status":"downloaded"}}]})");
    cache.threads["2"] = rec(R"({"thread_id":2,"stale":true})");
    // A mark holds the server time up to which a thread was seen. Both are later than the 400
    // passed to the first merge and earlier than the 600 passed to the second.
    cache.seen = {{"2", 500}, {"3", 500}};
    apply_inbox_threads(cache, rec(R"([
        {"thread_id":1,"versions":[
            {"version_id":11,"answer":{"answer_id":21,"status":"expired"}},
            {"version_id":12,"answer":{"answer_id":22,"status":"expired"}},
            {"version_id":13,"answer":{"answer_id":23,"status":"expired","missed":false}}]},
        {"thread_id":2,"unread_versions":4,"unread_answers":null},
        {"thread_id":3,"unread_versions":4},
        {"thread_id":7.0},
        {"name":"no id"}])"),
                        400);
    const Value& versions = cache.threads.at("1")["versions"];
    // Answer 21 went from sent straight to expired, so the merge adds missed=true to it.
    EXPECT_EQ(versions[0]["answer"].value("missed", Value()), Value(true));
    // Answer 22 was cached as downloaded before it expired; the field is left out altogether, not
    // set to false.
    EXPECT_FALSE(versions[1]["answer"].contains("missed"));
    // Version 13 has no cached record to compare with, and the value the service sent stays as it
    // came.
    EXPECT_EQ(versions[2]["answer"]["missed"], Value(false));
    // Seen up to 500, the service at 400: counters zeroed, the mark kept; the
    // record replaced whole.
    EXPECT_EQ(cache.threads.at("2"), rec(R"({"thread_id":2,"unread_versions":0,"unread_answers":null})"));
    EXPECT_EQ(cache.seen.count("2"), 1U);
    EXPECT_EQ(cache.threads.size(), 3U) << "7.0 and a record without an id are not stored";
    EXPECT_EQ(cache.since, 395);

    // 600 is past the mark of 500, so the service's count is news again: the 4 is kept and the
    // mark is dropped.
    apply_inbox_threads(cache, rec(R"([{"thread_id":3,"unread_versions":4}])"), 600);
    EXPECT_EQ(cache.threads.at("3")["unread_versions"], 4);
    EXPECT_EQ(cache.seen.count("3"), 0U);
}

// Records are merged one after another, so the first record for thread 5 is already in the cache
// when the second arrives. Its sent answer is what makes the expired one count as missed.
TEST(ApplyInboxThreads, TheLaterOfTwoRecordsWinsAndComparesWithTheEarlier) {
    Cache cache;
    apply_inbox_threads(cache, rec(R"([
        {"thread_id":5,"versions":[{"version_id":1,"answer":{"answer_id":2,"status":"sent"}}]},
        {"thread_id":5,"versions":[{"version_id":1,"answer":{"answer_id":2,"status":"expired"}}]}])"),
                        0);
    EXPECT_EQ(cache.threads.at("5")["versions"][0]["answer"]["missed"], Value(true));
    // A server time of 0 leaves the position at 0, not at -5.
    EXPECT_EQ(cache.since, 0);
}

// Four statuses are odd here but three are reported: the number 5 is no word and gives no line. An
// empty string is reported, with nothing between the quotes.
TEST_F(InboxPoll, ReportsUnknownStatusWordsCleaned) {
    parse_thread_status(rec(R"([{"thread_id":1,"status":"archived","direction":"in",
        "versions":[{"status":"в-работе1","answer":{"status":""}},{"status":5}]}])"));
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.status.unknown field=thread false",
                                                      "fb.status.unknown field=version false",
                                                      "fb.status.unknown field=answer false"}));
    // The action log names only the field; the word itself goes to the net log, whose last three
    // lines are read here.
    const auto lines = net::netlog_tail(3);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_NE(lines[0].find("фидбэк: неизвестный статус thread: «archived» — показан как есть"), std::string::npos);
    // Cleaning drops the Cyrillic letters and the hyphen of the version's status, which leaves the
    // digit.
    EXPECT_NE(lines[1].find("version: «1»"), std::string::npos);
    EXPECT_NE(lines[2].find("answer: «»"), std::string::npos);
}

// An "in" thread yields versions and an "out" thread yields answers. Of the five versions only two
// give a download: version 31 is waiting and answer 51 is sent, while 32 is uploading, 33 is
// expired and 42 has no answer.
TEST_F(InboxPoll, QueuesDownloadsPerDirectionAndListsThreadsInKeyOrder) {
    serve(2000, R"([
        {"thread_id":9,"direction":"in","versions":[
            {"version_id":31,"n":1,"status":"waiting","expires_at":5000},
            {"version_id":32,"n":2,"status":"uploading"},
            {"version_id":33,"n":3,"status":"expired"}]},
        {"thread_id":10,"direction":"out","versions":[
            {"version_id":41,"n":1,"status":"answered","answer":{"answer_id":51,"status":"sent"}},
            {"version_id":42,"n":2,"status":"waiting"}]}])");
    auto polled = poll_inbox(context());
    ASSERT_TRUE(polled.has_value());
    EXPECT_EQ((*polled)["server_time"], 2000);
    ASSERT_EQ((*polled)["threads"].size(), 2U);
    // Thread keys are text, and "10" sorts before "9" because "1" comes before "9".
    EXPECT_EQ((*polled)["threads"][0]["thread_id"], 10);
    const Journal journal = load_journal(dir_).value();
    ASSERT_EQ(journal.dls.size(), 2U);
    // The selection walks the cache in key order: thread "10" first.
    EXPECT_EQ(journal.dls[0].kind, "answer");
    EXPECT_EQ(journal.dls[0].id, 51);
    EXPECT_EQ(journal.dls[0].thread_id, 10);
    EXPECT_EQ(journal.dls[1].kind, "version");
    EXPECT_EQ(journal.dls[1].id, 31);
    // The expiry is copied from the version's record into the queued job.
    EXPECT_EQ(journal.dls[1].expires_at, 5000);
    // Already queued: not again, not counted.
    ASSERT_TRUE(poll_inbox(context()).has_value());
    // The journal entries alone stop a second download here; no file has arrived and no registry
    // entry was made.
    EXPECT_EQ(load_journal(dir_).value().dls.size(), 2U);
    const auto log = review_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "fb.inbox threads=2 queued=2 -"), log.end());
    EXPECT_EQ(log.back(), "fb.inbox threads=2 queued=0 -");
}

// The service lists no threads, so both outcomes come from the registry alone.
TEST_F(InboxPoll, FetchesAgainWhatTheUserDeletedOrMarksItGoneOnceExpired) {
    RegEntry kept;
    kept.kind = ItemKind::version;
    kept.id = 31;
    kept.thread_id = 9;
    kept.n = 1;
    // No such file is created, so an entry still marked as present fails the check on disk.
    kept.files = {RegFile{"a.mp4", (dir_ / "nothere.mp4").string(), 4, "", "main", {}, {}}};
    RegEntry expired = kept;
    expired.id = 32;
    // The copy names the same absent file; besides the id, this flag is the only difference, and
    // it decides between a new download and the gone mark.
    expired.server_expired = true;
    Registry registry;
    registry.items = {{"v:31", kept}, {"v:32", expired}};
    ASSERT_TRUE(save_registry(dir_, registry).has_value());
    serve(10, "[]");
    ASSERT_TRUE(poll_inbox(context()).has_value());
    const Journal journal = load_journal(dir_).value();
    ASSERT_EQ(journal.dls.size(), 1U);
    EXPECT_EQ(journal.dls[0].id, 31);
    EXPECT_EQ(load_registry(dir_).value().items.at("v:32").local, LocalState::gone);
    // Only the queued download is counted; marking version 32 as gone is not.
    EXPECT_EQ(review_log().back(), "fb.inbox threads=0 queued=1 -");
}

// No cache is saved, so no status can settle these versions. 71 and 72 are released because 73 has
// a higher n in the same thread 9.
TEST_F(InboxPoll, ReleasesSupersededVersionsButKeepsAssetsAQueuedReuploadNeeds) {
    const auto tmp = review_tmp_dir(dir_);
    // Makes a folder with a file in it, so the release has to remove a folder that is not empty.
    const auto assets_of = [&](const std::string& name) {
        std::filesystem::create_directories(tmp / name);
        std::ofstream(tmp / name / "clip.mov") << "x";
        return (tmp / name).string();
    };
    const auto sent = [](std::int64_t version, std::int64_t n, std::optional<std::string> assets) {
        SentEntry e;
        e.version_id = version;
        e.thread_id = 9;
        e.n = n;
        // Without assets the record has no prep, which means there is nothing held to release.
        if (assets) e.prep = Prep{"montage", Value{{"assets", *assets}}, 0, "", false};
        return e;
    };
    const std::string first = assets_of("a1");
    const std::string second = assets_of("a2");
    Registry registry;
    registry.sent = {{"71", sent(71, 1, first)}, {"72", sent(72, 2, second)}, {"73", sent(73, 3, std::nullopt)}};
    ASSERT_TRUE(save_registry(dir_, registry).has_value());
    // A re-upload of version 72 still renders from its snapshot.
    Journal journal;
    UpJob reupload = new_up_job("version", 1);
    // The job names both version 72 and the assets folder of its snapshot, so the folder is still
    // in use after the sent record lets go of it.
    reupload.reupload = 72;
    reupload.prep = Prep{"montage", Value{{"assets", second}}, 0, "", false};
    journal.ups.push_back(reupload);
    ASSERT_TRUE(save_journal(dir_, journal).has_value());

    release_held_versions(context());
    const Registry after = load_registry(dir_).value();
    EXPECT_FALSE(after.sent.at("71").prep.has_value());
    EXPECT_FALSE(after.sent.at("72").prep.has_value());
    EXPECT_FALSE(std::filesystem::exists(first));
    // The record and the folder part ways here: version 72 loses its prep, but the queued job
    // still needs the files.
    EXPECT_TRUE(std::filesystem::exists(second));
    // The count is of released records, not of removed folders: two records, one folder.
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.held.release versions=2 -"}));

    // Nothing held: nothing saved, nothing logged.
    support::action_log().clear();
    release_held_versions(context());
    EXPECT_TRUE(review_log().empty());
}

// With a single version in the thread nothing supersedes it, so only its status in the cache can
// release it.
TEST_F(InboxPoll, ReleasesASettledVersionWithoutTouchingFoldersOutsideTmp) {
    // This folder lies beside the temporary one, so the release may forget it but must not delete
    // it.
    const auto outside = dir_ / "elsewhere";
    std::filesystem::create_directories(outside);
    SentEntry e;
    e.version_id = 71;
    e.thread_id = 9;
    e.n = 1;
    e.prep = Prep{"montage", Value{{"assets", outside.string()}}, 0, "", false};
    Registry registry;
    registry.sent = {{"71", e}};
    ASSERT_TRUE(save_registry(dir_, registry).has_value());
    Cache cache;
    cache.threads["9"] = rec(R"({"thread_id":9,"versions":[{"version_id":71,"status":"waiting"}]})");
    ASSERT_TRUE(save_cache(dir_, cache).has_value());
    release_held_versions(context());
    EXPECT_TRUE(load_registry(dir_).value().sent.at("71").prep.has_value()) << "held while waiting";
    cache.threads["9"] = rec(R"({"thread_id":9,"versions":[{"version_id":71,"status":"answered"}]})");
    // release_held_versions reads the cache from the folder, so the changed status has no effect
    // until it is saved.
    ASSERT_TRUE(save_cache(dir_, cache).has_value());
    release_held_versions(context());
    EXPECT_FALSE(load_registry(dir_).value().sent.at("71").prep.has_value());
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(InboxItemsToFetch, FollowsTheStatusTheDirectionAndTheLocalState) {
    struct Case {
        const char* name;
        const char* thread;
        std::optional<LocalState> stored;  // none: no registry entry
        LocalState on_disk;                // what the local check says of an ok entry
        const char* want;                  // "fetch", "gone" or ""
    };
    // Every row uses 31 as the id of the version or answer in question, so one registry key fits
    // both directions. A stored state other than ok is taken as it is: in "expired, missing" the
    // disk check would say ok, and the result is still "gone". A withdrawn version with lost files
    // is neither fetched nor marked, and the id 31.0 is not accepted as an integer.
    const std::vector<Case> cases = {
        {"waiting, unknown", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"waiting"}]})",
         std::nullopt, LocalState::ok, "fetch"},
        {"expired, unknown", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"expired"}]})",
         std::nullopt, LocalState::ok, ""},
        {"withdrawn, files gone", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"withdrawn"}]})",
         LocalState::ok, LocalState::missing, ""},
        {"expired, missing", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"expired"}]})",
         LocalState::missing, LocalState::ok, "gone"},
        {"answered, gone", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"answered"}]})",
         LocalState::gone, LocalState::ok, "fetch"},
        {"downloaded, on disk", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"downloaded"}]})",
         LocalState::ok, LocalState::ok, ""},
        {"unknown word", R"({"thread_id":9,"direction":"in","versions":[{"version_id":31,"status":"archived"}]})",
         std::nullopt, LocalState::ok, ""},
        {"out, no answer", R"({"thread_id":9,"direction":"out","versions":[{"version_id":31,"status":"waiting"}]})",
         std::nullopt, LocalState::ok, ""},
        {"out, answer id 31.0", R"({"thread_id":9,"direction":"out","versions":[{"version_id":1,"answer":{"answer_id":31.0,"status":"sent"}}]})",
         std::nullopt, LocalState::ok, ""},
        {"out, answer sent", R"({"thread_id":9,"direction":"out","versions":[{"version_id":1,"answer":{"answer_id":31,"status":"sent"}}]})",
         std::nullopt, LocalState::ok, "fetch"},
        {"no direction", R"({"thread_id":9,"versions":[{"version_id":31,"status":"waiting"}]})", std::nullopt,
         LocalState::ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value thread = rec(c.thread);
        // In an "out" thread the item to fetch is the answer, so the registry entry below has to
        // be stored under the answer kind.
        const bool answer = thread.value("direction", "") == "out";
        Registry registry;
        if (c.stored) {
            RegEntry e;
            e.kind = item_kind(answer);
            e.id = 31;
            e.local = *c.stored;
            registry.items[item_key(e.kind, 31)] = e;
        }
        const InboxItems items =
            inbox_items_to_fetch({thread}, registry, [&](const RegEntry&) { return c.on_disk; });
        const std::string got = !items.fetch.empty() ? "fetch" : !items.gone.empty() ? "gone" : "";
        EXPECT_EQ(got, c.want);
        // The text above reports a fetch first and would hide an item that landed in both lists;
        // this line catches that.
        EXPECT_LE(items.fetch.size() + items.gone.size(), 1U);
    }
}

TEST_F(InboxPoll, AnOkEntryWithAFileOfAnotherLengthCountsAsMissing) {
    // The temporary stream closes at the end of the statement, so all three bytes are in the file
    // before its length is checked.
    std::ofstream(dir_ / "a.mp4") << "abc";
    RegEntry e;
    e.files = {RegFile{"a.mp4", (dir_ / "a.mp4").string(), 3, "", "main", {}, {}}};
    EXPECT_EQ(local_copy_state(e), LocalState::ok);
    e.files[0].size = 4;
    EXPECT_EQ(local_copy_state(e), LocalState::missing);
    // The file exists, yet a state of gone is returned as stored.
    e.local = LocalState::gone;
    EXPECT_EQ(local_copy_state(e), LocalState::gone);
}

}  // namespace
}  // namespace qn::fb

// The queue snapshot over fixture stores (the empty shape; which sent
// versions hold storage; whether each can be sent again) and the job
// commands: drop (never a download), retry (the stuck mark and last error
// go, the failures stay), download again; a read-only store answering
// "disk:io" with its files as they were; and drops while a preparation
// renders or an upload waits on its storage, after which nothing of the job
// is left and no later pass brings it back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_bytes.h"
#include "fb/engine/engine_pass.h"
#include "fb/engine/up_job.h"
#include "fb/parsed_json.h"
#include "fb/queue_control.h"
#include "fb/review_fixture.h"
#include "fb/review_status.h"
#include "fb/staging.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/video_preparation.h"
#include "storage/storage_fixture.h"

namespace qn::fb::queue_control_test {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using testing::parsed;
namespace fs = std::filesystem;

// Creates the parent folders first, as a stream cannot. The unnamed stream is closed by the end of
// the statement, so the bytes can be read as soon as this returns.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as it would then match at every
// position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// Polls every 10 ms and gives up after the bound. The check comes before the look at the clock, so
// it runs at least once even with a bound of zero.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds bound = 30s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class QueueControl : public testing::ThreadTest {
protected:
    // Preparations run in the background and preparing_jobs is not tied to one fixture, so the
    // list must be empty before the base class tears down; otherwise a render could still be
    // working in this store or show up in the next test.
    void TearDown() override {
        EXPECT_TRUE(eventually([] { return preparing_jobs().empty(); }));
        ThreadTest::TearDown();
    }

    // A failed snapshot is reported here and read as null, so the caller's own comparison fails as
    // well instead of reading an absent value.
    Value queue() {
        auto answer = queue_reply(state.get());
        EXPECT_TRUE(answer);
        return answer ? *answer : Value();
    }
    // The temporary folder differs from run to run, so its path is swapped for a fixed mark before
    // the text is compared.
    std::string queue_text() { return replace_all(base::json::write_pretty(queue()), dir_.string(), "<store>"); }
    // Loaded from disk at each call, so the checks see what a command really saved.
    Journal journal() { return load_journal(dir_).value(); }
    void plant(const Journal& j) { ASSERT_TRUE(save_journal(dir_, j)); }
    // Lists folders as well as files, so an empty folder left behind counts as a leftover. With
    // the error code given, a folder that does not exist yields an empty list instead of an
    // exception.
    std::vector<fs::path> tmp_entries() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(review_tmp_dir(dir_), ec)) out.push_back(e.path());
        return out;
    }

    // Makes a sent version whose files really exist, with the size and hash of the bytes written,
    // so it can be sent again until a test spoils a file. The ordinal is the version's last digit
    // (501 gives 1), and the file name is the version followed by the given name, as in 501a.mp4.
    SentEntry sent(std::int64_t version, std::int64_t thread, std::vector<std::pair<std::string, std::string>> files) {
        SentEntry entry;
        entry.version_id = version;
        entry.thread_id = thread;
        entry.n = version % 10;
        entry.session = "sess";
        entry.link_id = 12;
        entry.thread_kind = "video";
        entry.layout = Value{{"pages", 1}};
        for (const auto& [name, bytes] : files) {
            const fs::path path = dir_ / "files" / std::to_string(thread) / "sent" / (std::to_string(version) + name);
            write_file(path, bytes);
            entry.files.push_back(RegFile{name, path.string(), bytes.size(), fakes::review_sha256(bytes), "main",
                                          std::nullopt, std::nullopt});
        }
        return entry;
    }
};

// The sections are present even when there is nothing in them, so a reader of the snapshot need
// not test for absent members.
TEST_F(QueueControl, AnEmptyStoreAnswersTheEmptyShape) {
    EXPECT_EQ(base::json::write(queue()),
              R"({"asks":{},"held":{"bytes":0,"files":0},"queue":{"dls":[],"msgs":[],"ups":[]},"registry":{},)"
              R"("sent":{},"sources":{}})");
}

TEST_F(QueueControl, SentVersionsAreHeldWhileTheClientMayStillNeedThem) {
    Registry registry;
    // These pairs come out as the snapshot's sources, from a session to its thread.
    registry.session_threads = {{"sess", 7}, {"canvas:main", 8}};
    RegEntry received;
    received.id = 31;
    received.thread_id = 9;
    received.n = 1;
    received.dir = (dir_ / "files" / "9" / "v1").string();
    received.expires_at = 1'900'000'000;
    // A received version appears under registry with the key v:31 and adds nothing to the held
    // totals, which count sent versions.
    registry.items[item_key(ItemKind::version, 31)] = received;
    // Waiting for the client: held.
    registry.sent["501"] = sent(501, 7, {{"a.mp4", "0123456789"}});
    // Answered: not held, though its file is there.
    registry.sent["502"] = sent(502, 7, {{"a.mp4", "0123456789"}});
    // Never polled: held; one file deleted, one rewritten longer, so it
    // cannot be sent again and only the second counts, at its size now.
    SentEntry spoilt = sent(503, 8, {{"a.mp4", "0123456789"}, {"b.png", "png"}});
    // Spoiled after the entry was built, so the registry keeps the old size and hash. The snapshot
    // still shows the recorded size 3 for b.png, while held counts the 10 bytes now on disk.
    fs::remove(spoilt.files[0].path);
    write_file(spoilt.files[1].path, "png-longer");
    registry.sent["503"] = spoilt;
    // Expired without a re-upload: not held.
    registry.sent["504"] = sent(504, 7, {{"a.mp4", "0123456789"}});
    // Expired and offered again: held, with its montage's assets (three
    // files and a nested folder of two).
    SentEntry montage = sent(505, 7, {{"a.mp4", "0123456789"}});
    const fs::path assets = review_tmp_dir(dir_) / "a-505";
    for (const char* name : {"x", "y", "z"}) write_file(assets / name, "0123456789");
    for (const char* name : {"p", "q"}) write_file(assets / "nested" / name, "abcd");
    // The asset folder is known only through the preparation's parameters, so that is where the
    // count must find it. Neither the preparation nor the layout of a sent entry appears in the
    // snapshot.
    montage.prep = Prep{"montage", Value{{"assets", assets.string()}}, 2.0, "", false};
    registry.sent["505"] = montage;
    ASSERT_TRUE(save_registry(dir_, registry));

    Cache cache;
    // The statuses that decide about holding come from this cached thread. Thread 8 is left out on
    // purpose, which makes version 503 the one never polled.
    cache.threads["7"] = parsed(R"({"versions":[
        {"version_id":501,"status":"waiting"},{"version_id":502,"status":"answered"},
        {"version_id":504,"status":"expired"},{"version_id":505,"status":"expired","can_reupload":true}]})");
    cache.asks["12"] = parsed(R"({"asked_at":1700000000,"retry_at":1700086400})");
    ASSERT_TRUE(save_cache(dir_, cache));

    const std::string text = queue_text();
    // The held totals add up like this: 501 gives one file of 10 bytes, 503 one of 10, and 505 its
    // own 10 plus assets of 3 times 10 and 2 times 4, which is 48 in six files. Together that is
    // 68 bytes in 8 files; 502 and 504 add nothing.
    EXPECT_EQ(text, R"({
  "asks": {
    "12": {
      "asked_at": 1700000000,
      "retry_at": 1700086400
    }
  },
  "held": {
    "bytes": 68,
    "files": 8
  },
  "queue": {
    "dls": [],
    "msgs": [],
    "ups": []
  },
  "registry": {
    "v:31": {
      "dir": "<store>/files/9/v1",
      "downloaded_at": 0,
      "expires_at": 1900000000,
      "files": [],
      "id": 31,
      "kind": "version",
      "layout": null,
      "local": "ok",
      "n": 1,
      "server_expired": false,
      "thread_id": 9
    }
  },
  "sent": {
    "501": {
      "files": [
        {
          "group_id": null,
          "item_id": null,
          "name": "a.mp4",
          "path": "<store>/files/7/sent/501a.mp4",
          "role": "main",
          "sha256": "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
          "size": 10
        }
      ],
      "link_id": 12,
      "n": 1,
      "preset": null,
      "session": "sess",
      "source": null,
      "source_ok": true,
      "thread_id": 7,
      "thread_kind": "video",
      "version_id": 501
    },
    "502": {
      "files": [
        {
          "group_id": null,
          "item_id": null,
          "name": "a.mp4",
          "path": "<store>/files/7/sent/502a.mp4",
          "role": "main",
          "sha256": "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
          "size": 10
        }
      ],
      "link_id": 12,
      "n": 2,
      "preset": null,
      "session": "sess",
      "source": null,
      "source_ok": true,
      "thread_id": 7,
      "thread_kind": "video",
      "version_id": 502
    },
    "503": {
      "files": [
        {
          "group_id": null,
          "item_id": null,
          "name": "a.mp4",
          "path": "<store>/files/8/sent/503a.mp4",
          "role": "main",
          "sha256": "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
          "size": 10
        },
        {
          "group_id": null,
          "item_id": null,
          "name": "b.png",
          "path": "<store>/files/8/sent/503b.png",
          "role": "main",
          "sha256": "8f8cbb7dcf46e0bc7d53265749a6c17d116093a6ba95e442764060c76fd4a86c",
          "size": 3
        }
      ],
      "link_id": 12,
      "n": 3,
      "preset": null,
      "session": "sess",
      "source": null,
      "source_ok": false,
      "thread_id": 8,
      "thread_kind": "video",
      "version_id": 503
    },
    "504": {
      "files": [
        {
          "group_id": null,
          "item_id": null,
          "name": "a.mp4",
          "path": "<store>/files/7/sent/504a.mp4",
          "role": "main",
          "sha256": "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
          "size": 10
        }
      ],
      "link_id": 12,
      "n": 4,
      "preset": null,
      "session": "sess",
      "source": null,
      "source_ok": true,
      "thread_id": 7,
      "thread_kind": "video",
      "version_id": 504
    },
    "505": {
      "files": [
        {
          "group_id": null,
          "item_id": null,
          "name": "a.mp4",
          "path": "<store>/files/7/sent/505a.mp4",
          "role": "main",
          "sha256": "84d89877f0d4041efb6bf91a16f0248f2fd573e6af05c19f96bedb9f882f7882",
          "size": 10
        }
      ],
      "link_id": 12,
      "n": 5,
      "preset": null,
      "session": "sess",
      "source": null,
      "source_ok": true,
      "thread_id": 7,
      "thread_kind": "video",
      "version_id": 505
    }
  },
  "sources": {
    "canvas:main": 8,
    "sess": 7
  }
})");
}

// The upload owns two things in the temporary folder, a staged picture and a montage's asset
// folder, and both must go with it. The download is there to show that its key is answered like an
// unknown id.
TEST_F(QueueControl, DropTakesUploadsAndMessagesButNeverADownload) {
    Journal j;
    UpJob up = new_up_job("version", 1);
    up.files.push_back(UpSrc{});
    up.files[0].path = (review_tmp_dir(dir_) / "staged" / "still.png").string();
    write_file(up.files[0].path, "png");
    const fs::path assets = review_tmp_dir(dir_) / "a-1";
    write_file(assets / "clip.mov", "mov");
    up.prep = Prep{"montage", Value{{"assets", assets.string()}}, 1.0, review_tmp_path(dir_, up.id).string(), false};
    j.ups.push_back(up);
    j.msgs.push_back(new_msg_job(7, "Привет", std::nullopt, std::nullopt, 1));
    DlJob dl;
    dl.kind = "version";
    dl.id = 31;
    j.dls.push_back(dl);
    plant(j);

    // v:31 is the key of the queued download, the first letter of its kind and its id; the drop
    // answers false and the job stays.
    EXPECT_EQ(job_drop(state.get(), "v:31").value(), parsed(R"({"ok":false})"));
    EXPECT_EQ(job_drop(state.get(), "nothing").value(), parsed(R"({"ok":false})"));
    EXPECT_EQ(job_drop(state.get(), j.msgs[0].id).value(), parsed(R"({"ok":true})"));
    EXPECT_EQ(job_drop(state.get(), up.id).value(), parsed(R"({"ok":true})"));

    const Journal after = journal();
    EXPECT_TRUE(after.ups.empty());
    EXPECT_TRUE(after.msgs.empty());
    ASSERT_EQ(after.dls.size(), 1u);
    // The folders that held the staged file and the assets are gone too, not just the files in
    // them.
    EXPECT_TRUE(tmp_entries().empty());
    // Each call leaves one line, in the order of the calls, including the two that found nothing
    // to drop.
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.job.drop - false", "fb.job.drop - false",
                                                      "fb.job.drop - true", "fb.job.drop - true"}));
    // A drop does not wake the engine, as it gives it no new work; a retry and a download asked
    // for again do.
    EXPECT_EQ(wakes.load(), 0);
}

// One stuck job of each kind, each with its own failure count, so that a count that was reset or
// mixed up would show. Uploads and messages are named by their job id, the download by its key
// a:31.
TEST_F(QueueControl, RetryFreesAStuckJobAndKeepsItsFailures) {
    Journal j;
    UpJob up = new_up_job("version", 1);
    up.stuck = true;
    up.fails = 4;
    up.last_err = "upload_target";
    j.ups.push_back(up);
    MsgJob msg = new_msg_job(7, "Привет", std::nullopt, std::nullopt, 1);
    msg.stuck = true;
    msg.fails = 1;
    msg.last_err = "bad_request";
    j.msgs.push_back(msg);
    DlJob dl;
    dl.kind = "answer";
    dl.id = 31;
    dl.stuck = true;
    dl.fails = 5;
    dl.mismatches = 5;
    dl.last_err = "sha256";
    j.dls.push_back(dl);
    plant(j);

    for (const std::string& id : {up.id, msg.id, std::string("a:31")}) {
        EXPECT_EQ(job_retry(state.get(), id).value(), parsed(R"({"ok":true})")) << id;
    }
    // Not a job: a download named as a version, an unknown id.
    for (const char* id : {"v:31", "a:x", "nothing"}) {
        EXPECT_EQ(job_retry(state.get(), id).value(), parsed(R"({"ok":false})")) << id;
    }
    const Journal after = journal();
    EXPECT_FALSE(after.ups[0].stuck);
    EXPECT_EQ(after.ups[0].last_err, "");
    EXPECT_EQ(after.ups[0].fails, 4u);
    EXPECT_FALSE(after.msgs[0].stuck);
    EXPECT_EQ(after.msgs[0].last_err, "");
    EXPECT_EQ(after.msgs[0].fails, 1u);
    EXPECT_FALSE(after.dls[0].stuck);
    EXPECT_EQ(after.dls[0].last_err, "");
    EXPECT_EQ(after.dls[0].fails, 5u);
    // Unlike the failures, which stay at 5, the count of mismatches starts again from 0.
    EXPECT_EQ(after.dls[0].mismatches, 0u);
    // Only the three retries that found a job are logged, and the same number of wakes follows;
    // the three unknown names leave neither.
    EXPECT_EQ(review_log(), std::vector<std::string>(3, "fb.job.retry - -"));
    EXPECT_EQ(wakes.load(), 3);
}

TEST_F(QueueControl, RedownloadQueuesAReceivedItemOnce) {
    Registry registry;
    // Three received items that differ in kind, id and the service's expired mark. Their expiry
    // times are the same, so the refusal of 33 can come only from the mark.
    for (const auto& [kind, id, expired] : {std::tuple{ItemKind::version, 31, false}, std::tuple{ItemKind::answer, 32, false},
                                            std::tuple{ItemKind::version, 33, true}}) {
        RegEntry e;
        e.kind = kind;
        e.id = id;
        e.thread_id = 9;
        e.n = 2;
        e.expires_at = 1'900'000'000;
        e.server_expired = expired;
        registry.items[item_key(kind, id)] = e;
    }
    ASSERT_TRUE(save_registry(dir_, registry));

    EXPECT_EQ(redownload_reply(state.get(), "version", 31).value(), parsed(R"({"queued":true})"));
    // The job for this version is already queued, so the second request adds none and says so.
    EXPECT_EQ(redownload_reply(state.get(), "version", 31).value(), parsed(R"({"queued":false})"));
    EXPECT_EQ(redownload_reply(state.get(), "answer", 32).value(), parsed(R"({"queued":true})"));
    // The kind is compared exactly: "Answer" names a version.
    EXPECT_EQ(redownload_reply(state.get(), "Answer", 32).error().code, "not_found");
    // Item 31 exists only as a version: kind and id together make the key, so asking for it as an
    // answer finds nothing.
    EXPECT_EQ(redownload_reply(state.get(), "answer", 31).error().code, "not_found");
    EXPECT_EQ(redownload_reply(state.get(), "version", 33).error().code, "expired");
    // Three requests were accepted and three refused, so the repeated one wakes the engine too,
    // although it queued nothing.
    EXPECT_EQ(wakes.load(), 3);

    const Journal after = journal();
    // The new jobs take their thread, ordinal and expiry from the registry entry, since the
    // request names only a kind and an id.
    ASSERT_EQ(after.dls.size(), 2u);
    EXPECT_EQ(after.dls[0].kind, "version");
    EXPECT_EQ(after.dls[0].thread_id, 9);
    EXPECT_EQ(after.dls[0].n, 2);
    EXPECT_EQ(after.dls[0].expires_at, 1'900'000'000);
    EXPECT_EQ(after.dls[1].kind, "answer");
}

// The four commands run as a user who may read the store but not write to it. A change that cannot
// be saved must be answered as disk:io, and the journal must afterwards hold the same bytes.
TEST_F(QueueControl, AReadOnlyStoreAnswersDiskIoAndKeepsItsFiles) {
    Journal j;
    UpJob up = new_up_job("version", 1);
    up.stuck = true;
    up.last_err = "upload_target";
    j.ups.push_back(up);
    j.msgs.push_back(new_msg_job(7, "Привет", std::nullopt, std::nullopt, 1));
    plant(j);
    const std::string before = qn::testing::read_file(dir_ / "journal.json");
    // Modes 0755 and 0644 let another user enter the folder and read the journal, while writing
    // stays with the owner.
    for (fs::path at = dir_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0755));
    fs::permissions(dir_ / "journal.json", fs::perms(0644));

    using storage::testing::ChildOptions;
    // Permission bits do not stop a privileged user, so the commands run in a child process
    // without privileges. Its results come back as one string and are judged in the parent.
    const std::string outcome = storage::testing::in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        // A probe file that can be created means the modes do not bind this user, and the answers
        // would then prove nothing.
        if (std::ofstream(dir_ / "probe").good()) return std::string("writable");
        std::string codes;
        for (auto answer : {job_retry(state.get(), up.id), job_drop(state.get(), up.id),
                            job_drop(state.get(), j.msgs[0].id), notice_ack_reply(state.get())}) {
            codes += (answer ? std::string("answered") : answer.error().code) + " ";
        }
        return codes;
    });
    // Where the switch of user does not work the test is skipped instead of passing on answers it
    // never got.
    if (outcome == "writable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(outcome, "disk:io disk:io disk:io disk:io ");
    EXPECT_EQ(qn::testing::read_file(dir_ / "journal.json"), before);
    // Acknowledging the notice is the command among the four that would save preferences; its
    // failure must not leave a file behind.
    EXPECT_FALSE(fs::exists(dir_ / "prefs.json"));
}

// A render that runs until its key is cancelled, having written part of its
// file, and then ends when the test lets it.
class SlowRender {
public:
    // The functions hold this object and the counter by reference, so both must outlive the moment
    // the engine's hooks are replaced.
    EngineHooks hooks(std::atomic<int>& wakes) {
        return EngineHooks{
            [this](const std::string&, const Prep& prep) -> base::Result<void> {
                // Written before started_ is set, so once wait_started returns there is a partial
                // file for the clean-up to deal with.
                write_file(prep.out, "partial");
                std::unique_lock lock(mutex_);
                started_ = true;
                changed_.notify_all();
                // Both the cancel and the test's leave are needed to end the wait, and the lock is
                // free meanwhile so that the other hooks can run. The 20 seconds keep a lost
                // cancel from hanging the background thread.
                changed_.wait_for(lock, 20s, [this] { return !cancelled_.empty() && let_go_; });
                return base::fail("cancelled");
            },
            [&wakes] { ++wakes; },
            [this](const std::string&) {
                std::lock_guard lock(mutex_);
                return progress_;
            },
            [] { return false; },
            [this](const std::string& key) {
                std::lock_guard lock(mutex_);
                cancelled_ = key;
                changed_.notify_all();
            }};
    }
    // The flag is checked under the lock, so a render that started before this call is not missed.
    bool wait_started() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return started_; });
    }
    std::string cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // Kept apart from the cancel, so that the test can look at the store after the job was dropped
    // and before the render has ended.
    void let_go() {
        std::lock_guard lock(mutex_);
        let_go_ = true;
        changed_.notify_all();
    }
    void set_progress(std::optional<double> value) {
        std::lock_guard lock(mutex_);
        progress_ = value;
    }

private:
    std::optional<double> progress_ = 0.25;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool let_go_ = false;
    std::string cancelled_;
};

// The order matters: the render must be running before the drop, and the drop must return while it
// still runs. The checks in between see a job already gone from the journal whose assets are still
// in use.
TEST_F(QueueControl, ADropDuringThePreparationLeavesNothingOfTheJob) {
    SlowRender render;
    store_engine_hooks(render.hooks(wakes));
    UpJob job = new_up_job("version", 1);
    job.session = "sess";
    job.thread_id = 7;
    const fs::path assets = review_tmp_dir(dir_) / "a-9";
    write_file(assets / "clip.mov", "mov-bytes");
    job.prep = Prep{"montage", Value{{"assets", assets.string()}}, 1.0, review_tmp_path(dir_, job.id).string(), false};
    Journal j;
    j.ups.push_back(job);
    plant(j);

    // The turn does not wait for the render: it starts it in the background and puts the job off
    // with the reason "prep".
    EXPECT_EQ(run_up_job(ctx, job.id), JobOutcome::later("prep"));
    ASSERT_TRUE(render.wait_started());
    // The running render's progress as the queue shows it: a number only
    // when it is a finite one of 0 or more.
    const std::optional<double> answers[] = {0.25, -0.5, std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(), std::nullopt};
    // Of the five answers only 0.25 is shown as a number; -0.5, not-a-number, infinity and no
    // answer all come out as null. The comparison with 0.25 is false for not-a-number and for an
    // empty optional, so the same line serves them all. The preparation counts as running
    // throughout.
    for (const auto& answer : answers) {
        render.set_progress(answer);
        const Value prep = queue()["queue"]["ups"][0]["prep"];
        EXPECT_EQ(prep["running"], true);
        EXPECT_EQ(prep["pct"], answer == 0.25 ? Value(0.25) : Value(nullptr));
        EXPECT_EQ(prep["failed"], false);
    }

    EXPECT_EQ(job_drop(state.get(), job.id).value(), parsed(R"({"ok":true})"));
    EXPECT_TRUE(journal().ups.empty());
    // The drop cancels the render by the key made from the job's id, which is what reaches the
    // cancel hook.
    EXPECT_EQ(render.cancelled(), prep_run_key(job.id));
    // The render still reads the assets: they stay until it has ended.
    EXPECT_TRUE(fs::exists(assets / "clip.mov"));
    render.let_go();
    // The clean-up belongs to the end of the background work, so the folder can be checked for
    // leftovers only after the list of preparations is empty.
    ASSERT_TRUE(eventually([] { return preparing_jobs().empty(); }));
    EXPECT_TRUE(tmp_entries().empty());

    // Later passes find nothing to bring back.
    store_engine_hooks(EngineHooks{{}, [this] { ++wakes; }, {}, {}, {}});
    // A turn for an id that is no longer in the journal ends as done, not as a failure or a later
    // try.
    EXPECT_EQ(run_up_job(ctx, job.id), JobOutcome::done());
    EXPECT_EQ(run_engine_pass(ctx), (PassResult{0, false}));
    EXPECT_TRUE(journal().ups.empty());
    EXPECT_TRUE(tmp_entries().empty());
    // Covers the whole test: the job was dropped before its files were ready, so the service was
    // never asked for anything.
    EXPECT_TRUE(review->requests().empty());
}

TEST_F(QueueControl, ADropDuringAStalledUploadLeavesNothingOfTheJob) {
    // The double holds the upload for 20 seconds and the job's stall limit below is 3, so the
    // transfer ends by the stall and not by a reply.
    review->with_state([](fakes::ReviewState& s) { s.put_hold = 20s; });
    UpJob job = new_up_job("version", 1);
    job.session = "sess";
    job.thread_id = 7;
    const std::string bytes = qn::testing::random_bytes(200'000, 3);
    UpSrc file;
    file.name = "cut.mp4";
    // The file lies in the review's temporary folder under the job's id, so it belongs to the job
    // and must disappear with it.
    file.path = (review_tmp_dir(dir_) / (job.id + "-cut.mp4")).string();
    write_file(file.path, bytes);
    file.mime = "video/mp4";
    file.size = bytes.size();
    file.sha256 = fakes::review_sha256(bytes);
    file.role = "main";
    job.files.push_back(file);
    Journal j;
    j.ups.push_back(job);
    plant(j);

    UpJobEnv env;
    env.limits.stall = 3s;
    JobOutcome outcome = JobOutcome::done();
    // The turn blocks in the transfer, so it gets its own thread and the drop comes from this one.
    // outcome is read only after the join, which is why it needs no lock.
    std::thread turn([&] { outcome = run_up_job(ctx, job.id, env); });
    // Read through with_state because the double's server changes these counts meanwhile. Before
    // the job has asked for a target there is none, which counts as zero.
    const auto puts = [this] {
        return review->with_state([](fakes::ReviewState& s) { return s.targets.empty() ? 0 : s.targets[0].puts; });
    };
    // The drop must fall in the middle of the transfer, so it waits until the first PUT has
    // reached the storage.
    ASSERT_TRUE(eventually([&] { return puts() > 0; }));
    EXPECT_EQ(job_drop(state.get(), job.id).value(), parsed(R"({"ok":true})"));
    // The job leaves the journal at once, while its turn is still waiting on the storage.
    EXPECT_TRUE(journal().ups.empty());
    // Still being read: its file stays until the turn is over.
    EXPECT_TRUE(fs::exists(file.path));
    turn.join();
    // The stall that ends the transfer is no failure of a job that is gone.
    EXPECT_EQ(outcome, JobOutcome::done());
    // The interface must not be told of a failed upload for a job the user has already dropped.
    EXPECT_TRUE(events_of("up-fail").empty());
    EXPECT_TRUE(tmp_entries().empty());

    // Empties the record of requests, so that whatever the second turn sends would stand alone.
    review->clear();
    EXPECT_EQ(run_up_job(ctx, job.id, env), JobOutcome::done());
    EXPECT_TRUE(journal().ups.empty());
    EXPECT_TRUE(review->requests().empty());
    // Still the one PUT from before the drop: neither the rest of the first turn nor the second
    // one tried again.
    EXPECT_EQ(puts(), 1);
}

}  // namespace
}  // namespace qn::fb::queue_control_test

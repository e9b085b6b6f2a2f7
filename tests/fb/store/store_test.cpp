// The review store on disk: where it lives, how its files are read, set
// aside, repaired and written, and the lock that keeps changes whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "base/file_read.h"
#include "common/temp_folder.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "net/netlog.h"
#include "storage/atomic.h"
#include "storage/storage_fixture.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
using storage::testing::ChildOptions;
using storage::testing::in_child;

// Reads in binary so that tests can compare files byte for byte. A file that is missing or can't
// be opened gives an empty string rather than a failure, so an expected text should not be empty
// unless that case is meant.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates and rewrites the file in place, unlike a store save, so an existing file keeps its
// inode and mode bits. The stream is a temporary that closes at the end of the statement, so the
// bytes are written out before the function returns.
void put_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Masks down to the nine read, write and execute bits, so a set-group-id or sticky bit inherited
// from the surrounding folder doesn't upset a comparison with 0700 or 0600.
unsigned mode_of(const fs::path& path) {
    return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}

std::vector<fs::path> set_aside_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code overload a missing folder yields an end iterator instead of an
    // exception, so a store that was never made counts as having nothing set aside.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with("journal.json.bad-")) out.push_back(entry.path());
    }
    return out;
}

// Filters on the area and the exact name, so a test can count one kind of entry whatever else was
// logged since the last clear.
std::vector<support::ActionEntry> review_entries(std::string_view name) {
    std::vector<support::ActionEntry> out;
    for (auto& entry : support::actionlog_entries_copy()) {
        if (entry.area == "review" && entry.name == name) out.push_back(std::move(entry));
    }
    return out;
}

// The inode tells whether a file was replaced. A store save puts a new file in the old one's place
// and so changes it, even when the text is the same; an unchanged inode means no save took place.
// value() throws for a path that can't be looked up, which fails the test.
std::uint64_t inode_of(const fs::path& path) { return base::file_read::path_info(path).value().inode; }

// Gives each job a fresh, well-formed key, so loading it triggers no repair. Tests about repair
// overwrite idem afterwards.
UpJob job(std::string id, std::string title = "") {
    UpJob out;
    out.id = std::move(id);
    out.idem = new_uuid();
    out.kind = "version";
    out.title = std::move(title);
    return out;
}

// Both logs belong to the process and outlive a single test, so they are cleared before each one;
// the tests below count entries exactly.
class ReviewStore : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Only the path is set here. None of the three levels below dir_ is created, which lets a
        // test check that reading makes no folders and that the first save makes them all.
        store_ = dir_ / "data" / "eu.qn.veduzade" / "feedback";
        (void)support::actionlog_clear();
        net::netlog_clear();
    }
    fs::path journal() const { return store_ / "journal.json"; }

    fs::path store_;
};

TEST_F(ReviewStore, LivesUnderTheUserDataFolderOnlyForItsUser) {
    EXPECT_EQ(review_store_dir("/home/u/.local/share", "eu.qn.veduzade"),
              fs::path("/home/u/.local/share/eu.qn.veduzade/feedback"));

    // Nothing is made by reading: a missing folder is an empty store.
    auto empty = load_journal(store_);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_TRUE(empty->empty());
    // Looks at the parent rather than store_ itself, so a load that created only the upper folders
    // would be caught too.
    EXPECT_FALSE(fs::exists(store_.parent_path()));

    // The first save makes the folder; folders 0700, files 0600, also over
    // a file that had wider bits.
    ASSERT_TRUE(save_journal(store_, Journal{}));
    EXPECT_EQ(mode_of(store_), 0700u);
    EXPECT_EQ(mode_of(journal()), 0600u);
    // Widens the mode on purpose: a save that copied the mode of the file it replaces would leave
    // 0644 and fail the check after it.
    fs::permissions(journal(), fs::perms(0644));
    ASSERT_TRUE(save_journal(store_, Journal{}));
    EXPECT_EQ(mode_of(journal()), 0600u);
    EXPECT_EQ(read_file(journal()), journal_text(Journal{}));

    // The store folder already exists from the saves above, so this also shows that creating the
    // store over an existing one succeeds and adds the subfolders.
    ASSERT_TRUE(create_review_store(store_));
    for (const char* sub : {"tmp", "files"}) EXPECT_EQ(mode_of(store_ / sub), 0700u) << sub;
}

// A file that was read but does not parse must not fail the load. It is renamed with its bytes
// intact, one line goes to each log, and the caller gets an empty journal. The inputs range from
// no content at all, through a byte order mark, a second document, a repeated member and missing
// job fields, to brackets nested 128 deep.
TEST_F(ReviewStore, UnparsableFilesAreSetAsideWithTheirBytes) {
    const std::vector<std::string> broken = {
        "",
        " \n\t ",
        "\xEF\xBB\xBF{}",
        "{} {}",
        R"({"ups":null})",
        R"({"ups":[{"id":"j","kind":"version"}]})",
        R"({"v":1,"v":1})",
        std::string(128, '[') + std::string(128, ']'),
        // A pre-signed target in a broken file reaches neither log.
        R"({"ups":[{"id":"j","kind":"version","files":[{"up":{"url":"https://up.example/k?X-Signature=s3cr3t"}}]}]})",
    };
    for (const std::string& bytes : broken) {
        (void)support::actionlog_clear();
        // Both logs are emptied on every pass because the checks below expect exactly one line in
        // each for this input alone.
        net::netlog_clear();
        put_file(journal(), bytes);
        // The clock is read on both sides of the load, so the stamp in the new file name can be
        // checked against a range. An exact comparison would fail whenever the second changes
        // during the load.
        const std::int64_t before = store_now_secs();
        auto loaded = load_journal(store_);
        const std::int64_t after = store_now_secs();
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_TRUE(loaded->empty()) << bytes;
        EXPECT_EQ(loaded->v, 0u);
        EXPECT_FALSE(fs::exists(journal())) << bytes;

        auto aside = set_aside_files(store_);
        ASSERT_EQ(aside.size(), 1u) << bytes;
        // The name is the fixed prefix followed by the time in seconds, so cutting the prefix off
        // leaves the number to parse. stoll throws, and so fails the test, if no digits follow.
        const std::int64_t secs = std::stoll(aside[0].filename().string().substr(std::string("journal.json.bad-").size()));
        EXPECT_GE(secs, before);
        EXPECT_LE(secs, after);
        EXPECT_EQ(read_file(aside[0]), bytes);
        // Removed so that the next pass finds one file again. Passes can fall within the same
        // second, where their set-aside names would carry the same stamp.
        fs::remove(aside[0]);

        auto lines = net::netlog_tail(80);
        ASSERT_EQ(lines.size(), 1u) << bytes;
        // Only the end of the line is compared, which leaves room for whatever the log puts in
        // front of the text.
        EXPECT_TRUE(lines[0].ends_with(kStoreBadLine)) << lines[0];
        // Goes through the entries of every area, not just the review ones, since the target must
        // not show up in any detail. An entry without a detail is searched as an empty string.
        for (const auto& entry : support::actionlog_entries_copy()) {
            EXPECT_EQ(entry.detail.value_or("").find("s3cr3t"), std::string::npos) << entry.name;
        }
        auto entries = review_entries("fb.store.bad");
        ASSERT_EQ(entries.size(), 1u) << bytes;
        EXPECT_EQ(entries[0].kind, "warn");
        EXPECT_FALSE(entries[0].detail);
        // ok is optional, and an unset value does not equal false, so this demands an explicit
        // false and not just the absence of true.
        EXPECT_EQ(entries[0].ok, false);
    }

    // "{}" reads as the empty journal: nothing set aside, logged or saved.
    (void)support::actionlog_clear();
    put_file(journal(), "{}");
    // Taken after put_file has written the text, so a later change of inode could only come from
    // the load.
    const auto inode = inode_of(journal());
    auto loaded = load_journal(store_);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
    EXPECT_EQ(read_file(journal()), "{}");
    EXPECT_EQ(inode_of(journal()), inode);
    EXPECT_TRUE(set_aside_files(store_).empty());
    EXPECT_TRUE(review_entries("fb.store.bad").empty());
}

// A reader without the lock that meets a broken file must not move aside
// the good file a writer puts in its place meanwhile.
TEST_F(ReviewStore, AReplacedFileIsReadAgainNotSetAside) {
    // The parse callback is used as a hook into the middle of read_store_file. On its first call
    // it saves a good journal and then reports the old text as broken. The reader has to notice
    // that the file on disk is no longer the one it read, and start over instead of renaming it.
    put_file(journal(), "{broken");
    Journal good;
    good.ups.push_back(job("kept"));
    int parses = 0;
    auto read = read_store_file(store_, kJournalFileName, [&](std::string_view text) -> base::Result<void> {
        // The counter limits the injected save to the first pass. The second pass sees the good
        // text, parses it and ends the loop, hence exactly two parses.
        if (++parses == 1) {
            EXPECT_EQ(text, "{broken");
            EXPECT_TRUE(save_journal(store_, good));  // the writer's save lands between read and set-aside
        }
        auto parsed = journal_from_text(text);
        if (!parsed) return std::unexpected(parsed.error());
        return {};
    });
    ASSERT_TRUE(read) << read.error().message;
    // The outcome is that of the second read. The failure of the first leaves no trace: no
    // set-aside file and no log entry.
    EXPECT_EQ(*read, StoreRead::parsed);
    EXPECT_EQ(parses, 2);
    EXPECT_EQ(read_file(journal()), journal_text(good));
    EXPECT_TRUE(set_aside_files(store_).empty());
    EXPECT_TRUE(review_entries("fb.store.bad").empty());
}

// A read error says nothing about the content, so the file must be neither set aside nor
// overwritten. If the removal took the unreadable journal for an empty one and saved it, job "a"
// would be lost.
TEST_F(ReviewStore, AFileThatCannotBeReadIsLeftAloneAndTheChangeFails) {
    Journal stored;
    stored.ups.push_back(job("a"));
    ASSERT_TRUE(save_journal(store_, stored));
    const std::string bytes = read_file(journal());
    // The unprivileged user may write the folder, so only the read refuses.
    for (fs::path at = store_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0777));
    // No bits at all, so the owner is refused as well. The folders were opened to everyone, store_
    // up to and including dir_, so renaming the file would still be possible and only the store's
    // own restraint prevents it.
    fs::permissions(journal(), fs::perms::none);

    // Runs in a child process without privileges because mode bits don't stop root. The results
    // come back joined in one string, which the parent checks.
    const std::string outcome = in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        // Probes whether the mode bits bind this child at all. If it can still read the file, the
        // case can't be produced here and the test is skipped instead of failing.
        if (std::ifstream(journal()).good()) return std::string("readable");
        auto removed = journal_remove_up(store_, "a");
        auto found = journal_find_up(store_, "a");
        auto loaded = load_journal(store_);
        return (removed ? std::string("saved") : removed.error().message) + " " +
               (found ? std::string("found") : found.error().message) + " " +
               (loaded ? std::string("loaded") : loaded.error().message);
    });
    if (outcome == "readable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(outcome, "disk:io disk:io disk:io");
    // Gives the owner access again, so that the parent can compare the bytes with those saved
    // before.
    fs::permissions(journal(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(journal()), bytes);
    EXPECT_TRUE(set_aside_files(store_).empty());
}

// Loading replaces malformed idempotency keys with new ones and saves the journal once for all of
// them. A request's key must stay the same between attempts, so a repair has to reach the disk:
// otherwise each load would make up another key.
TEST_F(ReviewStore, MalformedKeysAreRepairedWithOneSave) {
    Journal stored;
    stored.ups.push_back(job("u"));
    stored.ups[0].idem = "";
    stored.ups.push_back(job("fine"));
    // The first form lacks the dashes and the second has braces around it, so both count as
    // malformed. The third is well formed, as upper case hex digits are accepted.
    for (const char* idem : {"0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                             "0F8FAD5B-D9CB-469F-A165-70867728950E"}) {
        MsgJob message;
        message.id = "m";
        message.idem = idem;
        stored.msgs.push_back(message);
    }
    // A download job with only its kind set. It must not add to the number of repaired records
    // checked below.
    DlJob download;
    download.kind = "version";
    stored.dls.push_back(download);
    ASSERT_TRUE(save_journal(store_, stored));

    auto repaired = load_journal(store_);
    ASSERT_TRUE(repaired) << repaired.error().message;
    EXPECT_EQ(repaired->ups[0].id, "u");
    EXPECT_TRUE(well_formed_idem(repaired->ups[0].idem));
    // Index 14 is the first digit of the third group, after 8 digits, a dash, 4 digits and a dash.
    // In a UUID it holds the version, so the new key is a random one, version 4.
    EXPECT_EQ(repaired->ups[0].idem[14], '4');
    EXPECT_EQ(repaired->ups[1].idem, stored.ups[1].idem);
    EXPECT_NE(repaired->msgs[0].idem, stored.msgs[0].idem);
    EXPECT_NE(repaired->msgs[1].idem, stored.msgs[1].idem);
    // A well-formed key stays exactly as stored and isn't turned to lower case, since a changed
    // spelling would be a different key to a service that compares text.
    EXPECT_EQ(repaired->msgs[2].idem, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(read_file(journal()), journal_text(*repaired));
    auto entries = review_entries("fb.journal.uuid");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, "net");
    // Three records: the upload with the empty key and the first two messages. The second upload,
    // the upper case message and the download are not counted, and the three repairs share a
    // single entry.
    EXPECT_EQ(entries[0].detail, "records=3");
    // Passes only when ok is unset, since an optional holding false still converts to true. The
    // entry therefore carries no outcome, unlike the one for a file set aside.
    EXPECT_FALSE(entries[0].ok);

    // Repaired once: the next load neither writes nor logs.
    const auto inode = inode_of(journal());
    auto again = load_journal(store_);
    ASSERT_TRUE(again);
    EXPECT_EQ(journal_text(*again), journal_text(*repaired));
    EXPECT_EQ(inode_of(journal()), inode);
    EXPECT_EQ(review_entries("fb.journal.uuid").size(), 1u);
}

// When the repaired journal can't be written, the load still succeeds and hands out the new key in
// memory. The entry is left out because the repair did not last: the file keeps the bad key and
// the next load will meet it again.
TEST_F(ReviewStore, ARepairThatCannotBeSavedIsNotLogged) {
    Journal stored;
    stored.ups.push_back(job("u"));
    // Saving does not check keys, so the malformed one reaches the disk as it is and is left for
    // the load to find.
    stored.ups[0].idem = "x";
    ASSERT_TRUE(save_journal(store_, stored));
    fs::permissions(journal(), fs::perms(0644));
    // Opens the folders from store_ up to dir_ for passing through and reading but not for
    // writing. Together with the readable file this lets the child load the journal but not create
    // the file a save needs.
    for (fs::path at = store_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0755));
    const std::string bytes = read_file(journal());

    const std::string outcome = in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        // If the child can create a file here, a save would succeed as well and the case can't be
        // produced, so the test is skipped.
        if (std::ofstream(store_ / "probe").good()) return std::string("writable");
        auto loaded = load_journal(store_);
        if (!loaded) return loaded.error().message;
        return std::string(well_formed_idem(loaded->ups[0].idem) ? "repaired " : "kept ") +
               std::to_string(review_entries("fb.journal.uuid").size());
    });
    if (outcome == "writable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(outcome, "repaired 0");
    EXPECT_EQ(read_file(journal()), bytes);
}

// Builds a journal large enough for a save to take noticeable time, so that a kill can land inside
// it. The title goes into several fields of each job, which makes two journals with different
// titles differ throughout.
Journal big_journal(std::size_t jobs, const std::string& title) {
    Journal journal;
    for (std::size_t k = 0; k < jobs; ++k) {
        UpJob one = job(new_uuid(), title);
        one.layout = base::json::Value{{"k", k}, {"title", title}};
        UpSrc file;
        file.path = "/tmp/" + title + std::to_string(k);
        file.sha256 = std::string(64, 'a');
        one.files.push_back(file);
        journal.ups.push_back(std::move(one));
    }
    return journal;
}

// A child saves two large journals in turn without end and is killed at a random moment, twelve
// times over. After each kill the file must hold one of the two texts complete, which shows that a
// save replaces the file as a whole instead of writing into it.
TEST_F(ReviewStore, AWriterKilledMidSaveNeverLeavesATornJournal) {
    const Journal first = big_journal(2000, "first");
    const Journal second = big_journal(2000, "second");
    const std::string first_text = journal_text(first);
    const std::string second_text = journal_text(second);
    // Each kill lands after a chosen count of the child's own finished saves
    // (which alternate second, first, second, ...) and within the next one,
    // so both texts come up however fast or slow the child runs here.
    const auto began = std::chrono::steady_clock::now();
    // This save supplies the starting content and is timed as well. Its duration becomes the upper
    // bound of the random delay, which fits the kill to the speed of the machine.
    ASSERT_TRUE(save_journal(store_, first));
    const auto save_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
    std::mt19937 random(std::random_device{}());
    // The child saves second, first, second, first. A draw of 1 or 3 means that second was
    // finished last, 2 or 4 that first was.
    std::uniform_int_distribution<int> finished_saves(1, 4);
    std::uniform_int_distribution<long> delay_us(0, save_us);
    std::set<std::string> seen;
    for (int run = 0; run < 12; ++run) {
        // The child writes one byte after each finished save and the parent counts them. This ties
        // the kill to the child's progress and not to the time it takes to start.
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        (void)in_child(
            ChildOptions{},
            [&] {
                ::close(saved[0]);
                for (;;) {
                    (void)save_journal(store_, second);
                    (void)!::write(saved[1], "s", 1);
                    (void)save_journal(store_, first);
                    (void)!::write(saved[1], "f", 1);
                }
                // Never reached, as the loop above has no exit. It only gives the lambda the
                // string return type.
                return std::string();
            },
            [&](pid_t pid) {
                ::close(saved[1]);
                // With a draw of 3, for example, the child has finished second, first and second
                // when the wait ends, and the delay then lets it run into saving first. The file
                // holds second, or first if that save got through before the kill.
                const int wanted = finished_saves(random);
                char mark = 0;
                for (int got = 0; got < wanted; ++got) {
                    // The wait is bounded to 30 seconds per byte, and the parent has closed its
                    // own write end, so a child that dies gives end of file instead of blocking
                    // the read. Either way the loop ends and the kill still follows.
                    pollfd ready{saved[0], POLLIN, 0};
                    if (::poll(&ready, 1, 30000) <= 0 || ::read(saved[0], &mark, 1) != 1) break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
                ::kill(pid, SIGKILL);
                ::close(saved[0]);
            });
        const std::string now = read_file(journal());
        // Compares inside ASSERT_TRUE and reports only the size, because ASSERT_EQ would print two
        // journals of 2000 jobs each on a failure.
        ASSERT_TRUE(now == first_text || now == second_text) << "run " << run << " left " << now.size() << " bytes";
        ASSERT_TRUE(journal_from_text(now)) << "run " << run;
        seen.insert(now);
    }
    EXPECT_EQ(seen.size(), 2u) << "the killed writers really were writing";
}

// Each thread raises the counter of its own job 1000 times by loading, changing and saving the
// whole journal. A lost update would show up as a final count below 1000.
TEST_F(ReviewStore, TwoThreadsChangingDifferentJobsLoseNoChange) {
    Journal stored;
    stored.ups.push_back(job("a"));
    stored.ups.push_back(job("b"));
    ASSERT_TRUE(save_journal(store_, stored));
    constexpr int kChanges = 1000;
    std::atomic<int> failed{0};
    auto change = [&](std::string id) {
        for (int k = 0; k < kChanges; ++k) {
            // Must be held from the load to the end of the save. Without it both threads could
            // load the same journal, and the later save would write back the other job's old
            // counter.
            auto guard = lock_review_store();
            auto journal = load_journal(store_);
            if (!journal) {
                ++failed;
                // Leaves this pass and releases the guard with it, so a failed load doesn't block
                // the other thread. Failures are only counted here and checked after both threads
                // are joined.
                continue;
            }
            for (UpJob& one : journal->ups) {
                if (one.id == id) ++one.fails;
            }
            if (!save_journal(store_, *journal)) ++failed;
        }
    };
    std::thread a(change, "a");
    std::thread b(change, "b");
    a.join();
    b.join();
    EXPECT_EQ(failed.load(), 0);
    auto end = load_journal(store_);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->ups.size(), 2u);
    EXPECT_EQ(end->ups[0].fails, static_cast<std::uint32_t>(kChanges));
    EXPECT_EQ(end->ups[1].fails, static_cast<std::uint32_t>(kChanges));
}

TEST_F(ReviewStore, UploadJobLookupsFindTheFirstAndRemoveEvery) {
    Journal stored;
    // The id "a" appears twice on purpose: a lookup takes the first match, while a removal drops
    // both and keeps "b" and "c" in order.
    stored.ups = {job("a", "first"), job("b"), job("a", "second"), job("c")};
    ASSERT_TRUE(save_journal(store_, stored));

    auto found = journal_find_up(store_, "a");
    ASSERT_TRUE(found);
    // Two layers: the result says that the journal could be read, the value inside it whether a
    // job was found. An unknown id is therefore not an error.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->title, "first");
    EXPECT_FALSE(journal_find_up(store_, "A").value());
    EXPECT_FALSE(journal_find_up(store_, "").value());

    ASSERT_TRUE(journal_remove_up(store_, "a"));
    auto left = load_journal(store_).value();
    ASSERT_EQ(left.ups.size(), 2u);
    EXPECT_EQ(left.ups[0].id, "b");
    EXPECT_EQ(left.ups[1].id, "c");

    // An unknown id still saves, the journal unchanged.
    const std::string before = read_file(journal());
    const auto inode = inode_of(journal());
    ASSERT_TRUE(journal_remove_up(store_, "zz"));
    EXPECT_EQ(read_file(journal()), before);
    // The text is the same but the file is a new one, which shows that a removal saves even when
    // nothing matched.
    EXPECT_NE(inode_of(journal()), inode);
    // The lookups and removals above must not leave the lock held by this thread; a later attempt
    // to take it here would otherwise stop or block.
    EXPECT_FALSE(review_store_locked_here());
}

TEST(StoreLock, KnowsItsHolderAndMakesDistinctIdentifiers) {
    EXPECT_FALSE(review_store_locked_here());
    {
        auto guard = lock_review_store();
        EXPECT_TRUE(review_store_locked_here());
        // Starts as true, so the check fails unless the thread really ran and stored false.
        // Holding the lock is a property of the thread, not of the process.
        bool other_sees = true;
        std::thread([&] { other_sees = review_store_locked_here(); }).join();
        EXPECT_FALSE(other_sees);
    }
    EXPECT_FALSE(review_store_locked_here());

    constexpr int kThreads = 8;
    constexpr int kEach = 12500;
    // Has its full size before the threads start, and each thread touches only its own inner
    // vector, so no lock is needed and the outer vector never moves under them.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            made[static_cast<std::size_t>(t)].reserve(kEach);
            for (int k = 0; k < kEach; ++k) made[static_cast<std::size_t>(t)].push_back(new_uuid());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : made) {
        for (const std::string& id : list) {
            ASSERT_EQ(id.size(), 36u) << id;
            // A UUID in text form is 32 hex digits and 4 dashes, 36 characters, with the dashes at
            // 8, 13, 18 and 23. New ones must be in lower case, although stored upper case keys
            // are accepted.
            for (std::size_t k = 0; k < id.size(); ++k) {
                const char c = id[k];
                if (k == 8 || k == 13 || k == 18 || k == 23) {
                    ASSERT_EQ(c, '-') << id;
                } else {
                    ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
                }
            }
            ASSERT_EQ(id[14], '4') << id;
            // The first digit of the fourth group carries the variant in its top two bits, binary
            // 10, which leaves 8, 9, a and b.
            ASSERT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
            all.insert(id);
        }
    }
    // A set drops duplicates, so a size of 8 × 12500 = 100000 means that no two threads made the
    // same identifier.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

#ifndef NDEBUG
// Built only when NDEBUG is not defined. The statement runs in a process of its own, so the lock
// it takes and the stop it causes don't affect the tests that follow.
TEST(StoreLockDeathTest, TakingItAgainOnTheSameThreadStopsWithBothPlaces) {
    EXPECT_DEATH(
        {
            auto outer = lock_review_store();
            auto inner = lock_review_store();
        },
        "review store lock taken again by the thread that holds it");
}
#endif

}  // namespace
}  // namespace qn::fb

// The staging folder of the review store: snapshot copies, sent copies, the
// clearing of a job's staging and the start-up sweep.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "base/json.h"
#include "common/temp_folder.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// also catches a missing file.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders and rewrites an existing file in place. Through a hard link the other
// name would change too, so a test that needs a new file behind an old name has to use
// storage::atomic_write.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Tells whether two paths lead to one file on disk, which is how the tests tell a link from a
// copy. It also answers false when either path cannot be read.
bool same_file(const fs::path& a, const fs::path& b) {
    auto one = base::file_read::path_info(a);
    auto two = base::file_read::path_info(b);
    return one && two && one->same_file(*two);
}

// Lays out a store with its tmp folder and, beside it, an export folder two levels below "root",
// so that paths climbing out of the export folder still end inside the test's own folder.
class Staging : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        store_ = dir_ / "feedback";
        ASSERT_TRUE(create_review_store(store_));
        tmp_ = store_ / "tmp";
        export_ = dir_ / "root" / "files" / "_export";
        assets_ = tmp_ / "a-1";
        fs::create_directories(export_);
    }
    void TearDown() override {
        // The switch is not part of the fixture, so a test that forced copies would otherwise pass
        // the setting on to the next one.
        force_asset_copies(false);
        TempFolderTest::TearDown();
    }

    std::string ex(const std::string& rel) const { return (export_ / rel).string(); }

    // Rewrites the snapshot in place and fills copied_ with the names taken directly below the
    // export folder. The set is emptied first, so it describes the latest call only.
    base::Result<void> stage(json::Value& snapshot) {
        copied_.clear();
        return copy_snapshot_tree(snapshot, export_, assets_, copied_);
    }

    fs::path store_;
    fs::path tmp_;
    fs::path export_;
    fs::path assets_;
    std::set<std::string> copied_;
};

TEST_F(Staging, TmpPathIsTheSafeNameOfTheJob) {
    // The job's name goes through the safe file name rule before ".mp4" is added, so "a:b?"
    // becomes "a_b_.mp4".
    EXPECT_EQ(review_tmp_path(store_, "0f8fad5b-d9cb-469f-a165-70867728950e"),
              tmp_ / "0f8fad5b-d9cb-469f-a165-70867728950e.mp4");
    EXPECT_EQ(review_tmp_path(store_, "a:b?"), tmp_ / "a_b_.mp4");
}

TEST_F(Staging, TwoClipsInOneExportFolderShareOneLinkedEntry) {
    write(export_ / "comp-1" / "a.mp4", "first");
    write(export_ / "comp-1" / "deep" / "b.mp4", "second");
    write(export_ / "single.mp4", "single");
    // Only full paths below the export folder are rewritten. Both clips start with "comp-1", so
    // that folder is staged once and whole. The title is just a word that happens to match,
    // "other" lies elsewhere, and "bare" names the export folder itself; all three stay as they
    // are.
    json::Value snapshot = {
        {"clips", json::Value::array({{{"path", ex("comp-1/a.mp4")}}, {{"path", ex("comp-1/deep/b.mp4")}}})},
        {"title", "comp-1"},
        {"other", (dir_ / "elsewhere.mp4").string()},
        {"bare", ex("")},
        {"n", 3},
    };
    const json::Value before = snapshot;
    ASSERT_TRUE(stage(snapshot));
    EXPECT_EQ(copied_, (std::set<std::string>{"comp-1"}));
    EXPECT_EQ(snapshot["clips"][0]["path"], (assets_ / "comp-1" / "a.mp4").string());
    EXPECT_EQ(snapshot["clips"][1]["path"], (assets_ / "comp-1" / "deep" / "b.mp4").string());
    EXPECT_EQ(snapshot["title"], before["title"]);
    EXPECT_EQ(snapshot["other"], before["other"]);
    EXPECT_EQ(snapshot["bare"], before["bare"]);
    EXPECT_EQ(snapshot["n"], 3);
    // The staged files are hard links to the exported ones, so they take no extra space for their
    // bytes.
    EXPECT_TRUE(same_file(assets_ / "comp-1" / "a.mp4", export_ / "comp-1" / "a.mp4"));
    EXPECT_TRUE(same_file(assets_ / "comp-1" / "deep" / "b.mp4", export_ / "comp-1" / "deep" / "b.mp4"));
    // No string in the snapshot names this file, so it is not staged although it lies in the
    // export folder.
    EXPECT_FALSE(fs::exists(assets_ / "single.mp4"));

    // Strings naming nothing below the export folder make no asset folder.
    json::Value plain = {{"title", "x"}, {"path", (dir_ / "root" / "files" / "other.mp4").string()}};
    const json::Value plain_before = plain;
    // A second asset folder is used because the first already exists and would hide whether this
    // call makes one.
    assets_ = tmp_ / "a-2";
    ASSERT_TRUE(stage(plain));
    EXPECT_EQ(plain, plain_before);
    EXPECT_FALSE(fs::exists(assets_));
}

TEST_F(Staging, TheCopyTakesOverWhereNoLinkIsMade) {
    write(export_ / "comp" / "a.mp4", "bytes of a");
    // A file is already waiting at the target, so the copy has to replace it and not just fill a
    // gap.
    write(assets_ / "comp" / "a.mp4", "an older copy");
    force_asset_copies(true);
    json::Value snapshot = json::Value::array({ex("comp/a.mp4")});
    ASSERT_TRUE(stage(snapshot));
    EXPECT_EQ(read(assets_ / "comp" / "a.mp4"), "bytes of a");
    EXPECT_FALSE(same_file(assets_ / "comp" / "a.mp4", export_ / "comp" / "a.mp4"));
}

TEST_F(Staging, AReExportByRenameKeepsTheStagedBytes) {
    write(export_ / "comp.mp4", "as sent");
    json::Value snapshot = {{"path", ex("comp.mp4")}};
    ASSERT_TRUE(stage(snapshot));
    // The atomic write puts a new file under the exported name. The staged link still holds the
    // earlier file, so what was sent does not change with a later export.
    ASSERT_TRUE(storage::atomic_write(export_ / "comp.mp4", "exported again"));
    EXPECT_EQ(read(export_ / "comp.mp4"), "exported again");
    EXPECT_EQ(read(snapshot["path"].get<std::string>()), "as sent");
}

TEST_F(Staging, HostileSnapshotTextsAreRefused) {
    write(dir_ / "root" / "secret.txt", "secret");
    write(export_ / "comp" / "a.mp4", "a");
    // Three links lead out of the export folder: a file, a folder, and one hidden inside an
    // ordinary folder, which is found only by checking each entry and not just the path in the
    // snapshot.
    fs::create_symlink(dir_ / "root" / "secret.txt", export_ / "out-file");
    fs::create_directory_symlink(dir_ / "root", export_ / "out-folder");
    fs::create_directories(export_ / "nested");
    fs::create_symlink(dir_ / "root" / "secret.txt", export_ / "nested" / "leak");
    struct Case {
        std::string text;
        std::string error;
    };
    // Dot parts are refused even where the path would end inside the export folder, as with
    // "comp/./a.mp4", and so is a part that looks like a drive. A well-formed path with nothing
    // behind it gets the separate error "asset".
    for (const auto& c : std::vector<Case>{
             {ex("../../secret.txt"), "bad_request"},
             {ex("comp/../../secret.txt"), "bad_request"},
             {ex("./comp/a.mp4"), "bad_request"},
             {ex("comp/./a.mp4"), "bad_request"},
             {ex("C:/x"), "bad_request"},
             {ex("out-file"), "bad_request"},
             {ex("out-folder/secret.txt"), "bad_request"},
             {ex("nested/leak"), "bad_request"},
             {ex("missing/a.mp4"), "asset"},
         }) {
        // Each case starts without an asset folder, so a leftover from an earlier one cannot
        // affect its checks.
        fs::remove_all(assets_);
        json::Value snapshot = {{"clips", json::Value::array({{{"path", c.text}}})}};
        auto staged = stage(snapshot);
        ASSERT_FALSE(staged) << c.text;
        EXPECT_EQ(staged.error().message, c.error) << c.text;
        EXPECT_FALSE(fs::exists(assets_ / "secret.txt")) << c.text;
        EXPECT_FALSE(fs::exists(tmp_ / "secret.txt")) << c.text;
    }
    // A link that stays inside the export folder is followed.
    fs::create_symlink(export_ / "comp" / "a.mp4", export_ / "alias.mp4");
    json::Value snapshot = {{"path", ex("alias.mp4")}};
    ASSERT_TRUE(stage(snapshot));
    EXPECT_EQ(read(assets_ / "alias.mp4"), "a");

    // A link back up into the folder being copied is not taken round again.
    write(export_ / "loop" / "a.mp4", "loop");
    // The links form rings of different lengths: "self" points straight at the folder being
    // copied, "top" at the folder above it, and "to-other/back" returns to it by way of a second
    // folder. "to-other" itself is entered, since it is not yet on the way down; only its link
    // back is dropped.
    fs::create_directory_symlink(export_ / "loop", export_ / "loop" / "self");
    fs::create_directory_symlink(export_, export_ / "loop" / "top");
    fs::create_directories(export_ / "other");
    fs::create_directory_symlink(export_ / "other", export_ / "loop" / "to-other");
    fs::create_directory_symlink(export_ / "loop", export_ / "other" / "back");
    json::Value looped = {{"path", ex("loop/a.mp4")}};
    auto loop_staged = stage(looped);
    ASSERT_TRUE(loop_staged) << loop_staged.error().message;
    EXPECT_EQ(read(assets_ / "loop" / "a.mp4"), "loop");
    EXPECT_FALSE(fs::exists(assets_ / "loop" / "self"));
    EXPECT_TRUE(fs::is_directory(assets_ / "loop" / "to-other"));
    EXPECT_FALSE(fs::exists(assets_ / "loop" / "to-other" / "back"));
}

// Builds a version job with the given source files and a prep that is not done. The snapshot's
// "assets" entry names the job's asset folder; an empty out or a null snapshot stands for a job
// without them.
UpJob staged_job(const std::vector<std::string>& files, std::string out, json::Value snapshot) {
    UpJob job = new_up_job("version", 1);
    for (const auto& path : files) {
        UpSrc src;
        src.path = path;
        src.name = fs::path(path).filename().string();
        job.files.push_back(src);
    }
    job.prep = Prep{"montage", std::move(snapshot), 2.0, std::move(out), false};
    return job;
}

TEST_F(Staging, ClearingNeverReachesOutsideTmpNorTmpItself) {
    write(dir_ / "user" / "clip.mp4", "mine");
    write(dir_ / "user" / "assets" / "a.mp4", "mine too");
    write(tmp_ / "keep.mp4", "keep");
    write(store_ / "journal.json", "{}");
    // This link lies in tmp by name but leads to the user's folder, so comparing path text alone
    // would let a delete through it.
    fs::create_directory_symlink(dir_ / "user", tmp_ / "to-user");
    // The file paths try four ways out: a plain outside path, a climb by "..", tmp itself, and the
    // link. The out file and the assets are outside as well, so nothing named here may be removed.
    const UpJob job = staged_job(
        {(dir_ / "user" / "clip.mp4").string(), (tmp_ / ".." / "journal.json").string(), tmp_.string(),
         (tmp_ / "to-user" / "clip.mp4").string()},
        (dir_ / "user" / "out.mp4").string(), {{"assets", (dir_ / "user" / "assets").string()}});
    write(dir_ / "user" / "out.mp4", "out");
    clear_job_staging(store_, job);
    EXPECT_EQ(read(dir_ / "user" / "clip.mp4"), "mine");
    EXPECT_EQ(read(dir_ / "user" / "out.mp4"), "out");
    EXPECT_EQ(read(dir_ / "user" / "assets" / "a.mp4"), "mine too");
    EXPECT_EQ(read(store_ / "journal.json"), "{}");
    // The job names tmp but not this file, so its survival shows that tmp was not emptied either.
    EXPECT_EQ(read(tmp_ / "keep.mp4"), "keep");
    EXPECT_TRUE(fs::is_directory(tmp_));

    // Assets naming tmp itself, or escaping it, are left alone too.
    for (const fs::path& assets : {tmp_, tmp_ / "a-1" / ".." / "..", tmp_ / "to-user"}) {
        clear_job_staging(store_, staged_job({}, "", {{"assets", assets.string()}}));
        EXPECT_TRUE(fs::is_directory(tmp_)) << assets;
        EXPECT_EQ(read(tmp_ / "keep.mp4"), "keep") << assets;
        EXPECT_EQ(read(dir_ / "user" / "assets" / "a.mp4"), "mine too") << assets;
    }
}

TEST_F(Staging, ClearingRemovesTheJobsStagingButHeldAssets) {
    write(tmp_ / "job" / "clip.mp4", "staged");
    write(tmp_ / "job.mp4", "rendered");
    write(tmp_ / "a-held" / "comp" / "a.mp4", "held");
    write(tmp_ / "a-free" / "comp" / "a.mp4", "free");
    Registry registry;
    SentEntry sent;
    // A sent version goes on using its asset folder. Clearing looks this up in the saved registry,
    // so the registry has to be written before the job is cleared.
    sent.version_id = 9;
    sent.prep = Prep{"montage", {{"assets", (tmp_ / "a-held").string()}}, 1.0, "", false};
    registry.sent.emplace("9", sent);
    ASSERT_TRUE(save_registry(store_, registry));

    clear_job_staging(store_, staged_job({(tmp_ / "job" / "clip.mp4").string()}, (tmp_ / "job.mp4").string(),
                                         {{"assets", (tmp_ / "a-held").string()}}));
    // The folder made for the staged file goes together with it, so no empty folder stays behind
    // in tmp.
    EXPECT_FALSE(fs::exists(tmp_ / "job"));
    EXPECT_FALSE(fs::exists(tmp_ / "job.mp4"));
    EXPECT_EQ(read(tmp_ / "a-held" / "comp" / "a.mp4"), "held");

    clear_job_staging(store_, staged_job({}, "", {{"assets", (tmp_ / "a-free").string()}}));
    // No sent version names this folder, so here the same call removes the assets.
    EXPECT_FALSE(fs::exists(tmp_ / "a-free"));
    EXPECT_TRUE(fs::is_directory(tmp_));
}

TEST_F(Staging, SentCopiesGetFreeNumberedNames) {
    const fs::path files = dir_ / "received";
    const fs::path sent = files / "12" / "v3" / "sent";
    // Two taken names push the new clip on to "clip (3).mp4". The number goes before the
    // extension; a name without one, or one that only starts with a dot, gets it at the end, as in
    // ".hidden (2)".
    write(sent / "clip.mp4", "old 1");
    write(sent / "clip (2).mp4", "old 2");
    write(sent / "noext", "old");
    write(sent / ".hidden", "old");
    write(tmp_ / "clip.mp4", "new clip");
    write(tmp_ / "x" / "noext", "new noext");
    write(tmp_ / "y" / ".hidden", "new hidden");
    // This file belongs to the user and lies outside tmp, so it is not moved: the entry records
    // its path as it is.
    write(dir_ / "user" / "photo.png", "photo");
    UpJob job = staged_job({(tmp_ / "clip.mp4").string(), (tmp_ / "x" / "noext").string(),
                            (tmp_ / "y" / ".hidden").string(), (dir_ / "user" / "photo.png").string()},
                           (tmp_ / "clip.mp4").string(), {{"assets", (tmp_ / "a-1").string()}});
    // Hash and size are carried over from the job to the entry; 8 is the length of "new clip".
    job.files[0].sha256 = "abc";
    job.files[0].size = 8;
    // The declared id becomes the entry's version id, while the thread id and n form the target
    // folder, "12/v3/sent".
    job.declared_id = 77;
    job.thread_id = 12;
    job.n = 3;
    auto entry = move_to_sent(store_, files, job);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version_id, 77);
    ASSERT_EQ(entry->files.size(), 4U);
    EXPECT_EQ(entry->files[0].path, (sent / "clip (3).mp4").string());
    EXPECT_EQ(entry->files[0].sha256, "abc");
    EXPECT_EQ(entry->files[0].size, 8U);
    EXPECT_EQ(entry->files[1].path, (sent / "noext (2)").string());
    EXPECT_EQ(entry->files[2].path, (sent / ".hidden (2)").string());
    EXPECT_EQ(entry->files[3].path, (dir_ / "user" / "photo.png").string());
    EXPECT_EQ(read(sent / "clip (3).mp4"), "new clip");
    EXPECT_EQ(read(sent / "clip.mp4"), "old 1");
    EXPECT_EQ(read(dir_ / "user" / "photo.png"), "photo");
    EXPECT_FALSE(fs::exists(tmp_ / "clip.mp4"));
    ASSERT_TRUE(entry->prep);
    // The prep's output was the clip that has just moved, so its old path is cleared and the prep
    // is marked as not done.
    EXPECT_TRUE(entry->prep->out.empty());
    EXPECT_FALSE(entry->prep->done);

    // Unknown n: version 0.
    write(tmp_ / "b.mp4", "b");
    UpJob unnumbered = staged_job({(tmp_ / "b.mp4").string()}, "", nullptr);
    unnumbered.declared_id = 78;
    unnumbered.thread_id = 12;
    auto zero = move_to_sent(store_, files, unnumbered);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->files.at(0).path, (files / "12" / "v0" / "sent" / "b.mp4").string());
}

// Two jobs fall short in one point each: the first is an answer and not a version, the second has
// no declared id. Both must leave the staged file in place and not even make the target folder.
TEST_F(Staging, OnlyACommittedVersionMovesAnything) {
    write(tmp_ / "a.mp4", "a");
    UpJob answer = staged_job({(tmp_ / "a.mp4").string()}, "", nullptr);
    answer.kind = "answer";
    answer.declared_id = 5;
    answer.thread_id = 1;
    UpJob undeclared = staged_job({(tmp_ / "a.mp4").string()}, "", nullptr);
    undeclared.thread_id = 1;
    for (const UpJob& job : {answer, undeclared}) {
        EXPECT_FALSE(move_to_sent(store_, dir_ / "received", job));
        EXPECT_EQ(read(tmp_ / "a.mp4"), "a");
        EXPECT_FALSE(fs::exists(dir_ / "received"));
    }
}

TEST_F(Staging, TheSweepRemovesOnlyOldEntriesNothingRefersTo) {
    const auto now = fs::file_time_type::clock::now();
    // The sweep takes its time as an argument, so the test moves the clock forward and need not
    // age the files.
    const std::int64_t later = store_now_secs() + 2 * kTmpSweepAgeSecs;  // all made now are old by then
    write(tmp_ / "old.mp4", "old");
    write(tmp_ / "old-folder" / "x.mp4", "old");
    write(tmp_ / "journal-file.mp4", "in the journal");
    write(tmp_ / "job" / "nested" / "clip.mp4", "a folder above a kept path");
    write(tmp_ / "rendered.mp4", "a prep's out");
    write(tmp_ / "a-job" / "a.mp4", "a job's assets");
    write(tmp_ / "a-sent" / "a.mp4", "a sent version's assets");
    write(tmp_ / "young.mp4", "young");
    // The stamp lies 2 * 24 - 1 = 47 hours ahead. Neither journal nor registry names this file, so
    // its age alone keeps it.
    fs::last_write_time(tmp_ / "young.mp4", now + std::chrono::hours(2 * 24 - 1));
    write(dir_ / "user" / "mine.mp4", "mine");
    fs::create_symlink(dir_ / "user" / "mine.mp4", tmp_ / "link-out");

    // The journal protects entries in three ways: as a job's source file, as its prep's output and
    // as its assets. The nested clip protects the whole "job" folder, since the sweep removes
    // entries directly below tmp.
    Journal journal;
    journal.ups.push_back(staged_job({(tmp_ / "journal-file.mp4").string(), (tmp_ / "job/nested/clip.mp4").string()},
                                     (tmp_ / "rendered.mp4").string(), {{"assets", (tmp_ / "a-job").string()}}));
    ASSERT_TRUE(save_journal(store_, journal));
    Registry registry;
    SentEntry sent;
    sent.version_id = 4;
    // The registry protects assets as well, for versions already sent whose job is no longer in
    // the journal.
    sent.prep = Prep{"montage", {{"assets", (tmp_ / "a-sent").string()}}, 1.0, "", false};
    registry.sent.emplace("4", sent);
    ASSERT_TRUE(save_registry(store_, registry));

    // Entries directly below tmp are counted, so the old folder and its content make one and the
    // old file the other.
    EXPECT_EQ(sweep_review_tmp(store_, later), 2U);
    EXPECT_FALSE(fs::exists(tmp_ / "old.mp4"));
    EXPECT_FALSE(fs::exists(tmp_ / "old-folder"));
    for (const char* kept : {"journal-file.mp4", "job/nested/clip.mp4", "rendered.mp4", "a-job/a.mp4",
                             "a-sent/a.mp4", "young.mp4"}) {
        EXPECT_TRUE(fs::exists(tmp_ / kept)) << kept;
    }
    // The link is neither removed nor followed, though nothing refers to it, and it is not in the
    // count.
    EXPECT_TRUE(fs::is_symlink(tmp_ / "link-out"));
    EXPECT_EQ(read(dir_ / "user" / "mine.mp4"), "mine");
    EXPECT_TRUE(fs::is_directory(tmp_));
    const auto entries = support::actionlog_entries_copy();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "fb.tmp.sweep");
    EXPECT_EQ(entries.back().kind, "cmd");
    EXPECT_EQ(entries.back().detail, "n=2");
    EXPECT_FALSE(entries.back().ok.has_value());

    // At the present time everything left is young.
    EXPECT_EQ(sweep_review_tmp(store_), 0U);
}

// Without a readable journal the sweep cannot tell which entries are still needed, so it removes
// nothing, however old. Treating the journal as empty would delete the staging of waiting jobs.
TEST_F(Staging, AnUnreadableJournalSweepsNothing) {
    write(tmp_ / "old.mp4", "old");
    fs::create_directory(store_ / "journal.json");  // a folder in its place cannot be read
    EXPECT_EQ(sweep_review_tmp(store_, store_now_secs() + 2 * kTmpSweepAgeSecs), 0U);
    EXPECT_TRUE(fs::exists(tmp_ / "old.mp4"));
}

}  // namespace
}  // namespace qn::fb

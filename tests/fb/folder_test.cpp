// The received-files folder: the folder in force, the folder answer with its
// count of items kept elsewhere, the local-files test of an item, choosing
// the folder with its probe, and the start of a move.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "base/file_io.h"
#include "fb/folder.h"
#include "fb/folder_move.h"
#include "fb/received_items_fixture.h"
#include "fb/store/store_files.h"
#include "storage/storage_fixture.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using storage::testing::ChildOptions;
using storage::testing::in_child;

// The tests set up a starting state on disk (preferences, seeded items, planted files), call the
// folder functions, then check the answer together with what was left on disk and in the log. A
// refusal has to be checked on all three sides.
class ReceivedFolder : public testing::ReceivedItemsTest {
protected:
    // Success maps to "ok", so a choice that was wrongly accepted shows up as a readable mismatch
    // instead of reading the error of a result that has none.
    std::string code_of(const FbResult<Value>& result) { return result ? "ok" : result.error().code; }
    // Rebuilds the name the probe gets in this process, so a test can plant something there
    // beforehand or check that nothing stayed behind. For process 4242 the name is .qn-probe-4242.
    fs::path probe_in(const fs::path& folder) const {
        return folder / (std::string(kProbePrefix) + std::to_string(base::file_io::process_id()));
    }
};

// The path and the default flag are decided separately. A stored blank text falls back to the
// default folder but still answers default=false, because the flag tells whether a text is stored,
// not which folder is in force.
TEST_F(ReceivedFolder, FolderInForceIsTheStoredTextOrTheDefault) {
    const fs::path fallback = store_ / "files";
    struct Case {
        std::optional<std::string> files_dir;
        fs::path in_force;
        bool is_default;
    };
    // The blank row holds an ideographic space, so blankness is not limited to ASCII. The last row
    // keeps its trailing slash: as paths, "/srv/Received/" and "/srv/Received" compare unequal, so
    // a normalised answer would fail here.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, fallback, true},
             {"", fallback, false},
             {" \u3000\t", fallback, false},
             {"/srv/Received", "/srv/Received", false},
             {"/srv/Received/", "/srv/Received/", false},
         }) {
        Prefs p;
        p.files_dir = c.files_dir;
        save(p);
        EXPECT_EQ(review_files_dir(store_).files, c.in_force) << c.files_dir.value_or("none");
        EXPECT_EQ(review_files_dir(store_).store, store_);
        const Value info = review_folder_info(store_);
        EXPECT_EQ(info["default"], c.is_default) << c.files_dir.value_or("none");
        EXPECT_EQ(info["path"], c.in_force.string());
        EXPECT_EQ(info["default_path"], fallback.string());
    }
    // An unparsable prefs.json is set aside: the default folder.
    write(store_ / "prefs.json", "{\"files_dir\": ");
    EXPECT_EQ(review_files_dir(store_).files, fallback);
}

// Of the six items, v:1 and a:10 count. v:2 lies in the folder, v:3 is missing, a:4 is gone and
// a:5 has no folder recorded, so none of these has anything to be moved.
TEST_F(ReceivedFolder, ElsewhereCountsOnlyWholeItemsOutsideTheFolder) {
    const fs::path other = dir_ / "other";
    const fs::path files = store_ / "files";
    seed(ItemKind::version, 1, 12, 1, {{"a.mp4", "a"}}, other);
    seed(ItemKind::version, 2, 12, 2, {{"b.mp4", "b"}}, files);
    // The entry is changed through the reference that seed returns, so this has to happen before
    // save_seeded for the later reads to see it.
    seed(ItemKind::version, 3, 12, 3, {{"c.mp4", "c"}}, other).local = LocalState::missing;
    seed(ItemKind::answer, 4, 12, 1, {{"d.json", "d"}}, other).local = LocalState::gone;
    seed(ItemKind::answer, 5, 12, 2, {{"e.json", "e"}}, other).dir.clear();
    seed(ItemKind::answer, 10, 13, 1, {{"f.json", "f"}}, other);
    save_seeded();

    Value info = review_folder_info(store_);
    EXPECT_EQ(info["elsewhere"], 2);
    EXPECT_EQ(info["moving"], nullptr);
    // Keys are the kind letter and the number, in text order, so answers come before versions
    // whatever their numbers.
    EXPECT_EQ(items_outside_dir(registry(), files), (std::vector<std::string>{"a:10", "v:1"}));
    // The search starts strictly after the key given: from a:10 it finds v:1, and from v:1 it
    // finds nothing more. Passing back the last key therefore walks the items without repeating
    // one.
    EXPECT_EQ(next_item_outside_dir(registry().items, std::string("a:10"), files), "v:1");
    EXPECT_EQ(next_item_outside_dir(registry().items, std::string("v:1"), files), std::nullopt);

    Prefs p;
    // v:9 is not in the registry, yet it counts below: "left" is the length of the recorded list,
    // 3, and not a fresh look at the items, which would give 2.
    p.moving = MoveState{other.string(), {"v:1", "a:10", "v:9"}, 4, 1};
    save(p);
    info = review_folder_info(store_);
    EXPECT_EQ(base::json::write(info["moving"]), R"({"left":3,"moved":4})");
    // Thirty characters reach just past the second key, which pins the key order and stops before
    // the store path.
    EXPECT_EQ(base::json::write(info).substr(0, 30), R"({"default":true,"default_path")");
}

// The answer is 0 when the files match their record and 1 when a file is absent, is not a regular
// file, or differs in size or digest. An item already marked gone answers 2 for its absent file.
TEST_F(ReceivedFolder, LocalFilesTestAnswersPerFirstFailingFile) {
    const fs::path files = store_ / "files";
    const RegEntry whole = seed(ItemKind::version, 1, 3, 1, {{"a.mp4", "first"}, {"b.png", "second"}}, files);
    // Each row changes its own copy of the whole item, so the files on disk stay as seeded and a
    // row fails for its one change alone.
    const auto with = [&](auto change) {
        RegEntry e = whole;
        change(e);
        return e;
    };
    fs::create_directories(files / "a-folder");
    struct Case {
        const char* what;
        RegEntry item;
        bool deep;
        std::uint8_t answer;
    };
    // An empty file list answers 0, as there is no file to fail. Size is compared even in a
    // shallow test, while the digest needs a deep one: the same wrong digest gives 1 deep and 0
    // shallow. A digest cut to 63 characters is a mismatch, not a missing record.
    for (const auto& c : std::vector<Case>{
             {"whole", whole, true, 0},
             {"no files", with([](RegEntry& e) { e.files.clear(); }), true, 0},
             {"gone, files missing", with([](RegEntry& e) {
                  e.local = LocalState::gone;
                  e.files[0].path = "/nonexistent/a.mp4";
              }),
              true, 2},
             {"missing file", with([](RegEntry& e) { e.files[1].path += ".x"; }), false, 1},
             {"size differs", with([](RegEntry& e) { e.files[1].size += 1; }), false, 1},
             {"a folder", with([&](RegEntry& e) { e.files[0].path = (files / "a-folder").string(); }), false, 1},
             {"digest in capitals", with([](RegEntry& e) {
                  // Digests are compared without regard to case. The cast to unsigned char is
                  // needed because toupper is undefined for negative values other than EOF.
                  for (char& ch : e.files[0].sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
              }),
              true, 0},
             {"wrong digest, deep", with([](RegEntry& e) { e.files[1].sha256 = std::string(64, 'a'); }), true, 1},
             {"wrong digest, shallow", with([](RegEntry& e) { e.files[1].sha256 = std::string(64, 'a'); }), false, 0},
             {"short digest", with([](RegEntry& e) { e.files[1].sha256.pop_back(); }), true, 1},
         }) {
        EXPECT_EQ(item_files_unchanged(c.item, c.deep), c.answer) << c.what;
    }
    // Changed bytes of the same length: only a recorded digest tells.
    write(whole.files[1].path, "SECOND");
    EXPECT_EQ(item_files_unchanged(whole, true), 1);
    EXPECT_EQ(item_files_unchanged(with([](RegEntry& e) { e.files[1].sha256.clear(); }), true), 0);
}

TEST_F(ReceivedFolder, ChoosingAFolderTrimsProbesAndLogs) {
    // Neither "new" nor "deeper" exists yet, so the choice must create the whole chain, here with
    // a non-ASCII last part.
    const fs::path chosen = dir_ / "new" / "deeper" / "Полученное";
    auto answer = folder_set_reply(state_.get(), "  " + chosen.string() + "\t ");
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(prefs().files_dir, chosen.string());
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(fs::exists(probe_in(chosen)));
    EXPECT_EQ((*answer)["path"], chosen.string());
    EXPECT_EQ((*answer)["default"], false);

    // The default folder named by its own text is a chosen folder.
    answer = folder_set_reply(state_.get(), (store_ / "files").string());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["default"], false);
    EXPECT_EQ((*answer)["path"], (*answer)["default_path"]);

    // No text, an empty text and a blank one all clear the stored choice, so the flag turns true.
    // That differs from a blank text already sitting in prefs.json, which reports default=false.
    for (const std::optional<std::string>& back : {std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>(" \n ")}) {
        answer = folder_set_reply(state_.get(), back);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["default"], true);
        EXPECT_EQ(prefs().files_dir, std::nullopt);
    }
    // One line per accepted choice, two custom and three back to the default. The line tells
    // whether a folder was chosen but leaves out its path.
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.folder.set custom=true -", "fb.folder.set custom=true -",
                                                      "fb.folder.set custom=false -", "fb.folder.set custom=false -",
                                                      "fb.folder.set custom=false -"}));
}

// A refusal must come before anything is stored. The earlier choice is saved first so that
// prefs.json has bytes to compare afterwards.
TEST_F(ReceivedFolder, BadChoicesAreRefusedAndChangeNothing) {
    Prefs kept;
    kept.files_dir = (dir_ / "kept").string();
    save(kept);
    const std::string before = qn::testing::read_file(store_ / "prefs.json");
    write(dir_ / "a-file", "x");
    fs::create_directories(dir_ / "plain");
    // The link is made before its target exists, which symlinks allow. The target is then filled,
    // so a probe written through the link would show as changed text.
    fs::create_symlink(dir_ / "outside.txt", probe_in(dir_ / "plain"));
    write(dir_ / "outside.txt", "the user's");
    struct Case {
        std::string path;
        std::string code;
    };
    // The first three rows are relative paths here, "C:Review" included. The next two cannot
    // become folders because a regular file stands in the way.
    for (const auto& c : std::vector<Case>{
             {"Review", "folder:bad"},
             {"./Review", "folder:bad"},
             {"C:Review", "folder:bad"},
             {(dir_ / "a-file").string(), "folder:bad"},
             {(dir_ / "a-file" / "below").string(), "folder:bad"},
             // A planted link of the probe's name is never written through.
             {(dir_ / "plain").string(), "folder:bad"},
         }) {
        EXPECT_EQ(code_of(folder_set_reply(state_.get(), c.path)), c.code) << c.path;
    }
    EXPECT_EQ(qn::testing::read_file(dir_ / "outside.txt"), "the user's");
    EXPECT_EQ(qn::testing::read_file(store_ / "prefs.json"), before);
    EXPECT_TRUE(review_log().empty());
    // Without a state each of the three replies gives net:other, even for a return to the default,
    // which needs no folder check.
    EXPECT_EQ(code_of(folder_set_reply(nullptr, std::nullopt)), "net:other");
    EXPECT_EQ(code_of(folder_reply(nullptr)), "net:other");
    EXPECT_EQ(code_of(folder_move_reply(nullptr)), "net:other");
}

// Process ids are reused, so a probe left by an earlier run can carry this process's name. It must
// not block the choice.
TEST_F(ReceivedFolder, ProbeLeftByThisIdIsReplacedAndRemoved) {
    const fs::path chosen = dir_ / "chosen";
    write(probe_in(chosen), "an older run's probe");
    ASSERT_TRUE(folder_set_reply(state_.get(), chosen.string()));
    EXPECT_FALSE(fs::exists(probe_in(chosen)));
    // Spells the prefix out, so a change to the constant is noticed here although probe_in would
    // follow it.
    EXPECT_EQ(probe_in(chosen).filename().string(), ".qn-probe-" + std::to_string(::getpid()));
    // The probe is named after the process id given.
    write(chosen / ".qn-probe-4242", "x");
    EXPECT_TRUE(probe_folder(chosen, 4242).has_value());
    EXPECT_FALSE(fs::exists(chosen / ".qn-probe-4242"));
}

TEST_F(ReceivedFolder, FolderTheUserMayNotWriteIsReadonly) {
    const fs::path locked = dir_ / "locked";
    fs::create_directories(locked);
    // Read and enter, but no write. Root is not held back by these bits, hence the child process
    // under another user.
    fs::permissions(locked, fs::perms(0555));
    // Opens each folder from the store up to and including dir_, so the other user can reach the
    // store. The store must lie below dir_: the parent of the root is the root itself, and a climb
    // that missed its stop would not end.
    for (fs::path at = store_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0777));
    const std::string outcome = in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        // Tries the write directly first. If it succeeds, the mode bits do not bind this user and
        // the test is skipped, since the refusal could not be seen.
        if (std::ofstream(locked / "x").good()) return std::string("writable");
        auto answer = folder_set_reply(state_.get(), locked.string());
        return answer ? std::string("ok") : answer.error().code;
    });
    if (outcome == "writable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    EXPECT_EQ(outcome, "folder:readonly");
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_EQ(prefs().files_dir, std::nullopt);
}

// Follows one move from nothing to do, through a record without a thread, to a restart that
// finishes it. The steps build on each other, so their order matters.
TEST_F(ReceivedFolder, MoveRecordsTheItemsOutsideAndTheRecordRestartsIt) {
    const fs::path files = store_ / "files";
    const fs::path chosen = dir_ / "chosen";
    seed(ItemKind::version, 9, 12, 1, {{"a.mp4", "a"}}, files);
    seed(ItemKind::answer, 10, 12, 1, {{"b.json", "b"}}, files);
    seed(ItemKind::answer, 9, 12, 2, {{"c.json", "c"}}, files);
    seed(ItemKind::version, 5, 12, 5, {{"e.mp4", "e"}}, files).local = LocalState::missing;
    save_seeded();

    // Everything inside the folder in force: nothing recorded, prefs.json not written.
    auto answer = folder_move_reply(state_.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer), R"({"items":0})");
    EXPECT_FALSE(fs::exists(store_ / "prefs.json"));

    // Already in the chosen folder: not taken.
    seed(ItemKind::version, 4, 12, 4, {{"d.mp4", "d"}}, chosen);
    save_seeded();
    ASSERT_TRUE(folder_set_reply(state_.get(), chosen.string()));
    // While moves are stopped the record is written but no thread starts.
    request_folder_move_stop();
    // The start time is in whole seconds, so it is checked against a reading on either side of the
    // call instead of an exact value.
    const std::int64_t asked_at = store_now_secs();
    answer = folder_move_reply(state_.get());
    const std::int64_t answered_at = store_now_secs();
    // Moves are resumed before the first assertion, because a failed ASSERT leaves the test and
    // would keep them stopped for later tests.
    resume_folder_moves();
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer), R"({"items":3})");
    EXPECT_FALSE(folder_move_running());
    const MoveState recorded = prefs().moving.value();
    EXPECT_EQ(recorded.to, chosen.string());
    // Text order puts a:10 before a:9, since '1' sorts before '9'. v:4 is already in place and v:5
    // has no local files to move.
    EXPECT_EQ(recorded.left, (std::vector<std::string>{"a:10", "a:9", "v:9"}));
    EXPECT_EQ(recorded.moved, 0u);
    EXPECT_GE(recorded.started_at, asked_at);
    EXPECT_LE(recorded.started_at, answered_at);
    EXPECT_EQ(review_log().back(), "fb.folder.move items=3 -");
    // While a move is recorded the folder cannot change, not even back to the default, so the
    // target in the record stays the folder in force.
    EXPECT_EQ(code_of(folder_set_reply(state_.get(), std::nullopt)), "folder:moving");
    EXPECT_EQ(base::json::write(review_folder_info(store_)["moving"]), R"({"left":3,"moved":0})");

    // A recorded move is not recorded again; its thread is started.
    answer = folder_move_reply(state_.get());
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer), R"({"items":3})");
    // The events are read after the move has ended, as its thread is what produces them.
    ASSERT_TRUE(wait_for_move_end());
    // One event per item counts 2, 1, 0 left, then the final state is sent once more before
    // move-done.
    EXPECT_EQ(event_lines(), (std::vector<std::string>{
                                 R"(move {"left":2,"moved":1})", R"(move {"left":1,"moved":2})",
                                 R"(move {"left":0,"moved":3})", R"(move {"left":0,"moved":3})",
                                 R"(move-done {"moved":3})"}));
    const Value info = review_folder_info(store_);
    EXPECT_EQ(info["moving"], nullptr);
    // v:5 keeps its old folder, as checked below, but being missing it does not count as
    // elsewhere.
    EXPECT_EQ(info["elsewhere"], 0);
    EXPECT_EQ(registry().items.at("v:5").dir, (files / "12" / "v5").string());
}

}  // namespace
}  // namespace qn::fb

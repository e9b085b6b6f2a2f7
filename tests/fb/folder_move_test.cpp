// The folder-move thread: items moved with their checks and the clean-up of
// the default folder, items skipped, the free-space stop, a move killed at
// its settled points and started again, prefs.json that cannot be saved,
// and the stop at shut-down.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fb/folder.h"
#include "fb/folder_move.h"
#include "fb/path_rules.h"
#include "fb/received_items_fixture.h"
#include "storage/storage_fixture.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using storage::testing::ChildOptions;
using storage::testing::in_child;

// Moves received files between real temporary folders and checks events, registry, move record and
// disk afterwards. A test seeds items into the registry, names the target with choose(), stores
// the list of items still to move with record_move_to() and then runs move_files_dir(), which
// works through that list. The registry says where an item is and `prefs().moving` what is left,
// and the two are saved one after the other; the tests that kill or stop a move aim at the gaps
// between these steps. The last two tests run the move on its own thread and steer it with
// promises.
constexpr std::uint64_t kMovedMiB = 1'048'576;

// (key, file name, digest) of every recorded file.
using FileFacts = std::set<std::tuple<std::string, std::string, std::string>>;

class FolderMove : public testing::ReceivedItemsTest {
protected:
    void SetUp() override {
        ReceivedItemsTest::SetUp();
        // Only named here, not created, so the move has to make the target folder itself.
        chosen_ = dir_ / "chosen";
    }

    fs::path files() const { return store_ / "files"; }

    // Answer 57 of version 3 in thread 12, version 3 itself with two files,
    // and version 8 of thread 20 with a file without an extension.
    void seed_three(const fs::path& where, std::string clip = "clip bytes") {
        // The keys become "a:57", "v:3" and "v:8", and items move in that order. The answer lives
        // in a folder inside that of version 3, so the two moves share a parent folder.
        seed(ItemKind::answer, 57, 12, 3, {{"package.json", R"({"notes":[1,2]})"}}, where);
        seed(ItemKind::version, 3, 12, 3, {{"clip.mp4", std::move(clip)}, {"poster.jpg", "poster"}}, where);
        seed(ItemKind::version, 8, 20, 1, {{"notes", "plain notes"}}, where);
        save_seeded();
    }
    void choose(std::optional<fs::path> folder) {
        Prefs p = prefs();
        // No value clears the choice and makes the default folder the target again.
        p.files_dir = folder ? std::optional<std::string>(folder->string()) : std::nullopt;
        save(p);
    }

    FileFacts facts() {
        FileFacts out;
        for (const auto& [key, entry] : registry().items) {
            // Only the file name is kept of the path, so the set is the same before and after a
            // move unless a file was lost, renamed or changed.
            for (const RegFile& f : entry.files) out.emplace(key, fs::path(f.path).filename().string(), f.sha256);
        }
        return out;
    }
    // Every recorded file below `folder` and whole, digests checked.
    void expect_all_whole_in(const fs::path& folder) {
        for (const auto& [key, entry] : registry().items) {
            EXPECT_TRUE(path_is_inside(entry.dir, folder)) << key << " " << entry.dir;
            EXPECT_EQ(item_files_unchanged(entry, true), 0) << key;
            // An item's files must lie directly in its recorded folder; a record with a new `dir`
            // and old file paths would fail here.
            for (const RegFile& f : entry.files) EXPECT_EQ(fs::path(f.path).parent_path(), fs::path(entry.dir)) << f.path;
        }
    }
    static std::vector<std::string> temporaries_under(const fs::path& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code a folder that does not exist gives an end iterator instead of an
        // exception, and so an empty list.
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (name.ends_with(".part") || name.ends_with(".qnpart")) out.push_back(it->path().string());
        }
        return out;
    }

    fs::path chosen_;
};

TEST(FolderMoveNames, TemporaryNameKeepsTheExtension) {
    // The extension is repeated before ".part", and a name without one gets a lone dot in its
    // place: "notes" becomes "notes" + "." + ".part". A leading dot does not start an extension,
    // so ".hidden" is treated the same way.
    for (const auto& [name, part] : std::vector<std::pair<std::string, std::string>>{
             {"clip.mp4", "clip.mp4.part"}, {"notes", "notes..part"}, {".hidden", ".hidden..part"},
             {"a.tar.gz", "a.tar.gz.part"}}) {
        EXPECT_EQ(move_part_path(fs::path("/t/12/v3") / name), fs::path("/t/12/v3") / part) << name;
    }
}

TEST_F(FolderMove, MovesEachItemAndCleansTheDefaultFolder) {
    seed_three(files());
    // One item of 200 MB: mostly a hole, with distinct bytes at both ends.
    RegFile& clip = registry_.items.at("v:3").files[0];
    {
        std::ofstream out(clip.path, std::ios::binary | std::ios::trunc);
        out << qn::testing::random_bytes(kMovedMiB, 7);
        // Writing 1 MiB at offset 199 MiB makes a file of 200 MiB whose middle takes hardly any
        // disk space. The two ends use different seeds, so a copy with one end in the place of the
        // other has another digest.
        out.seekp(static_cast<std::streamoff>(199 * kMovedMiB));
        out << qn::testing::random_bytes(kMovedMiB, 8);
    }
    clip.size = 200 * kMovedMiB;
    // The seeded digest belonged to the short text; without a new one the item would fail its
    // check and be skipped.
    clip.sha256 = net::sha256_file(clip.path).value();
    save_seeded();
    const FileFacts before = facts();
    choose(chosen_);
    record_move_to(chosen_);

    move_files_dir(store_, recorder());

    // One event follows each item, then the final counts are sent once more, then "move-done".
    EXPECT_EQ(event_lines(), (std::vector<std::string>{
                                 R"(move {"left":2,"moved":1})", R"(move {"left":1,"moved":2})",
                                 R"(move {"left":0,"moved":3})", R"(move {"left":0,"moved":3})",
                                 R"(move-done {"moved":3})"}));
    expect_all_whole_in(chosen_);
    EXPECT_EQ(facts(), before);
    const Registry after = registry();
    EXPECT_EQ(after.items.at("a:57").dir, (chosen_ / "12" / "v3" / "answer-57").string());
    EXPECT_EQ(after.items.at("v:3").dir, (chosen_ / "12" / "v3").string());
    EXPECT_EQ(after.items.at("v:8").files[0].path, (chosen_ / "20" / "v1" / "notes").string());
    EXPECT_TRUE(temporaries_under(chosen_).empty());
    // Emptied item folders and their parents go; the default folder stays.
    EXPECT_TRUE(fs::is_directory(files()));
    EXPECT_TRUE(fs::is_empty(files()));
    // The record is removed at the end; were it left, the next start would take up a finished move
    // again.
    EXPECT_EQ(prefs().moving, std::nullopt);
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.folder.moved items=3 -"}));
}

TEST_F(FolderMove, ItemsThatFailACheckAreSkippedAndStayWhole) {
    // seed() returns the entry, so each line breaks one thing in the record while the file on disk
    // stays whole.
    seed(ItemKind::version, 1, 12, 1, {{"size.mp4", "recorded size is off"}}, files()).files[0].size += 1;
    seed(ItemKind::version, 2, 12, 2, {{"digest.mp4", "digest is off"}}, files()).files[0].sha256 = std::string(64, 'b');
    seed(ItemKind::version, 3, 12, 3, {{"missing.mp4", "marked missing"}}, files()).local = LocalState::missing;
    seed(ItemKind::version, 5, 12, 5, {{"fine.mp4", "moves"}}, files());
    save_seeded();
    choose(chosen_);
    Prefs p = prefs();
    // "v:4" is in the list but was never seeded: an item that has left the registry since the
    // record was made must be passed over.
    p.moving = MoveState{chosen_.string(), {"v:1", "v:2", "v:3", "v:4", "v:5"}, 0, 1};
    save(p);
    const auto old_files = digests_under(files());

    move_files_dir(store_, recorder());

    // A skipped item lowers `left` but does not raise `moved`. Four items are passed over, so the
    // count goes to 1 only with v:5.
    EXPECT_EQ(event_lines(), (std::vector<std::string>{
                                 R"(move {"left":4,"moved":0})", R"(move {"left":3,"moved":0})",
                                 R"(move {"left":2,"moved":0})", R"(move {"left":1,"moved":0})",
                                 R"(move {"left":0,"moved":1})", R"(move {"left":0,"moved":1})",
                                 R"(move-done {"moved":1})"}));
    const Registry after = registry();
    for (const char* key : {"v:1", "v:2", "v:3"}) {
        EXPECT_TRUE(path_is_inside(after.items.at(key).files[0].path, files())) << key;
    }
    EXPECT_TRUE(path_is_inside(after.items.at("v:5").files[0].path, chosen_));
    auto still = digests_under(files());
    // The one file that left the old folder is put back into the list, which must then equal the
    // old one: nothing else there was moved or changed.
    still.emplace((files() / "12" / "v5" / "fine.mp4").string(), old_files.at((files() / "12" / "v5" / "fine.mp4").string()));
    EXPECT_EQ(still, old_files);
    EXPECT_TRUE(temporaries_under(chosen_).empty());
    // The bad digest must not leave a copy at the target, neither under its temporary nor under
    // its final name.
    EXPECT_FALSE(fs::exists(chosen_ / "12" / "v2" / "digest.mp4"));
    // Three items are still recorded in the old folder, but the one marked missing is not counted.
    EXPECT_EQ(review_folder_info(store_)["elsewhere"], 2);
}

TEST_F(FolderMove, ExactlyTheNeededSpaceIsEnoughOneByteLessStops) {
    // One byte over 10 MiB, so the need can be missed by exactly one byte while both figures in
    // the log read 10 MB.
    const std::string bytes(10 * kMovedMiB + 1, 'x');
    seed(ItemKind::version, 1, 12, 1, {{"a.mp4", bytes}}, files());
    seed(ItemKind::version, 2, 12, 2, {{"b.mp4", bytes}}, files());
    seed(ItemKind::version, 3, 12, 3, {{"c.mp4", "small"}}, files());
    save_seeded();
    choose(chosen_);
    record_move_to(chosen_);
    // The first answer equals the need of v:1 and is enough. The second, 10485760, is one byte
    // below the 10485761 that v:2 needs.
    std::vector<std::uint64_t> free_answers{bytes.size(), 10 * kMovedMiB};
    std::vector<fs::path> asked;
    MoveEnv env;
    env.free_bytes = [&](const fs::path& at) -> std::optional<std::uint64_t> {
        asked.push_back(at);
        const std::uint64_t answer = free_answers.front();
        free_answers.erase(free_answers.begin());
        return answer;
    };

    move_files_dir(store_, recorder(), env);

    // The target folder is asked about once per item, and a third question never comes: the small
    // v:3 might have fitted, but the shortage ends the whole move.
    EXPECT_EQ(asked, (std::vector<fs::path>{chosen_, chosen_}));
    EXPECT_EQ(event_lines(),
              (std::vector<std::string>{
                  R"(move {"left":2,"moved":1})",
                  R"(move-fail {"err":{"code":"disk:low","data":{"free_bytes":10485760,"need_bytes":10485761},"http":0,"message":""}})"}));
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.disk.low need_mb=10 free_mb=10 false"}));
    // The move counts as ended, so the record goes and the next start does not try again. v:1
    // stays at the target, the others stay whole where they were.
    EXPECT_EQ(prefs().moving, std::nullopt);
    const Registry after = registry();
    EXPECT_TRUE(path_is_inside(after.items.at("v:1").dir, chosen_));
    EXPECT_TRUE(path_is_inside(after.items.at("v:2").dir, files()));
    EXPECT_TRUE(path_is_inside(after.items.at("v:3").dir, files()));
    EXPECT_EQ(item_files_unchanged(after.items.at("v:2"), true), 0);
}

TEST_F(FolderMove, FromOneChosenFolderToAnotherTheOldCopiesStay) {
    const fs::path first = dir_ / "first";
    seed_three(first);
    const auto old_copies = digests_under(first);
    // The items now lie in a folder the user chose, not in the default one, and the clean-up is
    // meant for the default folder alone.
    choose(chosen_);
    record_move_to(chosen_);

    move_files_dir(store_, recorder());

    EXPECT_EQ(event_lines().back(), R"(move-done {"moved":3})");
    expect_all_whole_in(chosen_);
    EXPECT_EQ(digests_under(first), old_copies);
}

TEST_F(FolderMove, WithoutARecordOrWithNothingLeftTheMoveEnds) {
    // Without a record nothing was moved and nothing needs saving, so not even prefs.json may
    // appear.
    move_files_dir(store_, recorder());
    EXPECT_EQ(event_lines(), (std::vector<std::string>{R"(move-done {"moved":0})"}));
    EXPECT_FALSE(fs::exists(store_ / "prefs.json"));

    Prefs p;
    // A record with an empty list, as after a stop just before the end. The move still sends its
    // final counts, writes its log line and clears the record.
    p.moving = MoveState{chosen_.string(), {}, 0, 1};
    save(p);
    events_.clear();
    move_files_dir(store_, recorder());
    EXPECT_EQ(event_lines(),
              (std::vector<std::string>{R"(move {"left":0,"moved":0})", R"(move-done {"moved":0})"}));
    EXPECT_EQ(review_log(), (std::vector<std::string>{"fb.folder.moved items=0 -"}));
    EXPECT_EQ(prefs().moving, std::nullopt);
}

// The child process runs the move and is killed with SIGKILL at a settled
// point; the move then resumes from its record here.
std::string run_killed_at(const fs::path& store, MoveStep step, const std::string& key) {
    // A killed child gives "child failed". "not killed" comes back only if the move ran to its end
    // without meeting the step, so a caller that expects "child failed" also proves that the point
    // was reached.
    return in_child({}, [&] {
        MoveEnv env;
        env.reached = [&](MoveStep at, std::string_view item) {
            if (at == step && item == key) ::kill(::getpid(), SIGKILL);
        };
        move_files_dir(store, {}, env);
        return std::string("not killed");
    });
}

TEST_F(FolderMove, KilledMidwayTheMoveResumesWithEveryItemOnceAndNoFileLost) {
    struct Case {
        const char* what;
        MoveStep step;
    };
    for (const Case& c : std::vector<Case>{{"after the first file of an item", MoveStep::file_placed},
                                           {"between the registry and the record", MoveStep::item_recorded}}) {
        SCOPED_TRACE(c.what);
        // Both cases share one fixture, so folders, registry and events are reset by hand before
        // each.
        fs::remove_all(store_);
        fs::remove_all(chosen_);
        fs::create_directories(files());
        registry_ = Registry{};
        events_.clear();
        seed_three(files());
        const FileFacts before = facts();
        const auto digests_before = digests_under(files());

        choose(chosen_);
        record_move_to(chosen_);
        ASSERT_EQ(run_killed_at(store_, c.step, "v:3"), "child failed");
        // The record has to survive the kill; it is all that the second run has to go by.
        ASSERT_TRUE(prefs().moving.has_value());
        move_files_dir(store_, recorder());
        // The total is 3 although the answer was moved by the killed process: the count is kept in
        // the record, and v:3 is counted once even when it is taken twice.
        EXPECT_EQ(event_lines().back(), R"(move-done {"moved":3})");
        EXPECT_EQ(prefs().moving, std::nullopt);
        expect_all_whole_in(chosen_);
        EXPECT_EQ(facts(), before);
        EXPECT_TRUE(temporaries_under(chosen_).empty());

        // Back to the default folder, killed again where the item is
        // already recorded at its target: taken a second time, its files
        // are the target's and must stay.
        choose(std::nullopt);
        record_move_to(files());
        ASSERT_EQ(run_killed_at(store_, MoveStep::item_recorded, "v:3"), "child failed");
        events_.clear();
        move_files_dir(store_, recorder());
        EXPECT_EQ(event_lines().back(), R"(move-done {"moved":3})");
        expect_all_whole_in(files());
        EXPECT_EQ(facts(), before);
        // After the way there and back each original path must hold its original bytes again,
        // although the second trip was also cut short.
        for (const auto& [path, digest] : digests_before) {
            ASSERT_TRUE(digests_under(files()).contains(path)) << path;
            EXPECT_EQ(digests_under(files()).at(path), digest) << path;
        }
    }
}

TEST_F(FolderMove, PrefsThatCannotBeSavedStopTheMoveAfterThreeTries) {
    seed(ItemKind::version, 1, 12, 1, {{"a.mp4", "kept whatever happens"}}, files());
    save_seeded();
    choose(chosen_);
    record_move_to(chosen_);
    fs::create_directories(chosen_);
    // A folder of others with the sticky bit: the unprivileged user may
    // replace its own files there but not prefs.json, which stays root's.
    for (fs::path at = store_; at != dir_.parent_path(); at = at.parent_path()) fs::permissions(at, fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        // prefs.json is the one entry left with its owner; everything else is handed to the user
        // the child will run as.
        if (entry.path() == store_ / "prefs.json") continue;
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    // In a sticky folder an entry can be replaced only by its owner or by the owner of the folder,
    // so the store itself must not belong to the child's user either.
    ASSERT_EQ(::chown(store_.c_str(), 0, 0), 0);
    fs::permissions(store_, fs::perms(01777));
    fs::permissions(store_ / "prefs.json", fs::perms(0644));

    const std::string outcome = in_child(ChildOptions{.unprivileged = true, .file_size_limit = std::nullopt}, [&] {
        // Tries the very save that is meant to fail. If it works, the set-up does not hold on this
        // system and the test is skipped instead of giving a false result.
        if (save_prefs(store_, prefs())) return std::string("prefs writable");
        move_files_dir(store_, recorder());
        // The events are recorded in the child's own memory, so they come back as text.
        std::string lines;
        for (const std::string& line : event_lines()) lines += line + "\n";
        return lines;
    });
    if (outcome == "prefs writable" || outcome == "child setup failed") GTEST_SKIP() << "no unprivileged user to switch to";
    // There is no "move" event before the failure: progress is reported only when the record could
    // be saved.
    EXPECT_EQ(outcome, R"(move-fail {"err":{"code":"disk:io","data":null,"http":0,"message":""}})"
                       "\n");
    // The item was moved once and is whole at its one recorded place.
    ASSERT_TRUE(prefs().moving.has_value());
    // The registry already points to the target while the record still lists the item. A later
    // start takes it again, finds it in place and can finish.
    EXPECT_EQ(prefs().moving->left, (std::vector<std::string>{"v:1"}));
    expect_all_whole_in(chosen_);
}

TEST_F(FolderMove, ShutDownStopsBetweenFilesAndTheNextStartResumes) {
    seed_three(files());
    const FileFacts before = facts();
    choose(chosen_);
    record_move_to(chosen_);
    std::promise<void> at_file;
    std::promise<void> go_on;
    // Shared because the hook is stored in a std::function, which needs a copyable lambda, and a
    // plain future can only be moved.
    std::shared_future<void> released = go_on.get_future().share();
    bool held = false;
    MoveEnv env;
    env.reached = [&, released](MoveStep step, std::string_view key) {
        // Holds the thread once only; a second set_value() on the same promise would throw.
        if (held || step != MoveStep::file_placed || key != "v:3") return;
        held = true;
        at_file.set_value();
        released.wait();
    };
    ASSERT_TRUE(spawn_folder_move(state_.get(), env));
    // From here the move thread stands still inside the hook, so the calls up to go_on meet a move
    // that is certainly running.
    at_file.get_future().wait();
    EXPECT_FALSE(spawn_folder_move(state_.get())) << "a second thread while one runs";
    // The stop is requested while the thread is still held, so it is in place before the next file
    // can begin.
    request_folder_move_stop();
    go_on.set_value();
    ASSERT_TRUE(stop_folder_move(std::chrono::seconds(20)));
    EXPECT_FALSE(folder_move_running());
    // The stop also bars new moves, and resume_folder_moves() below lifts that again.
    EXPECT_FALSE(spawn_folder_move(state_.get())) << "a thread after the stop";

    // The answer moved first; the stop came after the clip of version 3.
    EXPECT_EQ(event_lines(), (std::vector<std::string>{R"(move {"left":2,"moved":1})"}));
    EXPECT_EQ(prefs().moving->left, (std::vector<std::string>{"v:3", "v:8"}));
    // The clip has reached the target, but the poster has not, so the registry still names the old
    // folder and the old files must be there and whole.
    EXPECT_TRUE(path_is_inside(registry().items.at("v:3").dir, files()));
    EXPECT_EQ(item_files_unchanged(registry().items.at("v:3"), true), 0);

    resume_folder_moves();
    events_.clear();
    // Started without the hook, so this run goes through without a pause.
    ASSERT_TRUE(spawn_folder_move(state_.get()));
    ASSERT_TRUE(wait_for_move_end());
    // The 3 includes the answer that was moved before the stop.
    EXPECT_EQ(event_lines().back(), R"(move-done {"moved":3})");
    expect_all_whole_in(chosen_);
    EXPECT_EQ(facts(), before);
}

TEST_F(FolderMove, AMoveThatHasEndedDoesNotTurnTheNextAway) {
    seed_three(files());
    choose(chosen_);
    record_move_to(chosen_);
    // Asked from the first thread's own "move-done": that thread still
    // exists, but it is done with the record, so a new move may start.
    std::unique_ptr<FbState> own;
    // The sink runs on the move threads, so what it learns is handed to the test through promises.
    std::promise<bool> second_started;
    std::promise<void> second_done;
    std::atomic<int> done{0};
    own = std::make_unique<FbState>(store_, [&](const std::string&, const std::string& payload) {
        if (payload.find(R"("type":"move-done")") == std::string::npos) return;
        // The first "move-done" starts the second move from inside the first thread's own
        // callback; the second one only reports that it has come. The counter is atomic because
        // two threads reach it.
        if (++done == 1) {
            second_started.set_value(spawn_folder_move(own.get()));
        } else {
            second_done.set_value();
        }
    });
    ASSERT_TRUE(spawn_folder_move(own.get()));
    auto started = second_started.get_future();
    // The waits have a limit, so a refused second move fails the test instead of hanging it.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(started.get());
    // With the record gone the second thread ends at once.
    ASSERT_EQ(second_done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    expect_all_whole_in(chosen_);
}

}  // namespace
}  // namespace qn::fb

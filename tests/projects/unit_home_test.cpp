/*
 * Checks reading and writing a task's entries in its home folder, including the one-time backup,
 * older files lying beside the work file and the bound mode. Writes go through `unit_home_write`,
 * which answers the path it really wrote; reads go through `unit_home_read`, which also reports
 * progress when a job is named. A home's first write copies older files into `.qn/backup` before
 * it touches them, so the tests look at the backup, the staging folder and the work files
 * together. The binding tests put an old archive next to a new file and tell them apart by their
 * "items.json".
 */
#include "projects/unit_home.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file_io.h"
#include "projects_fixture.h"

namespace qn::projects {
namespace {

using storage::testing::ChildOptions;
using storage::testing::in_child;
using testing::ProjectsFixture;

// Shortens the calls to the home under test and keeps the progress events, so that tests can
// compare them as plain text.
class UnitHomeTest : public ProjectsFixture {
protected:
    base::Result<std::string> write(const fs::path& file, const Entries& entries, bool bind = false) {
        return unit_home_write({home_.string(), file.string(), entries, bind});
    }
    base::Result<Entries> read_home(const fs::path& file, std::optional<std::string> job = std::nullopt,
                                    bool bind = false) {
        // Each event is stored as its name, a blank and its payload. `events_` grows over all
        // reads of a test, so clear it before checking a second read.
        return unit_home_read({home_.string(), file.string(), std::move(job), bind},
                              [this](const std::string& name, const std::string& payload) {
                                  events_.push_back(name + " " + payload);
                              });
    }
    fs::path backup() const { return home_ / ".qn" / "backup"; }
    // The copy is gathered here before it becomes `backup`. Once a write has ended, whether well
    // or badly, this folder must be gone.
    fs::path staging() const { return home_ / ".qn" / "backup.part"; }

    static std::string manifest(const std::string& id, const std::string& saved_at) {
        // The values are pasted in unescaped, so pass only texts without quotes or backslashes.
        return R"({"kind":"qn-unit","id":")" + id + R"(","savedAt":")" + saved_at + "\"}";
    }

    std::vector<std::string> events_;
};

TEST_F(UnitHomeTest, TheFirstWriteMakesAnEmptyBackupAndLaterWritesCopyNothing) {
    const Entries entries{{"manifest.json", manifest("u1", "1")}};
    EXPECT_EQ(write(home_ / "Task.qnd", entries).value_or(""), (home_ / "Task.qnd").string());
    EXPECT_TRUE(fs::is_directory(backup()));
    EXPECT_TRUE(names_in(backup()).empty());
    // Also proves that the staging folder is gone: `backup` is the only entry left.
    EXPECT_EQ(names_in(home_ / ".qn"), std::vector<std::string>{"backup"});
    EXPECT_EQ(read(home_ / "Task.qnd"), json_work_file_text(entries));

    // An older file that appears later is neither copied nor brought up to date.
    put(home_ / "project.qnd", R"({"manifest.json":"older"})");
    EXPECT_EQ(write(home_ / "Task.qnd", {{"manifest.json", "second"}}).value_or(""), (home_ / "Task.qnd").string());
    EXPECT_TRUE(names_in(backup()).empty());
    EXPECT_EQ(read(home_ / "project.qnd"), R"({"manifest.json":"older"})");
    EXPECT_EQ(read(home_ / "Task.qnd"), R"({"manifest.json":"second"})");
}

TEST_F(UnitHomeTest, TheFirstWriteOverALegacyArchiveKeepsACopyAndRewritesIt) {
    const fs::path legacy = home_ / "Task.qnproject";
    python_zip(legacy, {{"manifest.json", "old"}, {"notes-extra.json", "extra"}});
    const std::string original = read(legacy);
    const Entries entries{{"manifest.json", "new"}, {"areas/a.json", "[]"}};

    // The caller names the `.qnproject`, but the work goes to the `.qnd` of the same stem, and the
    // answer says so. Callers must go on with the returned path.
    EXPECT_EQ(write(legacy, entries).value_or(""), (home_ / "Task.qnd").string());
    EXPECT_EQ(names_in(backup()), std::vector<std::string>{"Task.qnproject"});
    EXPECT_EQ(read(backup() / "Task.qnproject"), original);
    EXPECT_EQ(entries_at(home_ / "Task.qnd"), entries);
    // The archive is updated rather than replaced: the given entries overwrite their namesakes,
    // and "notes-extra.json", which the write did not mention, stays. The new `.qnd` holds only
    // the given entries.
    Entries rewritten = entries;
    rewritten.emplace("notes-extra.json", "extra");
    EXPECT_EQ(entries_at(legacy), rewritten);
}

TEST_F(UnitHomeTest, AnOlderProjectFileIsCopiedCarriedAndBroughtUpToDate) {
    // Three fates for old entries: "manifest.json" is replaced by the new one, "keep.json" is
    // carried over because the write does not name it, and "media.json" is dropped.
    put(home_ / "project.qnd", R"({"manifest.json":"old","keep.json":"k","media.json":"m"})");
    const std::string original = read(home_ / "project.qnd");

    EXPECT_EQ(write(home_ / "Task.qnd", {{"manifest.json", "new"}}).value_or(""), (home_ / "Task.qnd").string());
    EXPECT_EQ(read(backup() / "project.qnd"), original);
    const std::string written = R"({"keep.json":"k","manifest.json":"new"})";
    EXPECT_EQ(read(home_ / "Task.qnd"), written);
    // The older file ends up with the same text as the new one, so opening either shows the same
    // task.
    EXPECT_EQ(read(home_ / "project.qnd"), written);
}

TEST_F(UnitHomeTest, ACopyThatFailsLeavesNoBackupNoStagingAndTheWorkFileUntouched) {
    put(home_ / "Task.qnproject", "PK unreadable");
    fs::permissions(home_ / "Task.qnproject", fs::perms::none);
    // With the home itself open to everyone, the expected refusal can come only from the archive's
    // missing read permission.
    fs::permissions(home_, fs::perms::all);
    // The write runs in a child process, which hands its outcome back as text.
    const std::string outcome = in_child(ChildOptions{true, std::nullopt}, [&] {
        return error_of(write(home_ / "Task.qnproject", {{"manifest.json", "m"}}));
    });
    EXPECT_EQ(outcome, "копия «Task.qnproject» не сделалась: Permission denied (os error 13)");
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(staging()));
    // The copy comes before the work file. If it fails, nothing may have been written, or old data
    // could be changed without a backup.
    EXPECT_FALSE(fs::exists(home_ / "Task.qnd"));

    // The next write tries again.
    fs::permissions(home_ / "Task.qnproject", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(error_of(write(home_ / "Task.qnproject", {{"manifest.json", "m"}})), "ok");
    // The archive's content is not a readable zip, yet the write succeeds: the backup copies bytes
    // and does not need to understand them.
    EXPECT_EQ(read(backup() / "Task.qnproject"), "PK unreadable");
    EXPECT_EQ(read(home_ / "Task.qnd"), R"({"manifest.json":"m"})");
}

TEST_F(UnitHomeTest, AShortCopyIsRefusedAndCleanedUp) {
    put(home_ / "project.qnd", R"({"manifest.json":"0123"})");
    // Stands in for the real copier: it writes the first 3 bytes and truthfully reports 3. The
    // source has 24 bytes, so the write must notice the difference although the copier returned no
    // error.
    auto short_copy = [](const fs::path& from, const fs::path& to) -> std::expected<std::uint64_t, int> {
        auto bytes = base::file_io::read_all(from);
        if (!bytes) return std::unexpected(bytes.error());
        base::file_io::write_file(to, bytes->substr(0, 3));
        return 3;
    };
    EXPECT_EQ(error_of(write_unit_home(home_, home_ / "Task.qnd", {{"manifest.json", "m"}}, false, short_copy)),
              "копия «project.qnd» неполная: 3 из 24 байт");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_FALSE(fs::exists(home_ / "Task.qnd"));
}

TEST_F(UnitHomeTest, FirstWritesAtOnceBothSucceedWithOneWholeBackup) {
    for (int round = 0; round < 10; ++round) {
        // Every round needs a home of its own, since only a home's first write makes the backup.
        const fs::path root = home_ / std::to_string(round);
        put(root / "project.qnd", R"({"manifest.json":"old"})");
        std::string first;
        std::string second;
        // Each thread writes its own work file and its own result string, so the home is all they
        // share. The strings are read only after both joins.
        std::thread a([&] {
            first = error_of(unit_home_write({root.string(), (root / "A.qnd").string(), {{"manifest.json", "a"}}, {}}));
        });
        std::thread b([&] {
            second = error_of(unit_home_write({root.string(), (root / "B.qnd").string(), {{"manifest.json", "b"}}, {}}));
        });
        a.join();
        b.join();
        EXPECT_EQ(first, "ok");
        EXPECT_EQ(second, "ok");
        // A first write also brings "project.qnd" up to date. Had either thread made its copy
        // after the other's update, the backup would hold "a" or "b" instead of "old".
        EXPECT_EQ(read(root / ".qn" / "backup" / "project.qnd"), R"({"manifest.json":"old"})");
        EXPECT_FALSE(fs::exists(root / ".qn" / "backup.part"));
    }
}

TEST_F(UnitHomeTest, ReadingWithAJobReportsEveryMebibyte) {
    const std::string head = R"({"manifest.json":"m","pad":")";
    const std::string tail = "\"}";
    const std::size_t size = 3'145'728;
    // The padding brings the file to exactly 3 MiB: 28 bytes of head, 3145698 of padding and 2 of
    // tail make 3145728. The last full mebibyte thus falls on the end of the file.
    put(home_ / "Task.qnd", head + std::string(size - head.size() - tail.size(), 'x') + tail);

    auto entries = read_home(home_ / "Task.qnd", "j1");
    ASSERT_EQ(error_of(entries), "ok");
    EXPECT_EQ(entries->at("manifest.json"), "m");
    // One event at zero, then one for each 1048576 bytes read. The last has `done` equal to
    // `total` and comes once.
    EXPECT_EQ(events_, (std::vector<std::string>{
                           R"(unit-read {"job":"j1","done":0,"total":3145728})",
                           R"(unit-read {"job":"j1","done":1048576,"total":3145728})",
                           R"(unit-read {"job":"j1","done":2097152,"total":3145728})",
                           R"(unit-read {"job":"j1","done":3145728,"total":3145728})",
                       }));
    // Without a job there is nobody to report to, so the same read must stay silent.
    events_.clear();
    ASSERT_EQ(error_of(read_home(home_ / "Task.qnd")), "ok");
    EXPECT_TRUE(events_.empty());
}

TEST_F(UnitHomeTest, ReadingAnswersTheEntriesOrTheFault) {
    EXPECT_EQ(error_of(read_home(home_ / "Нет.qnd")), "файла задачи нет: " + (home_ / "Нет.qnd").string());

    // A zip under the `.qnd` name is read all the same: the content decides the format, not the
    // extension.
    python_zip(home_ / "Task.qnd", {{"manifest.json", "zipped"}});
    EXPECT_EQ(read_home(home_ / "Task.qnd").value_or(Entries{}), (Entries{{"manifest.json", "zipped"}}));

    // Entry values must be texts. A nested object is a fault of the whole file and is not skipped.
    put(home_ / "Task.qnd", R"({"manifest.json":{"id":1}})");
    EXPECT_EQ(error_of(read_home(home_ / "Task.qnd")),
              "файл проекта повреждён: invalid type: map, expected a string");
}

TEST_F(UnitHomeTest, ManifestStamps) {
    EXPECT_EQ(manifest_stamp(R"({"id":"a","savedAt":"2026"})"), (ManifestStamp{"a", "2026"}));
    // The id is required, the save time is not: a `savedAt` that is no text becomes empty, while
    // an id that is no text gives no stamp at all.
    EXPECT_EQ(manifest_stamp(R"({"id":"a","savedAt":5})"), (ManifestStamp{"a", ""}));
    EXPECT_EQ(manifest_stamp(R"({"id":5})"), std::nullopt);
    EXPECT_EQ(manifest_stamp("[]"), std::nullopt);
    EXPECT_EQ(container_stamp(home_ / "missing.qnproject"), std::nullopt);
}

class BindTest : public UnitHomeTest {
protected:
    // Lays an old zip archive and a new JSON file side by side, each with its own task id and save
    // time. The text in "items.json" shows which of them a read has chosen.
    void place(const std::string& old_id, const std::string& old_saved, const std::string& new_id,
               const std::string& new_saved) {
        python_zip(old_file(), {{"manifest.json", manifest(old_id, old_saved)}, {"items.json", "old"}});
        put(home_ / "New.qnd", json_work_file_text({{"manifest.json", manifest(new_id, new_saved)}, {"items.json", "new"}}));
    }
    fs::path old_file() const { return home_ / "Old.qnproject"; }
};

TEST_F(BindTest, ALegacyFileOfAnotherTaskIsReadAndWrittenAlone) {
    place("task-a", "2026-01-01", "task-b", "2026-02-01");
    EXPECT_EQ(read_home(old_file(), "j", true).value_or(Entries{}).at("items.json"), "old");
    // Without binding, the home's `.qnd` is read even though the archive was named and belongs to
    // another task. Binding is what makes the ids count.
    EXPECT_EQ(read_home(old_file(), "j", false).value_or(Entries{}).at("items.json"), "new");

    const std::string before = read(home_ / "New.qnd");
    EXPECT_EQ(write(old_file(), {{"manifest.json", manifest("task-a", "3")}, {"items.json", "written"}}, true)
                  .value_or(""),
              old_file().string());
    EXPECT_EQ(entries_at(old_file()).at("items.json"), "written");
    EXPECT_EQ(read(home_ / "New.qnd"), before);
    // A bound write to another task's archive touches that one file: no backup is made, and the
    // neighbouring `.qnd` stays byte for byte.
    EXPECT_FALSE(fs::exists(home_ / ".qn"));
}

TEST_F(BindTest, WithTheSameTaskTheLaterSaveIsRead) {
    struct Case {
        std::string old_saved;
        std::string new_saved;
        std::string items;
    };
    // The archive wins only when its save is strictly later; on equal times the `.qnd` is read.
    for (const Case& c : {Case{"2026-01-01", "2026-02-01", "new"}, Case{"2026-02-01", "2026-02-01", "new"},
                          Case{"2026-03-01", "2026-02-01", "old"}}) {
        SCOPED_TRACE(c.old_saved);
        place("same", c.old_saved, "same", c.new_saved);
        EXPECT_EQ(read_home(old_file(), std::nullopt, true).value_or(Entries{}).at("items.json"), c.items);
    }
    // The last case left the archive as the later save, yet the write still goes to the `.qnd`
    // because the ids match. The archive is then brought up to date as well, so both hold "w".
    EXPECT_EQ(write(old_file(), {{"manifest.json", manifest("same", "4")}, {"items.json", "w"}}, true).value_or(""),
              (home_ / "New.qnd").string());
    EXPECT_EQ(entries_at(home_ / "New.qnd").at("items.json"), "w");
    EXPECT_EQ(entries_at(old_file()).at("items.json"), "w");
}

}  // namespace
}  // namespace qn::projects

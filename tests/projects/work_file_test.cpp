/*
 * Checks how a set of named texts becomes a work file on disk and comes back, and which file a
 * task is kept in. The tests write through write_work_file or write_json_work_file, look at the
 * raw bytes where the form matters, and read back to compare entries. Two rules run through them:
 * the extension chooses the form when writing, and names the program doesn't own outlive a rewrite
 * in the same form. The later tests set files and modification times in the fixture's home_ folder
 * step by step, so each expectation there depends on the files put down before it.
 */
#include "projects/work_file.h"

#include <gtest/gtest.h>

#include "projects_fixture.h"

namespace qn::projects {
namespace {

using testing::ProjectsFixture;

class WorkFileTest : public ProjectsFixture {};

// The extension is compared without regard to letter case, so "Task.QND" gives JSON. ".qnd" is a
// bare dot-file name, which std::filesystem treats as having no extension, and "Task.qnd.bak" ends
// in ".bak"; both therefore become archives.
TEST_F(WorkFileTest, FormFollowsTheExtensionAndBothFormsReadBack) {
    const Entries entries{{"manifest.json", R"({"kind":"qn-unit","id":"u1"})"}, {"areas/notes.json", "[]"}};
    struct Case {
        std::string name;
        bool json;
    };
    for (const Case& c : {Case{"Task.QND", true}, Case{".qnd", false}, Case{"Task.qnproject", false},
                          Case{"Task.qnd.bak", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = home_ / c.name;
        ASSERT_EQ(error_of(write_work_file(path, entries)), "ok");
        // Two bytes tell the forms apart: a JSON object with at least one entry opens with {" and
        // a ZIP file with entries starts with the letters PK. An empty entry set would give {}
        // instead, so the entries here must not be empty.
        EXPECT_EQ(read(path).substr(0, 2), c.json ? "{\"" : "PK");
        EXPECT_EQ(entries_at(path), entries);
    }
}

TEST_F(WorkFileTest, JsonFormIsCompactInByteOrderWithOnlyTheNecessaryEscapes) {
    const fs::path path = home_ / "Task.qnd";
    const Entries entries{{"я.json", "«ё»\x7f/"}, {"a", "q\"b\\n\n\t\x01"}, {"B", ""}};
    ASSERT_EQ(error_of(write_work_file(path, entries)), "ok");
    EXPECT_EQ(read(path), "{\"B\":\"\",\"a\":\"q\\\"b\\\\n\\n\\t\\u0001\",\"я.json\":\"«ё»\x7f/\"}");
}

TEST_F(WorkFileTest, ReadingTheJsonForm) {
    struct Case {
        std::string bytes;
        std::string outcome;  // "ok" or the error
        Entries entries;
    };
    // A repeated key is no error and its last value wins, so a ends as "2". Values must be strings
    // and the top level must be an object. Nothing but the object may fill the file: in the
    // trailing case the object takes nine columns and a space the tenth, so the stray x is
    // reported at column 11.
    const Case cases[] = {
        {R"({"a":"1","b":"x","a":"2"})", "ok", {{"a", "2"}, {"b", "x"}}},
        {"{}", "ok", {}},
        {"", "файл проекта повреждён: EOF while parsing a value at line 1 column 0", {}},
        {R"({"a":1})", "файл проекта повреждён: invalid type: integer `1`, expected a string", {}},
        {R"(["a"])", "файл проекта повреждён: invalid type: sequence, expected a map", {}},
        {R"({"a":"1"} x)", "файл проекта повреждён: trailing characters at line 1 column 11", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        put(home_ / "w.qnd", c.bytes);
        auto read_back = read_work_file(home_ / "w.qnd");
        EXPECT_EQ(error_of(read_back), c.outcome);
        // Failed cases have no value to dereference; their empty Entries are placeholders that are
        // never compared.
        if (read_back) {
            EXPECT_EQ(*read_back, c.entries);
        }
    }
    // A file that can't be opened gets its own message with the system's error, distinct from the
    // one for damaged contents.
    EXPECT_EQ(error_of(read_work_file(home_ / "missing.qnd")),
              "файл не открылся: No such file or directory (os error 2)");
}

TEST_F(WorkFileTest, ForeignEntriesSurviveARewriteAndOwnOnesAreReplaced) {
    const fs::path path = home_ / "Task.qnd";
    // Three of these names belong to the program: manifest.json, media.json and areas/x, the last
    // through its "areas/" prefix. Plain "areas" has no slash and counts as foreign, as does
    // notes-extra.json.
    ASSERT_EQ(error_of(write_work_file(path, {{"manifest.json", "old"},
                                              {"media.json", "old media"},
                                              {"notes-extra.json", "extra"},
                                              {"areas", "plain"},
                                              {"areas/x", "gone"}})),
              "ok");
    // media.json and areas/x are not supplied again and so must vanish: an own entry lives only as
    // long as the writer keeps handing it over.
    ASSERT_EQ(error_of(write_work_file(path, {{"manifest.json", "new"}, {"areas/notes.json", "n"}})), "ok");
    EXPECT_EQ(entries_at(path), (Entries{{"areas", "plain"},
                                         {"areas/notes.json", "n"},
                                         {"manifest.json", "new"},
                                         {"notes-extra.json", "extra"}}));

    // No entries at all: the foreign ones stay, and a new file is "{}".
    ASSERT_EQ(error_of(write_work_file(path, {})), "ok");
    EXPECT_EQ(entries_at(path), (Entries{{"areas", "plain"}, {"notes-extra.json", "extra"}}));
    ASSERT_EQ(error_of(write_work_file(home_ / "new.qnd", {})), "ok");
    EXPECT_EQ(read(home_ / "new.qnd"), "{}");
}

TEST_F(WorkFileTest, ForeignEntryNamesAreAllButTheOwnOnes) {
    // Own names match exactly and in their letter case, except that everything beginning with
    // "areas/" is own, even the bare prefix. A near miss such as "areas" or "Manifest.json" is
    // foreign and would be carried along.
    for (const char* own : {"manifest.json", "media.json", "items.json", "elements.json", "areas/", "areas/a.json"}) {
        EXPECT_FALSE(is_foreign_entry(own)) << own;
    }
    for (const char* foreign : {"", "areas", "area/x", "Manifest.json", "notes-extra.json", "a"}) {
        EXPECT_TRUE(is_foreign_entry(foreign)) << foreign;
    }
}

// Reading goes by the contents, so an archive under a .qnd name still opens. Writing goes by the
// name, so the result is JSON, and foreign entries don't cross from the archive form into it.
TEST_F(WorkFileTest, AnArchiveNamedQndIsReadAsOneAndRewrittenAsJsonWithoutItsEntries) {
    const fs::path path = home_ / "Task.qnd";
    python_zip(path, {{"manifest.json", "m"}, {"notes-extra.json", "extra"}});
    EXPECT_EQ(entries_at(path), (Entries{{"manifest.json", "m"}, {"notes-extra.json", "extra"}}));
    ASSERT_EQ(error_of(write_work_file(path, {{"manifest.json", "new"}})), "ok");
    EXPECT_EQ(read(path), R"({"manifest.json":"new"})");
}

TEST_F(WorkFileTest, OnlyTheJsonFormMakesItsFolderChain) {
    ASSERT_EQ(error_of(write_work_file(home_ / "a" / "b" / "Task.qnd", {{"x", "1"}})), "ok");
    EXPECT_EQ(read(home_ / "a" / "b" / "Task.qnd"), R"({"x":"1"})");
    // The archive form passes on the system's error when the folder is missing, and must not leave
    // a half-made folder behind.
    EXPECT_EQ(error_of(write_work_file(home_ / "c" / "Task.qnproject", {{"x", "1"}})),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(home_ / "c"));
}

TEST_F(WorkFileTest, ArchiveEntriesThatAreNoTextOrFoldersAreLeftOut) {
    const fs::path path = home_ / "Old.qnproject";
    // The bytes ff fe are not valid UTF-8 and a name ending in a slash is a folder, so neither can
    // become a text entry. They are skipped without failing the whole read.
    python_zip(path, {{"manifest.json", "ok"}, {"bad.bin", "\xff\xfe"}, {"folder/", ""}, {"areas/a.json", "[]"}});
    EXPECT_EQ(qnproject_read({path.string()}).value_or(Entries{}),
              (Entries{{"areas/a.json", "[]"}, {"manifest.json", "ok"}}));

    put(home_ / "junk.qnproject", "not an archive at all");
    EXPECT_EQ(error_of(read_work_file(home_ / "junk.qnproject")), "это не файл задачи: Not a zip archive");
    // An empty file under this name is judged as an archive, whereas an empty .qnd gets the JSON
    // parser's end-of-input message.
    put(home_ / "empty.qnproject", "");
    EXPECT_EQ(error_of(read_work_file(home_ / "empty.qnproject")), "это не файл задачи: Not a zip archive");
}

TEST_F(WorkFileTest, TheReadBackMustMatchWhatWasWritten) {
    const fs::path path = home_ / "Task.qnd";
    const Entries entries{{"manifest.json", "m"}};
    struct Case {
        ReadBack read_back;
        std::string outcome;
    };
    // Each case stands in for the step that reads the file again after writing: a changed value,
    // an additional entry, broken JSON, and a read failing with errno 5. Extra entries count as a
    // mismatch just as altered ones do.
    const Case cases[] = {
        {[](const fs::path&) { return std::expected<std::string, int>(R"({"manifest.json":"M"})"); },
         "файл проекта записался не тем, что собирали"},
        {[](const fs::path&) { return std::expected<std::string, int>(R"({"manifest.json":"m","x":"1"})"); },
         "файл проекта записался не тем, что собирали"},
        {[](const fs::path&) { return std::expected<std::string, int>("{"); },
         "файл проекта повреждён: EOF while parsing an object at line 1 column 1"},
        {[](const fs::path&) { return std::expected<std::string, int>(std::unexpected(5)); },
         "файл проекта не перечитывается: Input/output error (os error 5)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(write_json_work_file(path, entries, std::nullopt, c.read_back)), c.outcome);
        // The file written stays.
        EXPECT_EQ(read(path), R"({"manifest.json":"m"})");
    }
}

TEST_F(WorkFileTest, CarryingTakesTheForeignEntriesOfAnotherFile) {
    put(home_ / "project.qnd", R"({"manifest.json":"old","extra.json":"kept"})");
    // The third argument names the file to take foreign entries from, here another than the
    // target. Its manifest.json is an own name and stays behind; extra.json comes along. The
    // returned entries are the merged set, not just those passed in.
    auto written = write_json_work_file(home_ / "Task.qnd", {{"manifest.json", "new"}}, home_ / "project.qnd");
    ASSERT_EQ(error_of(written), "ok");
    EXPECT_EQ(*written, (Entries{{"extra.json", "kept"}, {"manifest.json", "new"}}));
    EXPECT_EQ(entries_at(home_ / "Task.qnd"), *written);
}

TEST_F(WorkFileTest, NewestWorkFileTakesTheLatestAndTheFirstListedOnATie) {
    EXPECT_FALSE(newest_work_file(home_ / "missing"));
    put(home_ / "Project.QND", "{}");
    // The default file is left out of the search for the newest in any letter case, while
    // home_work_file accepts it only as "project.qnd". With "Project.QND" alone, both therefore
    // find nothing.
    EXPECT_FALSE(newest_work_file(home_));
    EXPECT_EQ(home_work_file(home_), std::nullopt) << "project.qnd is looked for in its own letter case";
    fs::rename(home_ / "Project.QND", home_ / "project.qnd");
    EXPECT_EQ(home_work_file(home_), home_ / "project.qnd");

    for (const char* name : {"a.qnd", "b.QND", "c.qnd"}) {
        put(home_ / name, "{}");
        set_mtime(home_ / name, 1'700'000'000);
    }
    // A folder with a matching name and the latest time must not win; only files are candidates.
    fs::create_directories(home_ / "d.qnd");
    set_mtime(home_ / "d.qnd", 1'800'000'000);
    std::vector<std::string> listed;
    // Directory order is unspecified, so the expected winner of the three-way tie is taken from an
    // actual listing of the same folder.
    for (const auto& item : fs::directory_iterator(home_)) {
        const std::string name = item.path().filename().string();
        if (name != "project.qnd" && name != "d.qnd") listed.push_back(name);
    }
    EXPECT_EQ(newest_work_file(home_), home_ / listed.front());
    // One second more is enough to win, and the newest file also takes precedence over project.qnd
    // in home_work_file.
    set_mtime(home_ / "b.QND", 1'700'000'001);
    EXPECT_EQ(newest_work_file(home_), home_ / "b.QND");
    EXPECT_EQ(home_work_file(home_), home_ / "b.QND");
}

TEST_F(WorkFileTest, WhereATaskIsWrittenAndReadFrom) {
    const fs::path root = home_;
    // A lone older default file: written in lower case in the root.
    EXPECT_EQ(unit_file_for_write(root, root / "Project.qnd"), root / "project.qnd");
    // A path outside the root is returned unchanged.
    EXPECT_EQ(unit_file_for_write(root, "/elsewhere/Task.qnd"), fs::path("/elsewhere/Task.qnd"));
    // A name that is only blanks before the extension gives no usable file name, so the default is
    // used.
    EXPECT_EQ(unit_file_for_write(root, root / "  .qnproject"), root / "project.qnd");
    EXPECT_EQ(unit_file_for_write(root, root / "Эскиз.qnproject"), root / "Эскиз.qnd");
    // For reading, a file has to exist; for writing, the same old name already maps to a .qnd
    // beside it.
    EXPECT_EQ(unit_file_for_read(root, root / "Эскиз.qnproject"), std::nullopt);

    put(root / "Эскиз.qnproject", "PK");
    EXPECT_EQ(unit_file_for_read(root, root / "Эскиз.qnproject"), root / "Эскиз.qnproject");
    // Once project.qnd exists, it is read in preference to the old archive; further down task.qnd
    // displaces both.
    put(root / "project.qnd", "{}");
    EXPECT_EQ(unit_file_for_read(root, root / "Эскиз.qnproject"), root / "project.qnd");

    put(root / "task.qnd", "{}");
    EXPECT_EQ(unit_file_for_write(root, root / "Project.qnd"), root / "task.qnd");
    EXPECT_EQ(unit_file_for_write(root, root / "Эскиз.qnproject"), root / "task.qnd");
    EXPECT_EQ(unit_file_for_read(root, root / "Эскиз.qnproject"), root / "task.qnd");
    put(root / "Эскиз.qnd", "{}");
    EXPECT_EQ(unit_file_for_write(root, root / "Эскиз.qnproject"), root / "Эскиз.qnd");
}

}  // namespace
}  // namespace qn::projects

/*
 * Checks the calls that create, rename, move and extend a project's folders, using real folders in
 * the fixture's temporary directory. Each test lays out files with `put` or `fs`, makes one or
 * more calls with an aggregate of arguments, then compares both the returned value and what is on
 * the disk. Paths in answers are compared as full strings, and most refusals by their exact
 * message, so changing a message's wording breaks these tests. Several tests build on the state
 * left by their own earlier calls, so the order of steps inside a test matters.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projects/tree/qnproject_folders.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using testing::FolderFixture;
using ProjectFolderTest = FolderFixture;

TEST_F(ProjectFolderTest, CreateMakesTheRootAndTheAskedAreasInTableOrder) {
    // With the last argument true the project is a lone `.qnd` in its root: the asked areas
    // "notes" and "edit" are ignored, and the answer lists no folders.
    auto flat = qnproject_create({dir_.string(), "Ролик", "Ролик", {"notes", "edit"}, true});
    ASSERT_TRUE(flat) << flat.error().message;
    EXPECT_EQ(flat->root, at("Ролик"));
    EXPECT_EQ(flat->file, at("Ролик/Ролик.qnd"));
    EXPECT_TRUE(flat->folders.empty());
    // The answer only names the project file. The root must still be empty, because writing the
    // file is left to a later step.
    EXPECT_TRUE(fs::is_empty(at("Ролик")));

    // Covers three rules at once. Forbidden characters in the folder and file names become
    // underscores, so "a/b" gives "a_b"; the unknown area "x" is skipped without an error; and
    // "notes", asked twice, gives one folder. Though "review" comes first in the request, its
    // folder is listed after that of "notes".
    auto areas = qnproject_create({dir_.string(), "Заказ: 5", "a/b", {"review", "notes", "x", "notes"}, std::nullopt});
    ASSERT_TRUE(areas) << areas.error().message;
    EXPECT_EQ(areas->root, at("Заказ_ 5"));
    EXPECT_EQ(areas->file, at("Заказ_ 5/a_b.qnproject"));
    EXPECT_EQ(areas->folders, (std::vector<std::string>{at("Заказ_ 5/Заметки"), at("Заказ_ 5/Фидбек")}));
    EXPECT_FALSE(fs::exists(areas->file));

    // Into an existing root: the missing folders are added.
    auto edit = qnproject_create({dir_.string(), "Заказ: 5", "a", {"edit"}, false});
    ASSERT_TRUE(edit);
    // The answer lists only the area's top folder. The four subfolders checked below are made too,
    // but are not reported.
    EXPECT_EQ(edit->folders, (std::vector<std::string>{at("Заказ_ 5/Монтаж")}));
    for (const char* name : {"Звук", "Исходники", "Рендер", "Сохранения"}) {
        EXPECT_TRUE(fs::is_directory(at("Заказ_ 5/Монтаж/") + name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(at("Заказ_ 5/Заметки")));

    // Only the root itself may be made; a missing parent is an error and is not created on the
    // way.
    auto no_parent = qnproject_create({at("nowhere"), "P", "P", {}, true});
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().message, "папки размещения нет на диске");
}

TEST_F(ProjectFolderTest, ProjectsHomeIsMadeWithAMissingDocumentsFolderOrSaysWhyNot) {
    // With false the call only works out the path and must leave the disk alone; with true it also
    // makes the folders.
    EXPECT_EQ(projects_home_in(dir_ / "Docs", false).value(), at("Docs/QN Veduzade"));
    EXPECT_FALSE(fs::exists(dir_ / "Docs"));

    // A fresh profile: neither the documents folder nor the program's folder is there.
    auto made = projects_home_in(dir_ / "Docs", true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, at("Docs/QN Veduzade"));
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_TRUE(projects_home_in(dir_ / "Docs", true)) << "an existing home is no error";

    // Two ways to be blocked by a file: "Plain" stands where the documents folder should be, and
    // "Taken" holds a file under the home's own name.
    put(dir_ / "Plain");
    put(dir_ / "Taken" / "QN Veduzade");
    for (const char* documents : {"Plain", "Taken"}) {
        auto refused = projects_home_in(dir_ / documents, true);
        ASSERT_FALSE(refused) << documents;
        // Only the start of the message is compared, up to the colon after the path, since the
        // reason that follows differs between the two cases.
        EXPECT_TRUE(refused.error().message.starts_with("Не вышло завести папку для новых проектов " +
                                                        at(std::string(documents) + "/QN Veduzade") + ": "))
            << refused.error().message;
    }
}

TEST_F(ProjectFolderTest, RootsExistOnlyForFolders) {
    fs::create_directory(dir_ / "p");
    put(dir_ / "f");
    fs::create_directory_symlink(dir_ / "p", dir_ / "l");
    // Answers stand in the order of the roots asked. A link to a folder counts as a folder, while
    // a plain file and a missing path both give false.
    EXPECT_EQ(qnproject_roots_exist({{at("p"), at("f"), at("gone"), at("l")}}),
              (std::vector<bool>{true, false, false, true}));
    EXPECT_TRUE(qnproject_roots_exist({}).empty());
}

TEST_F(ProjectFolderTest, RenameFileKeepsTheExtensionAndRefusesBadOrTakenNames) {
    put(dir_ / "p" / "Ролик.qnd");
    put(dir_ / "p" / "Занято.qnd");
    put(dir_ / "p" / "bare");
    const struct {
        std::string file, stem, answer;
    } cases[] = {
        {"p/Ролик.qnd", "Ролик", "p/Ролик.qnd"},
        {"p/Ролик.qnd", " x ", "p/x.qnd"},
        {"p/bare", "plain", "p/plain"},
        {"p/x.qnd", "Занято", "файл с таким именем уже есть"},
        {"p/x.qnd", " / ", "негодное имя файла"},
        {"p/x.qnd", "a:b", "негодное имя файла"},
        {"p/x.qnd", "..", "негодное имя файла"},
        {"p/x.qnd", "  ", "негодное имя файла"},
        {"p/missing.qnd", "y", "файла проекта нет на месте"},
        {"p", "y", "файла проекта нет на месте"},
    };
    for (const auto& c : cases) {
        auto renamed = qnproject_rename_file({at(c.file), c.stem});
        const std::string got = renamed ? *renamed : renamed.error().message;
        // An answer starting with "p/" is a path below the test directory and needs its prefix;
        // any other text is an error message, compared as it stands.
        const std::string expected = c.answer.starts_with("p/") ? at(c.answer) : c.answer;
        EXPECT_EQ(got, expected) << c.file << " -> " << c.stem;
    }
    // "x" is what `put` writes by default, so the refused rename has not overwritten the file
    // already there.
    EXPECT_EQ(read(at("p/Занято.qnd")), "x");
    EXPECT_TRUE(fs::exists(at("p/plain")));
}

TEST_F(ProjectFolderTest, MoveRenamesInPlaceAndTakesAFreeName) {
    put(dir_ / "A" / "work.qnd", "w");
    // Moving a folder to where it already is must answer its own path. If its own name counted as
    // taken, the result would be "A (2)"; the trailing slash must not hide that the places are
    // equal.
    EXPECT_EQ(*qnproject_move({at("A"), dir_.string() + "/", "A"}), at("A"));
    fs::create_directory(dir_ / "B");
    auto moved = qnproject_move({at("A"), dir_.string(), "B"});
    ASSERT_TRUE(moved) << moved.error().message;
    // "B" exists, so the move takes the next free numbered name instead of merging or failing.
    EXPECT_EQ(*moved, at("B (2)"));
    EXPECT_EQ(read(at("B (2)/work.qnd")), "w");
    EXPECT_FALSE(fs::exists(at("A")));
    // A name beginning like the folder's own is beside it, not inside.
    auto beside = qnproject_move({at("B (2)"), dir_.string(), "B (2)X"});
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, at("B (2)X"));

    auto missing = qnproject_move({at("gone"), dir_.string(), "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "папки задачи нет на месте");
}

TEST_F(ProjectFolderTest, MoveIntoItsOwnSubtreeIsRefusedHoweverSpelled) {
    put(dir_ / "A" / "sub" / "f.txt", "f");
    fs::create_directory_symlink(dir_ / "A" / "sub", dir_ / "via");
    // Four routes to one refusal: a direct child, a link leading to a subfolder, a detour through
    // "..", and a detour through a folder that does not exist. A comparison of plain text would
    // miss the last three.
    const std::string spellings[] = {at("A/B"), at("via"), at("A/sub/../B"), at("elsewhere/../A")};
    for (const std::string& to_parent : spellings) {
        auto refused = qnproject_move({at("A"), to_parent, "A"});
        ASSERT_FALSE(refused) << to_parent;
        EXPECT_EQ(refused.error().message, "нельзя перенести папку внутрь себя самой") << to_parent;
    }
    EXPECT_TRUE(fs::is_directory(at("A/B")));  // made before the test
    EXPECT_EQ(read(at("A/sub/f.txt")), "f");
}

TEST_F(ProjectFolderTest, AddAreaMakesTheFolderOfAKnownArea) {
    fs::create_directory(dir_ / "p");
    EXPECT_EQ(*qnproject_add_area({at("p"), "three"}), at("p/3D"));
    // Only one of the area's subfolders exists beforehand. Adding the area again is no error and
    // fills in the missing ones, such as "Сохранения".
    fs::create_directories(dir_ / "p" / "Монтаж" / "Звук");
    EXPECT_EQ(*qnproject_add_area({at("p"), "edit"}), at("p/Монтаж"));
    EXPECT_TRUE(fs::is_directory(at("p/Монтаж/Сохранения")));
    const struct {
        std::string root, area, error;
    } refusals[] = {
        {"p", "Notes", "нет такой области: Notes"},
        {"p", " notes", "нет такой области:  notes"},
        {"gone", "notes", "папки задачи нет на диске"},
    };
    for (const auto& r : refusals) {
        auto refused = qnproject_add_area({at(r.root), r.area});
        ASSERT_FALSE(refused) << r.area;
        EXPECT_EQ(refused.error().message, r.error);
    }
}

}  // namespace
}  // namespace qn::projects

/*
 * Checks how names are made fit for the disk, how a free name is found beside taken ones, and how
 * paths are compared. Cleaning and comparing are tested on text alone, while the search for a free
 * name runs against real entries in the fixture's directory. `qnproject_free_name` joins the two
 * halves: it cleans the asked name first and then looks for a free one.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "projects/tree/names.h"
#include "projects/tree/qnproject_folders.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using testing::FolderFixture;
using NamesTest = FolderFixture;

TEST(CleanFileName, MakesOneSafeNamePart) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a/b:c", "a_b_c"},
        {"  Имя.  ", "Имя"},
        {"Имя. .", "Имя. "},  // the blank before the last dots stays
        {"\tX", "_X"},
        {"...", "Задача"},
        {"   ", "Задача"},
        {"", "Задача"},
        {"«Заказ» №5", "«Заказ» №5"},
        {"a\"*<>?\\|b", "a_______b"},
        {"\u00a0x\u3000", "x"},
        {"line\nbreak", "line_break"},
        {"con.txt", "con_.txt"},
        {" Aux ", "Aux_"},
        {"lpt9.a.b", "lpt9_.a.b"},
        {"Com\u00B3", "Com\u00B3_"},
        {"nul .txt", "nul _.txt"},
        {"com0.txt", "com0.txt"},
        {"nulls", "nulls"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.in;
}

TEST_F(NamesTest, FreeFolderNameCountsOnPastTakenNames) {
    EXPECT_EQ(free_folder_name(dir_, "Проект"), dir_ / "Проект");
    fs::create_directory(dir_ / "Проект");
    put(dir_ / "Проект (2)");  // a file takes the name as well
    EXPECT_EQ(free_folder_name(dir_, "Проект"), dir_ / "Проект (3)");
    // This call answers a bare name, not a path.
    EXPECT_EQ(qnproject_free_name({dir_.string(), "Проект"}), "Проект (3)");
    EXPECT_EQ(qnproject_free_name({dir_.string(), "a/b"}), "a_b");
    // A dangling link takes its name too.
    fs::create_symlink(dir_ / "nowhere", dir_ / "Ссылка");
    EXPECT_EQ(free_folder_name(dir_, "Ссылка"), dir_ / "Ссылка (2)");
}

TEST_F(NamesTest, FreeFolderNameSearchesPastTheLastNumberedName) {
    fs::create_directory(dir_ / "P");
    // Takes "P (2)" to "P (999)", so the search must go on to 1000 rather than stop at three
    // digits.
    for (int n = 2; n <= 999; ++n) fs::create_directory(dir_ / ("P (" + std::to_string(n) + ")"));
    EXPECT_EQ(free_folder_name(dir_, "P"), dir_ / "P (1000)");
}

TEST_F(NamesTest, FreeFileNameNumbersBeforeTheExtension) {
    put(dir_ / "photo.jpg");
    put(dir_ / "photo (2).jpg");
    put(dir_ / "README");
    put(dir_ / ".bashrc");
    put(dir_ / "archive.tar.gz");
    EXPECT_EQ(free_file_name(dir_, "photo.jpg"), dir_ / "photo (3).jpg");
    EXPECT_EQ(free_file_name(dir_, "README"), dir_ / "README (2)");
    // A leading dot does not start an extension, so the number goes at the end. With several dots
    // only the last one splits the name.
    EXPECT_EQ(free_file_name(dir_, ".bashrc"), dir_ / ".bashrc (2)");
    EXPECT_EQ(free_file_name(dir_, "archive.tar.gz"), dir_ / "archive.tar (2).gz");
    EXPECT_EQ(free_file_name(dir_, "new.txt"), dir_ / "new.txt");
}

TEST(PathComparison, ComparesComponentsNotText) {
    EXPECT_TRUE(same_path("/a//b/./c/", "/a/b/c"));
    EXPECT_FALSE(same_path("/a/B", "/a/b"));
    EXPECT_FALSE(same_path("a/b", "/a/b"));
    EXPECT_TRUE(lies_inside("/d/A/B", "/d/A"));
    // A path counts as inside itself, which is what lets a caller refuse moving a folder into
    // itself with one test.
    EXPECT_TRUE(lies_inside("/d/A", "/d/A/"));
    EXPECT_FALSE(lies_inside("/d/AB", "/d/A"));
    EXPECT_FALSE(lies_inside("/d", "/d/A"));
}

}  // namespace
}  // namespace qn::projects

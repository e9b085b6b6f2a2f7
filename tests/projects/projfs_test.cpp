/*
 * Exercises the flat folder calls (scan, resolve, stamp, read save, mkdir, rename, collect) on a
 * real temporary folder. Link files made by write_link_file stand for files elsewhere, and the
 * tests pin down which calls look through them to the target and which treat them as plain
 * entries. Changing calls are also checked against the shared own_changes() registry, which must
 * hold back the paths they touched. Error texts are compared exactly, and existing files must
 * survive name clashes.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "projects/projfs.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using testing::FolderFixture;
using ProjfsTest = FolderFixture;

// Keeps the order of the entries, so comparing the result checks sorting as well as names.
std::vector<std::string> names_of(const std::vector<ProjfsEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.name);
    return out;
}

TEST_F(ProjfsTest, ScanListsFoldersFirstThenByLowerCaseName) {
    EXPECT_EQ(projfs_scan({dir_.string()})->size(), 0u);
    auto missing = projfs_scan({at("nope")});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    put(dir_ / "b.txt", "bb");
    put(dir_ / "A.txt", "a");
    fs::create_directory(dir_ / "sub");
    fs::create_directory(dir_ / "Sub2");
    put(dir_ / ".qn" / "backup");
    // The trailing slash is deliberate: entry paths must still be joined with a single separator.
    auto entries = projfs_scan({dir_.string() + "/"});
    ASSERT_TRUE(entries);
    // Folders lead, and letter case is ignored within each group. By raw bytes "Sub2" would come
    // before "sub", since capitals sort lower; a dot sorts before letters, which puts .qn first.
    EXPECT_EQ(names_of(*entries), (std::vector<std::string>{".qn", "sub", "Sub2", "A.txt", "b.txt"}));
    const ProjfsEntry& b = entries->back();
    EXPECT_EQ(b.path, at("b.txt"));  // no second separator
    EXPECT_EQ(b.size, 2u);
    EXPECT_FALSE(b.dir);
    EXPECT_FALSE(b.target.has_value());
    EXPECT_TRUE((*entries)[1].dir);
    EXPECT_EQ((*entries)[1].size, 0u);
}

TEST_F(ProjfsTest, ScanFollowsLinkFilesToTheirTargetsAndNotFolderLinks) {
    const std::string target = at("store/photo.png");
    put(target, "picture");
    auto link = write_link_file(dir_ / "proj", target);
    ASSERT_TRUE(link);
    // The suffix is matched in lower case only, so this file stays an ordinary entry even though
    // its text is that of a link.
    put(dir_ / "proj" / "photo.png.QNLINK", "{\"target\": \"/x\", \"kind\": \"qn-link/1\"}");
    // A doubled suffix is stripped completely, so this entry is listed as "a"; its target does not
    // exist, so it is also marked missing.
    put(dir_ / "proj" / "a.qnlink.qnlink", "{\"target\": \"/nowhere/a\", \"kind\": \"qn-link/1\"}");
    fs::create_directory_symlink(dir_ / "store", dir_ / "proj" / "store-link");

    auto entries = projfs_scan({at("proj")});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"a", "photo.png", "photo.png.QNLINK", "store-link"}));
    const ProjfsEntry& nested = (*entries)[0];
    EXPECT_TRUE(nested.link);
    EXPECT_TRUE(nested.missing);
    const ProjfsEntry& photo = (*entries)[1];
    // Path and size describe the link file itself, while the name is shown without the suffix and
    // target holds the file it leads to.
    EXPECT_EQ(photo.path, link->string());
    EXPECT_TRUE(photo.link);
    EXPECT_EQ(photo.target, target);
    EXPECT_FALSE(photo.missing);
    EXPECT_EQ(photo.size, fs::file_size(*link));
    const ProjfsEntry& upper = (*entries)[2];
    EXPECT_FALSE(upper.link);
    EXPECT_FALSE(upper.target.has_value());
    // The symlink to a folder is listed, but not as a folder, so a caller that descends by this
    // flag will not follow it.
    EXPECT_FALSE((*entries)[3].dir);

    // Whether a target is missing is found out at each scan: deleting the file changes the answer
    // while the link file is untouched.
    fs::remove(target);
    EXPECT_TRUE(projfs_scan({at("proj")})->at(1).missing);
}

TEST_F(ProjfsTest, ResolveAndStampFollowLinkFiles) {
    const std::string target = at("clip.mp4");
    put(target, "12345");
    auto link = write_link_file(dir_ / "proj", target);
    ASSERT_TRUE(link);
    // Answers come in the order of the input. Only the link file is replaced by its target; the
    // other two paths come back unchanged although neither exists.
    EXPECT_EQ(projfs_resolve({{link->string(), at("other.png"), at("proj/x.QNLINK")}}),
              (std::vector<std::string>{target, at("other.png"), at("proj/x.QNLINK")}));

    // UTIME_OMIT leaves the access time alone. The stamp is size, dash, modification time in
    // milliseconds: 5 bytes and 1700000000 s plus 987654321 ns give 5-1700000000987, the rest of
    // the nanoseconds being cut off, not rounded.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    EXPECT_EQ(projfs_stamp({target}), "5-1700000000987");
    EXPECT_EQ(projfs_stamp({link->string()}), "5-1700000000987");
    // A time before 1970 is stamped as 0 instead of a negative number.
    times[1] = {-5, 0};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    EXPECT_EQ(projfs_stamp({target}), "5-0");
    EXPECT_TRUE(projfs_stamp({dir_.string()})->starts_with("0-"));
    fs::remove(target);
    EXPECT_EQ(projfs_stamp({target}), std::nullopt);
    // The link file is still there, but the stamp is that of its target, so a deleted target gives
    // null.
    EXPECT_EQ(projfs_stamp({link->string()}), std::nullopt);
}

TEST_F(ProjfsTest, ReadSaveTakesOnlyQnprojFilesOfValidText) {
    put(dir_ / "save.qnproj", "{\"kind\":\"qn-project\",\"name\":\"Проект\"}");
    put(dir_ / "save.QNPROJ", "{}");
    // A name that is nothing but the suffix is refused like one with the wrong letter case; both
    // fail on the name, although the text in them is valid.
    put(dir_ / ".qnproj", "{}");
    put(dir_ / "bad.qnproj", "\xFF\xFE");
    EXPECT_EQ(*projfs_read_save({at("save.qnproj")}), "{\"kind\":\"qn-project\",\"name\":\"Проект\"}");
    EXPECT_EQ(projfs_read_save({at("save.QNPROJ")}).error().message, "это не файл проекта");
    EXPECT_EQ(projfs_read_save({at(".qnproj")}).error().message, "это не файл проекта");
    EXPECT_EQ(projfs_read_save({at("bad.qnproj")}).error().message, "stream did not contain valid UTF-8");
    EXPECT_EQ(projfs_read_save({at("gone.qnproj")}).error().message, "No such file or directory (os error 2)");
}

TEST_F(ProjfsTest, MkdirMakesParentsAndNotesTheFolder) {
    ASSERT_TRUE(projfs_mkdir({at("a/b/c")}));
    EXPECT_TRUE(fs::is_directory(dir_ / "a/b/c"));
    EXPECT_TRUE(own_changes().holds_back(at("a/b/c")));
    // An existing folder counts as success, so callers may ask for it without checking first.
    EXPECT_TRUE(projfs_mkdir({at("a/b/c")}));  // there already
    put(dir_ / "file");
    EXPECT_EQ(projfs_mkdir({at("file/x")}).error().message, "Not a directory (os error 20)");
}

// One rename attempt and its expected outcome; answer is read as a path when ok is true and as an
// error text otherwise.
struct RenameCase {
    std::string from;  // under the folder
    std::string name;
    std::string answer;  // the new path under the folder, or the error text
    bool ok;
};

TEST_F(ProjfsTest, RenameRefusesBadNamesAndNeverReplaces) {
    put(dir_ / "A.png", "a");
    put(dir_ / "taken.png", "t");
    // The rows run in order on the same files: the first renames A.png to new.png, which the later
    // rows start from, and the last leaves New.png. Blanks around a name are trimmed before it is
    // judged, so a name of spaces is empty and refused. The name with a zero byte needs an
    // explicit length of 3, or the string would end at "a".
    const RenameCase cases[] = {
        {"A.png", "  new.png \t", "new.png", true},
        {"new.png", "a:b", "недопустимое имя", false},
        {"new.png", "   ", "недопустимое имя", false},
        {"new.png", "..", "недопустимое имя", false},
        {"new.png", std::string("a\0b", 3), "недопустимое имя", false},
        {"new.png", "sub/x", "недопустимое имя", false},
        {"gone.png", "x.png", "файла нет", false},
        {"new.png", "taken.png", "имя занято", false},
        {"new.png", "new.png", "new.png", true},
        // Another letter case is another name on this file system.
        {"new.png", "New.png", "New.png", true},
    };
    for (const auto& c : cases) {
        auto renamed = projfs_rename({at(c.from), c.name});
        ASSERT_EQ(renamed.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(*renamed, at(c.answer));
            EXPECT_TRUE(fs::exists(*renamed));
        } else {
            EXPECT_EQ(renamed.error().message, c.answer) << c.name;
        }
    }
    // The refused rename must have left the bytes of the occupied name alone.
    EXPECT_EQ(read(dir_ / "taken.png"), "t");
    EXPECT_TRUE(own_changes().holds_back(at("New.png")));
    EXPECT_EQ(projfs_rename({"/", "x"}).error().message, "нет родительской папки");
    EXPECT_EQ(projfs_rename({"", "x"}).error().message, "нет родительской папки");

    // A folder moves whole; the link files inside it stay as they are.
    auto link = write_link_file(dir_ / "shots", "/media/a.png");
    ASSERT_TRUE(link);
    // The source is given with a trailing slash, which must not be taken for an empty last name.
    auto moved = projfs_rename({at("shots/"), "Кадры"});
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, at("Кадры"));
    EXPECT_EQ(read_link_file(dir_ / "Кадры" / "a.png.qnlink")->target, "/media/a.png");
}

TEST_F(ProjfsTest, RenameOntoANameOfTheSameFileIsRefusedWhenThatNameIsItsOwnEntry) {
    // Two hard links are one file but two names: neither replaces the other.
    put(dir_ / "A.png", "a");
    fs::create_hard_link(dir_ / "A.png", dir_ / "a.png");
    // POSIX rename does nothing and reports success when both names are hard links to one file, so
    // the clash has to be caught before the system call.
    EXPECT_EQ(projfs_rename({at("A.png"), "a.png"}).error().message, "имя занято");
    EXPECT_TRUE(fs::exists(dir_ / "A.png"));

    // A link does not make its target the same item.
    put(dir_ / "b.png", "b");
    fs::create_symlink(dir_ / "b.png", dir_ / "to-b");
    // Following the symlink would make both names look like one file; compared as entries they
    // differ, so b.png counts as taken.
    EXPECT_EQ(projfs_rename({at("to-b"), "b.png"}).error().message, "имя занято");
    EXPECT_EQ(read(dir_ / "b.png"), "b");
}

TEST_F(ProjfsTest, CollectCopiesTargetsUnderFreeNamesAndReplacesNothing) {
    put(dir_ / "x/a.png", "xa");
    put(dir_ / "y/a.png", "ya");
    put(dir_ / "z/a (1).png", "za1");
    put(dir_ / "w/A.PNG", "wA");
    put(dir_ / "README", "readme");
    put(dir_ / "dest/kept.txt", "mine");
    put(dir_ / "k/kept.txt", "theirs");
    auto lx = write_link_file(dir_ / "proj", at("x/a.png"));
    auto ly = write_link_file(dir_ / "proj2", at("y/a.png"));
    auto gone = write_link_file(dir_ / "proj3", at("nowhere/b.png"));
    ASSERT_TRUE(lx && ly && gone);

    auto result = projfs_collect({{lx->string(), ly->string(), at("z/a (1).png"), at("w/A.PNG"), at("README"),
                                   at("README"), gone->string(), at("k/kept.txt"), at("missing.txt")},
                                  at("dest")});
    ASSERT_TRUE(result) << result.error().message;
    // Numbers start at 1 here. The second a.png becomes "a (1).png", so the source really called
    // that becomes "a (1) (1).png". A.PNG clashes with both a.png and a (1).png because case is
    // ignored, and ends up as "A (2).PNG". The README given twice is copied twice.
    EXPECT_EQ(result->copied, (std::vector<std::string>{"a.png", "a (1).png", "a (1) (1).png", "A (2).PNG", "README",
                                                        "README (1)", "kept (1).txt"}));
    // Missing items do not fail the call. They are reported by the path the caller gave, so a
    // broken link appears as the link file and not as its target.
    EXPECT_EQ(result->missing, (std::vector<std::string>{gone->string(), at("missing.txt")}));
    EXPECT_EQ(result->dir, at("dest"));
    EXPECT_EQ(read(dir_ / "dest/a.png"), "xa");
    EXPECT_EQ(read(dir_ / "dest/a (1).png"), "ya");
    EXPECT_EQ(read(dir_ / "dest/a (1) (1).png"), "za1");
    EXPECT_EQ(read(dir_ / "dest/kept.txt"), "mine");
    EXPECT_EQ(read(dir_ / "dest/kept (1).txt"), "theirs");
    EXPECT_TRUE(own_changes().holds_back(at("dest/README (1)")));
}

TEST_F(ProjfsTest, CollectMakesTheDestinationAndReportsAFailedCopy) {
    put(dir_ / "a.txt", "a");
    fs::create_directory(dir_ / "folder");
    // The folder comes second on purpose: the first copy is finished before the failure, which
    // names the item at fault.
    auto result = projfs_collect({{at("a.txt"), at("folder")}, at("new/dest")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, at("folder") + ": Is a directory (os error 21)");
    EXPECT_EQ(read(dir_ / "new/dest/a.txt"), "a");  // what was copied stays
    put(dir_ / "plain");
    // The list is empty, so the error can only come from making the destination, which happens
    // even with nothing to copy.
    EXPECT_EQ(projfs_collect({{}, at("plain/dest")}).error().message, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace qn::projects

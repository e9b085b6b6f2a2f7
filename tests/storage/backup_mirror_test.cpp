/*
 * Checks how a source path is mapped into a backup folder and how files and folders are then
 * copied there. The table test calls backup_relative_path on plain strings, without touching the
 * disk. The BackupMirror tests run backup_mirror on real files, with a storage root that SetUp
 * puts in place. Each outcome is flattened to one string, so a path, an empty answer and an error
 * can be compared in the same way.
 */
#include "storage/backup_mirror.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;

// The root is matched by whole path components and without regard to letter case, Cyrillic
// included: /DATA/store/x.qnd gives x.qnd, while /data/Storehouse/x lies outside /data/Store. The
// root itself leaves nothing below it, so it goes under the outside folder with its full path.
TEST(BackupRelativePath, InsideTheRootOrUnderTheOutsideFolder) {
    struct Case {
        std::string root, src, relative;  // relative: the path, or "error: ..."
    };
    const std::string refused = "error: у этого пути нечего зеркалить";
    const Case cases[] = {
        {"/data/Store", "/data/Store/Проекты/Логотип/Задача.qnd", "Проекты/Логотип/Задача.qnd"},
        {"/data/Store", "/DATA/store/x.qnd", "x.qnd"},
        {"/data/Хранилище", "/data/хРАНИЛИЩЕ/x.qnd", "x.qnd"},
        {"/data/Store/", "/data/Store/./a//b/", "a/b"},
        {"/data/Store", "/work/x.qnd", "Вне хранилища/work/x.qnd"},
        {"/data/Store", "/data/Storehouse/x", "Вне хранилища/data/Storehouse/x"},
        {"/data/Store", "/data/Store", "Вне хранилища/data/Store"},
        {"/data/Store", "/data", "Вне хранилища/data"},
        {"/data/Store", "x.qnd", "Вне хранилища/x.qnd"},
        // No copy may climb out of the backup folder, from inside the root or not.
        {"/data/Store", "/data/Store/../../etc/x", refused},
        {"/data/Store", "/data/Store/a/../../../b", refused},
        {"/data/Store", "/work/../x", refused},
        {"/data/Store", "..", refused},
        {"/data/Store", "/", refused},
        {"/data/Store", "", refused},
    };
    for (const Case& c : cases) {
        auto relative = backup_relative_path(c.root, c.src);
        EXPECT_EQ(relative ? relative->string() : "error: " + relative.error().message, c.relative) << c.src;
    }
}

class BackupMirror : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
    }
    fs::path dest() const { return dir_ / "копии"; }
    // Three outcomes share one string: the destination path, "null" for a success without a copy,
    // and the error text.
    std::string shown(const qn::base::Result<std::optional<std::string>>& r) const {
        return r ? r->value_or("null") : "error: " + r.error().message;
    }
    std::string mirror(const fs::path& src) { return shown(backup_mirror(env_, {dest().string(), src.string()})); }
};

TEST_F(BackupMirror, FileLandsUnderItsRelativePath) {
    const fs::path src = root_ / "Проекты" / "Логотип" / "Задача.qnd";
    put(src, "v1");
    EXPECT_EQ(mirror(src), (dest() / "Проекты" / "Логотип" / "Задача.qnd").string());
    put(src, "v2");
    ASSERT_EQ(mirror(src), (dest() / "Проекты" / "Логотип" / "Задача.qnd").string());
    EXPECT_EQ(read(dest() / "Проекты" / "Логотип" / "Задача.qnd"), "v2");
}

TEST_F(BackupMirror, FolderCopyOverwritesAndKeepsWhatTheSourceLost) {
    const fs::path src = root_ / "Проекты" / "Лого";
    put(src / "a.txt", "a1");
    put(src / "sub" / "b.txt", "b1");
    ASSERT_EQ(mirror(src), (dest() / "Проекты" / "Лого").string());
    put(src / "a.txt", "a2");
    // The second run finds b.txt only in the copy. Mirroring adds and overwrites but does not
    // delete, so b1 must survive.
    fs::remove(src / "sub" / "b.txt");
    ASSERT_EQ(mirror(src), (dest() / "Проекты" / "Лого").string());
    EXPECT_EQ(read(dest() / "Проекты" / "Лого" / "a.txt"), "a2");
    EXPECT_EQ(read(dest() / "Проекты" / "Лого" / "sub" / "b.txt"), "b1");
}

TEST_F(BackupMirror, OutsidePathsAndFailures) {
    const fs::path outside = dir_ / "elsewhere" / "x.qnd";
    put(outside, "x");
    // relative_path() drops the leading slash. Joined as an absolute path, it would replace dest()
    // instead of extending it.
    const fs::path expected = dest() / "Вне хранилища" / fs::path(outside).relative_path();
    EXPECT_EQ(mirror(outside), expected.string());
    EXPECT_EQ(read(expected), "x");

    // A missing source answers null once the parent folder is there.
    EXPECT_EQ(mirror(root_ / "gone" / "y.qnd"), "null");
    EXPECT_TRUE(fs::is_directory(dest() / "gone"));

    // No x.qnd was put under the root, so a plain missing source would answer null. The refusal
    // shows that the path is judged before the source is looked up.
    EXPECT_EQ(mirror(root_ / ".." / "root" / "x.qnd"), "error: у этого пути нечего зеркалить");

    // A backup folder that cannot be created answers null, like a missing source, and not an
    // error.
    put(dir_ / "blocked", "a file where the backup folder should be");
    EXPECT_EQ(shown(backup_mirror(env_, {(dir_ / "blocked").string(), outside.string()})), "null");

    EXPECT_EQ(shown(backup_mirror(env_, {"   ", outside.string()})), "error: резервная папка не задана");
    fs::remove(settings_ / "config.json");
    // U+3000 is the ideographic space, so trimming goes beyond ASCII. With the config gone as
    // well, the blank folder is still reported first.
    EXPECT_EQ(shown(backup_mirror(env_, {" \u3000 ", outside.string()})), "error: резервная папка не задана");
    EXPECT_EQ(mirror(outside), "error: storage root not set");
}

}  // namespace

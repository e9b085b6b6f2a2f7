// Moves between the test folder and other file systems: /dev/shm (a rename
// fails with EXDEV and the copy takes over), a small tmpfs that fills up
// midway, and a vfat image whose names ignore letter case. The two mounts
// need the right to mount; without it those tests are skipped.
#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "projects/tree/names.h"
#include "projects/tree/projfs_tree.h"
#include "projects/tree/qnproject_folders.h"
#include "projects/tree/tree_walk.h"
#include "folder_fixture.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FolderFixture;

// Gives each test two sides: dir_ from FolderFixture, and shm_ on another file system. A test may
// also mount one volume, which mounted_ remembers for TearDown.
class CrossVolumeTest : public FolderFixture {
protected:
    void SetUp() override {
        FolderFixture::SetUp();
        std::string pattern = "/dev/shm/qn-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        shm_ = pattern;
    }
    void TearDown() override {
        // Unmounting comes first, because the mount points lie in dir_ and the base TearDown
        // cannot clear a folder with a volume on it. MNT_DETACH takes the volume out of the tree
        // even while something still has it open.
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(shm_, ec);
        FolderFixture::TearDown();
    }

    // A tree of a few files and `bytes` in one of them.
    void make_tree(const fs::path& root, std::size_t bytes = 3) {
        // The tree has a file at the top, one two levels down and a folder with nothing in it,
        // which a copy that only follows files would lose.
        put(root / "a.txt", "aaa");
        put(root / "sub" / "deep" / "b.bin", std::string(bytes, 'b'));
        fs::create_directories(root / "empty");
    }
    static void expect_tree(const fs::path& root, std::size_t bytes = 3) {
        EXPECT_EQ(read(root / "a.txt"), "aaa");
        EXPECT_EQ(read(root / "sub" / "deep" / "b.bin"), std::string(bytes, 'b'));
        EXPECT_TRUE(fs::is_directory(root / "empty"));
    }

    // Mounts a file system at a new folder; false when this machine refuses.
    bool mount_at(const fs::path& where, const char* type, const std::string& options, const std::string& source) {
        fs::create_directories(where);
        // mounted_ is set only after the mount succeeds, so a refused mount leaves TearDown
        // nothing to undo.
        if (::mount(source.c_str(), where.c_str(), type, 0, options.c_str()) != 0) return false;
        mounted_ = where;
        return true;
    }

    fs::path shm_;
    fs::path mounted_;
};

TEST_F(CrossVolumeTest, MovesAcrossFileSystemsGoThroughTheCopy) {
    make_tree(dir_ / "proj");
    // The arguments are the source, the parent to move into and the new name. The parent "to" does
    // not exist yet, so the move has to make it.
    auto moved = qnproject_move({at("proj"), (shm_ / "to").string(), "proj"});
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(*moved, (shm_ / "to" / "proj").string());
    expect_tree(*moved);
    EXPECT_FALSE(fs::exists(at("proj")));

    auto tree = projfs_move_tree({*moved, at("back")});
    ASSERT_TRUE(tree) << tree.error().message;
    // Counts the files, a.txt and b.bin; the folders sub, deep and empty do not add to it.
    EXPECT_EQ(*tree, 2u);
    expect_tree(at("back"));
    EXPECT_FALSE(fs::exists(*moved));

    // The system's copy keeps the mode and the modification time.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(30);
    // Thirty hours back is far enough that a copy stamped with the current time could not match.
    // The mode below is likewise one that a newly created file would not get by default.
    fs::last_write_time(at("back/a.txt"), stamp);
    fs::permissions(at("back/a.txt"), fs::perms::owner_read | fs::perms::group_read);
    auto file = projfs_move_file({at("back/a.txt"), shm_.string()});
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(fs::last_write_time(*file), stamp);
    EXPECT_EQ(fs::status(*file).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(*file, (shm_ / "a.txt").string());
    EXPECT_EQ(read(*file), "aaa");
    EXPECT_FALSE(fs::exists(at("back/a.txt")));
}

TEST_F(CrossVolumeTest, ACopyThatFillsTheDiskKeepsTheSourceWhole) {
    const fs::path small = dir_ / "small";
    if (!mount_at(small, "tmpfs", "size=1m", "tmpfs")) GTEST_SKIP() << "no right to mount a tmpfs";
    // 3 << 20 is 3,145,728 bytes, three times what the 1 MiB tmpfs holds, so b.bin cannot fit and
    // the copy breaks off partway.
    make_tree(dir_ / "proj", 3 << 20);
    // Stands for something that was on the volume before; cleaning up after a failed move must not
    // take it along.
    fs::create_directory(small / "kept");

    auto moved = qnproject_move({at("proj"), small.string(), "proj"});
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message.starts_with("копирование сорвалось: ")) << moved.error().message;
    // The part already copied is gone again, and the source below is still complete, so the source
    // must not be deleted before the copy has succeeded.
    EXPECT_FALSE(fs::exists(small / "proj"));
    expect_tree(at("proj"), 3 << 20);

    auto tree = projfs_move_tree({at("proj"), (small / "tree").string()});
    ASSERT_FALSE(tree);
    EXPECT_FALSE(fs::exists(small / "tree"));
    expect_tree(at("proj"), 3 << 20);

    auto file = projfs_move_file({at("proj/sub/deep/b.bin"), small.string()});
    ASSERT_FALSE(file);
    EXPECT_FALSE(fs::exists(small / "b.bin"));
    EXPECT_EQ(fs::file_size(at("proj/sub/deep/b.bin")), 3u << 20);
    // Nothing the moves did not make went away; nothing partial stayed.
    EXPECT_EQ(fs::directory_iterator(small)->path(), small / "kept");
}

TEST_F(CrossVolumeTest, CaseFoldingVolumeTakesNamesInAnyCase) {
    const fs::path image = dir_ / "vfat.img";
    put(image, "");
    // Grows the empty file to 8 MiB without writing data, which gives mkfs.vfat a volume to
    // format.
    fs::resize_file(image, 8 << 20);
    base::ProcessSpec mkfs;
    mkfs.program = "mkfs.vfat";
    mkfs.args = {image.string()};
    auto made = base::run(mkfs, 30s);
    if (!made || !made->status.success()) GTEST_SKIP() << "mkfs.vfat is not available";
    base::ProcessSpec loop;
    loop.program = "losetup";
    // With --show, losetup prints the device it picked. That line, less its newline, becomes node.
    loop.args = {"--find", "--show", image.string()};
    auto device = base::run(loop, 30s);
    if (!device || !device->status.success()) GTEST_SKIP() << "no loop device";
    std::string node = device->out;
    while (!node.empty() && node.back() == '\n') node.pop_back();
    const fs::path vfat = dir_ / "vfat";
    const bool mounted = mount_at(vfat, "vfat", "", node);
    base::ProcessSpec detach;
    detach.program = "losetup";
    detach.args = {"--detach", node};
    // A loop device stays attached after the process ends, so the skipped path has to detach it as
    // well.
    if (!mounted) {
        (void)base::run(detach, 30s);
        GTEST_SKIP() << "no right to mount a vfat image";
    }
    fs::create_directory(vfat / "Проект");
    // The volume treats both spellings as one name, so ПРОЕКТ counts as taken and gets the suffix
    // (2). Where case matters the name would have been free.
    EXPECT_EQ(free_folder_name(vfat, "ПРОЕКТ"), vfat / "ПРОЕКТ (2)");
    put(vfat / "Work.qnd");
    // The new name WORK.qnd finds Work.qnd itself under the folded name, so a rename that changes
    // only the case is answered as a clash.
    auto renamed = qnproject_rename_file({(vfat / "Work.qnd").string(), "WORK"});
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, "файл с таким именем уже есть");
    ::umount2(vfat.c_str(), 0);
    // Cleared because the volume is already unmounted and TearDown must not try again. The unmount
    // precedes the detach, since a mounted device is still in use.
    mounted_.clear();
    (void)base::run(detach, 30s);
}

}  // namespace
}  // namespace qn::projects

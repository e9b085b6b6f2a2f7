/*
 * Exercises the folder listing and the whole-file copy on real files in a temporary folder. The
 * listing describes each entry itself, so a link is reported as a link whether or not its target
 * exists. The copy answers with 0 or an errno value, carries over content, permissions and
 * modification time, and replaces an existing destination unless told not to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "common/temp_folder.h"

namespace fs = std::filesystem;
namespace file_io = qn::base::file_io;
using qn::base::file_read::FileKind;

namespace {

class FileCopy : public qn::testing::TempFolderTest {
protected:
    // The unnamed stream is closed when the statement ends, so the bytes are in the file before
    // the next call looks at it.
    static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FileCopy, ListsEntriesAsThemselvesWithoutFollowingLinks) {
    put(dir_ / "a.txt", "12345");
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink(dir_ / "sub", dir_ / "to-sub");
    // The target "gone" is never created. Following the link would fail, so the entry can only be
    // described from the link itself.
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    auto listed = file_io::list_folder(dir_);
    ASSERT_TRUE(listed.has_value());
    // A folder yields its entries in no fixed order. Sorting by name gives a.txt, dangling, sub,
    // to-sub, which the indexes below rely on.
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ((*listed)[0].name, "a.txt");
    EXPECT_EQ((*listed)[0].info.kind, FileKind::regular);
    EXPECT_EQ((*listed)[0].info.size, 5u);
    EXPECT_EQ((*listed)[1].name, "dangling");
    EXPECT_EQ((*listed)[1].info.kind, FileKind::link);
    EXPECT_EQ((*listed)[2].info.kind, FileKind::directory);
    EXPECT_EQ((*listed)[3].name, "to-sub");
    EXPECT_EQ((*listed)[3].info.kind, FileKind::link);

    EXPECT_EQ(file_io::list_folder(dir_ / "missing").error(), ENOENT);
    EXPECT_EQ(file_io::list_folder(dir_ / "a.txt").error(), ENOTDIR);
}

TEST_F(FileCopy, CopiesContentModeAndTimeAndRefusesToReplaceWhenAsked) {
    const std::string content(300'000, 'q');
    put(dir_ / "src.bin", content);
    // This is mode 0640, which a newly created file would not normally get, so equal permissions
    // show that the copy set them.
    fs::permissions(dir_ / "src.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Thirty hours back, so a copy stamped with the current time cannot pass the comparison.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(dir_ / "src.bin", when);

    ASSERT_EQ(file_io::copy_file(dir_ / "src.bin", dir_ / "copy.bin", file_io::CopyMode::no_replace), 0);
    EXPECT_EQ(read(dir_ / "copy.bin"), content);
    EXPECT_EQ(fs::status(dir_ / "copy.bin").permissions(), fs::status(dir_ / "src.bin").permissions());
    EXPECT_EQ(fs::last_write_time(dir_ / "copy.bin"), when);

    put(dir_ / "taken.bin", "keep me");
    EXPECT_EQ(file_io::copy_file(dir_ / "src.bin", dir_ / "taken.bin", file_io::CopyMode::no_replace), EEXIST);
    EXPECT_EQ(read(dir_ / "taken.bin"), "keep me");
    // Without a mode argument the copy replaces the file that the no_replace call has just left
    // alone.
    EXPECT_EQ(file_io::copy_file(dir_ / "src.bin", dir_ / "taken.bin"), 0);
    EXPECT_EQ(read(dir_ / "taken.bin"), content);

    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(file_io::copy_file(dir_ / "folder", dir_ / "f2", file_io::CopyMode::no_replace), EISDIR);
    // A refused source must leave nothing under the destination name.
    EXPECT_FALSE(fs::exists(dir_ / "f2"));
    EXPECT_EQ(file_io::copy_file(dir_ / "nothing", dir_ / "n2"), ENOENT);
}

}  // namespace

// The file calls of the files area: hard links, renames that never replace,
// the whole-file copy and the folder listing.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/file_read.h"

namespace fs = std::filesystem;
namespace file_io = qn::base::file_io;
namespace file_read = qn::base::file_read;

namespace {

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place with the name it picks, so it needs a
        // writable buffer that ends in six of them.
        std::string pattern = (fs::temp_directory_path() / "qn-fileio-XXXXXX").string();
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder. dir_ is set only after the folder exists.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(FileIoTest, HardLinkSharesTheFileAndRefusesATakenName) {
    put(dir_ / "a", "one");
    put(dir_ / "taken", "keep");
    ASSERT_EQ(file_io::hard_link(dir_ / "a", dir_ / "b"), 0);
    // Equal content would not prove a hard link, since a copy has the same bytes. The check
    // compares the identity of the two files instead.
    EXPECT_TRUE(file_read::path_info(dir_ / "a")->same_file(*file_read::path_info(dir_ / "b")));
    EXPECT_EQ(file_io::hard_link(dir_ / "a", dir_ / "taken"), EEXIST);
    EXPECT_EQ(read(dir_ / "taken"), "keep");
    EXPECT_EQ(file_io::hard_link(dir_ / "missing", dir_ / "c"), ENOENT);
}

TEST_F(FileIoTest, RenameNoReplaceKeepsWhatIsThere) {
    put(dir_ / "a", "new");
    put(dir_ / "b", "old");
    EXPECT_EQ(file_io::rename_no_replace(dir_ / "a", dir_ / "b"), EEXIST);
    EXPECT_EQ(read(dir_ / "b"), "old");
    // A refused rename must leave both sides as they were, so the source is checked as well as the
    // destination.
    EXPECT_EQ(read(dir_ / "a"), "new");
    ASSERT_EQ(file_io::rename_no_replace(dir_ / "a", dir_ / "c"), 0);
    EXPECT_EQ(read(dir_ / "c"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "a"));

    fs::create_directory(dir_ / "d1");
    fs::create_directory(dir_ / "d2");  // an empty folder is still a taken name
    // A plain POSIX rename may replace an empty folder, so this case tells the refusing call apart
    // from it.
    EXPECT_EQ(file_io::rename_no_replace(dir_ / "d1", dir_ / "d2"), EEXIST);
    // A folder cannot be moved into itself, which the system reports as EINVAL rather than as a
    // taken name.
    EXPECT_EQ(file_io::rename_no_replace(dir_ / "d1", dir_ / "d1" / "inside"), EINVAL);
}

TEST_F(FileIoTest, CopyFileKeepsContentModeAndModificationTime) {
    // Three times 8 MiB plus 17 gives 25,165,841 bytes, so a copy that works in large power-of-two
    // blocks has to finish with a short one.
    std::string big(3 * (8 << 20) + 17, '\0');
    // The bytes repeat with a period of 256, so a block that is missing, or shifted by anything
    // but a multiple of 256, shows up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
    put(dir_ / "src", big);
    fs::permissions(dir_ / "src", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Fifty hours back, so the time of the copy itself cannot be mistaken for the preserved one.
    const fs::file_time_type stamp = fs::last_write_time(dir_ / "src") - std::chrono::hours(50);
    fs::last_write_time(dir_ / "src", stamp);
    put(dir_ / "dst", "longer old content that must go");

    auto copied = file_io::copy_file(dir_ / "src", dir_ / "dst");
    ASSERT_TRUE(copied.has_value()) << copied.error();
    // On success the value is the number of bytes copied; on failure the error is an errno value.
    EXPECT_EQ(*copied, big.size());
    EXPECT_EQ(read(dir_ / "dst"), big);
    EXPECT_EQ(fs::status(dir_ / "dst").permissions(), fs::status(dir_ / "src").permissions());
    EXPECT_EQ(fs::last_write_time(dir_ / "dst"), stamp);

    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(file_io::copy_file(dir_ / "folder", dir_ / "x").error(), EISDIR);
    EXPECT_EQ(file_io::copy_file(dir_ / "missing", dir_ / "x").error(), ENOENT);
    // Neither a folder nor a missing source may leave an empty destination behind.
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(FileIoTest, ListingDescribesEntriesWithoutFollowingLinks) {
    put(dir_ / "file.bin", "12345");
    fs::create_directory(dir_ / "sub");
    fs::create_symlink(dir_ / "sub", dir_ / "to-sub");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");

    auto listing = file_io::DirReader::open(dir_);
    ASSERT_TRUE(listing.has_value());
    // Keyed by name because a folder yields its entries in no fixed order.
    std::map<std::string, file_io::DirEntry> seen;
    while (auto entry = listing->next()) seen[entry->name] = *entry;
    // next() gives nothing both at the end and on an error, so failure() has to be asked
    // afterwards to tell a full listing from one cut short.
    EXPECT_EQ(listing->failure(), 0);
    EXPECT_FALSE(listing->next().has_value()) << "a finished listing stays finished";

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen["file.bin"].info.kind, file_read::FileKind::regular);
    EXPECT_EQ(seen["file.bin"].info.size, 5u);
    EXPECT_GT(seen["file.bin"].info.mtime_ns, 0);
    EXPECT_EQ(seen["sub"].info.kind, file_read::FileKind::directory);
    EXPECT_EQ(seen["to-sub"].info.kind, file_read::FileKind::link);
    EXPECT_EQ(seen["dangling"].info.kind, file_read::FileKind::link);
    // The dangling link counts as described too, since its details come from the link and not from
    // the target.
    for (const auto& [name, entry] : seen) EXPECT_TRUE(entry.described) << name;

    // The first reader has run to its end. follow() takes an entry name within the opened folder
    // and looks through the link, so "to-sub" becomes a directory and the dangling one gives
    // ENOENT.
    auto again = file_io::DirReader::open(dir_);
    EXPECT_EQ(again->follow("to-sub")->kind, file_read::FileKind::directory);
    EXPECT_EQ(again->follow("dangling").error(), ENOENT);
    EXPECT_EQ(file_io::DirReader::open(dir_ / "missing").error(), ENOENT);
}

}  // namespace

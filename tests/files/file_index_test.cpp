// The files area, its index, the marker walk, free names and the .bin listing.
#include "files/file_index.h"

#include <chrono>

#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using FileIndexTest = FilesFixture;

// Writes index files and folder trees by hand, then checks what reading, finding and rebuilding
// make of them. The index maps an id to a folder path; a rebuild fills it from the .folder-id
// markers and carries over old entries whose path still exists. Reading forgives damage by giving
// an empty index, while a rebuild reports an error when no storage root is set. Free names and the
// .bin listing are tested last and do not use the index.
TEST_F(FileIndexTest, DamagedIndexesReadAsEmpty) {
    fs::create_directories(files_);
    fs::create_directories(files_ / "real");
    const std::string path = (files_ / "real").string();
    // The path in each text is a real folder, so an empty result can only come from the damage. A
    // repeated key counts as damage even with equal values.
    const std::string cases[] = {
        "\xEF\xBB\xBF{\"a\": \"" + path + "\"}",  // a byte-order mark
        "{\"a\": \"" + path + "\", \"b\": 5}",     // a value that is no string
        "{\"a\": \"" + path + "\", \"a\": \"" + path + "\"}",
        "[\"" + path + "\"]",
        "{\"a\": \"" + path + "\"",
        "",
    };
    for (const auto& text : cases) {
        put(files_ / "_index.json", text);
        // One bad entry spoils the whole index: "a" is valid beside the number in "b", yet it is
        // not returned either.
        EXPECT_TRUE(read_file_index(files_).empty()) << text;
        EXPECT_EQ(find_object_folder(files_, "a"), std::nullopt) << text;
    }
    put(files_ / "_index.json", "{\"a\": \"" + path + "\"}");
    EXPECT_EQ(find_object_folder(files_, "a"), files_ / "real");
    EXPECT_EQ(find_object_folder(files_, "A"), std::nullopt) << "ids match exactly";
}

TEST_F(FileIndexTest, FindGivesOnlyExistingFoldersLinksFollowed) {
    fs::create_directories(files_ / "dir");
    put(files_ / "file", "x");
    fs::create_directory_symlink(files_ / "dir", files_ / "link");
    ASSERT_TRUE(write_file_index(files_, {{"dir", (files_ / "dir").string()},
                                          {"file", (files_ / "file").string()},
                                          {"gone", (files_ / "gone").string()},
                                          {"link", (files_ / "link").string()}})
                    .has_value());
    EXPECT_EQ(find_object_folder(files_, "dir"), files_ / "dir");
    // The link is followed to see that it leads to a folder, but the path comes back as recorded,
    // not as the link's target.
    EXPECT_EQ(find_object_folder(files_, "link"), files_ / "link");
    EXPECT_EQ(find_object_folder(files_, "file"), std::nullopt);
    EXPECT_EQ(find_object_folder(files_, "gone"), std::nullopt);
    EXPECT_EQ(read(files_ / "_index.json").substr(0, 4), "{\n  ") << "pretty with two blanks";
    EXPECT_NE(read(files_ / "_index.json").back(), '\n');
}

TEST_F(FileIndexTest, RebuildFollowsMarkersAndKeepsWhatStillExists) {
    // Markers: a trailing line feed, an empty one, two folders with one id,
    // folders 13 and 14 levels down.
    put(files_ / "a" / ".folder-id", "id-a\n");
    // An empty marker is not ignored: it records the folder under the empty id.
    put(files_ / "empty" / ".folder-id", "");
    put(files_ / "twin" / ".folder-id", "same");
    // Blanks around the id are trimmed, which makes it equal to the marker one level up.
    put(files_ / "twin" / "inner" / ".folder-id", " same ");
    fs::path deep = files_;
    // Leaves deep at level 14 and its parent at level 13, the two sides of the depth limit; both
    // are used again in the expected index.
    for (int level = 1; level <= 14; ++level) {
        deep /= "d" + std::to_string(level);
        if (level == 13) put(deep / ".folder-id", "level13");
        if (level == 14) put(deep / ".folder-id", "level14");
    }
    // Old entries: outside the files area (kept while it exists), a file
    // (kept: something exists), a deleted folder (dropped), and the deep one.
    const fs::path outside = dir_ / "elsewhere";
    fs::create_directories(outside);
    put(files_ / "plain-file", "x");
    // Stands in for the index of an earlier run, which the rebuild reads before replacing it.
    ASSERT_TRUE(write_file_index(files_, {{"outside", outside.string()},
                                          {"file", (files_ / "plain-file").string()},
                                          {"deleted", (files_ / "deleted").string()},
                                          {"level14", deep.string()}})
                    .has_value());

    auto index = rebuild_file_index(env_);
    ASSERT_TRUE(index.has_value()) << index.error().message;
    const FileIndex expected{
        {"id-a", (files_ / "a").string()},
        {"", (files_ / "empty").string()},
        {"same", (files_ / "twin" / "inner").string()},  // the nested one is visited later
        {"level13", deep.parent_path().string()},
        {"outside", outside.string()},
        {"file", (files_ / "plain-file").string()},
        {"level14", deep.string()},  // never found by the walk, kept because it exists
    };
    // The result is returned and also written, so the next line expects the same map from disk.
    EXPECT_EQ(*index, expected);
    EXPECT_EQ(read_file_index(files_), expected);

    fs::remove_all(outside);
    // Takes levels 13 and 14 away together: one loses its marker, the other the path that had kept
    // it.
    fs::remove_all(files_ / "d1");
    index = rebuild_file_index(env_);
    EXPECT_FALSE(index->contains("outside"));
    EXPECT_FALSE(index->contains("level14"));
    EXPECT_FALSE(index->contains("level13"));
}

TEST_F(FileIndexTest, LinkCyclesEndAtTheDepthLimit) {
    put(files_ / "loop" / ".folder-id", "loop");
    // The link points to the folder that holds it, so loop/again/again has no natural end. The
    // walk follows links, and only the depth limit stops it.
    fs::create_directory_symlink(files_ / "loop", files_ / "loop" / "again");
    auto index = rebuild_file_index(env_);
    ASSERT_TRUE(index.has_value());
    // The marker is met once at each level, so only the id is checked and not which of the paths
    // was recorded.
    EXPECT_TRUE(index->contains("loop"));
}

TEST_F(FileIndexTest, RebuildWithoutFilesAreaCreatesItAndWritesAnEmptyIndex) {
    fs::remove_all(files_);
    auto index = rebuild_file_index(env_);
    ASSERT_TRUE(index.has_value());
    EXPECT_TRUE(index->empty());
    EXPECT_EQ(read(files_ / "_index.json"), "{}");

    fs::remove(settings_ / "config.json");
    EXPECT_EQ(error_of(rebuild_file_index(env_)), "storage root not set");
    EXPECT_EQ(error_of(files_dir(env_)), "storage root not set");
}

TEST_F(FileIndexTest, FreeNamesCountAfterTheWholeName) {
    fs::create_directories(files_ / "Report");
    fs::create_directories(files_ / "Report (2)");
    put(files_ / "a.txt", "x");
    fs::create_symlink(files_ / "nowhere", files_ / "dangling");
    // Numbers start at 2; with "Report" and "Report (2)" taken, 3 is the first one free.
    EXPECT_EQ(free_name_in_dir(files_, "Report"), "Report (3)");
    // The number goes after the extension, since files and folders are treated alike.
    EXPECT_EQ(free_name_in_dir(files_, "a.txt"), "a.txt (2)");
    EXPECT_EQ(free_name_in_dir(files_, "new"), "new");
    EXPECT_EQ(free_name_in_dir(files_, "dangling"), "dangling") << "a dangling link counts as free";
}

TEST_F(FileIndexTest, NextDirEntryGivesBinFilesWithTheirLatestTime) {
    const fs::path cache = dir_ / "cache";
    // Two of these qualify. The match is case-sensitive, ".bin" is a name without an extension,
    // and the folder and the link made below are left out despite their ending.
    for (const char* name : {"a.bin", "a.tar.bin", "a.BIN", ".bin", "a.bin.txt", "plain"}) put(cache / name, "12345");
    fs::create_directories(cache / "dir.bin");
    fs::create_symlink(cache / "a.bin", cache / "link.bin");
    // a.bin: written long ago, read recently.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 10);
    // Moves the write time only; the access time stays at the moment the file was made.
    fs::last_write_time(cache / "a.bin", old);

    auto listing = base::file_io::DirReader::open(cache);
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, BinFile> found;
    while (auto entry = next_dir_entry(*listing)) found[entry->path.filename().string()] = *entry;
    // A reader that has reached its end keeps giving nothing.
    EXPECT_FALSE(next_dir_entry(*listing).has_value());

    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found.contains("a.bin") && found.contains("a.tar.bin"));
    EXPECT_EQ(found["a.bin"].path, cache / "a.bin");
    EXPECT_EQ(found["a.bin"].size, 5u);
    const auto info = base::file_read::link_info(cache / "a.bin");
    EXPECT_EQ(found["a.bin"].time.time_since_epoch(),
              std::chrono::nanoseconds(std::max(info->mtime_ns, info->atime_ns)));
    // The write time is ten days old, so a result within nine days must come from the access time.
    EXPECT_GT(found["a.bin"].time, std::chrono::system_clock::now() - std::chrono::hours(24 * 9));
}

}  // namespace
}  // namespace qn::files

// The journal entry of a file handed in for sending, and the MIME table.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_folder.h"
#include "fb/file_entries.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;

// Checks how a file handed in for sending becomes a journal entry, and how a MIME type is found
// from a name. The entry tests write real files into a temporary folder, pass them to
// file_entry_for and compare name, type, size, digest and ids. The digest is compared with the
// sha256sum tool, so the hashing code is not measured against itself. Paths that do not lead to a
// regular file must give the "local:changed" error.
TEST(MimeForExt, LastExtensionLoweredOrTheWholeName) {
    // Only the part after the last dot counts, so "clip.mp4.txt" is not a video. Without a dot the
    // whole name is looked up, which is why "mp4" gives a type and "README" does not. Whatever is
    // not in the table, an empty ending included, becomes application/octet-stream.
    for (const auto& [name, mime] : std::vector<std::pair<std::string, std::string>>{
             {"clip.MP4", "video/mp4"},
             {"clip.m4v", "video/mp4"},
             {"a.Mov", "video/quicktime"},
             {"a.mkv", "video/x-matroska"},
             {"a.webm", "video/webm"},
             {"shot.png", "image/png"},
             {"photo.JPEG", "image/jpeg"},
             {"photo.jpg", "image/jpeg"},
             {"a.webp", "image/webp"},
             {"a.gif", "image/gif"},
             {"voice.opus", "audio/ogg"},
             {"voice.ogg", "audio/ogg"},
             {"voice.m4a", "audio/mp4"},
             {"pack.zip", "application/zip"},
             {"layout.json", "application/json"},
             {"archive.tar.gz", "application/octet-stream"},
             {"ends.", "application/octet-stream"},
             {"README", "application/octet-stream"},
             {"mp4", "video/mp4"},
             {".png", "image/png"},
             {"clip.mp4.txt", "application/octet-stream"},
             {"кадр.ПНГ", "application/octet-stream"},
             {"", "application/octet-stream"},
         }) {
        EXPECT_EQ(mime_for_ext(name), mime) << name;
    }
}

class FileEntries : public qn::testing::TempFolderTest {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

std::string sha256sum_of(const fs::path& path) {
    const std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty result is caught by the caller's check for 64 characters, so a tool that cannot be
    // run shows up there and not as a digest mismatch.
    if (pipe == nullptr) return {};
    char digest[65] = {};
    // The tool prints the 64 hex digits first and the file name after them; only the digits are
    // read.
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

TEST_F(FileEntries, SizeHashSafeNameAndTheNamedType) {
    std::string bytes;
    // The 17 extra bytes keep the size from being a multiple of 1 MiB, so hashing in blocks has to
    // handle a short last one. The pattern repeats every 251 bytes, so blocks with power-of-two
    // sizes differ from each other.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<char>((i * 7) % 251));
    const fs::path path = write("take:1.MOV", bytes);
    const std::string expected = sha256sum_of(path);
    ASSERT_EQ(expected.size(), 64U);
    // With an empty type the MIME comes from the extension, .MOV here. The colon is replaced in
    // `name` only; `path` must keep it or the file would not be found again.
    auto entry = file_entry_for(SendFile{path.string(), "video", "", std::string("g1"), std::string("item-1")});
    ASSERT_TRUE(entry) << entry.error().code;
    EXPECT_EQ(entry->path, path.string());
    EXPECT_EQ(entry->name, "take_1.MOV");
    EXPECT_EQ(entry->mime, "video/quicktime");
    EXPECT_EQ(entry->size, bytes.size());
    EXPECT_EQ(entry->sha256, expected);
    EXPECT_EQ(entry->role, "video");
    EXPECT_EQ(entry->item_id, "item-1");
    EXPECT_EQ(entry->group_id, "g1");
    // Nothing has been uploaded yet, so the upload part starts with no file id and no address.
    EXPECT_EQ(entry->up.file_id, 0);
    EXPECT_TRUE(entry->up.url.empty());

    // Blanks alone name no type; anything else is kept as it came.
    auto blank = file_entry_for(SendFile{path.string(), "video", " \t\u00a0", {}, {}});
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->mime, "video/quicktime");
    auto named = file_entry_for(SendFile{path.string(), "video", " video/mp4 ", {}, {}});
    ASSERT_TRUE(named);
    EXPECT_EQ(named->mime, " video/mp4 ");
}

TEST_F(FileEntries, LongGroupIdsAreDroppedLongItemIdsKept) {
    const fs::path path = write("a.png", "png");
    // The limit is 64 characters, not bytes: these 64 letters take 128 bytes and are still kept,
    // and one more letter drops the id.
    std::string cyrillic64;
    for (int i = 0; i < 64; ++i) cyrillic64 += "ж";
    const std::string long_item(300, 'i');
    auto kept = file_entry_for(SendFile{path.string(), "image", "", cyrillic64, long_item});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->group_id, cyrillic64);
    EXPECT_EQ(kept->item_id, long_item);
    auto dropped = file_entry_for(SendFile{path.string(), "image", "", cyrillic64 + "ж", {}});
    ASSERT_TRUE(dropped);
    // Too long a group id costs the file its group but not its entry.
    EXPECT_FALSE(dropped->group_id.has_value());
}

TEST_F(FileEntries, WhatIsNoLongerARegularFileIsLocalChanged) {
    const fs::path file = write("clip.mp4", "bytes");
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(file, dir_ / "via-link.mp4");
    fs::create_symlink(dir_ / "gone.mp4", dir_ / "dangling.mp4");
    ::mkfifo((dir_ / "pipe").c_str(), 0600);

    // A link to a regular file is followed for the contents, hence the size of 5, while the name
    // stays that of the link.
    auto linked = file_entry_for(SendFile{(dir_ / "via-link.mp4").string(), "video", "", {}, {}});
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->size, 5U);
    EXPECT_EQ(linked->name, "via-link.mp4");

    // Opening a pipe that has no writer for reading blocks, so getting an answer for it at all
    // shows that the kind of file is looked at before any such open.
    for (const char* name : {"folder", "gone.mp4", "dangling.mp4", "pipe"}) {
        auto entry = file_entry_for(SendFile{(dir_ / name).string(), "video", "", {}, {}});
        ASSERT_FALSE(entry) << name;
        EXPECT_EQ(entry.error().code, "local:changed") << name;
        EXPECT_EQ(entry.error().http, 0);
        EXPECT_TRUE(entry.error().message.empty());
        EXPECT_TRUE(entry.error().data.is_null());
    }
}

}  // namespace
}  // namespace qn::fb

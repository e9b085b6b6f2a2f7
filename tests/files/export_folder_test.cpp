// The export folder commands: the inside-root rule (lexical, then with links
// resolved), listing order, free space, Base64 writes and the temp sweep.
#include "files/exports/export_folder.h"

#include <fstream>

#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using testing::slurp;

// Runs the export folder commands against out_, a fresh folder below dir_, with the rest of dir_
// playing the outside. Refusals are checked twice over: by the message returned and by what did
// not change on disk. Path spellings come first, then links that only resolving can expose, then
// listing, times, free space and writes to paths outside any root. The final test moves to the
// _export folder of the files area, which needs a recorded storage root.
class ExportFolder : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        out_ = dir_ / "out";
        fs::create_directories(out_);
    }
    fs::path out_;
};

TEST_F(ExportFolder, InsideRootRefusesTheRootAndClimbs) {
    // The empty text, "." and "a/.." all name the root itself, which is refused like a path
    // outside it. "a/../../x" enters a, returns to the root and climbs to dir_/x; "..\\x" gets
    // there too, as a backslash separates folders.
    for (const std::string rel : {"", ".", "a/../../x", "..\\x", "a/..", "/etc/x"}) {
        auto written = export_write({out_.string(), rel, "t"});
        ASSERT_FALSE(written) << rel;
        EXPECT_EQ(written.error().message, kOutsideExportText) << rel;
        auto removed = export_unlink({out_.string(), rel});
        ASSERT_FALSE(removed) << rel;
        EXPECT_EQ(removed.error().message, kOutsideExportText) << rel;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(ExportFolder, WritesUnderTheRoot) {
    // The climb is worked out on the text alone, so a need not exist and is not created on the
    // way.
    ASSERT_TRUE(export_write({out_.string(), "a/../b.txt", "one"}));
    EXPECT_EQ(slurp(out_ / "b.txt"), "one");
    EXPECT_FALSE(fs::exists(out_ / "a"));
    // Mixed separators lead to sub/deep, both made by the write, and the line end \r\n is kept as
    // given.
    ASSERT_TRUE(export_write({out_.string(), "sub\\deep/x.json", "{}\r\n"}));
    EXPECT_EQ(slurp(out_ / "sub" / "deep" / "x.json"), "{}\r\n");
    // An absolute path is accepted as long as it lies below the root.
    ASSERT_TRUE(export_write({out_.string(), (out_ / "abs.txt").string(), "abs"}));
    EXPECT_EQ(slurp(out_ / "abs.txt"), "abs");
    ASSERT_TRUE(export_write({out_.string(), "b.txt", "two"}));
    EXPECT_EQ(slurp(out_ / "b.txt"), "two");
    ASSERT_TRUE(export_unlink({out_.string(), "b.txt"}));
    EXPECT_FALSE(fs::exists(out_ / "b.txt"));
    EXPECT_TRUE(export_unlink({out_.string(), "b.txt"})) << "a missing file counts as removed";
    EXPECT_FALSE(export_unlink({out_.string(), "sub"})) << "a folder is not a file";
}

TEST_F(ExportFolder, LinkInsideTheRootCannotLeadOut) {
    const fs::path outside = dir_ / "outside";
    put(outside / "keep.txt", "keep");
    // By its text door/new.txt is inside the root; the link has to be resolved to see that it is
    // not.
    fs::create_directory_symlink(outside, out_ / "door");
    auto written = export_write({out_.string(), "door/new.txt", "x"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, kOutsideExportText);
    // Here the parent folder does not exist yet. The link above it must be resolved before folders
    // are made, or deeper would appear in outside.
    EXPECT_FALSE(export_write({out_.string(), "door/deeper/new.txt", "x"}));
    auto removed = export_unlink({out_.string(), "door/keep.txt"});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message, kOutsideExportText);
    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "keep.txt");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "deeper"));
    EXPECT_EQ(slurp(outside / "keep.txt"), "keep");
}

TEST_F(ExportFolder, ReadsTextUnderTheRootOnly) {
    put(out_ / "export.json", "{\"v\":1}");
    // The byte 0xFF never occurs in UTF-8, so this file can be opened but not returned as text.
    put(out_ / "bad.txt", std::string("\xff\xfe", 2));
    put(dir_ / "outside.txt", "secret");
    fs::create_directory_symlink(dir_, out_ / "door");
    auto read = export_read({out_.string(), "export.json"});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value_or(""), "{\"v\":1}");
    // A missing file is a success without a value, which keeps it apart from a refused path or
    // unreadable text.
    auto missing = export_read({out_.string(), "none.json"});
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    for (const std::string rel : {"../outside.txt", "door/outside.txt", "/etc/passwd"}) {
        auto refused = export_read({out_.string(), rel});
        ASSERT_FALSE(refused) << rel;
        EXPECT_EQ(refused.error().message, kOutsideExportText) << rel;
    }
    auto bad = export_read({out_.string(), "bad.txt"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "stream did not contain valid UTF-8");
}

TEST_F(ExportFolder, ListsFilesInByteOrderWithoutLinks) {
    put(out_ / "a.txt", "a");
    put(out_ / "B.txt", "b");
    put(out_ / "b" / "a.txt", "ba");
    fs::create_directories(out_ / "empty");
    fs::create_symlink(out_ / "a.txt", out_ / "link.txt");
    fs::create_directory_symlink(out_ / "b", out_ / "linked");
    // Compared as bytes, "B" (0x42) comes before "a" (0x61), and "a" before "b". The empty folder
    // and both links leave no entry.
    EXPECT_EQ(export_list({out_.string()}), (std::vector<std::string>{"B.txt", "a.txt", "b/a.txt"}));
    // A missing folder, a file in place of a folder and an empty folder all give an empty list,
    // not an error.
    EXPECT_TRUE(export_list({(dir_ / "nowhere").string()}).empty());
    EXPECT_TRUE(export_list({(out_ / "a.txt").string()}).empty());
    EXPECT_TRUE(export_list({(out_ / "empty").string()}).empty());
}

TEST_F(ExportFolder, TimesAndFreeSpace) {
    EXPECT_EQ(dir_mtime({(dir_ / "missing").string()}), std::nullopt);
    put(out_ / "f.txt", "f");
    // The extra 900 ms show that the time is cut to whole seconds, not rounded up to
    // 1'700'000'001.
    fs::last_write_time(out_ / "f.txt", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000}} + std::chrono::milliseconds(900)));
    EXPECT_EQ(dir_mtime({(out_ / "f.txt").string()}), 1'700'000'000u);
    auto here = disk_free({out_.string()});
    ASSERT_TRUE(here.has_value());
    EXPECT_GT(*here, 0u);
    auto later = disk_free({(out_ / "not" / "yet" / "there").string()});
    ASSERT_TRUE(later.has_value()) << "answers for the nearest existing ancestor";
    // Other programs may write to the disk between the two calls, so the figures may differ by up
    // to 64 MiB.
    EXPECT_NEAR(static_cast<double>(*later), static_cast<double>(*here), 64.0 * 1024 * 1024);
    EXPECT_TRUE(disk_free({(out_ / "f.txt").string()}).has_value());
    EXPECT_EQ(disk_free_bytes("relative-nowhere"), std::nullopt);
}

TEST_F(ExportFolder, WritesFilesTheUserChose) {
    ASSERT_TRUE(write_export_file({(dir_ / "chosen" / "x.xml").string(), "<x/>"}));
    EXPECT_EQ(slurp(dir_ / "chosen" / "x.xml"), "<x/>");
    // "AAEC" decodes to the bytes 0, 1 and 2. The expected string needs its explicit length, as a
    // plain literal would end at the leading zero.
    ASSERT_TRUE(write_export_bytes({(dir_ / "b.bin").string(), "AAEC"}));
    EXPECT_EQ(slurp(dir_ / "b.bin"), std::string("\0\1\2", 3));
    // "QQ" would be a valid byte with "==" after it; without the padding it is refused. Decoding
    // comes before the file is opened, so neither refused write leaves one behind.
    auto unpadded = write_export_bytes({(dir_ / "u.bin").string(), "QQ"});
    ASSERT_FALSE(unpadded);
    EXPECT_EQ(unpadded.error().message, "Invalid padding");
    EXPECT_FALSE(write_export_bytes({(dir_ / "n.bin").string(), "QUFB\nQUFB"}));
    EXPECT_FALSE(fs::exists(dir_ / "u.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "n.bin"));
}

TEST_F(ExportFolder, CopiesOutUnderACleanName) {
    put(dir_ / "src.png", "png");
    const auto stamp = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1'600'000'000}});
    fs::last_write_time(dir_ / "src.png", stamp);
    // Both the slash and the colon become "_", so the name stays one file in out_ and opens no
    // subfolder a.
    auto copied = copy_export_to({(dir_ / "src.png").string(), out_.string(), "a/b:c.png"});
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(*copied, (out_ / "a_b_c.png").string());
    EXPECT_EQ(slurp(out_ / "a_b_c.png"), "png");
    EXPECT_EQ(fs::last_write_time(out_ / "a_b_c.png"), stamp);
    // Unlike export_write, this command does not create the target folder.
    auto nowhere = copy_export_to({(dir_ / "src.png").string(), (dir_ / "no-dir").string(), "x.png"});
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().message.find("(os error 2)"), std::string::npos) << nowhere.error().message;
}

TEST_F(ExportFolder, DeletesTemporaryEntries) {
    const fs::path exports = files_ / "_export";
    put(exports / "frames" / "1.png", "1");
    put(exports / "frames" / "2.png", "2");
    put(exports / "one.png", "1");
    put(dir_ / "outside" / "keep.png", "k");
    fs::create_directory_symlink(dir_ / "outside", exports / "door");
    // One per entry named: frames counts once despite its two files, then one.png and the link
    // door. The missing file and the climbing path add nothing.
    EXPECT_EQ(delete_export_temp(env_, {{"frames", "one.png", "missing.png", "door", "../outside"}}).value(), 3u);
    EXPECT_FALSE(fs::exists(exports / "frames"));
    EXPECT_FALSE(fs::exists(exports / "one.png"));
    EXPECT_TRUE(fs::exists(dir_ / "outside" / "keep.png")) << "a link goes, what it points to stays";
    no_root();
    auto unset = delete_export_temp(env_, {{"x"}});
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().message, "storage root not set");
}

}  // namespace
}  // namespace qn::files

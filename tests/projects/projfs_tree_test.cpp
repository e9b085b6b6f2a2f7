/*
 * Drives the tree calls that put, place, move, link and relink files, using real folders and link
 * files. Content decides most name clashes: a file with the same bytes is reused, while other
 * bytes get a numbered name, except when one tree is merged into another. The tests also check
 * that links are followed to the real file, that walks end on symlink cycles, and that a cancelled
 * copy leaves nothing behind.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/timefmt.h"
#include "files/copyjob.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "projects/tree/projfs_tree.h"
#include "projects/tree/tree_walk.h"
#include "folder_fixture.h"
#include "storage/fingerprint.h"

namespace qn::projects {
namespace {

namespace fs = std::filesystem;
using testing::FolderFixture;
using TreeTest = FolderFixture;

// Gives paths relative to the folder, files and subfolders alike. The set sorts them, because a
// directory iterator promises no order and the results are compared with fixed lists.
std::vector<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(fs::relative(entry.path(), dir).string());
    }
    return {names.begin(), names.end()};
}

TEST_F(TreeTest, PutReusesTheSameBytesAndNumbersOtherBytes) {
    const std::string dir = at("proj/new");
    const ProjfsPutArgs first{dir, "shot.png", base::base64::encode("pixels"), std::nullopt};
    auto made = projfs_put(first);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->path, dir + "/shot.png");
    EXPECT_TRUE(made->created);
    // The same arguments again must find the earlier file by its bytes: same path, with created
    // now false.
    auto again = projfs_put(first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->path, made->path);
    EXPECT_FALSE(again->created);
    // Same length, one different byte: a comparison by size alone would wrongly reuse the first
    // file.
    auto other = projfs_put({dir, "shot.png", base::base64::encode("pixelz"), false});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->path, dir + "/shot (2).png");
    EXPECT_EQ(read(other->path), "pixelz");
    EXPECT_EQ(read(made->path), "pixels");
    // The name is made safe first; empty data is an empty file.
    auto empty = projfs_put({dir, "a:b.txt", "", false});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->path, dir + "/a_b.txt");
    EXPECT_EQ(fs::file_size(empty->path), 0u);
}

TEST_F(TreeTest, PutFreshNamesByPrefixStampAndFingerprint) {
    // One moment is taken here and handed to each call, so the expected stamp cannot differ when
    // the clock passes a second during the test.
    const auto now = base::timefmt::Clock::now();
    const std::string stamp = base::timefmt::stamp_compact_local(now);
    const std::string bytes = "frame";
    // The name carries the first six hex digits of the content hash.
    const std::string hash = storage::content_hash_hex(bytes).substr(0, 6);
    const struct {
        std::string name, expected;
    } cases[] = {
        {"Merge Shot.PNG", "merge-" + stamp + "-" + hash + ".png"},
        {"merged", "merge-" + stamp + "-" + hash + ".png"},
        {"shot.JPG", "gen-" + stamp + "-" + hash + ".jpg"},
        {"МЕРЖ.ÄBC", "gen-" + stamp + "-" + hash + ".äbc"},
    };
    // A name starting with "merge" in any case gets the merge prefix, anything else gen. The
    // extension is lowered, beyond ASCII too, and a name without one gets .png. The first two rows
    // expect the same name in the same folder; since their bytes are equal, the second is answered
    // with the existing file and not numbered.
    for (const auto& c : cases) {
        auto put_now = projfs_put({dir_.string(), c.name, base::base64::encode(bytes), true}, now);
        ASSERT_TRUE(put_now) << c.name;
        EXPECT_EQ(fs::path(put_now->path).filename().string(), c.expected);
    }
    // Fixes the shape of the stamp: eight characters, a dash, then six more, 15 in all.
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '-');
}

TEST_F(TreeTest, PutRefusesWhatTheDecoderRefuses) {
    // Correct text for "hello" is aGVsbG8=. The variants add a newline, add a data URL prefix,
    // drop the padding, or end in 9 instead of 8: 9 stands for 61 (binary 111101), whose last bit
    // falls among the two unused bits that must be zero.
    for (const std::string text : {"aGVsbG8=\n", "data:image/png;base64,aGVsbG8=", "aGVsbG8", "aGVsbG9="}) {
        auto refused = projfs_put({at("d"), "x.bin", text, false});
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().message.starts_with("Invalid")) << refused.error().message;
    }
    // Decoding has to come before the folder is made, so refused data leaves no empty folder.
    EXPECT_FALSE(fs::exists(at("d")));
}

TEST_F(TreeTest, PlaceFollowsLinkFilesAndNeverLinksALink) {
    put(dir_ / "store" / "take.mov", "take one");
    auto link = write_link_file(dir_ / "proj", dir_ / "store" / "take.mov");
    ASSERT_TRUE(link);
    auto copied = projfs_place({at("out"), link->string(), false, std::nullopt});
    ASSERT_TRUE(copied) << copied.error().message;
    // The copy is named after the target, so the link suffix does not end up in the destination.
    EXPECT_EQ(*copied, at("out/take.mov"));
    EXPECT_EQ(read(*copied), "take one");
    auto linked = projfs_place({at("links"), link->string(), true, std::nullopt});
    ASSERT_TRUE(linked);
    // The new link points at the real file and not at the first link file, so it does not depend
    // on that link staying in place.
    EXPECT_EQ(read_link_file(*linked)->target, at("store/take.mov"));

    auto missing = projfs_place({at("out"), at("gone.mov"), false, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, at("gone.mov") + " — файла нет");
}

TEST_F(TreeTest, PlaceAnswersAFileAlreadyThereAndCopiesOtherContent) {
    put(dir_ / "out" / "here.mov", "in place");
    // The source already lies in the destination, so its own path is the answer. The trailing
    // slash must not hide that the two folders are the same.
    EXPECT_EQ(*projfs_place({at("out/"), at("out/here.mov"), false, std::nullopt}), at("out/here.mov"));

    put(dir_ / "src" / "take.mov", "AAAA");
    put(dir_ / "out" / "take.mov", "AAAA");
    // A separate file with equal name and bytes is answered in place of a numbered duplicate.
    EXPECT_EQ(*projfs_place({at("out"), at("src/take.mov"), false, std::nullopt}), at("out/take.mov"));

    // Equal name and size, other bytes: a second take, not the same file.
    put(dir_ / "src" / "take.mov", "BBBB");
    auto placed = projfs_place({at("out"), at("src/take.mov"), false, std::nullopt});
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, at("out/take (2).mov"));
    EXPECT_EQ(read(*placed), "BBBB");
    EXPECT_EQ(read(at("out/take.mov")), "AAAA");
    // The link form writes a link file in every case.
    auto linked = projfs_place({at("out"), at("out/here.mov"), true, std::nullopt});
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, at("out/here.mov.qnlink"));
}

TEST_F(TreeTest, MoveFileMovesALinksTargetAndLeavesAnIdenticalSourceAlone) {
    put(dir_ / "render" / "out.mp4", "rendered");
    auto link = write_link_file(dir_ / "proj", dir_ / "render" / "out.mp4");
    ASSERT_TRUE(link);
    auto moved = projfs_move_file({link->string(), at("final")});
    ASSERT_TRUE(moved) << moved.error().message;
    // Given a link file, the move acts on its target: the rendered file leaves its folder, while
    // the link file itself stays in the project.
    EXPECT_EQ(*moved, at("final/out.mp4"));
    EXPECT_EQ(read(*moved), "rendered");
    EXPECT_FALSE(fs::exists(at("render/out.mp4")));
    EXPECT_TRUE(fs::exists(*link));

    put(dir_ / "render" / "out.mp4", "rendered");
    // The destination already holds these bytes, so its path is returned and nothing is moved; a
    // caller cannot take success to mean that the source is gone.
    EXPECT_EQ(*projfs_move_file({at("render/out.mp4"), at("final")}), at("final/out.mp4"));
    EXPECT_TRUE(fs::exists(at("render/out.mp4")));
    // Again eight bytes long but different in content, so this time the file is moved, under a
    // numbered name.
    put(dir_ / "render" / "out.mp4", "renderez");
    EXPECT_EQ(*projfs_move_file({at("render/out.mp4"), at("final")}), at("final/out (2).mp4"));
    EXPECT_FALSE(fs::exists(at("render/out.mp4")));

    // A folder is refused with the same text as a missing file, since only regular files are moved
    // here.
    fs::create_directory(at("folder"));
    auto refused = projfs_move_file({at("folder"), at("final")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, at("folder") + " — файла нет");
}

// A picture stored with the work goes into its sources folder, made on the way;
// the watcher must not take any step of it for an outside change.
TEST_F(TreeTest, MoveFileIntoANewNestedFolderNotesEachStep) {
    const std::string src = at("Ролик/gen-20261220-130000-a1b2c3.png");
    const std::string dir = at("Ролик/Исходники/Картинки");
    put(src, "png bytes");
    auto moved = projfs_move_file({src, dir});
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(*moved, dir + "/gen-20261220-130000-a1b2c3.png");
    EXPECT_EQ(read(*moved), "png bytes");
    EXPECT_FALSE(fs::exists(src));
    // The old path, the new folder and the final path must each be noted. A note holds back for
    // less than a second, so this check has to follow the move closely.
    for (const std::string& path : {src, dir, *moved}) EXPECT_TRUE(own_changes().holds_back(path)) << path;

    // A second picture of that name with other bytes keeps the first and takes a free name.
    put(src, "other bytes");
    // The old path is free again after the first move, and the trailing slash must not double the
    // separator in the answer.
    EXPECT_EQ(*projfs_move_file({src, dir + "/"}), dir + "/gen-20261220-130000-a1b2c3 (2).png");
    EXPECT_EQ(read(*moved), "png bytes");
}

TEST_F(TreeTest, MoveTreeRenamesOrMergesIntoAnExistingFolder) {
    // A missing source is not an error; it counts as nothing moved.
    EXPECT_EQ(*projfs_move_tree({at("missing"), at("dest")}), 0u);

    put(dir_ / "a" / "one.txt", "1");
    put(dir_ / "a" / "sub" / "two.txt", "2");
    // The destination does not exist, so the folder moves as a whole and counts as 1 although it
    // holds two files. Its missing parent is made on the way.
    EXPECT_EQ(*projfs_move_tree({at("a"), at("deep/b")}), 1u);
    EXPECT_EQ(listing(at("deep/b")), (std::vector<std::string>{"one.txt", "sub", "sub/two.txt"}));
    EXPECT_FALSE(fs::exists(at("a")));

    put(dir_ / "c" / "one.txt", "new one");
    put(dir_ / "c" / "sub" / "three.txt", "3");
    auto merged = projfs_move_tree({at("c"), at("deep/b")});
    ASSERT_TRUE(merged) << merged.error().message;
    // Merging counts files: one.txt and sub/three.txt make 2.
    EXPECT_EQ(*merged, 2u);
    EXPECT_EQ(listing(at("deep/b")),
              (std::vector<std::string>{"one.txt", "sub", "sub/three.txt", "sub/two.txt"}));
    // Unlike a single file move, a merge replaces a file of the same name. Files found only in the
    // destination, such as sub/two.txt, stay.
    EXPECT_EQ(read(at("deep/b/one.txt")), "new one");
    EXPECT_FALSE(fs::exists(at("c")));
}

TEST_F(TreeTest, LinkTreeLinksTargetsAndKeepsEmptyFolders) {
    put(dir_ / "store" / "clip.mp4", "clip");
    put(dir_ / "src" / "a.png", "a");
    fs::create_directories(dir_ / "src" / "empty");
    ASSERT_TRUE(write_link_file(dir_ / "src" / "sub", dir_ / "store" / "clip.mp4"));
    auto count = projfs_link_tree({at("src"), at("mirror")});
    ASSERT_TRUE(count) << count.error().message;
    // Only files are counted, a.png and the link in sub; the empty folder is mirrored but adds
    // nothing.
    EXPECT_EQ(*count, 2u);
    EXPECT_EQ(listing(at("mirror")),
              (std::vector<std::string>{"a.png.qnlink", "empty", "sub", "sub/clip.mp4.qnlink"}));
    // The link file in the source is looked through, so the mirror points at the stored clip and
    // not at another link.
    EXPECT_EQ(read_link_file(at("mirror/sub/clip.mp4.qnlink"))->target, at("store/clip.mp4"));
    EXPECT_EQ(read_link_file(at("mirror/a.png.qnlink"))->target, at("src/a.png"));
}

TEST_F(TreeTest, RelinkFindsNamesInAnyCaseFirstInTheWalkWinning) {
    put(dir_ / "new" / "x" / "clip.mp4");
    put(dir_ / "new" / "y" / "clip.mp4");
    put(dir_ / "elsewhere" / "Voice.WAV");
    ASSERT_TRUE(write_link_file(dir_ / "new" / "z", dir_ / "elsewhere" / "Voice.WAV"));
    // Directory order is not fixed, so the expected clip is taken from the same walk the search
    // relies on, not written down as x or y.
    std::string first_clip;
    for (const auto& file : collect_tree_files(at("new"))) {
        if (file.ends_with("clip.mp4")) {
            first_clip = file;
            break;
        }
    }
    // There is one answer for each old path, in the order asked. The bare "/" has no file name to
    // look for, so it stays unfound.
    const auto matches =
        projfs_relink_folder({{"/old/CLIP.MP4", "/old/voice.wav", "/old/other.mov", "/"}, at("new")});
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].old, "/old/CLIP.MP4");
    EXPECT_EQ(matches[0].found, first_clip);
    // The searched folder holds only a link file for this one: it matches by name in any case, and
    // the answer is the target outside the folder.
    EXPECT_EQ(matches[1].found, at("elsewhere/Voice.WAV"));
    EXPECT_FALSE(matches[2].found);
    EXPECT_FALSE(matches[3].found);
    // A missing folder gives an unfound answer, not an error.
    EXPECT_FALSE(projfs_relink_folder({{"/old/clip.mp4"}, at("missing")})[0].found);
}

TEST_F(TreeTest, DefaultFoldersMakeOnlyWhatIsMissing) {
    fs::create_directories(dir_ / "root" / "Рендер");
    // A regular file on one of the default names counts as taken: it is neither replaced nor
    // reported, so two of the four folders remain to be made.
    put(dir_ / "root" / "Звук", "not a folder");
    auto made = projfs_default_folders({at("root")});
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(*made, (std::vector<std::string>{"Исходники", "Сохранения"}));
    EXPECT_TRUE(fs::is_regular_file(at("root/Звук")));
    EXPECT_TRUE(projfs_default_folders({at("root")})->empty());
    // With no root at all, the path is made first and all four folders are reported.
    EXPECT_EQ(projfs_default_folders({at("fresh/root")})->size(), 4u);
}

TEST_F(TreeTest, WalksEndOnLinkCycles) {
    put(dir_ / "t" / "a" / "f.txt", "12345");
    fs::create_directory_symlink(dir_ / "t", dir_ / "t" / "a" / "up");
    fs::create_directory_symlink(dir_ / "t" / "a", dir_ / "t" / "side");  // the same folder twice
    auto counted = count_tree(at("t"));
    ASSERT_TRUE(counted);
    // The file can be reached directly, through "side", and again and again through "up", yet it
    // counts once: 1 file, 5 bytes. A walk must therefore remember the real folders it has
    // visited.
    EXPECT_EQ(*counted, (TreeCount{1, 5}));
    auto copied = copy_tree_files(at("t"), at("copy"));
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(*copied, 1u);
    EXPECT_EQ(collect_tree_files(at("t")).size(), 1u);
    EXPECT_EQ(*write_link_tree(at("t"), at("links")), 1u);
}

// A sparse 1 GiB source: the copy has real work to do and is stopped early.
class PlaceCancelTest : public FolderFixture {
protected:
    void SetUp() override {
        FolderFixture::SetUp();
        source_ = dir_ / "big.bin";
        put(source_, "");
        // Growing an empty file writes no data, so setup stays quick. The size, 2 to the power 30,
        // is the total of 1073741824 expected in the progress event.
        fs::resize_file(source_, 1ull << 30);
    }
    fs::path source_;
};

TEST_F(PlaceCancelTest, CopyCancelStopsThePlaceAndLeavesNoPartialFile) {
    const std::string job = "place-cancel-1";
    std::vector<std::string> events;
    // Cancels from inside the progress callback, so the request arrives once the copy has begun
    // reporting, without a second thread or a timed wait.
    auto emit = [&](const std::string& name, const std::string& payload) {
        events.push_back(name + " " + payload);
        files::copy_cancel({job});
    };
    auto placed = projfs_place({at("out"), source_.string(), false, job}, emit);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().message, "cancelled");
    ASSERT_FALSE(events.empty());
    // Progress is first reported at zero bytes, so the cancel comes before the copy has reported
    // any data.
    EXPECT_EQ(events.front(), "file-copy {\"job\":\"" + job + "\",\"done\":0,\"total\":1073741824}");
    // The destination folder itself may stay, but no partial file may be left in it.
    EXPECT_TRUE(fs::is_empty(at("out")));

    const std::string early = "place-cancel-2";
    // A cancel that comes before its job starts must be remembered and stop the job. The new job
    // name keeps the earlier cancel from being what stops it.
    files::copy_cancel({early});
    auto stopped = projfs_place({at("out"), source_.string(), false, early});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "cancelled");
    EXPECT_TRUE(fs::is_empty(at("out")));
}

}  // namespace
}  // namespace qn::projects

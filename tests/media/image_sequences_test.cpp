// Finding, importing and removing image sequences on temporary folders.
#include "media/sequences/image_sequences.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/process.h"
#include "media/sequences/sequence_frames.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using Paths = std::vector<std::string>;

// Source files are made in the fixture's `dir`, while imports land under its `root`, so a test can
// tell the originals from the copies.
class Sequences : public ::testing::Test {
protected:
    fs::path touch(const std::string& name, const std::string& text = "x") {
        write_text(f.dir / name, text);
        return f.dir / name;
    }
    Paths in_dir(std::initializer_list<const char*> names) const {
        Paths out;
        for (const char* n : names) out.push_back((f.dir / n).string());
        return out;
    }
    // `f` must stay declared before `env`: members are initialised in that order, and `env` is
    // made from `f`.
    MediaFolders f;
    MediaEnv env = f.env();
};

TEST_F(Sequences, SiblingsShareHeadTailExtensionAndPadding) {
    // Asked about shot_0002.png, the search leaves out shot_10 for its missing padding, SHOT_0003
    // for the case of its head and the jpg for its extension. The case of the extension does not
    // matter, so shot_0004.PNG stays in.
    for (const char* name : {"shot_0001.png", "shot_0002.png", "shot_0010.png", "shot_10.png", "SHOT_0003.png",
                             "shot_0004.PNG", "shot_0005.jpg"}) {
        touch(name);
    }
    // A folder and a symlink with fitting names are no frames, even though the link points to a
    // real one.
    fs::create_directories(f.dir / "shot_0006.png");
    fs::create_symlink(f.dir / "shot_0001.png", f.dir / "shot_0007.png");
    EXPECT_EQ(sequence_siblings({(f.dir / "shot_0002.png").string()}).value_or(Paths{}),
              in_dir({"shot_0001.png", "shot_0002.png", "shot_0004.PNG", "shot_0010.png"}));

    // Unpadded numbers may grow in width, so img10 follows img9, but img011 has a leading zero and
    // belongs elsewhere. The answer is in number order; as text, img10 would come first.
    for (const char* name : {"img8.png", "img9.png", "img10.png", "img011.png"}) touch(name);
    EXPECT_EQ(sequence_siblings({(f.dir / "img8.png").string()}).value_or(Paths{}),
              in_dir({"img8.png", "img9.png", "img10.png"}));
}

TEST_F(Sequences, SiblingsRefusals) {
    // The literal is split after \xff because a hex escape takes all the hex digits that follow,
    // and the 1 would become part of it.
    const std::pair<std::string, std::string_view> cases[] = {
        {"", file_without_folder},
        {"/", file_without_folder},
        {"still.png", file_without_folder},
        {(f.dir / "still.png").string(), name_without_number},
        {(f.dir / "bad\xff" "1.png").string(), unreadable_file_name},
    };
    for (const auto& [path, error] : cases) {
        auto answer = sequence_siblings({path});
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().message, error) << path;
    }
    // The name itself is fine here, so the error is the system's own from listing a folder that
    // does not exist.
    auto listing = sequence_siblings({(f.dir / "gone/f_0001.png").string()});
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().message, "No such file or directory (os error 2)");
}

TEST_F(Sequences, ImportDescribesTheSeriesFromItsFirstFrame) {
    // The frames are given out of order, yet the series starts at 1. Each file holds its own
    // number as text, so the read below shows that the copy kept name and content together. The
    // name "f" has lost the underscore before the number.
    const Paths given = {touch("f_0003.png", "3").string(), touch("f_0001.png", "1").string(),
                         touch("f_0002.png", "2").string()};
    auto imported = import_sequence(env, {"abc123", given});
    ASSERT_TRUE(imported) << imported.error().message;
    const fs::path folder = f.root / "files/_seq/abc123";
    EXPECT_EQ(*imported, (ImportedSequence{folder.string(), "f_%04d.png", 1, 3, "f"}));
    EXPECT_EQ(read_text(folder / "f_0002.png"), "2");

    // Frames named by their number alone.
    Paths numbered;
    for (int i = 1; i <= 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.png", i);
        numbered.push_back(touch(std::string("n/") + name).string());
    }
    auto bare = import_sequence(env, {"bare", numbered});
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_EQ(bare->pattern, "%04d.png");
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->count, 100u);
    EXPECT_EQ(sequence_frames(bare->dir, bare->pattern).size(), 100u);
}

TEST_F(Sequences, APercentInTheNamesStaysReadable) {
    // Three real frames, so that ffmpeg's image reader has to read the pattern.
    const fs::path made = f.dir / "pct";
    fs::create_directories(made);
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    // In ffmpeg's pattern %% stands for one percent sign, so the files on disk are called
    // 100%_0001.png and so on.
    spec.args = {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x32", "-frames:v", "3",
                 (made / "100%%_%04d.png").string()};
    auto ran = base::run(spec, std::chrono::seconds(60));
    ASSERT_TRUE(ran && ran->status.success());
    Paths given;
    for (int i = 1; i <= 3; ++i) given.push_back((made / ("100%_000" + std::to_string(i) + ".png")).string());
    auto imported = import_sequence(env, {"pct", given});
    ASSERT_TRUE(imported) << imported.error().message;
    // The import has to double the percent again for the pattern, or ffmpeg would take it as the
    // start of a number field. The name is for reading and keeps the single sign.
    EXPECT_EQ(imported->pattern, "100%%_%04d.png");
    EXPECT_EQ(imported->name, "100%");
    EXPECT_EQ(sequence_frames(imported->dir, imported->pattern).size(), 3u);
    spec.args = {"-v", "error", "-start_number", "1", "-i", (fs::path(imported->dir) / imported->pattern).string(),
                 "-f", "null", "-"};
    ran = base::run(spec, std::chrono::seconds(60));
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->status.success()) << ran->err;
}

TEST_F(Sequences, ImportFailures) {
    MediaEnv rootless = env;
    // Only the copied environment loses its storage root. An empty list must fail with its own
    // message even then, which shows the order of the two checks.
    rootless.storage_root = [] { return std::optional<fs::path>(); };
    auto empty = import_sequence(rootless, {"a", {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, nothing_to_import) << "before the storage root is read";
    EXPECT_EQ(import_sequence(rootless, {"a", {touch("a_1.png").string()}}).error().message, "storage root not set");
    // A path ending in ".." has no file name to copy, so the list counts as empty.
    EXPECT_EQ(import_sequence(env, {"a", {"/tmp/.."}}).error().message, nothing_to_import);

    // One unnumbered file among numbered ones: all are copied, then the import fails.
    auto mixed = import_sequence(env, {"mixed", {touch("m_0001.png").string(), touch("cover.png").string()}});
    ASSERT_FALSE(mixed);
    EXPECT_EQ(mixed.error().message, names_without_number);
    EXPECT_TRUE(fs::exists(f.root / "files/_seq/mixed/cover.png"));

    auto missing = import_sequence(env, {"gone", {(f.dir / "nope_0001.png").string()}});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message.empty());
}

TEST_F(Sequences, DeleteRemovesTheFolder) {
    ASSERT_TRUE(import_sequence(env, {"del", {touch("d_01.png").string()}}));
    EXPECT_TRUE(delete_sequence(env, {"del"}));
    EXPECT_FALSE(fs::exists(f.root / "files/_seq/del"));
    EXPECT_TRUE(delete_sequence(env, {"del"})) << "a missing folder is fine";
    // These ids have nothing left after sanitising. They must be refused, since an empty name
    // joined to the sequences folder would mean that whole folder.
    for (const char* id : {"", " ..", "\x01"}) {
        auto refused = delete_sequence(env, {id});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, empty_sequence_id);
    }
    // The id is one sanitised name: it cannot reach outside the sequences folder.
    write_text(f.root / "files/keep.txt", "x");
    (void)delete_sequence(env, {"../"});
    (void)delete_sequence(env, {".."});
    // The file lies one level above the _seq folder, where a followed ".." would lead. What the
    // two calls answer is left open; only its survival counts.
    EXPECT_TRUE(fs::exists(f.root / "files/keep.txt"));
}

}  // namespace
}  // namespace qn::media

/*
 * Carries a document from one storage root to another through a mirror folder: push copies from
 * the recorded root into the mirror, and pull copies from the mirror into whichever root is
 * recorded then. A split document takes its part files along, and the saved-at stamp travels with
 * it. Each side has its own SyncState, so that after a pull the receiving side knows the new text
 * as its own. The tests also cover local text that a pull replaces, parts that are already there
 * or cannot be read, and the errors of both directions.
 */
#include "storage/fingerprint.h"
#include "storage/mirror.h"
#include "storage/split.h"
#include "storage/sync.h"
#include "storage/sync_meta.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::outcome_text;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* kStampA = "2026-03-01T09:15:02.123456700+00:00";

// Two computers' storage roots (the recorded root is switched between them)
// and the mirror folder that carries the document from one to the other.
class Mirror : public StorageFixture {
protected:
    // The second root is created here, but the mirror path is not: the first push has to make its
    // three levels itself.
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
        other_ = dir_ / "other";
        mirror_ = dir_ / "sync" / "deep" / "mirror";
        fs::create_directories(other_);
    }
    // Push and pull take no root argument and work on the recorded one, so this call decides which
    // computer the next command runs on.
    void on(const fs::path& root) { ASSERT_TRUE(save_storage_root(env_, root.string()).has_value()); }
    std::string push() { return outcome_text(push_mirror(env_, {mirror_.string()})); }
    std::string pull(SyncState& state) { return outcome_text(pull_mirror(env_, state, {mirror_.string()})); }
    std::optional<std::string> mirror_stamp() { return get_mirror_saved_at({mirror_.string()}); }

    // A split save of one area part and one document part on the current root.
    std::string save_split(SyncState& state, const std::string& area_text, const std::string& doc_text) {
        // Part names are derived from the texts, so a changed text gives a new name and an
        // unchanged one keeps its file.
        const std::string a = "a-notes" + part_name_suffix(area_text), d = "d-x" + part_name_suffix(doc_text);
        const std::string idx = R"({"schemaVersion":20,"split":{"kind":"qn-split","v":1,"areas":{"notes":")" + a +
                                R"("},"docs":[")" + d + R"("]}})";
        auto r = split_write(env_, state, SplitWriteArgs{idx, PartTexts{{{a, area_text}, {d, doc_text}}}, {a, d}, {}});
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return idx;
    }

    fs::path other_;
    fs::path mirror_;
    SyncState state_a_;
    SyncState state_b_;
};

TEST_F(Mirror, SplitDocumentTravelsWithItsPartsAndStamp) {
    const std::string idx = save_split(state_a_, R"({"notes":[1]})", R"("text")");
    EXPECT_EQ(push(), "ok");
    EXPECT_EQ(read(mirror_ / "kestrix.json"), idx);
    EXPECT_EQ(names_in(mirror_ / "doc"), names_in(root_ / "doc"));
    EXPECT_EQ(mirror_stamp(), kStampA);

    on(other_);
    EXPECT_EQ(pull(state_b_), "ok");
    EXPECT_EQ(read(other_ / "kestrix.json"), idx);
    EXPECT_EQ(read_sync_meta(other_), kStampA);  // the mirror's time, not the pull's
    // Reading the parts under the second root proves more than a folder listing, because
    // split_read rejects a part whose text does not fit its name.
    auto names = split_part_names(idx);
    ASSERT_TRUE(names.has_value());
    auto texts = split_read(env_, SplitReadArgs{*names});
    ASSERT_TRUE(texts.has_value()) << texts.error().message;
    EXPECT_EQ(texts->size(), 2u);
    // The pulled text is the program's own: no outside change, no conflict copy on the next save.
    auto changed = check_external_change(env_, state_b_);
    ASSERT_TRUE(changed.has_value());
    EXPECT_FALSE(*changed);
    EXPECT_FALSE(fs::exists(other_ / "backups"));

    // A later push leaves the mirror's old parts alone.
    on(root_);
    const Names before = names_in(mirror_ / "doc");
    save_split(state_a_, R"({"notes":[2]})", R"("text")");
    EXPECT_EQ(push(), "ok");
    const Names after = names_in(mirror_ / "doc");
    // Only the area text changed, so its new part joins the two old files, while the document part
    // keeps its name. The mirror is not cleaned the way a local save cleans its own folder.
    EXPECT_EQ(after.size(), 3u);
    for (const auto& name : before) EXPECT_NE(std::find(after.begin(), after.end(), name), after.end());
}

TEST_F(Mirror, WholeDocumentMakesNoPartsFolder) {
    put(root_ / "kestrix.json", R"({"schemaVersion":19})");
    EXPECT_EQ(push(), "ok");  // the local root has no stamp yet
    EXPECT_EQ(read(mirror_ / ".sync-meta.json"), R"({"lastSavedAt":null})");
    EXPECT_EQ(mirror_stamp(), std::nullopt);
    EXPECT_FALSE(fs::exists(mirror_ / "doc"));

    on(other_);
    EXPECT_EQ(pull(state_b_), "ok");
    EXPECT_EQ(read(other_ / "kestrix.json"), R"({"schemaVersion":19})");
    EXPECT_FALSE(fs::exists(other_ / "doc"));
    // The mirror has no time to pass on, so none is recorded here. A pull that wrote its own time
    // would leave a stamp.
    EXPECT_EQ(read_sync_meta(other_), std::nullopt);
}

TEST_F(Mirror, PullOverLocalEditsKeepsThemAsAConflictCopy) {
    put(mirror_ / "kestrix.json", R"({"v":"mirror"})");
    on(other_);
    // This text is known as the program's own, so an ordinary save would replace it without a
    // copy. A pull must keep it all the same, since the mirror may be older.
    ASSERT_TRUE(write_kestrix_json(env_, state_b_, {R"({"v":"local, newer"})"}).has_value());
    EXPECT_EQ(pull(state_b_), "ok");
    EXPECT_EQ(read(other_ / "kestrix.json"), R"({"v":"mirror"})");
    EXPECT_EQ(read(other_ / "backups" / "conflict-2026-03-01T09-15-02.json"), R"({"v":"local, newer"})");

    // Nothing to keep when both sides already agree.
    fs::remove_all(other_ / "backups");
    EXPECT_EQ(pull(state_b_), "ok");
    EXPECT_FALSE(fs::exists(other_ / "backups"));
}

TEST_F(Mirror, PartsComeFromWhicheverSideHasThem) {
    const std::string idx = save_split(state_a_, "[1]", "[2]");
    EXPECT_EQ(push(), "ok");
    const Names parts = names_in(mirror_ / "doc");
    ASSERT_EQ(parts.size(), 2u);

    // The target's own copy is used: the source's is not even read.
    on(other_);
    // The source part is set aside and an empty folder takes its name, so an attempt to read it
    // would fail. The pull can succeed only by using the copy in the target; the other part still
    // comes from the mirror.
    fs::create_directories(mirror_ / "doc.held");
    fs::rename(mirror_ / "doc" / parts[0], mirror_ / "doc.held" / parts[0]);
    fs::create_directories(mirror_ / "doc" / parts[0]);  // unreadable as a file
    put(other_ / "doc" / parts[0], "[1]");
    EXPECT_EQ(pull(state_b_), "ok");
    EXPECT_EQ(read(other_ / "kestrix.json"), idx);

    // Neither side has it: the pull stops before kestrix.json is replaced.
    fs::remove(other_ / "doc" / parts[0]);
    // A different text on the receiving side shows that the parts are fetched first: had
    // kestrix.json been replaced earlier, it would name a part that is not there.
    put(other_ / "kestrix.json", "{}");
    EXPECT_EQ(pull(state_b_), "часть " + parts[0] + " не читается: Is a directory (os error 21)");
    EXPECT_EQ(read(other_ / "kestrix.json"), "{}");
    // With the folder gone the same pull reports error 2 instead of 21, so the message passes on
    // the actual cause for the named part.
    fs::remove(mirror_ / "doc" / parts[0]);
    EXPECT_EQ(pull(state_b_), "часть " + parts[0] + " не читается: No such file or directory (os error 2)");
}

TEST_F(Mirror, Failures) {
    struct Case {
        const char* label;
        std::function<void()> setup;
        std::function<std::string()> run;
        std::string answer;
    };
    // A plain file named sync stands where a parent of the mirror belongs, hence error 20. The
    // cases with no root delete the settings folder, which holds the recorded root.
    const Case cases[] = {
        {"push: no local document", [] {}, [&] { return push(); }, "No such file or directory (os error 2)"},
        {"push: local document not UTF-8", [&] { put(root_ / "kestrix.json", "{\"\xff\"}"); },
         [&] { return push(); }, "stream did not contain valid UTF-8"},
        {"push: mirror cannot be made", [&] {
             put(root_ / "kestrix.json", "{}");
             put(dir_ / "sync", "a file");
         }, [&] { return push(); },
         "Not a directory (os error 20)"},
        {"pull: no mirror folder", [] {}, [&] { return pull(state_a_); }, "No such file or directory (os error 2)"},
        {"pull: mirror document not UTF-8", [&] { put(mirror_ / "kestrix.json", "\xc3"); },
         [&] { return pull(state_a_); }, "stream did not contain valid UTF-8"},
        {"push: no storage root", [&] { fs::remove_all(settings_); }, [&] { return push(); }, "storage root not set"},
        {"pull: no storage root", [&] { fs::remove_all(settings_); }, [&] { return pull(state_a_); },
         "storage root not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both documents are cleared and the root is recorded again before each case, so a case
        // does not depend on what the one before left behind or deleted.
        fs::remove_all(dir_ / "sync");
        fs::remove(root_ / "kestrix.json");
        on(root_);
        c.setup();
        EXPECT_EQ(c.run(), c.answer);
        // A failed transfer must not leave a conflict copy either.
        EXPECT_FALSE(fs::exists(root_ / "backups"));
    }
    // The stamp getter never fails: a folder that is not there has no stamp.
    EXPECT_EQ(get_mirror_saved_at({(dir_ / "nowhere").string()}), std::nullopt);
}

}  // namespace

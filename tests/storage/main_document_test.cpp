/*
 * Follows kestrix.json through reads, saves, outside changes, conflict copies, acknowledgement and
 * quarantine under one storage root. A SyncState carries the fingerprint of the text last read or
 * written from call to call; the tests change the file without telling it and look at what the
 * next call does. A difference leads to a copy in backups, and then either to the overwrite or to
 * a refusal when the disk holds a higher schema version. The last tests use a thread, killed
 * processes and restricted children to show that the document is replaced whole or left as it was.
 */
#include <atomic>
#include <csignal>
#include <random>
#include <thread>

#include "storage/device_lock.h"
#include "storage/fingerprint.h"
#include "storage/sync.h"
#include "storage/sync_meta.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::in_child;
using qn::storage::testing::outcome_text;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;

// Anything unusable counts as version 0, so a text without a version ranks as the oldest. The
// limit is 2^64-1: 18446744073709551615 is taken, and one more gives 0 rather than a wrapped or
// rounded number. Nested members, repeated members and text after the closing brace give 0 as
// well.
TEST(SchemaVersion, OnlyANonNegativeTopLevelIntegerCounts) {
    struct Case {
        std::string text;
        std::uint64_t version;
    };
    const Case cases[] = {
        {R"({"schemaVersion":19,"tasks":[]})", 19},
        {R"({"a":{"schemaVersion":7},"schemaVersion":20})", 20},
        {R"({"schemaVersion":18446744073709551615})", 18446744073709551615ULL},
        {R"({"a":{"schemaVersion":7}})", 0},
        {R"([{"schemaVersion":7}])", 0},
        {R"({"schemaVersion":-1})", 0},
        {R"({"schemaVersion":19.0})", 0},
        {R"({"schemaVersion":1e3})", 0},
        {R"({"schemaVersion":"19"})", 0},
        {R"({"schemaVersion":{"v":19}})", 0},
        {R"({"schemaVersion":18446744073709551616})", 0},
        {R"({"schemaVersion":19,"schemaVersion":19})", 0},
        {R"({"schemaVersion":19} [])", 0},
        {R"({"schemaVersion":19,)", 0},
        {"19", 0},
        {"", 0},
        {"{\"schemaVersion\":19,\"t\":\"\xff\"}", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(json_schema_version(c.text), c.version) << c.text;
}

// An answer as text, so that a failure shows its message.
std::string shown(const qn::base::Result<std::optional<std::string>>& r) {
    if (!r) return "error: " + r.error().message;
    return r->value_or("null");
}
std::string shown(const qn::base::Result<bool>& r) {
    if (!r) return "error: " + r.error().message;
    return *r ? "true" : "false";
}

class MainDocument : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
    }
    qn::base::Result<void> save(const std::string& json) { return write_kestrix_json(env_, state_, {json}); }
    fs::path doc() const { return root_ / "kestrix.json"; }
    // The name comes from the fixture's clock, cut to seconds and with dashes for colons, so it
    // fits only copies made before a test moves now_.
    fs::path conflict() const { return root_ / "backups" / "conflict-2026-03-01T09-15-02.json"; }
    std::vector<std::string> backups() const { return names_in(root_ / "backups"); }
    int temporary_files() const {
        int count = 0;
        for (const std::string& name : names_in(root_)) count += name.starts_with(".qn-tmp-") ? 1 : 0;
        return count;
    }

    // Stands for the memory of one running program. It lasts through a test and starts afresh in
    // the next, because each test gets a new fixture object.
    SyncState state_;
};

TEST_F(MainDocument, UnguardedUntilSomethingIsKnown) {
    // A first save after start over a different text, and a save with no file at all.
    put(doc(), R"({"schemaVersion":20,"old":true})");
    // Nothing has been read or saved yet, so the text on disk cannot be recognised as a foreign
    // one. Version 19 therefore replaces version 20 with no refusal and no copy, which the guard
    // would not allow later on.
    ASSERT_TRUE(save(R"({"schemaVersion":19})").has_value());
    EXPECT_EQ(read(doc()), R"({"schemaVersion":19})");
    fs::remove(doc());
    ASSERT_TRUE(save("{}").has_value());
    EXPECT_EQ(read(doc()), "{}");
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(state_.known(), (KnownDisk{KnownDisk::Kind::content, content_hash_hex("{}")}));
}

TEST_F(MainDocument, OutsideChangeIsCopiedBeforeTheOverwrite) {
    ASSERT_TRUE(save(R"({"v":1})").has_value());
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");
    put(doc(), R"({"v":"from the other computer"})");
    EXPECT_EQ(shown(check_external_change(env_, state_)), "true");
    // The check above only reports and leaves the state alone. If it took over the new
    // fingerprint, this save would overwrite the other computer's text without a copy.
    ASSERT_TRUE(save(R"({"v":2})").has_value());
    EXPECT_EQ(read(conflict()), R"({"v":"from the other computer"})");
    EXPECT_EQ(read(doc()), R"({"v":2})");
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");
    // The own text is on disk again: no second copy.
    now_ += std::chrono::seconds(5);
    // With the clock five seconds on, an unwanted second copy would get a name of its own, ending
    // in 09-15-07, and show up in the list instead of replacing the first.
    ASSERT_TRUE(save(R"({"v":3})").has_value());
    EXPECT_EQ(backups(), std::vector<std::string>{"conflict-2026-03-01T09-15-02.json"});
}

TEST_F(MainDocument, SchemaGuardRefusesOlderTextsOverANewerOutsideDocument) {
    struct Case {
        const char* label;
        std::string disk;
        std::string next;
        bool refused;
    };
    // A save is refused when the version on disk is higher than the one in the new text. 20
    // against 19 is refused, and so is 1 against a text with no version, which counts as 0; 19
    // against 19 and 0 against 0 pass.
    const Case cases[] = {
        {"newer disk", R"({"schemaVersion":20})", R"({"schemaVersion":19})", true},
        {"new text without version", R"({"schemaVersion":1})", R"({"x":1})", true},
        {"same version", R"({"schemaVersion":19,"x":1})", R"({"schemaVersion":19})", false},
        {"older disk", R"({"schemaVersion":18})", R"({"schemaVersion":19})", false},
        {"disk without version", R"({"x":1})", R"({"schemaVersion":0})", false},
        {"disk not JSON", "{broken", R"({})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // After a refusal the foreign text is still on disk and still unacknowledged, so the plain
        // save below, which has no version, would be refused too.
        ASSERT_TRUE(ack_external_change(env_, state_).has_value());  // a refusal of the case before
        ASSERT_TRUE(save("{\"mine\":true}").has_value());
        // The clock stands still, so each case makes a copy of the same name. Clearing the folder
        // ensures that the copy read below belongs to this case.
        fs::remove_all(root_ / "backups");
        put(doc(), c.disk);
        auto result = save(c.next);
        EXPECT_EQ(read(conflict()), c.disk);  // copied either way
        if (c.refused) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "newer: kestrix.json on disk was written by a newer QN Veduzade");
            EXPECT_EQ(read(doc()), c.disk);
            EXPECT_EQ(temporary_files(), 0);
            // A refusal keeps the fingerprint of the last own text. Had it remembered the foreign
            // one, the next save would take that text for its own and overwrite it.
            EXPECT_EQ(state_.known().fingerprint, content_hash_hex("{\"mine\":true}"));
            // Every further save is refused the same way until acknowledged.
            EXPECT_FALSE(save(c.next).has_value());
            EXPECT_EQ(read(doc()), c.disk);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(read(doc()), c.next);
        }
    }
}

TEST_F(MainDocument, ConflictCopyThatCannotBeMadeStopsTheSave) {
    ASSERT_TRUE(save("{}").has_value());
    put(doc(), "outside");
    fs::remove_all(root_ / "backups");
    // A plain file in this place makes it impossible to create the folder. The copy has to succeed
    // before the document is touched, so the save gives up and the outside text survives.
    put(root_ / "backups", "a file where the folder belongs");
    auto result = save("{\"v\":2}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(read(doc()), "outside");
    EXPECT_EQ(temporary_files(), 0);
}

TEST_F(MainDocument, AcknowledgedOutsideTextIsTakenOverWithOneCopy) {
    ASSERT_TRUE(save(R"({"schemaVersion":19})").has_value());
    put(doc(), R"({"schemaVersion":20})");
    ASSERT_FALSE(save(R"({"schemaVersion":19,"edit":1})").has_value());
    // The refused save has already made a copy; it is removed so that the one found below can only
    // come from the acknowledgement.
    fs::remove_all(root_ / "backups");

    ASSERT_TRUE(ack_external_change(env_, state_).has_value());
    EXPECT_EQ(read(conflict()), R"({"schemaVersion":20})");
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");
    now_ += std::chrono::seconds(3);
    // The version 20 text now counts as known, so version 19 may replace it. A second copy would
    // be named 09-15-05.
    ASSERT_TRUE(save(R"({"schemaVersion":19,"edit":1})").has_value());
    EXPECT_EQ(read(doc()), R"({"schemaVersion":19,"edit":1})");
    EXPECT_EQ(backups(), std::vector<std::string>{"conflict-2026-03-01T09-15-02.json"});
}

TEST_F(MainDocument, ReadRemembersWhatItSaw) {
    EXPECT_EQ(shown(read_kestrix_json(env_, state_)), "null");

    put(doc(), "{\"t\":\"\xff\xfe\"}");
    // The fingerprint is taken over the raw bytes, so it is remembered even though the text cannot
    // be returned.
    auto broken = read_kestrix_json(env_, state_);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message, "kestrix.json повреждён: содержимое не является текстом UTF-8");
    // Its fingerprint is known, so the recovery save replaces it without a copy.
    ASSERT_TRUE(save("{}").has_value());
    EXPECT_TRUE(backups().empty());

    put(doc(), R"({"schemaVersion":19,"name":"Задачи"})");
    EXPECT_EQ(shown(read_kestrix_json(env_, state_)), R"({"schemaVersion":19,"name":"Задачи"})");
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");

    // A folder in place of the file is a read failure, not an absent file.
    fs::remove(doc());
    fs::create_directories(doc());
    auto folder = read_kestrix_json(env_, state_);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().message, "kestrix.json не читается: Is a directory (os error 21)");
}

TEST_F(MainDocument, FileThatAppearsAfterAnEmptyReadIsAnOutsideChange) {
    // The root sat on a share that was briefly gone; the document there is real.
    ASSERT_TRUE(read_kestrix_json(env_, state_).has_value());
    // Absent differs from unknown: after a read that found no file, any document turning up later
    // is foreign and the guard applies. In the unknown state the save below would have gone
    // through.
    EXPECT_EQ(state_.known().kind, KnownDisk::Kind::absent);
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");  // still nothing there
    put(doc(), R"({"schemaVersion":20,"tasks":["real"]})");
    EXPECT_EQ(shown(check_external_change(env_, state_)), "true");
    auto result = save(R"({"schemaVersion":19})");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "newer: kestrix.json on disk was written by a newer QN Veduzade");
    EXPECT_EQ(read(conflict()), R"({"schemaVersion":20,"tasks":["real"]})");
    EXPECT_EQ(read(doc()), R"({"schemaVersion":20,"tasks":["real"]})");
}

TEST_F(MainDocument, SaveWritesStampAndLockAndIgnoresTheirFailures) {
    ASSERT_TRUE(save("{}").has_value());
    EXPECT_EQ(read(root_ / ".sync-meta.json"), R"({"lastSavedAt":"2026-03-01T09:15:02.123456700+00:00"})");
    EXPECT_EQ(read(root_ / ".device-lock.json"),
              R"({"device":"studio-pc","updatedAt":"2026-03-01T09:15:02.123456700+00:00","pid":4242})");

    fs::remove(root_ / ".sync-meta.json");
    fs::remove(root_ / ".device-lock.json");
    // A folder with something in it can neither be written as a file nor replaced by a rename, so
    // both side files fail while the document is still saved.
    fs::create_directories(root_ / ".sync-meta.json" / "x");
    fs::create_directories(root_ / ".device-lock.json" / "x");
    ASSERT_TRUE(save("{\"a\":1}").has_value());
    EXPECT_EQ(read(doc()), "{\"a\":1}");
}

TEST_F(MainDocument, QuarantineMovesTheFileAsideUnderTheGivenStamp) {
    const QuarantineKestrixJsonArgs stamp{"2026-03-01T09-15-02"};
    EXPECT_EQ(shown(quarantine_kestrix_json(env_, stamp)), "null");

    put(doc(), "garbage 1");
    EXPECT_EQ(shown(quarantine_kestrix_json(env_, stamp)), "unreadable-2026-03-01T09-15-02.json");
    EXPECT_FALSE(fs::exists(doc()));
    EXPECT_EQ(shown(read_kestrix_json(env_, state_)), "null");
    put(doc(), "garbage 2");
    // Using a stamp again replaces the earlier quarantined file: "garbage 2" takes the place of
    // "garbage 1".
    ASSERT_TRUE(quarantine_kestrix_json(env_, stamp).has_value());
    EXPECT_EQ(read(root_ / "backups" / "unreadable-2026-03-01T09-15-02.json"), "garbage 2");

    put(doc(), "kept");
    for (const char* bad : {"../x", "a/b", "a\\b", "C:x", "..", "x..y"}) {
        auto refused = quarantine_kestrix_json(env_, {bad});
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error().message, "имя снимка недопустимо");
    }
    EXPECT_EQ(read(doc()), "kept");
}

TEST_F(MainDocument, CommandsWithoutARoot) {
    fs::remove(settings_ / "config.json");
    EXPECT_EQ(shown(read_kestrix_json(env_, state_)), "null");
    EXPECT_EQ(outcome_text(save("{}")), "storage root not set");
    EXPECT_EQ(outcome_text(ack_external_change(env_, state_)), "storage root not set");
    EXPECT_EQ(check_external_change(env_, state_).error().message, "storage root not set");
    EXPECT_EQ(quarantine_kestrix_json(env_, {"s"}).error().message, "storage root not set");
    // The stamp is checked before the root is looked up, so a bad one is reported even when no
    // root is set.
    EXPECT_EQ(quarantine_kestrix_json(env_, {"../s"}).error().message, "имя снимка недопустимо");
    EXPECT_EQ(state_.known().kind, KnownDisk::Kind::unknown);
}

TEST_F(MainDocument, DeletedOutsideIsNoChangeToReport) {
    ASSERT_TRUE(save("{}").has_value());
    fs::remove(doc());
    EXPECT_EQ(shown(check_external_change(env_, state_)), "false");
    ASSERT_TRUE(ack_external_change(env_, state_).has_value());
    // Acknowledging with no file on disk changes nothing: the last own text stays the known one.
    EXPECT_EQ(state_.known().fingerprint, content_hash_hex("{}"));
}

// ---- Faults -------------------------------------------------------------

std::string document(char fill, std::size_t size) {
    return "{\"schemaVersion\":19,\"pad\":\"" + std::string(size, fill) + "\"}";
}

TEST_F(MainDocument, ReaderNeverSeesAPartialDocumentWhileSavesRun) {
    // The two texts differ in both letter and length, so a shortened file or a mix of the two
    // equals neither.
    const std::string a = document('a', 1 << 19);
    const std::string b = document('b', 1 << 17);
    ASSERT_TRUE(save(a).has_value());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        SyncState own;  // a reader with its own view, as another process would have
        while (!done) {
            auto text = read_kestrix_json(env_, own);
            ++reads;
            // A failed read and a missing file count as torn too, since a save must not leave a
            // moment without a document.
            if (!text || !*text || (**text != a && **text != b)) ++torn;
        }
    });
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(save(i % 2 ? a : b).has_value());
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(backups().empty());
}

TEST_F(MainDocument, KillingTheWriterNeverLeavesATornDocument) {
    const std::string a = document('a', 3 << 20);
    const std::string b = document('b', 1 << 20);
    ASSERT_TRUE(save(a).has_value());
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child never returns into the test framework; it saves until it is killed. It
            // starts from a copy of state_ that knows only the first text, so a round that begins
            // with b on disk makes a conflict copy first, which equal versions allow.
            for (int i = 0;; ++i) (void)save(i % 2 ? a : b);
        }
        // The pause lasts 5 to 64 ms, and the fixed seed repeats the same series of pauses in each
        // run.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string seen = read(doc());
        ASSERT_TRUE(seen == a || seen == b) << "round " << round << ": " << seen.size() << " bytes";
    }
}

TEST_F(MainDocument, FullOrReadOnlyFolderLeavesTheOldDocumentAndNoTemporaryFile) {
    const std::string old_text = document('o', 1000);
    ASSERT_TRUE(save(old_text).has_value());
    const std::string next = document('n', 64 << 10);
    const std::vector<std::string> before = names_in(root_);

    // Writes beyond 16 KiB fail as they would on a full disk.
    std::string full = in_child({false, 16 << 10}, [&] { return outcome_text(save(next)); });
    // The path in the message is that of the temporary file, so the failure comes before
    // kestrix.json is touched. The unchanged folder listing below shows that the temporary file is
    // removed again.
    EXPECT_TRUE(full.starts_with("File too large (os error 27) at path \"" + root_.string() + "/.qn-tmp-")) << full;
    EXPECT_EQ(read(doc()), old_text);
    EXPECT_EQ(names_in(root_), before);

    // Others may list and enter the folder but not write to it. The child gives up its privileges
    // because permission bits do not stop root.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::string denied = in_child({true, std::nullopt}, [&] { return outcome_text(save(next)); });
    EXPECT_TRUE(denied.starts_with("Permission denied (os error 13) at path \"" + root_.string() + "/.qn-tmp-")) << denied;
    EXPECT_EQ(read(doc()), old_text);
    EXPECT_EQ(names_in(root_), before);
}

}  // namespace

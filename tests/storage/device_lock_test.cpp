/*
 * Checks the lock file that tells which computer uses a storage root, and the save stamp kept in
 * .sync-meta.json. touch_device_lock writes the lock, check_foreign_lock reports it while another
 * device has refreshed it within the last two minutes, and release_device_lock removes it if it
 * belongs to this process. Parsing, formatting and age are tested on plain values. The command
 * tests go through env_ and change the fixture's device_ and now_ to play a second computer or a
 * later moment. A lock or stamp that cannot be read comes back as nullopt, not as an error.
 */
#include "storage/device_lock.h"

#include "storage/sync_meta.h"
#include "storage_fixture.h"

namespace {

using namespace qn::storage;
using qn::storage::testing::outcome_text;
using qn::storage::testing::StorageFixture;
namespace fs = std::filesystem;
using std::chrono::seconds;

// A missing pid becomes 0, but one that is present must be an integer from 0 to 4294967295;
// otherwise the whole lock is rejected. Unknown members are ignored, while a repeated member or
// invalid UTF-8 rejects the lock. The time is taken as plain text and not checked here.
TEST(DeviceLockFile, ReadsOnlyWellFormedLocks) {
    struct Case {
        const char* text;
        std::optional<DeviceLock> lock;
    };
    const Case cases[] = {
        {R"({"device":"pc","updatedAt":"2026-01-01T00:00:00+00:00","pid":7})",
         DeviceLock{"pc", "2026-01-01T00:00:00+00:00", 7}},
        {R"({"pid":4294967295,"extra":[1],"updatedAt":"t","device":"pc"})", DeviceLock{"pc", "t", 4294967295u}},
        {R"({"device":"pc","updatedAt":"not a time"})", DeviceLock{"pc", "not a time", 0}},
        {R"({"updatedAt":"t","pid":1})", std::nullopt},
        {R"({"device":"pc","pid":1})", std::nullopt},
        {R"({"device":"pc","updatedAt":"t","pid":-1})", std::nullopt},
        {R"({"device":"pc","updatedAt":"t","pid":4294967296})", std::nullopt},
        {R"({"device":"pc","updatedAt":"t","pid":1.0})", std::nullopt},
        {R"({"device":"pc","updatedAt":"t","pid":null})", std::nullopt},
        {R"({"device":7,"updatedAt":"t"})", std::nullopt},
        {R"({"device":"a","device":"b","updatedAt":"t"})", std::nullopt},
        {"{\"device\":\"pc\xff\",\"updatedAt\":\"t\"}", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_device_lock(c.text), c.lock) << c.text;
}

// The text is compared byte for byte: the members keep this order, quotes are escaped and Cyrillic
// is written unescaped.
TEST(DeviceLockFile, WrittenCompactInFixedOrder) {
    EXPECT_EQ(device_lock_text({"Студия \"A\"", "2026-03-01T09:15:02.5+00:00", 12}),
              R"({"device":"Студия \"A\"","updatedAt":"2026-03-01T09:15:02.5+00:00","pid":12})");
}

// The age is cut to whole seconds and must be below 120, so 119.9 s counts as 119 and is foreign,
// while 120 s is not. A time in the future has a negative age and therefore still counts as fresh.
TEST(DeviceLockAge, ForeignOnlyWhenAnotherComputerRefreshedItLately) {
    const auto now = *qn::base::timefmt::parse_rfc3339("2026-03-01T12:00:00+00:00");
    struct Case {
        const char* label;
        const char* device;
        std::string updated_at;
        bool foreign;
    };
    // A negative duration gives a time after now, which the case a year ahead relies on.
    auto at = [&](std::chrono::system_clock::duration before) { return qn::base::timefmt::rfc3339_utc(now - before); };
    // Offsets are applied before comparing: 14:59:00+03:00 is 11:59:00 UTC, 60 s before now.
    const Case cases[] = {
        {"fresh", "laptop", at(seconds(10)), true},
        {"119 s", "laptop", at(seconds(119)), true},
        {"119.9 s truncates to 119", "laptop", at(std::chrono::milliseconds(119'900)), true},
        {"120 s", "laptop", at(seconds(120)), false},
        {"an hour", "laptop", at(std::chrono::hours(1)), false},
        {"a year ahead", "laptop", at(-std::chrono::hours(24 * 365)), true},
        {"other offset, 60 s", "laptop", "2026-03-01T14:59:00+03:00", true},
        {"same computer, any age", "studio-pc", at(seconds(1)), false},
        {"letter case differs", "Studio-PC", at(seconds(1)), true},
        {"time does not parse", "laptop", "yesterday", false},
    };
    for (const Case& c : cases) {
        // The pid is the same in every case, since the device name and the age decide the outcome.
        // Names are compared exactly, so Studio-PC is foreign to studio-pc.
        EXPECT_EQ(is_foreign_lock({c.device, c.updated_at, 1}, "studio-pc", now), c.foreign) << c.label;
    }
}

using DeviceLockCommands = StorageFixture;

TEST_F(DeviceLockCommands, TouchWritesThisProcessAndChecksReadItBack) {
    // Without a storage root only the write reports an error; both reads just answer that there is
    // no lock.
    EXPECT_EQ(outcome_text(touch_device_lock(env_)), "storage root not set");
    EXPECT_EQ(get_device_lock(env_), std::nullopt);
    EXPECT_EQ(check_foreign_lock(env_), std::nullopt);

    use_root();
    ASSERT_EQ(outcome_text(touch_device_lock(env_)), "ok");
    const DeviceLock own{"studio-pc", "2026-03-01T09:15:02.123456700+00:00", 4242};
    EXPECT_EQ(get_device_lock(env_), own);
    EXPECT_EQ(check_foreign_lock(env_), std::nullopt);

    // The same root opened on another computer 30 s later sees this one.
    device_ = "laptop";
    now_ += seconds(30);
    EXPECT_EQ(check_foreign_lock(env_), own);
    // Together with the 30 s above this makes exactly 120 s, the first age at which a lock is no
    // longer foreign.
    now_ += seconds(90);
    EXPECT_EQ(check_foreign_lock(env_), std::nullopt);
    EXPECT_EQ(get_device_lock(env_), own);  // stale, yet still reported as it is
}

// The lock itself parses, so it is returned, with pid 0 for the missing one. With no age to
// compute from "soon", it is not held against this device.
TEST_F(DeviceLockCommands, UnparsableTimeIsReportedButNeverForeign) {
    use_root();
    put(root_ / ".device-lock.json", R"({"device":"laptop","updatedAt":"soon"})");
    EXPECT_EQ(get_device_lock(env_), (DeviceLock{"laptop", "soon", 0}));
    EXPECT_EQ(check_foreign_lock(env_), std::nullopt);
}

// Both the device and the pid must match. A lock without a pid reads as 0 and so differs from
// 4242, and one that does not parse cannot be recognised as the own lock, so both stay in place.
// The return value tells whether the file was removed.
TEST_F(DeviceLockCommands, ReleaseRemovesOnlyTheOwnLock) {
    use_root();
    const fs::path file = root_ / ".device-lock.json";
    struct Case {
        const char* label;
        std::string text;
        bool removed;
    };
    const Case cases[] = {
        {"own", R"({"device":"studio-pc","updatedAt":"t","pid":4242})", true},
        {"this computer, other process", R"({"device":"studio-pc","updatedAt":"t","pid":4243})", false},
        {"no pid", R"({"device":"studio-pc","updatedAt":"t"})", false},
        {"other computer, same pid", R"({"device":"laptop","updatedAt":"t","pid":4242})", false},
        {"unreadable", R"({"device":"studio-pc","pid":4242})", false},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because the case before may have removed the file or left
        // its own text behind.
        put(file, c.text);
        EXPECT_EQ(release_device_lock(env_), c.removed) << c.label;
        EXPECT_EQ(fs::exists(file), !c.removed) << c.label;
    }
}

TEST(DeviceName, IsTheHostNameOrLocalHost) {
    const std::string name = device_name();
    EXPECT_FALSE(name.empty());
    // The buffer is zeroed and gethostname is given one byte less, so the name stays terminated
    // even if it is cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') EXPECT_EQ(name, host);
    else EXPECT_EQ(name, "LocalHost");
}

using SaveStamp = StorageFixture;

// Any string is accepted as a stamp, without a check that it is a time. Every other state, from an
// explicit null to a missing file, gives the same nullopt, so callers cannot tell them apart.
TEST_F(SaveStamp, ReadsTheTextOrNothing) {
    struct Case {
        const char* label;
        std::optional<std::string> file;  // none: no file
        std::optional<std::string> stamp;
    };
    const Case cases[] = {
        {"stamp", R"({"lastSavedAt":"2026-03-01T09:15:02.1234567+00:00"})", "2026-03-01T09:15:02.1234567+00:00"},
        {"any text", R"({"lastSavedAt":"abc","x":1})", "abc"},
        {"null", R"({"lastSavedAt":null,"x":1})", std::nullopt},
        {"number", R"({"lastSavedAt":5})", std::nullopt},
        {"missing member", R"({"savedAt":"abc"})", std::nullopt},
        {"not JSON", "{lastSavedAt", std::nullopt},
        {"not UTF-8", "{\"lastSavedAt\":\"\xff\"}", std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Clears the file of the previous case, which the "no file" case depends on. Removing a
        // file that does not exist is not an error.
        fs::remove(dir_ / ".sync-meta.json");
        if (c.file) put(dir_ / ".sync-meta.json", *c.file);
        EXPECT_EQ(read_sync_meta(dir_), c.stamp) << c.label;
    }
}

TEST_F(SaveStamp, WritesCompactTextAndLocalStampNeedsARoot) {
    // No stamp is stored as an explicit null, which reads back as nullopt.
    ASSERT_TRUE(write_sync_meta(dir_, std::nullopt).has_value());
    EXPECT_EQ(read(dir_ / ".sync-meta.json"), R"({"lastSavedAt":null})");
    ASSERT_TRUE(write_sync_meta(dir_, "2026-03-01T09:15:02+00:00").has_value());
    EXPECT_EQ(read(dir_ / ".sync-meta.json"), R"({"lastSavedAt":"2026-03-01T09:15:02+00:00"})");

    // dir_ holds a stamp by now, but only the storage root is consulted. The answer stays empty
    // without a root, and also with a root that has no stamp file yet.
    EXPECT_EQ(get_local_saved_at(env_), std::nullopt);
    use_root();
    EXPECT_EQ(get_local_saved_at(env_), std::nullopt);
    ASSERT_TRUE(write_sync_meta(root_, "s").has_value());
    EXPECT_EQ(get_local_saved_at(env_), "s");
}

}  // namespace

// Collection of the media library and the proxies: the guard, the day-old
// boundary, the trash that already holds a name, and exact live names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/timefmt.h"
#include "files/library/media_gc.h"
#include "files/trash.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;
using namespace std::chrono_literals;

// Library, proxies and trash are sibling folders under files_. Ages are counted from the fixture's
// now_, so the boundary tests do not depend on how fast they run.
class MediaGc : public FilesFixture {
protected:
    fs::path media() const { return files_ / "_media"; }
    fs::path proxies() const { return files_ / "_proxies"; }
    fs::path trash() const { return files_ / "_trash"; }

    // A file last modified `age` before the fixture's now.
    void aged(const fs::path& path, std::chrono::nanoseconds age, const std::string& bytes = "data") {
        // Written before the time is set, because writing the bytes would move the modification
        // time again.
        put(path, bytes);
        // utimensat wants whole seconds and the nanoseconds left over, hence the division and
        // remainder below. The access time gets the same value as the modification time.
        const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>((now_ - age).time_since_epoch()).count();
        const timespec times[2] = {{when / 1'000'000'000, when % 1'000'000'000}, {when / 1'000'000'000, when % 1'000'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    base::Result<MediaGcCounts> gc(std::vector<std::string> live_media, std::vector<std::string> live_proxies = {},
                                   std::optional<bool> force = std::nullopt) {
        return media_gc(env_, {std::move(live_media), std::move(live_proxies), force});
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper, not the
    // calling test.
    static void expect_counts(const base::Result<MediaGcCounts>& got, MediaGcCounts want) {
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->media, want.media);
        EXPECT_EQ(got->proxies, want.proxies);
        EXPECT_EQ(got->bytes, want.bytes);
        EXPECT_EQ(got->too_new, want.too_new);
    }
};

// An empty list of live media would mark the whole library as garbage, so it is refused while the
// library has entries, unless force is true.
TEST_F(MediaGc, TheGuard) {
    aged(media() / "old.png", 48h);
    // An explicit false and an absent value must both leave the guard on.
    for (std::optional<bool> force : {std::optional<bool>(false), std::optional<bool>()}) {
        EXPECT_EQ(error_of(gc({}, {}, force)), kMediaGcGuardText);
    }
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_TRUE(fs::exists(media() / "old.png"));
    // One file of media, no proxies, the 4 bytes of "data", nothing too new.
    expect_counts(gc({}, {}, true), {1, 0, 4, 0});
    EXPECT_TRUE(fs::exists(trash() / "old.png"));
    EXPECT_EQ(trash_meta_read(files_).at("old.png"), base::timefmt::rfc3339_utc(now_));

    // A subfolder alone is an entry: the guard holds; it is never collected.
    fs::create_directories(media() / "sub");
    EXPECT_EQ(error_of(gc({})), kMediaGcGuardText);
    expect_counts(gc({}, {}, true), {0, 0, 0, 0});
    EXPECT_TRUE(fs::is_directory(media() / "sub"));

    // An empty or missing library: no guard, the proxies are still collected.
    fs::remove_all(media());
    aged(proxies() / "p.mp4", 25h, "proxy");
    expect_counts(gc({}), {0, 1, 5, 0});
}

// A file exactly 24 hours old is collected, one a minute younger is not, and a time in the future
// counts as too new.
TEST_F(MediaGc, AgeBoundaryAndLiveNames) {
    aged(media() / "young.png", 24h - 1min);
    aged(media() / "exact.png", 24h);
    aged(media() / "future.png", -1h);
    aged(media() / "keep.png", 100h);
    aged(media() / "abc.png", 100h);
    aged(proxies() / "px.mp4", 100h, "px");
    // "ABC.png" does not protect abc.png, and the doubled "keep.png" changes nothing. So
    // exact.png, abc.png and px.mp4 go, 4 + 4 + 2 = 10 bytes, while young.png and future.png count
    // as too new.
    expect_counts(gc({"keep.png", "ABC.png", "keep.png"}), {2, 1, 10, 2});
    EXPECT_TRUE(fs::exists(media() / "young.png"));
    EXPECT_TRUE(fs::exists(media() / "future.png"));
    EXPECT_TRUE(fs::exists(media() / "keep.png"));
    EXPECT_TRUE(fs::exists(trash() / "exact.png"));
    EXPECT_TRUE(fs::exists(trash() / "abc.png"));
    EXPECT_TRUE(fs::exists(trash() / "px.mp4"));
}

TEST_F(MediaGc, ANameTheTrashHasIsDeleted) {
    put(trash() / "dup.png", "older trash");
    aged(media() / "dup.png", 30h, "media");
    aged(media() / "both.bin", 30h, "m");
    aged(proxies() / "both.bin", 30h, "pp");
    // The live name "x" matches no file and serves to get past the guard. Deleted files count like
    // moved ones: 5 bytes of dup.png, 1 and 2 of the two both.bin, 8 in all.
    expect_counts(gc({"x"}), {2, 1, 8, 0});
    EXPECT_EQ(read(trash() / "dup.png"), "older trash");
    // The library is handled before the proxies: its "m" reached the trash first, and the proxy of
    // the same name was deleted.
    EXPECT_EQ(read(trash() / "both.bin"), "m");
    EXPECT_FALSE(fs::exists(media() / "dup.png"));
    EXPECT_FALSE(fs::exists(proxies() / "both.bin"));
    const auto meta = trash_meta_read(files_);
    // The trash keeps its older bytes, but the recorded time is renewed to that of this
    // collection.
    EXPECT_EQ(meta.at("dup.png"), base::timefmt::rfc3339_utc(now_));
    EXPECT_EQ(meta.at("both.bin"), base::timefmt::rfc3339_utc(now_));

    no_root();
    EXPECT_EQ(error_of(gc({"x"})), "storage root not set");
}

}  // namespace
}  // namespace qn::files

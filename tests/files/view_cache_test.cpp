// The view cache: storing pieces, the trim by last use across every
// composition, the listing's name rules, clearing, sizes and touches.
#include <sys/stat.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "files/pictures/view_cache.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using storage::testing::ChildOptions;
using storage::testing::in_child;

// Fixture that fills the cache folder with files of chosen sizes and ages and stores new pieces
// through `store`. The trim and size checks need both the byte counts and the times on disk to be
// exact, so the helpers write real files instead of faking a listing.
class ViewCacheTest : public testing::FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        // Each path handed to the hook is kept in call order, so a test can compare the whole list
        // and notice a path too many as well as a missing one.
        scope_.allow_file = [this](const fs::path& file) { allowed_.push_back(file); };
    }

    fs::path cache() const { return files_ / "_cache"; }

    // A file whose last write and last access are `seconds` after 1970.
    fs::path aged(const fs::path& path, std::size_t bytes, long seconds) {
        // The bytes go in before the times are set, because a later write would move the last
        // write back to now.
        put(path, std::string(bytes, 'v'));
        // utimensat takes the last access first and the last write second; both get the same
        // second here.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Writes a source outside the cache folder. A successful put takes the file away, so each
    // `store` needs a fresh call.
    fs::path rendered(std::size_t bytes, const std::string& name = "render.mp4") {
        const fs::path path = files_ / "_export" / name;
        put(path, std::string(bytes, 'r'));
        return path;
    }

    // Without `limit` the argument stays unset, which is a different input from an explicit limit
    // of 0; NoLimitTrimsNothing uses both.
    base::Result<ViewCacheEntry> store(const std::string& comp, std::uint32_t index, const std::string& hash,
                                       const fs::path& src, std::optional<std::uint64_t> limit = std::nullopt) {
        ViewCachePutArgs args{comp, index, hash, src.string(), std::nullopt};
        if (limit) args.limit_bytes = CacheLimit{*limit};
        return view_cache_put(env_, scope_, args);
    }

    // The four files of the trim example: A (40 bytes, oldest use) in
    // another composition, B (30), C (20, newer), then D (10) put now.
    void four_pieces() {
        // The times lie 1000 seconds apart and far in the past, so the order of use is clear and a
        // piece stored or touched now is newer than these three. Together they hold 90 bytes.
        a_ = aged(cache() / "other" / "1-a.mp4", 40, 1000);
        b_ = aged(cache() / "comp" / "2-b.mp4", 30, 2000);
        c_ = aged(cache() / "comp" / "3-c.mp4", 20, 3000);
    }

    AssetScopeHooks scope_;
    std::vector<fs::path> allowed_;
    fs::path a_, b_, c_;
};

// The composition `a/b` becomes the single folder `a_b`, so its slash opens no second level. The
// fingerprint `ab-CD_12` loses its dash and underscore but keeps its capitals, which gives
// `7-abCD12.mp4`.
TEST_F(ViewCacheTest, StoresAPieceUnderItsCleanedFingerprint) {
    const fs::path src = rendered(12);
    auto entry = store("a/b", 7, "ab-CD_12", src);
    ASSERT_TRUE(entry) << entry.error().message;
    const fs::path target = cache() / "a_b" / "7-abCD12.mp4";
    EXPECT_EQ(entry->index, 7u);
    EXPECT_EQ(entry->hash, "abCD12");
    EXPECT_EQ(entry->path, target.string());
    EXPECT_EQ(entry->bytes, 12u);
    EXPECT_TRUE(fs::is_regular_file(target));
    // The piece is moved into the cache, not duplicated: the source must be gone afterwards.
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(allowed_, std::vector<fs::path>{target});
}

TEST_F(ViewCacheTest, RefusalsOfAPut) {
    // Nothing of `--` survives the cleaning, so no name could be built from it and the put is
    // refused.
    for (const std::string hash : {"--", ""}) {
        EXPECT_EQ(error_of(store("comp", 1, hash, rendered(5))), kEmptyFingerprintText) << hash;
    }
    EXPECT_TRUE(fs::is_directory(cache() / "comp"));  // made before the fingerprint is looked at

    // The cache is removed first so that the check after the put can tell that a missing source is
    // refused before a folder is made.
    fs::remove_all(cache());
    EXPECT_EQ(error_of(store("comp", 1, "ab", files_ / "missing.mp4")), kNothingToCacheText);
    EXPECT_FALSE(fs::exists(cache()));
    // The source and the fingerprint are good in this call, so the missing root is the one reason
    // left to refuse.
    no_root();
    EXPECT_EQ(error_of(store("comp", 1, "ab", rendered(5))), "storage root not set");
}

TEST_F(ViewCacheTest, AFingerprintReplacesItsPieceAndAnotherOneStaysBeside) {
    ASSERT_TRUE(store("comp", 4, "aa", rendered(3, "first.mp4")));
    // The same index and fingerprint give the same name, `4-aa.mp4`. The second source is 5 bytes
    // against 3, so the content read below shows which one won.
    ASSERT_TRUE(store("comp", 4, "aa", rendered(5, "second.mp4")));
    EXPECT_EQ(names_in(cache() / "comp"), std::vector<std::string>{"4-aa.mp4"});
    EXPECT_EQ(read(cache() / "comp" / "4-aa.mp4"), "rrrrr");
    // A new fingerprint for index 4 makes a second file and leaves the first in place, so an index
    // alone does not identify a piece in the listing.
    ASSERT_TRUE(store("comp", 4, "bb", rendered(2)));
    auto listed = view_cache_list(env_, {"comp"});
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].index, 4u);
    EXPECT_EQ((*listed)[1].index, 4u);
}

TEST_F(ViewCacheTest, TheTrimEvictsTheLeastRecentlyUsedButNeverThePieceJustStored) {
    struct Case {
        std::uint64_t limit;
        bool c_stays;
    };
    // 100 bytes in all: to fit 50, A (another composition's) and B go; to fit
    // 5, C goes too, and D, though still over the limit, stays.
    for (const Case& c : {Case{50, true}, Case{5, false}}) {
        // Each case starts from an empty cache and an empty record, or the files and paths of the
        // case before would count again.
        fs::remove_all(cache());
        allowed_.clear();
        four_pieces();
        // The total runs 100, 60, 30, 10 as A, B and C go. At limit 50 the trim ends at 30; at
        // limit 5 it goes on to 10, where only the new piece is left.
        auto d = store("comp", 4, "d", rendered(10), c.limit);
        ASSERT_TRUE(d);
        EXPECT_FALSE(fs::exists(a_)) << c.limit;
        EXPECT_FALSE(fs::exists(b_)) << c.limit;
        EXPECT_EQ(fs::exists(c_), c.c_stays) << c.limit;
        EXPECT_TRUE(fs::exists(d->path)) << c.limit;
        EXPECT_EQ(d->bytes, 10u);
        EXPECT_EQ(allowed_, std::vector<fs::path>{fs::path(d->path)});
    }
}

TEST_F(ViewCacheTest, NoLimitTrimsNothing) {
    four_pieces();
    // An explicit 0 means no limit, not an empty cache, and the unset limit in the next call
    // behaves the same.
    ASSERT_TRUE(store("comp", 4, "d", rendered(10), 0));
    ASSERT_TRUE(store("comp", 5, "e", rendered(10)));
    EXPECT_TRUE(fs::exists(a_) && fs::exists(b_) && fs::exists(c_));
    // 40 + 30 + 20 + 10 + 10: the three old pieces and both new ones.
    EXPECT_EQ(*view_cache_size(env_), 110.0);
}

TEST_F(ViewCacheTest, TheLimitIsReadFromAnyNumber) {
    struct Case {
        std::string json;
        std::uint64_t bytes;
    };
    // Fractions are cut towards zero, so 12.9 gives 12. Negative numbers become 0, which a put
    // then treats as no limit. Numbers above the 64-bit maximum stop at that maximum and do not
    // wrap around to a small limit.
    const Case cases[] = {
        {"0", 0},
        {"4096", 4096},
        {"-5", 0},
        {"-0.5", 0},
        {"12.9", 12},
        {"1e3", 1000},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 18446744073709551615u},
        {"1e30", 18446744073709551615u},
    };
    for (const auto& c : cases) {
        auto value = base::json::parse(c.json);
        ASSERT_TRUE(value) << c.json;
        auto limit = CacheLimit::from_json(*value);
        ASSERT_TRUE(limit) << c.json;
        EXPECT_EQ(limit->bytes, c.bytes) << c.json;
    }
    // Only JSON numbers are taken: a string of digits or a boolean gives no limit at all, not a
    // limit of 0.
    EXPECT_FALSE(CacheLimit::from_json(base::json::Value("5")));
    EXPECT_FALSE(CacheLimit::from_json(base::json::Value(true)));
}

TEST_F(ViewCacheTest, ATouchedPieceIsEvictedAfterEveryPieceUsedBeforeIt) {
    four_pieces();
    // The touch moves A's last write to now, so the order of use becomes B, C, A, D.
    EXPECT_TRUE(view_cache_touch({a_.string()}));
    // 40 + 30 + 20 + 10 = 100; 35 must go: B and C, used before A's touch.
    ASSERT_TRUE(store("comp", 4, "d", rendered(10), 65));
    // After B goes 70 bytes remain, still 5 over the limit; after C 50 remain and the trim ends
    // before it reaches A.
    EXPECT_TRUE(fs::exists(a_));
    EXPECT_FALSE(fs::exists(b_));
    EXPECT_FALSE(fs::exists(c_));
}

TEST_F(ViewCacheTest, ATouchSetsOnlyTheLastWriteOfAWritableFile) {
    const fs::path file = aged(cache() / "comp" / "1-a.mp4", 3, 1000);
    EXPECT_TRUE(touch_mtime(file));
    struct stat info {};
    // stat reads the times without opening the file, so the check itself cannot move the last
    // access.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_atim.tv_sec, 1000);
    EXPECT_GT(info.st_mtim.tv_sec, 1000);

    // A missing file and a folder both answer false.
    EXPECT_FALSE(view_cache_touch({(cache() / "missing.mp4").string()}));
    EXPECT_FALSE(view_cache_touch({cache().string()}));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root passes the mode checks on a read-only file, so the refusal is tested in a child without
    // privileges.
    ChildOptions unprivileged;
    unprivileged.unprivileged = true;
    EXPECT_EQ(in_child(unprivileged, [&] { return touch_mtime(file) ? "touched" : "refused"; }), "refused");
}

TEST_F(ViewCacheTest, TheListingTakesWellNamedPiecesByIndex) {
    const fs::path comp = cache() / "comp";
    // Four names pass: `+6` reads as 6 and `007` as 7. The others fail on capitals in the
    // extension, a missing or non-numeric index, a negative one, one of 2^32 that does not fit 32
    // bits, or a fingerprint that is empty or holds a blank or a dash.
    for (const std::string name : {"3-ab.mp4", "1-cd.mp4", "+6-ef.mp4", "007-gh.mp4", "2-x.MP4", "notes.txt",
                                   "x-ab.mp4", "4-a b.mp4", "5-.mp4", "9-a-b.mp4", "4294967296-ab.mp4", "-1-ab.mp4"}) {
        put(comp / name, "piece");
    }
    // Well named but empty: the listing leaves it out and also deletes it, while badly named files
    // such as `notes.txt` stay on disk.
    put(comp / "8-zz.mp4", "");
    auto listed = view_cache_list(env_, {"comp"});
    ASSERT_TRUE(listed);
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& entry : *listed) {
        got.emplace_back(entry.index, entry.hash);
        EXPECT_EQ(entry.bytes, 5u);
        EXPECT_EQ(fs::path(entry.path).parent_path(), comp);
    }
    // The order is by index, not by the order in which the files were put.
    const std::vector<std::pair<std::uint32_t, std::string>> want = {{1, "cd"}, {3, "ab"}, {6, "ef"}, {7, "gh"}};
    EXPECT_EQ(got, want);
    EXPECT_FALSE(fs::exists(comp / "8-zz.mp4"));
    EXPECT_TRUE(fs::exists(comp / "notes.txt"));

    // An unknown composition gives an empty list, not an error, and asking for it must not create
    // its folder.
    EXPECT_TRUE(view_cache_list(env_, {"nothing here"})->empty());
    EXPECT_FALSE(fs::exists(cache() / "nothing here"));
}

TEST_F(ViewCacheTest, ClearingOneCompositionOrTheWholeCache) {
    four_pieces();
    put(cache() / "loose.mp4", "loose");  // directly in the cache: neither counted nor kept
    put(cache() / "comp" / "sub" / "9-z.mp4", "below");
    // 40 + 30 + 20: only files directly inside a composition's folder count, so `loose.mp4` and
    // the file in `sub` add nothing.
    EXPECT_EQ(*view_cache_size(env_), 90.0);
    // One composition counts every entry its listing shows, folders too.
    struct stat sub {};
    // The folder's own size depends on the file system, so it is read here, before the clear
    // removes the folder.
    ASSERT_EQ(::lstat((cache() / "comp" / "sub").c_str(), &sub), 0);
    // B and C make 50, plus the size of the entry `sub` itself; the 5 bytes inside it are deleted
    // but not reported.
    EXPECT_EQ(*view_cache_clear(env_, {std::string("comp")}), 50.0 + static_cast<double>(sub.st_size));
    EXPECT_FALSE(fs::exists(cache() / "comp"));
    EXPECT_TRUE(fs::exists(a_));
    // No composition means the whole cache. Only A's 40 bytes are reported, although `loose.mp4`
    // goes as well.
    EXPECT_EQ(*view_cache_clear(env_, {std::nullopt}), 40.0);
    EXPECT_FALSE(fs::exists(cache()));
    // A cache folder that does not exist has size 0; only a missing storage root is an error.
    EXPECT_EQ(*view_cache_size(env_), 0.0);
    no_root();
    EXPECT_EQ(error_of(view_cache_clear(env_, {std::nullopt})), "storage root not set");
    EXPECT_EQ(error_of(view_cache_size(env_)), "storage root not set");
    EXPECT_EQ(error_of(view_cache_list(env_, {"comp"})), "storage root not set");
}

TEST_F(ViewCacheTest, AcrossFileSystemsThePieceIsCopiedAndTheSourceRemoved) {
    // /dev/shm is normally a file system in memory, so a plain rename into the cache cannot work
    // from there. The process id keeps test processes running side by side apart.
    const fs::path src = fs::path("/dev/shm") / ("qn-view-cache-" + std::to_string(::getpid()) + ".mp4");
    put(src, "from another volume");
    if (!fs::exists(src)) GTEST_SKIP() << "no /dev/shm";
    auto entry = store("comp", 1, "x", src);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(read(entry->path), "from another volume");
    EXPECT_FALSE(fs::exists(src));
    // The folder holds the final name alone, so no partly copied file is left beside it.
    EXPECT_TRUE(names_in(cache() / "comp") == std::vector<std::string>{"1-x.mp4"});
}

}  // namespace
}  // namespace qn::files

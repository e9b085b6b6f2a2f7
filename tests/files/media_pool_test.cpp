// The media pool: adopting files of a folder tree into the library and
// exporting library files into a folder, as hard links or copies.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/library/media_pool.h"
#include "files_fixture.h"
#include "storage/fingerprint.h"

namespace qn::files {
namespace {

using testing::FilesFixture;

class MediaPool : public FilesFixture {
protected:
    fs::path media() const { return files_ / "_media"; }
    fs::path tree() const { return dir_ / "project"; }
    // A media name for `bytes` as the library gives it.
    static std::string named(const std::string& bytes, const std::string& ext = "png") {
        return storage::content_hash_hex(bytes) + "." + ext;
    }
    // Inode numbers are unique within one file system only, so the device has to match as well. A
    // failed stat counts as not the same.
    static bool same_inode(const fs::path& a, const fs::path& b) {
        struct stat x {}, y {};
        return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_ino == y.st_ino && x.st_dev == y.st_dev;
    }
    // A failed call is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value. The caller then goes on with two empty lists.
    DoneMissing adopt(const std::vector<std::string>& names, const fs::path& root) {
        auto answer = pool_adopt(env_, {root.string(), names});
        EXPECT_TRUE(answer) << error_of(answer);
        return answer ? *answer : DoneMissing{};
    }
};

using Names = std::vector<std::string>;

// The folders a to f are six levels below the root and still searched. The folder g is the
// seventh, so the file in it is reported missing.
TEST_F(MediaPool, AdoptSearchesSixLevelsDown) {
    const std::string six = named("six"), seven = named("seven");
    put(tree() / "a/b/c/d/e/f" / six, "six");
    put(tree() / "a/b/c/d/e/f/g" / seven, "seven");
    auto answer = adopt({six, seven}, tree());
    EXPECT_EQ(answer.done, Names{six});
    EXPECT_EQ(answer.missing, Names{seven});
    // A hard link: one file with two names.
    EXPECT_TRUE(same_inode(media() / six, tree() / "a/b/c/d/e/f" / six));
}

// A name the library already has appears in neither list, and a name asked for twice is listed
// once. Invalid names come back as missing, in the order they were asked for.
TEST_F(MediaPool, AdoptKnownTwiceInvalidAndTheRootFirst) {
    const std::string known = named("known"), twice = named("twice"), top = named("top");
    put(media() / known, "known");
    put(tree() / "x" / twice, "twice");
    put(tree() / "x" / top, "top");
    put(tree() / top, "top");
    auto answer = adopt({known, twice, twice, "", "a/b.png", "..\\x.png", "a..b.png", top}, tree());
    EXPECT_EQ(answer.done, (Names{twice, top}));
    EXPECT_EQ(answer.missing, (Names{"", "a/b.png", "..\\x.png", "a..b.png"}));
    // Both copies of `top` hold the same bytes, so content could not tell them apart. The inode
    // shows that the one directly in the root was linked.
    EXPECT_TRUE(same_inode(media() / top, tree() / top));
}

// A name in the form of a content hash must match the bytes found under it, or the library would
// hold a file whose name lies. "other.png" makes no such promise and is taken as it is.
TEST_F(MediaPool, AdoptRefusesOtherContentUnderAContentName) {
    const std::string name = named("the real bytes");
    put(tree() / name, "something else");
    put(tree() / "other.png", "free form");
    auto answer = adopt({name, "other.png", "absent.png"}, tree());
    EXPECT_EQ(answer.done, Names{"other.png"});
    EXPECT_EQ(answer.missing, (Names{name, "absent.png"}));
    EXPECT_FALSE(fs::exists(media() / name));
    // A root that does not exist: every name the library lacks is missing.
    EXPECT_EQ(adopt({named("x")}, dir_ / "nowhere").missing, Names{named("x")});
}

// A hard link cannot cross file systems, so a source in /dev/shm makes the pool copy the bytes.
// That holds where the test directory is on another file system.
TEST_F(MediaPool, AdoptCopiesAcrossFileSystems) {
    // mkdtemp replaces the six X in place, hence a writable string instead of a literal.
    std::string pattern = "/dev/shm/qn-pool-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const fs::path shm = pattern;
    const std::string name = named("elsewhere", "jpg");
    put(shm / "sub" / name, "elsewhere");
    auto answer = adopt({name}, shm);
    EXPECT_EQ(answer.done, Names{name});
    EXPECT_EQ(read(media() / name), "elsewhere");
    // The copy is made under this temporary name first, and none may be left after success.
    EXPECT_FALSE(fs::exists(media() / (name + ".qnpart")));
    fs::remove_all(shm);
}

TEST_F(MediaPool, Export) {
    const std::string a = named("a"), b = named("b"), c = named("c");
    put(media() / a, "a");
    put(media() / b, "b");
    fs::create_directories(media() / c);  // a folder is no media file
    const fs::path out = dir_ / "export" / "new" / "deep";
    // A file of this name already in the target folder is left untouched, and its name is still
    // reported as done.
    put(out / b, "other content");
    // The folder `c`, the unknown name and the invalid one all end in `missing`, without failing
    // the call for `a` and `b`.
    auto answer = pool_export(env_, {{a, b, c, named("none"), "a/b.png"}, out.string()});
    ASSERT_TRUE(answer) << error_of(answer);
    EXPECT_EQ(answer->done, (Names{a, b}));
    EXPECT_EQ(answer->missing, (Names{c, named("none"), "a/b.png"}));
    EXPECT_TRUE(same_inode(out / a, media() / a));
    EXPECT_EQ(read(out / b), "other content");

    no_root();
    EXPECT_EQ(error_of(pool_export(env_, {{a}, out.string()})), "storage root not set");
    EXPECT_EQ(error_of(pool_adopt(env_, {out.string(), {a}})), "storage root not set");
}

}  // namespace
}  // namespace qn::files

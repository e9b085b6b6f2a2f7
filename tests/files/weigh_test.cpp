// Weighing files and folder trees before a copy.
#include "files/exports/weigh.h"

#include <fstream>

#include "files_fixture.h"

namespace qn::files {
namespace {

using testing::FilesFixture;

using Weigh = FilesFixture;

TEST_F(Weigh, SingleFiles) {
    put(dir_ / "ten.bin", "0123456789");
    fs::create_directories(dir_ / "folder");
    auto weight = files_weigh({{(dir_ / "ten.bin").string(), (dir_ / "missing").string(), (dir_ / "folder").string()}});
    EXPECT_EQ(weight.bytes, 10u);
    // There is one entry for each path asked, in the same order. A missing path and a folder both
    // give none and add nothing to the total.
    EXPECT_EQ(weight.sizes, (std::vector<std::optional<std::uint64_t>>{10, std::nullopt, std::nullopt}));
    auto none = files_weigh({});
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_TRUE(none.sizes.empty());
}

TEST_F(Weigh, Trees) {
    put(dir_ / "t" / "a.bin", "abc");
    put(dir_ / "t" / "sub" / "b.bin", "de");
    put(dir_ / "t" / "sub" / "empty.bin", "");
    put(dir_ / "other" / "x.bin", "xxxxxxxx");
    fs::create_directories(dir_ / "only-link");
    fs::create_directory_symlink(dir_ / "other", dir_ / "only-link" / "to-other");
    // Links are not followed: neither this one to a file nor the one to a folder adds to the
    // counts.
    fs::create_symlink(dir_ / "other" / "x.bin", dir_ / "t" / "x-link.bin");
    const std::string t = (dir_ / "t").string();
    const std::string file = (dir_ / "t" / "a.bin").string();
    auto weight = export_weigh({{t, file, t, (dir_ / "t" / "sub").string(), (dir_ / "only-link").string(), "/nowhere"}});
    // `t` holds 3 files of 5 bytes, one of them empty, and counts twice because it is named twice.
    // `sub` adds its 2 files and 2 bytes again, although it lies inside `t`.
    EXPECT_EQ(weight.files, 3u + 3u + 2u);
    EXPECT_EQ(weight.bytes, 5u + 5u + 2u);
    // A plain file is reported as missing, since only folders are weighed here. `only-link`
    // exists, so it counts as empty instead.
    EXPECT_EQ(weight.missing, (std::vector<std::string>{file, "/nowhere"}));
}

}  // namespace
}  // namespace qn::files

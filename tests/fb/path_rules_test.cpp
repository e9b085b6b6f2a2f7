// Whether a path lies inside a folder: written forms, links and letter case.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/path_parts.h"
#include "common/temp_folder.h"
#include "fb/path_rules.h"
#include "files/exports/export_folder.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;

// Builds a small tree with the traps the rules must handle: Files beside files, a link inside x
// that leads out of it, and a link alias that leads to x. The pair that differs only in case is
// two folders only on a case-sensitive file system, which the rows below count on.
class PathRules : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fs::create_directories(dir_ / "data" / "x" / "sub");
        fs::create_directories(dir_ / "data" / "Files");
        fs::create_directories(dir_ / "data" / "files");
        fs::create_directories(dir_ / "outside");
        // The target comes first and the link second: data/x/out points at outside.
        fs::create_directory_symlink(dir_ / "outside", dir_ / "data" / "x" / "out");
        fs::create_directory_symlink(dir_ / "data" / "x", dir_ / "alias");
    }
    // Appends the text as written, so trailing slashes, dots and double slashes reach the function
    // under test.
    std::string at(const std::string& rel) const { return (dir_ / rel).string(); }
};

// Links are followed before comparing, so data/x/out/a.mp4 is in outside and not in data/x. Parts
// that do not exist are folded as text: data/x/missing/../../files/a becomes data/files/a, which
// is not in data/x, while data/x/sub/missing/.. becomes data/x/sub, which is. data/xy shows that
// whole names are compared and not leading text.
TEST_F(PathRules, InsideIsStrictlyBelowTheRealFolder) {
    struct Case {
        std::string path;
        std::string folder;
        bool inside;
    };
    for (const auto& c : std::vector<Case>{
             {"data/x/a.mp4", "data/x", true},
             {"data/x/a.mp4", "data/x/", true},
             {"data/x//sub///", "data/x", true},
             {"data/x/sub/new/deeper.mp4", "data/x", true},
             {"data/x", "data/x", false},
             {"data/x/", "data/x", false},
             {"data/x/.", "data/x", false},
             {"data/x/sub/..", "data/x", false},
             {"data/x", "data/x/sub", false},
             {"data/xy/a.mp4", "data/x", false},
             {"data/x/../files/a", "data/x", false},
             {"data/x/missing/../../files/a", "data/x", false},
             {"data/x/missing/../a", "data/x", true},
             {"data/x/sub/missing/..", "data/x", true},
             {"data/x/out/a.mp4", "data/x", false},
             {"data/x/out/a.mp4", "outside", true},
             {"alias/sub/a.mp4", "data/x", true},
             {"data/x/a.mp4", "alias", true},
             {"data/Files/a.mp4", "data/files", false},
             {"data/files/a.mp4", "data/Files", false},
             {"data/files/a.mp4", "data/files", true},
         }) {
        EXPECT_EQ(path_is_inside(at(c.path), at(c.folder)), c.inside) << c.path << " in " << c.folder;
    }
}

TEST_F(PathRules, NormalFormResolvesTheDeepestExistingAncestor) {
    const auto real = path_key_components(dir_ / "alias" / "new" / "." / "clip.mp4");
    // alias resolves to data/x, the parts new and clip.mp4 do not exist and are added as written,
    // and the dot is dropped. canonical is needed on the expected side too, since the temporary
    // folder may itself be reached through a link.
    EXPECT_EQ(real, base::lexical_parts(fs::canonical(dir_ / "data" / "x") / "new" / "clip.mp4"));
    // Nothing resolves: the text as written.
    EXPECT_EQ(path_key_components("no-such-relative/../../a"), (base::PathParts{"..", "a"}));
    EXPECT_EQ(path_key_components("/"), (base::PathParts{"/"}));
}

// parts_below is strict and parts_within also accepts equal paths. An empty list lies above the
// root but not below itself, and "dat" is not a parent of "data".
TEST(PathParts, ComparesWholePartsExactly) {
    const base::PathParts root{"/"};
    const base::PathParts data{"/", "data"};
    const base::PathParts clip{"/", "data", "a.mp4"};
    EXPECT_TRUE(base::parts_below(root, data));
    EXPECT_TRUE(base::parts_below({}, root));
    EXPECT_FALSE(base::parts_below({}, {}));
    EXPECT_FALSE(base::parts_below(data, data));
    EXPECT_TRUE(base::parts_within(data, data));
    EXPECT_FALSE(base::parts_below(clip, data));
    EXPECT_FALSE(base::parts_below(base::PathParts{"/", "dat"}, clip));
    // A ".." at the root has nothing to take away and vanishes, b/.. cancels out, and the final
    // slash adds no part.
    EXPECT_EQ(base::lexical_parts("/../a/./b/../c/"), (base::PathParts{"/", "a", "c"}));
}

// The Windows steps of the normal form, kept apart from the POSIX one.
TEST(PathParts, VerbatimPrefixAndLowerCaseParts) {
    // The prefix goes only before UNC in capitals, which leaves two backslashes, or before a drive
    // letter with its colon. A bare C, a volume name and a lower-case unc keep the text whole.
    for (const auto& [given, stripped] : std::vector<std::pair<std::string, std::string>>{
             {R"(\\?\UNC\nas\share\Review)", R"(\\nas\share\Review)"},
             {R"(\\?\C:\Data\X)", R"(C:\Data\X)"},
             {R"(\\?\C:)", "C:"},
             {R"(\\?\C)", R"(\\?\C)"},
             {R"(\\?\Volume{1}\x)", R"(\\?\Volume{1}\x)"},
             {R"(\\?\unc\nas\share)", R"(\\?\unc\nas\share)"},
             {"/data/X", "/data/X"},
         }) {
        EXPECT_EQ(strip_verbatim_prefix(given), stripped) << given;
    }
    // Lowering here is more than a letter-by-letter swap: the last sigma of ΟΔΟΣ takes its
    // word-final form, and İ becomes i followed by U+0307.
    const base::PathParts parts{"C:", "\\", "ΟΔΟΣ", "İstanbul", "Data"};
    std::vector<std::string> lowered;
    // The caller keeps the position and the function advances it; at the end it equals the number
    // of parts and a further call gives nothing.
    std::size_t at = 0;
    while (auto part = next_lower_component(parts, at)) lowered.push_back(*part);
    EXPECT_EQ(lowered, (std::vector<std::string>{"c:", "\\", "οδος", "i\u0307stanbul", "data"}));
    EXPECT_EQ(at, parts.size());
    EXPECT_EQ(next_lower_component(parts, at), std::nullopt);
}

// The export folder answers with the same comparison, lexically.
TEST(PathParts, ExportFolderRootUsesTheSameRule) {
    // A slash after the root changes nothing, the root is not inside itself, and /r/exp/../exp2/a
    // folds to /r/exp2/a, outside /r/exp.
    EXPECT_TRUE(files::inside_root("/r/exp/", "/r/exp/a/b.png"));
    EXPECT_FALSE(files::inside_root("/r/exp", "/r/exp/"));
    EXPECT_FALSE(files::inside_root("/r/exp", "/r/exp/../exp2/a"));
    EXPECT_FALSE(files::inside_root("/r/Exp", "/r/exp/a"));
}

}  // namespace
}  // namespace qn::fb

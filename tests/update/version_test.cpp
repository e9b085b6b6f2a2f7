/*
 * Table tests for two rules the updater relies on: whether a candidate version is newer than the
 * current one, and whether a package address suits a system. Both functions are called with plain
 * strings and need no service or files. Each row is one case, and the failure text prints its
 * input so that the row can be found.
 */
#include <gtest/gtest.h>

#include "update/version.h"

namespace qn::update {
namespace {

// Parts compare as numbers from the left, and missing ones count as 0: 0.10 beats 0.9.296 because
// 10 > 9, while 1.0 and 1.0.0 are equal. An empty part is 0 too, so 1..2 is below 1.0.3. A part is
// read up to its first non-digit: 3-beta is 3, and v2 is 0.
TEST(VersionNewer, Rules) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        {"1.0", "1.0.0", false},         {"1.0.0", "1.0", false},
        {"0.9.296", "0.10", true},       {"0.9.296", "0.9.296.1", true},
        {"1.2.3", "1.2.3-beta", false},  {"1.2.3", "1.2.3-beta.1", true},
        {"0.0", "v2.0", false},          {"1.2.9", "1.10", true},
        {"1.10", "1.9", false},          {"2", "2.0.0", false},
        {"2.0.0", "2", false},           {"", "0.0.1", true},
        {"", "0.0", false},              {" 0.9.296 \u00a0", "0.9.297", true},
        {"0.9.296", "0.9.296", false},   {"0.9.297.0", "0.9.297", false},
        {"1..2", "1.0.3", true},         {"99999999999999999999999", "1", true},  // beyond 64 bits counts as 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_newer(c.current, c.candidate), c.newer) << c.current << " -> " << c.candidate;
    }
}

// The ending is judged without regard to case, after cutting off the query and fragment. An
// address with no known ending, or a plain archive, fits every system.
TEST(PackageKindFits, KindsBySystem) {
    struct Case {
        const char* url;
        bool windows;
        bool linux_system;
        bool macos;
    };
    const Case cases[] = {
        {"https://x/a.exe", true, false, false},
        {"https://x/a.MSI#frag", true, false, false},
        {"https://x/a.dmg", false, false, true},
        {"https://x/a.DMG?sig=1", false, false, true},
        {"https://x/a.app.tar.gz", false, false, true},
        {"https://x/a.AppImage", false, true, false},
        {"https://x/a.appimage.tar.gz", false, true, false},
        {"https://x/a.deb?x=1", false, true, false},
        {"https://x/a.rpm", false, true, false},
        {"https://x/a.zip", true, true, true},
        {"https://x/a.tar.gz", true, true, true},
        {"https://x/qn-veduzade", true, true, true},
        {"?a.exe", true, true, true},  // nothing before the query: no kind
        {"https://x/a.exe/", true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(package_kind_fits(c.url, "windows"), c.windows) << c.url;
        EXPECT_EQ(package_kind_fits(c.url, "linux"), c.linux_system) << c.url;
        EXPECT_EQ(package_kind_fits(c.url, "macos"), c.macos) << c.url;
        // "darwin" must give the same answer as "macos" for every row.
        EXPECT_EQ(package_kind_fits(c.url, "darwin"), c.macos) << c.url;
    }
    EXPECT_FALSE(package_kind_fits("a.dmg", "Windows"));  // names compare exactly: "Windows" counts as Linux
}

}  // namespace
}  // namespace qn::update

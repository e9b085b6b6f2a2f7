#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host.h"

namespace qn::platform::host_environment_test {

struct RankCase {
    std::optional<std::string> given;
    std::string expected;
};

// The web view's audio stays off JACK's sink unless a rank for it is given.
TEST(HostEnvironment, JackSinkIsLeftOutUnlessItsRankIsGiven) {
    const RankCase cases[] = {
        {std::nullopt, "jackaudiosink:NONE"},
        {"", "jackaudiosink:NONE"},
        {"vah264dec:0", "vah264dec:0,jackaudiosink:NONE"},
        {"jackaudiosink:PRIMARY", "jackaudiosink:PRIMARY"},
    };
    for (const auto& c : cases) {
        if (c.given) {
            g_setenv("GST_PLUGIN_FEATURE_RANK", c.given->c_str(), TRUE);
        } else {
            g_unsetenv("GST_PLUGIN_FEATURE_RANK");
        }
        prepare_host_environment();
        const gchar* now = g_getenv("GST_PLUGIN_FEATURE_RANK");
        EXPECT_EQ(now != nullptr ? std::string(now) : std::string(), c.expected) << c.given.value_or("(unset)");
    }
    g_unsetenv("GST_PLUGIN_FEATURE_RANK");
}

// The page process starts with glibc's threshold for mapped blocks fixed, as
// the program sets its own, unless a threshold is given by hand.
TEST(HostEnvironment, ChildrenKeepLargeBlocksMappedUnlessAThresholdIsGiven) {
    const RankCase cases[] = {
        {std::nullopt, "glibc.malloc.mmap_threshold=131072"},
        {"", "glibc.malloc.mmap_threshold=131072"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=131072"},
        {"glibc.malloc.mmap_threshold=4096", "glibc.malloc.mmap_threshold=4096"},
    };
    for (const auto& c : cases) {
        if (c.given) {
            g_setenv("GLIBC_TUNABLES", c.given->c_str(), TRUE);
        } else {
            g_unsetenv("GLIBC_TUNABLES");
        }
        prepare_host_environment();
        const gchar* now = g_getenv("GLIBC_TUNABLES");
        EXPECT_EQ(now != nullptr ? std::string(now) : std::string(), c.expected) << c.given.value_or("(unset)");
    }
    g_unsetenv("GLIBC_TUNABLES");
}

}  // namespace qn::platform::host_environment_test

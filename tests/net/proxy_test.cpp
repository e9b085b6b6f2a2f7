#include <gtest/gtest.h>

#include <cstdlib>

#include "net/proxy.h"

namespace qn::net {
namespace {

struct EntryCase {
    const char* in;
    const char* out;  // nullptr: refused
};

TEST(MaskProxyEntry, CleansOrRefuses) {
    const EntryCase cases[] = {
        {"http://proxy:3128", "http://proxy:3128"},
        {"http://user:secret@proxy.corp:8080", "http://<скрыто>@proxy.corp:8080"},
        {"http://proxy:3128/path?token=1", "http://proxy:3128/path"},
        {"https=proxy:3128", "https=proxy:3128"},
        {"[::1]:3128", "[::1]:3128"},
        {"*.corp", "*.corp"},
        {"proxy:123456", nullptr},
        {"h_t://proxy", nullptr},
        {"[pro/xy]:1", nullptr},
        {"http://", nullptr},
        {"prox y", nullptr},
        {"proxy\x01", nullptr},
    };
    for (const auto& c : cases) {
        auto got = mask_proxy_entry(c.in);
        if (c.out == nullptr) {
            EXPECT_FALSE(got) << c.in;
        } else {
            EXPECT_EQ(got.value_or("<refused>"), c.out) << c.in;
        }
    }
}

class ProxySummary : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (auto n : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY",
                       "no_proxy"}) {
            ::unsetenv(n);
        }
        set_system_proxy_source({});
    }
};

TEST_F(ProxySummary, LinesFromDesktopAndEnvironment) {
    EXPECT_EQ(proxy_summary(), "нет");
    ::setenv("HTTPS_PROXY", "http://proxy:3128", 1);
    ::setenv("https_proxy", "http://proxy:3128", 1);
    ::setenv("NO_PROXY", "localhost,.corp", 1);
    ::setenv("ALL_PROXY", "   ", 1);
    ::setenv("http_proxy", "http://a:1, bad host", 1);
    set_system_proxy_source([] {
        return SystemProxy{"http=proxy:3128;https=proxy:3128", "http://wpad/wpad.dat?x=1", ""};
    });
    EXPECT_EQ(proxy_summary(),
              "система: http=proxy:3128;https=proxy:3128; автонастройка: http://wpad/wpad.dat; "
              "HTTPS_PROXY/https_proxy=http://proxy:3128; http_proxy=задан, но прочитать его не удалось; "
              "NO_PROXY=localhost,.corp");
}

TEST_F(ProxySummary, DefaultClientTakesEnvironmentThenDesktop) {
    ::setenv("https_proxy", "http://env:1", 1);
    set_system_proxy_source([] { return SystemProxy{"http=desk:2;https=desk:3", "", "localhost,127.0.0.1"}; });
    auto config = system_proxy_config();
    EXPECT_EQ(config.for_scheme("https"), "http://env:1");
    EXPECT_EQ(config.for_scheme("http"), "desk:2");
    EXPECT_EQ(config.no_proxy, "localhost,127.0.0.1");
}

}  // namespace
}  // namespace qn::net

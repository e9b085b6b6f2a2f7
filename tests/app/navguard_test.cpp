/*
 * Feeds pairs of window label and URL to navigation_guard and checks both its verdict and what it
 * reports through the refusal sink. The sink is installed once for the whole table, appends to a
 * local vector that is emptied before each case, and is taken out at the end. An allowed
 * navigation must leave no line, a refused one exactly one.
 */
#include "app/lifecycle/navguard.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::app {
namespace {

TEST(NavigationGuard, KeepsTheMainViewOnTheInterface) {
    std::vector<std::string> lines;
    set_navigation_refusal_sink([&](const std::string& line) { lines.push_back(line); });
    struct Case {
        const char* label;
        const char* url;
        bool allowed;
        const char* scheme_in_line;  // nullptr: no line
    };
    // The match is on the exact host, so localhost.evil and user@evil fail despite the qn scheme,
    // and about:blank passes only without a fragment. Text that is no URL is refused with an empty
    // scheme. The last row shows that a label other than main is not restricted.
    const Case cases[] = {
        {"main", "qn://localhost/index.html", true, nullptr},
        {"main", "qn://localhost/other/page?x=1#y", true, nullptr},
        {"main", "about:blank", true, nullptr},
        {"main", "about:blank#top", false, "about"},
        {"main", "http://localhost:1420/", false, "http"},
        {"main", "https://example.com/", false, "https"},
        {"main", "qn://localhost.evil/index.html", false, "qn"},
        {"main", "qn://user@evil/index.html", false, "qn"},
        {"main", "file:///etc/passwd", false, "file"},
        {"main", "data:text/html,hi", false, "data"},
        {"main", "blob:qn://localhost/1234", false, "blob"},
        {"main", "not a url", false, ""},
        {"printer", "https://example.com/", true, nullptr},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_EQ(navigation_guard(c.label, c.url), c.allowed) << c.url;
        if (c.scheme_in_line == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.url;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.url;
            EXPECT_EQ(lines[0], std::string("окно: переход главного окна отклонён (схема ") + c.scheme_in_line + ")");
        }
    }
    // The lambda refers to the local vector, so it must not stay installed after this function
    // returns.
    set_navigation_refusal_sink(nullptr);
}

}  // namespace
}  // namespace qn::app

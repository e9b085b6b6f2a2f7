/*
 * Checks the key that decides which paths come first when sorted. The key is false for a path
 * whose last component has the extension .qnd, in any letter case, and true for the rest; the
 * second test sorts by it and compares the full order.
 */
#include "files/exports/unzip_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qn::files {
namespace {

TEST(UnzipOrder, OnlyQndExtensionsComeFirst) {
    struct Case {
        const char* path;
        bool key;
    };
    const Case cases[] = {
        {"/tmp/x/Project.QND", false},
        {"a/b/plan.qnd", false},
        {"plan.Qnd", false},
        {"a/b.qnd/", false},    // a trailing separator is not a component
        {"a/b.qnd/.", false},
        {".qnd", true},         // a leading dot is no extension
        {"dir/.qnd", true},
        {"plan.qnd.bak", true},
        {"plan", true},
        {"plan.", true},
        {"a.qnd/plan", true},   // only the last component counts
        {"..", true},
        {"a/..", true},
        {"", true},
        {"/", true},
        {"plan.qndx", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unzip_sort_key(c.path), c.key) << c.path;
    }
}

TEST(UnzipOrder, StableSortKeepsTheOthersInOrder) {
    std::vector<std::string> paths{"b.png", "one.qnd", "a.txt", "TWO.QND", "c"};
    // false sorts before true, so the two .qnd paths move to the front. Several paths share a key,
    // and only a stable sort guarantees that b.png, a.txt and c keep their input order.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::string& l, const std::string& r) { return unzip_sort_key(l) < unzip_sort_key(r); });
    EXPECT_EQ(paths, (std::vector<std::string>{"one.qnd", "TWO.QND", "b.png", "a.txt", "c"}));
}

}  // namespace
}  // namespace qn::files

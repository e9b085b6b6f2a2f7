/*
 * Pins the page's Content-Security-Policy as exact text: the default policy, the policy composed
 * for one page with the asset table's script hashes added, and the text form of a policy given as
 * a map. Whole strings are compared, so a changed source, order or separator fails. Both composing
 * tests build their table through two_scripts and take the expected hashes from that same table.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/assets.h"
#include "config/security.h"

namespace qn::config {
namespace {

TEST(PagePolicy, BuiltText) {
    EXPECT_EQ(default_csp_text(),
              "default-src 'self' ipc:; "
              "img-src 'self' asset: data: blob: https://i.ytimg.com; "
              "media-src 'self' asset: blob:; "
              "font-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' blob:; "
              "worker-src 'self' blob:; "
              "connect-src 'self' ipc: asset: blob: data:; "
              "frame-src 'self'; "
              "object-src 'none'; "
              "base-uri 'self'");
}

MemoryAssetTable two_scripts() {
    auto table = MemoryAssetTable::build(
        {{"/index.html", "<p>"}, {"/assets/b.js", "b()"}, {"/assets/A.js", "a()"}, {"/assets/s.css", "p{}"}}, 1);
    // EXPECT, since gtest's fatal ASSERT works only in functions that return void.
    EXPECT_TRUE(table) << table.error().message;
    return std::move(*table);
}

TEST(PagePolicy, ComposedPageGetsScriptHashesOnly) {
    const MemoryAssetTable table = two_scripts();
    const std::string a = table.global_script_hashes()[0];
    const std::string b = table.global_script_hashes()[1];
    // Equal hashes would let the text below pass with one script's hash written twice.
    ASSERT_NE(a, b);
    EXPECT_EQ(compose_page_csp(default_csp_text(), table, "/index.html"),
              "default-src 'self' ipc:; "
              "img-src 'self' asset: data: blob: https://i.ytimg.com; "
              "media-src 'self' asset: blob:; "
              "font-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; "
              "script-src 'self' blob: " + a + " " + b + "; "
              "worker-src 'self' blob:; "
              "connect-src 'self' ipc: asset: blob: data:; "
              "frame-src 'self'; "
              "object-src 'none'; "
              "base-uri 'self'");
}

TEST(PagePolicy, ComposingKeepsTheStartupEdits) {
    const MemoryAssetTable table = two_scripts();
    const std::string hashes = table.global_script_hashes()[0] + " " + table.global_script_hashes()[1];
    struct Case {
        const char* policy;
        std::string composed;
    };
    // An existing script-src keeps its sources and gets the hashes after them. Stray blanks and
    // empty directives go. A policy without script-src gains one at its end, with 'self' and the
    // hashes, and script-src-elem stays untouched.
    const Case cases[] = {
        {"script-src 'self' 'wasm-unsafe-eval'", "script-src 'self' 'wasm-unsafe-eval' " + hashes},
        {"  default-src 'self' ;; script-src 'self';", "default-src 'self'; script-src 'self' " + hashes},
        {"default-src 'self'", "default-src 'self'; script-src 'self' " + hashes},
        {"script-src-elem 'none'; script-src 'self'", "script-src-elem 'none'; script-src 'self' " + hashes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compose_page_csp(c.policy, table, "/index.html"), c.composed) << c.policy;
    }
    // Composing twice adds nothing the second time.
    const std::string once = compose_page_csp(default_csp_text(), table, "/index.html");
    EXPECT_EQ(compose_page_csp(once, table, "/index.html"), once);
}

TEST(PagePolicy, MapFormWritesAsText) {
    // The map sorts its keys, so default-src is written first though script-src is listed first. A
    // list is joined with spaces, and a directive without sources is written as its bare name.
    const Csp csp{std::map<std::string, CspSources>{
        {"script-src", std::vector<std::string>{"'self'", "'wasm-unsafe-eval'"}},
        {"default-src", std::string("'self' ipc:")},
        {"upgrade-insecure-requests", std::string()},
    }};
    EXPECT_EQ(csp.text(), "default-src 'self' ipc:; script-src 'self' 'wasm-unsafe-eval'; upgrade-insecure-requests");
    EXPECT_EQ(Csp{std::string("a b")}.text(), "a b");
}

}  // namespace
}  // namespace qn::config

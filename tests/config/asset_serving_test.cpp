/*
 * Checks how a request path becomes a response: the path is resolved against an asset table, the
 * stored bytes are decompressed, and a content type and headers are added. Most tests use the
 * packed fixture table and compare with the source files on disk; others build a small
 * MemoryAssetTable to reach states the fixtures don't have, such as a table without the main page.
 * The two kinds of table are also compared with each other, down to their compressed bytes. The
 * last tests cover the script hash and the length check of the decompressor.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/asset_codec.h"
#include "config/asset_serving.h"
#include "config/fixture_table.h"
#include "config/security.h"

namespace qn::config {
namespace {

using testing::fixture_dist;
using testing::read_file;

const std::map<std::string, std::string> no_headers;

TEST(AssetServing, ResolvesRequestsWithFallbacks) {
    struct Case {
        const char* request;
        const char* served;
    };
    // A missing leading slash is added, and an exact path is served as it is. "/about" is found by
    // adding ".html", "/docs" by its index page with or without a trailing slash, and a path that
    // matches nothing ends at the main page.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"index.html", "/index.html"},
        {"/favicon.svg", "/favicon.svg"},
        {"assets/main-Ab12.js", "/assets/main-Ab12.js"},
        {"/about", "/about.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/no/such/file.js", "/index.html"},
        {"/ASSETS/main-Ab12.js", "/index.html"},  // exact, case-sensitive lookup
        {"/assets/main-Ab12.js.map", "/index.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_asset_path(fixture_assets(), c.request), c.served) << c.request;
    }
}

TEST(AssetServing, ServesDecompressedBytesWithTheirTypes) {
    struct Case {
        const char* request;
        const char* file;
        const char* type;
    };
    const Case cases[] = {
        {"/", "index.html", "text/html"},
        {"/unknown", "index.html", "text/html"},
        {"/about", "about.html", "text/html"},
        {"/assets/main-Ab12.js", "assets/main-Ab12.js", "text/javascript"},
        {"/assets/lib-x.mjs", "assets/lib-x.mjs", "text/javascript"},
        {"/assets/style-c0.css", "assets/style-c0.css", "text/css"},
        {"/assets/font-f1.woff2", "assets/font-f1.woff2", "font/woff2"},
        {"/assets/engine-e1.wasm", "assets/engine-e1.wasm", "application/wasm"},
        {"/favicon.svg", "favicon.svg", "image/svg+xml"},
    };
    // "/unknown" expects status 200 and the main page's bytes: the fallback is an ordinary answer,
    // not an error.
    for (const Case& c : cases) {
        const AssetResponse response = serve_asset(fixture_assets(), c.request, default_csp_text(), no_headers);
        EXPECT_EQ(response.status, 200) << c.request;
        EXPECT_EQ(response.content_type, c.type) << c.request;
        EXPECT_EQ(response.body, read_file(fixture_dist() / c.file)) << c.request;
    }
}

TEST(AssetServing, PolicyOnlyOnPagesAndStartupHeadersEverywhere) {
    const std::map<std::string, std::string> startup = {
        {"Cross-Origin-Opener-Policy", "same-origin"},
        {"Cross-Origin-Embedder-Policy", "credentialless"},
    };
    const std::string policy = default_csp_text();
    for (const char* request : {"/", "/about", "/assets/main-Ab12.js", "/assets/style-c0.css",
                                "/assets/engine-e1.wasm", "/favicon.svg"}) {
        const AssetResponse response = serve_asset(fixture_assets(), request, policy, startup);
        for (const auto& [name, value] : startup) {
            EXPECT_EQ(response.headers.at(name), value) << request;
        }
        // The content type tells pages from other assets, so the check below demands the policy on
        // pages and its absence on scripts, styles, wasm and images alike.
        const bool page = response.content_type == "text/html";
        ASSERT_EQ(response.headers.contains("Content-Security-Policy"), page) << request;
        if (page) {
            // "/about" is held to the policy composed for "/index.html" too, so this passes only
            // while both pages compose to the same text.
            EXPECT_EQ(response.headers.at("Content-Security-Policy"),
                      compose_page_csp(policy, fixture_assets(), "/index.html"));
        }
    }
}

TEST(AssetServing, NoPolicyHeaderWithoutAPolicy) {
    const AssetResponse response = serve_asset(fixture_assets(), "/", "", no_headers);
    EXPECT_EQ(response.status, 200);
    // An empty policy text yields no policy header at all, not one with an empty value. The
    // content type is a separate field and doesn't appear among the headers.
    EXPECT_TRUE(response.headers.empty());
}

TEST(AssetServing, NotFoundOnlyWithoutThePage) {
    // With no "/index.html" in the table, the last fallback has nothing to serve, which is the way
    // to a 404.
    auto table = MemoryAssetTable::build({{"/app.js", "x()"}}, 5);
    ASSERT_TRUE(table) << table.error().message;
    EXPECT_EQ(serve_asset(*table, "/app.js", "", no_headers).status, 200);
    const AssetResponse missing = serve_asset(*table, "/", "", {{"X-Test", "1"}});
    EXPECT_EQ(missing.status, 404);
    // Startup headers go on the 404 answer as well.
    EXPECT_EQ(missing.headers.at("X-Test"), "1");
}

TEST(AssetServing, ContentTypeFromSignatureBeforeExtension) {
    using namespace std::string_literals;
    struct Case {
        const char* path;
        std::string content;
        const char* type;
    };
    // The `s` suffix keeps the bytes after an embedded zero: the wasm signature stays 8 bytes
    // long, where a plain literal would end up empty. A known signature wins over the extension,
    // even in a ".js" file, except that ".svg" stays SVG over PNG bytes. RIFF data counts as WebP
    // only with "WEBP" at offset 8, so the WAVE sample falls through to its unknown extension.
    // Extensions match in any case, as "/index.HTML" shows.
    const Case cases[] = {
        {"/a/engine.bin", "\0asm\1\0\0\0"s, "application/wasm"},
        {"/a/font.dat", "wOF2rest"s, "font/woff2"},
        {"/a/font.woff2", "wOFFrest"s, "font/woff"},  // content decides
        {"/a/f.ttf", "\0\1\0\0rest"s, "font/ttf"},
        {"/a/f.otf", "OTTOrest"s, "font/otf"},
        {"/a/p", "\x89PNG\r\n\x1a\nrest"s, "image/png"},
        {"/a/p.png", "\xFF\xD8\xFF\xE0rest"s, "image/jpeg"},
        {"/a/g", "GIF89a..."s, "image/gif"},
        {"/a/w", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"/a/riff.wav", "RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
        {"/a/icon.svg", "\x89PNG\r\n\x1a\n"s, "image/svg+xml"},  // SVG by extension only
        {"/index.HTML", "<!doctype html>"s, "text/html"},
        {"/a/x.js", "wOF2 looks like a font"s, "font/woff2"},
        {"/a/x.js", "export {}"s, "text/javascript"},
        {"/a/x.mjs", ""s, "text/javascript"},
        {"/a/x.css", "a{}"s, "text/css"},
        {"/a/x.json", "{}"s, "application/json"},
        {"/a/x.wasm", "not wasm"s, "application/wasm"},
        {"/a/README", "text"s, "application/octet-stream"},
        {"/a/x.unknown", "text"s, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_type_for(c.path, c.content), c.type) << c.path;
    }
}

TEST(AssetTables, MemoryTableMatchesThePackedOne) {
    std::map<std::string, std::string> files;
    for (const AssetEntry& entry : fixture_assets().entries()) {
        // Asset paths begin with "/", which has to go before joining: appending an absolute path
        // with the `/` operator would replace the folder instead of extending it.
        files[std::string(entry.path)] = read_file(fixture_dist() / std::string(entry.path.substr(1)));
    }
    auto memory = MemoryAssetTable::build(files);
    ASSERT_TRUE(memory) << memory.error().message;
    EXPECT_EQ(memory->script_hashes("/index.html"), fixture_assets().script_hashes("/index.html"));
    for (const auto& [path, content] : files) {
        EXPECT_EQ(memory->get(path), content) << path;
        // Equal compressed bytes mean that packing at build time and packing in memory compress in
        // the same way, beyond merely decoding to the same content.
        EXPECT_EQ(memory->find(path)->compressed, fixture_assets().find(path)->compressed) << path;
    }
    EXPECT_FALSE(memory->get("/missing").has_value());
}

// A path without the slash makes the whole build fail with an error that names it; it is neither
// repaired nor skipped.
TEST(AssetTables, MemoryTableRefusesPathsWithoutLeadingSlash) {
    auto table = MemoryAssetTable::build({{"index.html", "<p>"}});
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, "asset path must start with \"/\": index.html");
}

TEST(AssetTables, ScriptHashesInCaseInsensitivePathOrder) {
    const AssetTable& table = fixture_assets();
    // Plain byte order would put "Worker" first, since 'W' (0x57) is below 'l' (0x6c). Ignoring
    // case, it comes after "lib" and "main".
    const std::vector<std::string> expected = {
        script_hash(read_file(fixture_dist() / "assets/lib-x.mjs")),
        script_hash(read_file(fixture_dist() / "assets/main-Ab12.js")),
        script_hash(read_file(fixture_dist() / "assets/Worker-Zz9.js")),
    };
    EXPECT_EQ(table.script_hashes("/index.html"), expected);
    // The hashes of script files belong to the whole table, so a page that doesn't exist gets the
    // same list. Hashes of a page's own are kept apart, and the index page has none.
    EXPECT_EQ(table.script_hashes("/no-page.html"), expected);
    EXPECT_TRUE(table.page_script_hashes("/index.html").empty());
}

TEST(AssetCodec, ScriptHashIsBase64OfSha256) {
    // SHA-256 of "abc" is ba7816bf…15ad.
    EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // The size is the same for any content: 2 quotes, 7 characters of "sha256-" and 44 of base64
    // for the 32-byte digest.
    EXPECT_EQ(script_hash("").size(), 53U);
}

TEST(AssetCodec, DecompressionChecksTheLength) {
    auto packed = brotli_compress("hello hello hello", "/a.txt");
    ASSERT_TRUE(packed);
    // The second argument is the exact expected length, 17 here. One byte less or one more is
    // refused even though the compressed data itself is intact.
    EXPECT_EQ(brotli_decompress(*packed, 17).value(), "hello hello hello");
    EXPECT_FALSE(brotli_decompress(*packed, 16));
    EXPECT_FALSE(brotli_decompress(*packed, 18));
    EXPECT_FALSE(brotli_decompress("\xff\xff garbage", 4));
}

}  // namespace
}  // namespace qn::config

// The table compiled into the program against the folder it was packed from.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "config/asset_codec.h"
#include "config/asset_serving.h"
#include "config/fixture_table.h"
#include "config/security.h"

namespace qn::config {
namespace {

using testing::embedded_dist;
using testing::read_file;

// Lists the regular files under `root` in the form the table uses for its keys, so the two sets
// compare directly. With root "/d", the file "/d/assets/a.js" becomes "/assets/a.js"; folders are
// left out.
std::set<std::string> files_below(const std::filesystem::path& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            paths.insert("/" + entry.path().lexically_relative(root).generic_string());
        }
    }
    return paths;
}

TEST(EmbeddedAssets, HoldsEveryFileOfTheBuildByteForByte) {
    const AssetTable& table = embedded_assets();
    std::set<std::string> packed;
    bool some_entry_grew = false;
    for (const AssetEntry& entry : table.entries()) {
        packed.insert(std::string(entry.path));
        const std::string source = read_file(embedded_dist() / std::string(entry.path.substr(1)));
        const std::optional<std::string> content = table.get(entry.path);
        ASSERT_TRUE(content.has_value()) << entry.path;
        // Compared inside EXPECT_TRUE, so a mismatch reports the path and doesn't print two whole
        // files.
        EXPECT_TRUE(*content == source) << entry.path;
        some_entry_grew = some_entry_grew || entry.compressed.size() > source.size();
    }
    // Set equality works both ways: it catches a file that was not packed and an entry that has no
    // file.
    EXPECT_EQ(packed, files_below(embedded_dist()));
    EXPECT_TRUE(packed.contains("/index.html"));
    // Already-compressed fonts are stored compressed all the same.
    EXPECT_TRUE(some_entry_grew);
}

TEST(EmbeddedAssets, EveryScriptHashIsInThePagePolicy) {
    const AssetTable& table = embedded_assets();
    const std::string policy = compose_page_csp(default_csp_text(), table, "/index.html");
    std::size_t scripts = 0;
    for (const AssetEntry& entry : table.entries()) {
        if (!is_script_path(entry.path)) {
            continue;
        }
        ++scripts;
        // Hashes the body as served, after decompression, because those are the bytes a browser
        // hashes before it compares them with the policy.
        const AssetResponse served = serve_asset(table, entry.path, default_csp_text(), {});
        const std::string hash = script_hash(served.body);
        // The leading space ties the match to the start of a source in the policy's
        // space-separated list.
        EXPECT_NE(policy.find(" " + hash), std::string::npos) << entry.path;
    }
    // One hash for each script file; with the loop above, this rules out surplus entries in the
    // list.
    EXPECT_EQ(table.global_script_hashes().size(), scripts);
}

TEST(EmbeddedAssets, ServedWithTheTypesTheWebViewNeeds) {
    const std::map<std::string, std::string> by_extension = {
        {"html", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"css", "text/css"},
        {"svg", "image/svg+xml"}, {"woff2", "font/woff2"}, {"wasm", "application/wasm"},
    };
    for (const AssetEntry& entry : embedded_assets().entries()) {
        const auto expected = by_extension.find(extension_of(entry.path));
        // Entries whose extension is not in the map are passed over, so only the listed types are
        // held to a content type.
        if (expected == by_extension.end()) {
            continue;
        }
        const AssetResponse served = serve_asset(embedded_assets(), entry.path, default_csp_text(), {});
        EXPECT_EQ(served.status, 200) << entry.path;
        EXPECT_EQ(served.content_type, expected->second) << entry.path;
    }
}

}  // namespace
}  // namespace qn::config

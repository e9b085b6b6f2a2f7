/*
 * Answers the page's questions about local files from the disk alone: a cheap look at many paths,
 * or the full hash of one.
 */
#include "fb/file_facts.h"

#include <algorithm>

#include "base/file_read.h"
#include "fb/file_entries.h"
#include "net/sha256.h"

namespace qn::fb {

namespace file_read = base::file_read;
namespace json = base::json;

base::json::Value file_info_reply(const std::vector<std::string>& paths) {
    json::Value out = json::Value::array();
    const std::size_t count = std::min(paths.size(), kFileInfoMaxPaths);
    for (std::size_t k = 0; k < count; ++k) {
        const auto info = file_read::path_info(paths[k]);
        const bool exists = info && info->kind == file_read::FileKind::regular;
        // `info` may be empty when `exists` is false, so the size is read from it only behind that
        // test.
        out.push_back(json::Value{{"path", paths[k]}, {"exists", exists}, {"size", exists ? info->size : 0}});
    }
    return out;
}

FbResult<base::json::Value> file_sha_reply(const std::string& path) {
    const auto info = file_read::path_info(path);
    // A folder and a missing path give the same code as a failed read, so the page has one case to
    // handle.
    if (!info || info->kind != file_read::FileKind::regular) return std::unexpected(fb_error(kLocalChanged));
    auto sha = net::sha256_file(path);
    if (!sha) return std::unexpected(fb_error(kLocalChanged));
    return json::Value{{"sha256", std::move(*sha)}, {"size", info->size}};
}

}  // namespace qn::fb

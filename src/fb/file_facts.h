#pragma once
// Plain facts about local files for the page before a send: whether paths
// name regular files and their sizes, and the SHA-256 of one file. Neither
// needs the review store.
#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "fb/api/fb_error.h"

namespace qn::fb {

// More paths than this in one call are ignored.
inline constexpr std::size_t kFileInfoMaxPaths = 500;

// [{path, exists, size}] for the first 500 paths, in order; a folder or a path
// that cannot be examined is {exists: false, size: 0}. Metadata only, so it
// may answer on the main thread.
base::json::Value file_info_reply(const std::vector<std::string>& paths);

// {sha256, size}; "local:changed" for a path that is missing, a folder or
// unreadable. Reads the whole file: off the main thread.
FbResult<base::json::Value> file_sha_reply(const std::string& path);

}  // namespace qn::fb

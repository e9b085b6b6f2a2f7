/*
 * Normalises a path into a list of names by text alone, and compares two such lists by prefix.
 */
#include "base/path_parts.h"

#include <algorithm>

namespace qn::base {

PathParts lexical_parts(const std::filesystem::path& path) {
    PathParts parts;
    const bool rooted = path.has_root_directory();
    if (rooted) parts.push_back(path.root_directory().string());
    for (const auto& piece : path.relative_path()) {
        const std::string& name = piece.native();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // The root part is not a name to take back: "/a/../../b" gives "/", "b", while the
            // relative "a/../../b" gives "..", "b".
            const bool name_before = parts.size() > (rooted ? 1U : 0U) && parts.back() != "..";
            if (name_before) {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(name);
            }
            continue;
        }
        parts.push_back(name);
    }
    return parts;
}

bool parts_below(std::span<const std::string> outer, std::span<const std::string> inner) {
    // The size test comes first because std::equal reads as many parts from inner as outer has.
    return outer.size() < inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool parts_within(std::span<const std::string> outer, std::span<const std::string> inner) {
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace qn::base

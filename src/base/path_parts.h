#pragma once
// A path as the list of its parts, and the one test of whether a path lies
// below a folder on those lists. Nothing here touches the disk: callers that
// must see through links resolve first and compare after.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qn::base {

using PathParts = std::vector<std::string>;

// The root ("/") when the path has one, then its names. Repeated and
// trailing separators add nothing, "." is dropped, ".." takes back the last
// name (never the root; at the front of a relative path it stays).
PathParts lexical_parts(const std::filesystem::path& path);

// Whether `inner` lies strictly below `outer`: it has more parts, and each
// part of `outer` equals, byte for byte, the part of `inner` at its place.
// A folder is not below itself; an empty `outer` holds every non-empty path.
bool parts_below(std::span<const std::string> outer, std::span<const std::string> inner);

// `parts_below`, or the same list.
bool parts_within(std::span<const std::string> outer, std::span<const std::string> inner);

}  // namespace qn::base

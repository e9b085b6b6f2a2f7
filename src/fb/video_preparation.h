#pragma once
// The review side's preparation of a version's video: pointing a montage
// snapshot's clips at the files rendered for its nested compositions.
#include <map>
#include <string>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::fb {

inline constexpr std::string_view nested_prefix = "fbnested:";

// Every clip object whose "path" is "fbnested:{key}" gets the rendered
// file of that key; "nested" when a key has no render (clips changed
// before stay changed). A value that is not an array is left alone.
base::Result<void> collect_snapshot_paths(base::json::Value& clips, const std::map<std::string, std::string>& renders);

}  // namespace qn::fb

#pragma once
// Whether a path lies inside a folder, as the review store judges it: both
// sides in their normal form, compared part by part. The store deletes only
// what this puts inside its own folders.
#include <filesystem>

#include "base/path_parts.h"

namespace qn::fb {

// The normal form: the real path (links resolved) of the deepest ancestor
// that exists, with the names below it that do not exist appended ("."
// dropped, ".." taking back a name). A path none of whose ancestors resolves
// is taken as written. Parts compare exactly: letter case counts here.
base::PathParts path_key_components(const std::filesystem::path& path);

// Strictly below: a folder is not inside itself. Never fails.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace qn::fb

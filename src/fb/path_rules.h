#pragma once
// Whether a path lies inside a folder, as the review store judges it: both
// sides in their normal form, compared part by part. The store deletes only
// what this puts inside its own folders.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/path_parts.h"

namespace qn::fb {

// The normal form: the real path (links resolved) of the deepest ancestor
// that exists, with the names below it that do not exist appended ("."
// dropped, ".." taking back a name). A path none of whose ancestors resolves
// is taken as written. Parts compare exactly: letter case counts here.
base::PathParts path_key_components(const std::filesystem::path& path);

// Strictly below: a folder is not inside itself. Never fails.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The two steps of the normal form that only Windows paths need: the final
// names the system gives there carry a verbatim prefix and compare without
// regard to letter case. POSIX paths never carry the prefix and compare
// exactly, so the normal form above applies neither.
//
// "\\?\UNC\server\share" becomes "\\server\share", "\\?\C:\x" becomes
// "C:\x"; any other text is kept.
std::string strip_verbatim_prefix(std::string_view text);
// The part at `at` lower-cased by the full Unicode rules ("İ" as "i̇", a
// word-final "Σ" as "ς"), `at` moved past it; none past the last part.
std::optional<std::string> next_lower_component(const base::PathParts& parts, std::size_t& at);

}  // namespace qn::fb

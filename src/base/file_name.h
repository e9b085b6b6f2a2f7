#pragma once
// File name, stem and extension of a path text, with "/" as the separator:
// - the file name is the last component that is neither empty nor "." (so a
//   trailing separator does not empty it); none for "/", "" and a path whose
//   last component is "..";
// - the extension is the text after the name's last dot, where a dot that is
//   the name's first character does not count: ".qnlink" has none, "a." has
//   an empty one;
// - the stem is the name without that dot and extension, else the whole name.
// std::filesystem's filename(), stem() and extension() differ on exactly
// these edges.
#include <optional>
#include <string_view>

namespace qn::base::file_name {

std::optional<std::string_view> name_of(std::string_view path);
std::optional<std::string_view> extension_of_name(std::string_view name);
std::string_view stem_of_name(std::string_view name);

// The extension of the path's file name; none without a name or a dot.
std::optional<std::string_view> extension_of(std::string_view path);

}  // namespace qn::base::file_name

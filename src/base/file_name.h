#pragma once
// The name, stem and extension of a path text, as the program's stored names
// use them. They differ from std::filesystem on exactly the edges that
// matter here: a trailing "/" does not empty the name ("/x/Shots/" is
// "Shots"), and a dot that is a name's first character starts no extension
// (".env" has none, its stem is ".env").
#include <optional>
#include <string_view>

namespace qn::base::file_name {

// The last component of `path`, without trailing "/" or "/." parts; "" when
// the path names no file ("", "/", "..", "a/..").
std::string_view name_of(std::string_view path);

// The text after the last dot of `name` when that dot is not its first
// character: "a.tar.gz" gives "gz", "a." gives "", ".env", "README", "." and
// ".." give none. `name` is one component (see name_of).
std::optional<std::string_view> extension_of(std::string_view name);

// `name` without its extension and the dot before it: "a.tar.gz" gives
// "a.tar", ".env" gives ".env".
std::string_view stem_of(std::string_view name);

}  // namespace qn::base::file_name

#pragma once
// The name, stem and extension of a path text, as the program's stored names
// use them. They differ from std::filesystem on exactly the edges that
// matter here: a trailing "/" does not empty the name ("/x/Shots/" is
// "Shots"), and a dot that is a name's first character starts no extension
// (".env" has none, its stem is ".env").
#include <optional>
#include <string>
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

// Whether Windows takes `name` for a device: the part before its first dot,
// trailing blanks ignored, is CON, PRN, AUX, NUL, COM1–COM9 or LPT1–LPT9
// (the digit may be ¹, ² or ³) in any ASCII letter case.
bool names_device(std::string_view name);
// `name` with "_" after the part before its first dot when it names a
// device ("con.txt" gives "con_.txt", "LPT1" gives "LPT1_"); else as it is.
std::string mend_device_name(std::string name);

}  // namespace qn::base::file_name

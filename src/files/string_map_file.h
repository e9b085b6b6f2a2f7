#pragma once
// The files area's JSON maps of text to text (_index.json, _refs.json,
// _meta.json): one object, every value a string, strict UTF-8 without a
// byte-order mark. A missing, unreadable or damaged file reads as empty and
// is not set aside: the next write replaces it whole. Written with two
// blanks of indentation, members in byte order, no final newline, "{}" when
// empty, through the atomic write.
#include <filesystem>
#include <map>
#include <string>

#include "base/error.h"

namespace qn::files {

using StringMap = std::map<std::string, std::string>;

StringMap read_string_map(const std::filesystem::path& file);
// Creates the file's folder when missing; the error is atomic_write's text.
base::Result<void> write_string_map(const std::filesystem::path& file, const StringMap& map);

}  // namespace qn::files

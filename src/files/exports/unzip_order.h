#pragma once
// The order of the files found after unzipping: project documents first.
#include <string_view>

namespace qn::files {

// False for a file whose extension is "qnd" in any letter case, true for
// everything else (no name, "..", no extension, a leading dot only). A stable
// sort by this key puts project documents first and keeps the rest in order.
bool unzip_sort_key(std::string_view path);

}  // namespace qn::files

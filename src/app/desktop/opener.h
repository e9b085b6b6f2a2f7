#pragma once
// Opening addresses and paths outside the program, with the desktop's
// default handler (xdg-open).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::app {

// The schemes a link of the page may open outside: http, https, mailto, tel.
bool opens_outside(std::string_view url);

// Hands `target` (an address or a path) to the desktop's opener and returns
// at once; the opened program is not the program's child to end.
base::Result<void> open_external(const std::string& target);

// Opens the folder that holds `path`.
base::Result<void> reveal_in_folder(const std::filesystem::path& path);

}  // namespace qn::app

#pragma once
// The two rules both update commands and the self-updater share, so that
// they never disagree about what is newer or what fits this system.
#include <string_view>

namespace qn::update {

// True when `candidate` is newer than `current`: dotted parts compared as
// numbers (leading digits only, missing parts 0), blanks around ignored.
bool version_newer(std::string_view current, std::string_view candidate);

// True when the package at `url` may belong to `system` ("windows", "macos",
// "darwin"; any other name counts as Linux). An address of no known kind fits every system.
bool package_kind_fits(std::string_view url, std::string_view system);

}  // namespace qn::update

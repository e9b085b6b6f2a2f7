#pragma once
// The tools of the catalogue file that end-to-end runs name in place of the
// compiled-in tables: its member "tools", a list of entries with the members
// of a tool catalogue entry and one Linux asset each. Other members of the
// file are left to the readers of other tables.
#include <filesystem>
#include <optional>
#include <string_view>

#include "ai/tools.h"
#include "base/error.h"

namespace qn::ai {

// None when the file has no "tools". An entry needs its id, its program
// stem and its Linux asset; unknown members, a repeated id or a member of
// another kind fail with a text that names it.
base::Result<std::optional<ToolCatalog>> parse_test_tools(std::string_view text);
base::Result<std::optional<ToolCatalog>> read_test_tools(const std::filesystem::path& file);

}  // namespace qn::ai

#pragma once
// The catalogue that end-to-end runs put in place of the compiled-in one:
// a JSON file {"models": [...]} whose entries carry the members of a
// catalogue entry, their "assets" those of a model file. Other members of
// the file are left to the readers of other tables.
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "models/model_catalog.h"

namespace qn::models {

// An entry needs its id and assets; every other member may be missing.
// Unknown members of an entry or a file, a repeated id or a member of
// another kind fail with a text that names it.
base::Result<Catalog> parse_test_catalog(std::string_view text);
base::Result<Catalog> read_test_catalog(const std::filesystem::path& file);

}  // namespace qn::models

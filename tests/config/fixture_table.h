#pragma once
// The table packed from tests/config/fixtures/ui by the same build step as
// the program's own, and the folders both tables were packed from.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/assets.h"

namespace qn::config {
const AssetTable& fixture_assets();
}

namespace qn::config::testing {

inline std::filesystem::path embedded_dist() { return QN_EMBEDDED_DIST; }
inline std::filesystem::path fixture_dist() { return QN_FIXTURE_DIST; }

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return std::move(data).str();
}

}  // namespace qn::config::testing

#pragma once
// Writing whole files for the updater tests.
#include <filesystem>
#include <fstream>
#include <string>

namespace qn::update::testing {

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace qn::update::testing

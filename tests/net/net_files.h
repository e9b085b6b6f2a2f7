#pragma once
// Whole files in and out for the network tests, bytes exactly as stored.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qn::net::testing {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string out(std::filesystem::file_size(p), '\0');
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    return out;
}

// Missing parent folders are made first.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace qn::net::testing

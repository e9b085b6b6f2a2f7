#pragma once
// Texts the shell takes from its surroundings: environment variables and
// whole files.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "base/text.h"

namespace qn::app {

// The variable's value when it is set and valid UTF-8.
inline std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !base::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// The whole file; none when it cannot be read.
inline std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto text = base::file_io::read_all(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace qn::app

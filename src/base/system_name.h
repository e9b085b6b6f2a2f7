#pragma once
// The running system: the kernel's own description, the distribution's name
// from os-release and the size of the physical memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qn::base {

struct SystemName {
    std::string sysname;  // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
};

// The kernel's own description of itself, or none when uname fails.
std::optional<SystemName> system_name();

// The distribution's name from an os-release text: PRETTY_NAME, else NAME
// and VERSION joined by a blank; quotes and backslash escapes removed. Empty
// when neither is there.
std::string os_release_name_of(std::string_view text);
// The same of the file (/etc/os-release); empty when it cannot be read.
std::string os_release_name(const std::filesystem::path& file = "/etc/os-release");

// The installed physical memory in bytes; none when it cannot be read.
std::optional<std::uint64_t> total_memory_bytes();

}  // namespace qn::base

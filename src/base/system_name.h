#pragma once
// The running system: the kernel's own description, the distribution's name
// from os-release, the size of the physical memory and what of it is free.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

// The "Key:   123 kB" lines of a /proc text (meminfo, a process's status or
// smaps_rollup), in bytes; other lines are left out.
std::map<std::string, std::uint64_t, std::less<>> proc_kb_fields(std::string_view text);

// What the kernel counts as available without swapping (MemAvailable of
// /proc/meminfo); none when it cannot be read.
std::optional<std::uint64_t> available_memory_bytes();

}  // namespace qn::base

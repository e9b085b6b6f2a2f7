#pragma once
// The running kernel's name, release and machine, as uname reports them.
#include <optional>
#include <string>

namespace qn::base {

struct SystemName {
    std::string sysname;  // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
};

// The kernel's own description of itself, or none when uname fails.
std::optional<SystemName> system_name();

}  // namespace qn::base

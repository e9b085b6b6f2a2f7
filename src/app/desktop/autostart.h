#pragma once
// Starting with the desktop session: an XDG autostart entry that runs the
// program with "--autostart".
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace qn::app {

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop; none without a home.
std::optional<std::filesystem::path> autostart_entry_path(const std::string& identifier);

// The entry's text for `executable`, quoted as desktop entries require.
std::string autostart_entry_text(const std::string& name, const std::filesystem::path& executable);

base::Result<void> autostart_enable(const std::filesystem::path& entry, const std::string& name,
                                    const std::filesystem::path& executable);
base::Result<void> autostart_disable(const std::filesystem::path& entry);
// True when the entry exists and is not switched off.
bool autostart_is_enabled(const std::filesystem::path& entry);

}  // namespace qn::app

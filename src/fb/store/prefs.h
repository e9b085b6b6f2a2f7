#pragma once
// prefs.json: the user's choices for the exchange (the received-files
// folder, a folder move under way, the exchange switched off, the notice
// acknowledged). Callers that change it hold the review store lock around
// load, change and save; neither function takes it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qn::fb {

inline constexpr std::string_view kPrefsFileName = "prefs.json";

// A move of the received files that has not ended.
struct MoveState {
    std::string to;                 // the destination folder
    std::vector<std::string> left;  // item keys still to move
    std::uint32_t moved = 0;
    std::int64_t started_at = 0;
};

struct Prefs {
    std::optional<std::string> files_dir;  // none: "files" in the store folder
    std::optional<MoveState> moving;
    std::optional<std::int64_t> off_at;     // set: the exchange is off
    std::optional<std::int64_t> notice_at;  // set: the notice was acknowledged
};

// The preferences in prefs.json: all none when the file is not there or was
// set aside as unparsable (a `moving` without `to` among them); "disk:io"
// when it cannot be read.
base::Result<Prefs> load_prefs(const std::filesystem::path& folder);
// Writes all four members (none as null); the atomic write's error text on failure.
base::Result<void> save_prefs(const std::filesystem::path& folder, const Prefs& prefs);

// The text forms, for the loader, the saver and their tests.
base::Result<Prefs> prefs_from_text(std::string_view text);
std::string prefs_text(const Prefs& prefs);

}  // namespace qn::fb

#pragma once
// Whether a received review item is still whole on disk: every kept file
// present as a regular file (links followed) with its recorded size. Reads
// metadata only, never contents.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qn::app {

inline constexpr std::string_view local_ok = "ok";
inline constexpr std::string_view local_missing = "missing";
inline constexpr std::string_view local_gone = "gone";

// True when `path` leads to a regular file of exactly `size` bytes.
bool kept_file_intact(const std::filesystem::path& path, std::uint64_t size);

// "gone" stays "gone" without a look at the disk; otherwise "missing" at the
// first file that is not intact, "ok" when all are (or there are none).
// `files` is any range of items with `path` and `size` members.
template <class Files>
std::string_view registry_local_state(std::string_view local, const Files& files) {
    if (local == local_gone) return local_gone;
    for (const auto& file : files) {
        if (!kept_file_intact(file.path, file.size)) return local_missing;
    }
    return local_ok;
}

}  // namespace qn::app

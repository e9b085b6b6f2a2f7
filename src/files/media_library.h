#pragma once
// The media library: one flat folder of the files area, `_media`, holding
// the pictures, sounds and videos the user's document uses, and the posters
// the encoder tool takes of videos.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kMediaFolder = "_media";

// <storage root>/files/{name}, created with its missing parents, for the
// folders of the files area that other subsystems fill (the media library,
// the encoder tool's derived files): "storage root not set" without a root,
// else the system's text when it cannot be made.
base::Result<std::filesystem::path> files_area_folder(const std::optional<std::filesystem::path>& storage_root,
                                                      std::string_view name);

// <storage root>/files/_media, created with its missing parents: "storage
// root not set" without a root, else the system's text when it cannot be made.
base::Result<std::filesystem::path> media_dir(const std::optional<std::filesystem::path>& storage_root);
base::Result<std::filesystem::path> media_dir(const storage::StorageEnv& env);

}  // namespace qn::files

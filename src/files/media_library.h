#pragma once
// The media library: one flat folder of the files area, `_media`, holding
// the pictures, sounds and videos the user's document uses, and the posters
// the encoder tool takes of videos. Every file is named by its content, so
// the same bytes stored twice give one file, written once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kMediaFolder = "_media";
inline constexpr std::string_view kBadMediaRefText = "ссылка на медиа недопустима";
inline constexpr std::string_view kFileNotFoundText = "файл не найден";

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

// The extension a media file gets for a given text: leading dots dropped,
// the full Unicode lower-case mapping, "bin" when nothing is left or the
// text holds "/", "\" or ":".
std::string media_extension(std::string_view ext);

// The same for a file: the text after the last dot of the path's last
// component (none for ".bashrc", "..", no dot or a name that is not UTF-8).
std::string media_extension_of(const std::filesystem::path& path);

// "<content name>.<extension>".
std::string media_file_name(std::string_view hash_hex, std::string_view extension);

// Stores `bytes` in `folder` under their media file name and answers the
// name. A name that exists already (a folder too) is left as it is; else the
// atomic write's error text.
base::Result<std::string> save_media_bytes(const std::filesystem::path& folder, std::string_view bytes,
                                           std::string_view ext);

struct SaveMediaArgs {
    std::string base64_data;
    std::string ext;
    static constexpr auto fields =
        std::tuple{base::field("base64Data", &SaveMediaArgs::base64_data), base::field("ext", &SaveMediaArgs::ext)};
};

// `save_media` — task. The base64 is decoded before the storage root is
// looked at, so a broken text answers the decoder's message.
base::Result<std::string> save_media(const storage::StorageEnv& env, const SaveMediaArgs& args);

struct MediaPathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &MediaPathArgs::path)};
};

// `save_media_from_path` — task. Hashes the file in 1 MiB pieces and copies
// it through a partial file, only when the library lacks its content.
base::Result<std::string> save_media_from_path(const storage::StorageEnv& env, const MediaPathArgs& args);

struct GetMediaPathArgs {
    std::string relpath;
    static constexpr auto fields = std::tuple{base::field("relpath", &GetMediaPathArgs::relpath)};
};

// `get_media_path` — task. The full path of a media file that is a regular
// file (links followed). The name is checked before the storage root.
base::Result<std::string> get_media_path(const storage::StorageEnv& env, const GetMediaPathArgs& args);

// Whether a media file name may name a file of the library: not empty, no
// "/", "\" or "..".
bool valid_media_name(std::string_view name);

}  // namespace qn::files

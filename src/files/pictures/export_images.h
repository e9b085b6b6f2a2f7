#pragma once
// Pictures the page places in the export folder (<storage root>/files/_export):
// `save_export_image` writes bytes the page encoded itself (a canvas's data
// URL, a rasterised mask, a frame of an image sequence) exactly as they
// arrive, and `link_export_image` gives a written frame a second name, a
// hard link where the file system allows it, so a repeated frame of a
// sequence costs neither a second encoding nor a second copy.
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kExportFolder = "_export";
inline constexpr std::string_view kUndecodableImageText = "Не удалось разобрать изображение: ";
inline constexpr std::string_view kNoSourceFrameText = "нет исходного кадра: ";

// The export folder below the files area `files`.
fs::path export_dir(const fs::path& files);

// What a data URL or bare Base64 text carries: everything up to and with the
// first comma dropped, then Unicode white space trimmed, then decoded
// strictly; the decoder's message after kUndecodableImageText otherwise.
base::Result<std::string> export_image_bytes(std::string_view base64_data);

struct SaveExportImageArgs {
    std::string name;
    std::string base64_data;
    static constexpr auto fields = std::tuple{base::field("name", &SaveExportImageArgs::name),
                                              base::field("base64Data", &SaveExportImageArgs::base64_data)};
};

// `save_export_image` — task. The export folder is made first (its system
// error unprefixed), then the picture is written whole under the sanitised
// name through the atomic write, replacing a file of that name. The full
// path of the file.
base::Result<std::string> save_export_image(const storage::StorageEnv& env, const SaveExportImageArgs& args);

struct LinkExportImageArgs {
    std::string from;
    std::string to;
    static constexpr auto fields = std::tuple{base::field("from", &LinkExportImageArgs::from),
                                              base::field("to", &LinkExportImageArgs::to)};
};

// `link_export_image` — task. `to` (sanitised) becomes a hard link to the
// regular file `from` (sanitised, links followed), or a complete copy of it
// where no link can be made, replacing what was there. Names that clean to
// the same file change nothing. The full path of `to`; "нет исходного
// кадра: <full path>" without such a source; the copy's error otherwise.
base::Result<std::string> link_export_image(const storage::StorageEnv& env, const LinkExportImageArgs& args);

}  // namespace qn::files

#pragma once
// Numbered series of still images used as one video source: finding the
// other frames of a picked image, copying a chosen set into a folder of its
// own under the storage root with the pattern ffmpeg reads it by, and
// removing that folder again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/derived/derived_media.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view sequences_folder = "_seq";
inline constexpr std::string_view nothing_to_import = "нечего импортировать";
inline constexpr std::string_view names_without_number = "в именах файлов нет числового суффикса";
inline constexpr std::string_view empty_sequence_id = "пустой идентификатор секвенции";
inline constexpr std::string_view file_without_folder = "у файла нет папки";
inline constexpr std::string_view unreadable_file_name = "нечитаемое имя файла";
inline constexpr std::string_view name_without_number = "в имени файла нет числового суффикса";

// The printf-style pattern of a numbered name and its number:
// shot_0012.png gives ("shot_%04d.png", 12), frame12_v2.exr
// ("frame12_v%01d.exr", 2). A "%" of the name is written "%%", as ffmpeg's
// image reader needs it. None without a number.
std::optional<std::pair<std::string, std::uint32_t>> sequence_pattern(std::string_view name);

// The parts by which frames of one series are matched: those of
// split_sequence_name with the extension in lower case.
std::optional<SequenceName> sequence_name_key(std::string_view name);

struct ImportSequenceArgs {
    std::string id;
    std::vector<std::string> paths;
    static constexpr auto fields =
        std::tuple{base::field("id", &ImportSequenceArgs::id), base::field("paths", &ImportSequenceArgs::paths)};
};

struct ImportedSequence {
    std::string dir;
    std::string pattern;
    std::uint32_t start = 0;
    std::uint64_t count = 0;
    std::string name;  // may be empty: the interface then shows its own
    static constexpr auto fields = std::tuple{
        base::field("dir", &ImportedSequence::dir),     base::field("pattern", &ImportedSequence::pattern),
        base::field("start", &ImportedSequence::start), base::field("count", &ImportedSequence::count),
        base::field("name", &ImportedSequence::name),
    };
    bool operator==(const ImportedSequence&) const = default;
};

// `import_sequence`: copies the files into files/_seq/{sanitised id} under
// their names (a file there of the same name is replaced once the copy is
// whole) and describes the series from its lowest-numbered frame. Frames
// copied before a failure stay; `delete_sequence` removes them.
base::Result<ImportedSequence> import_sequence(const MediaEnv& env, const ImportSequenceArgs& args);

struct SequenceIdArgs {
    std::string id;
    static constexpr auto fields = std::tuple{base::field("id", &SequenceIdArgs::id)};
};

// `delete_sequence`: removes the folder with everything in it; a missing one is fine.
base::Result<void> delete_sequence(const MediaEnv& env, const SequenceIdArgs& args);

struct SequenceSiblingsArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &SequenceSiblingsArgs::path)};
};

// `sequence_siblings`: the files of the picked frame's folder with its head,
// tail and extension (letter case aside) and, when its number is padded, its
// digit count, else unpadded numbers; sorted by number, the frame itself
// among them.
base::Result<std::vector<std::string>> sequence_siblings(const SequenceSiblingsArgs& args);

}  // namespace qn::media

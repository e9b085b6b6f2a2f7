/*
 * Copies numbered still images into a folder of their own, deletes that folder again, and lists
 * the frames that belong with a picked one. Import and delete both derive the folder from the
 * sanitised id through sequence_folder, so one id leads both to the same place. Names are taken
 * apart by split_sequence_name, and matching, sorting and patterns work on the parts it returns.
 * Nothing is remembered here between calls.
 */
#include "media/sequences/image_sequences.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/text.h"
#include "files/copyjob.h"
#include "files/sanitize.h"
#include "storage/storage.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// A name's text in a pattern: "%" doubled.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        // For "50%_01.png" the head "50%_" becomes "50%%_", so the finished pattern is
        // "50%%_%02d.png" and the number stays its one field.
        if (c == '%') out += '%';
    }
    return out;
}

base::Result<fs::path> sequence_folder(const MediaEnv& env, std::string_view clean_id) {
    const auto root = MediaEnv::ask(env.storage_root);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    return *root / "files" / sequences_folder / std::string(clean_id);
}

// Unnumbered names first, then by number; equal keys by their bytes.
void sort_frame_names(std::vector<std::string>& names) {
    auto key = [](const std::string& name) {
        const auto parts = split_sequence_name(name);
        // False sorts before true, so a single name without a number moves to the front, where
        // import_sequence takes its pattern from, and the whole set is refused.
        return std::pair{parts.has_value(), parts ? parts->number : 0u};
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto ka = key(a);
        const auto kb = key(b);
        // "a_1.png" and "a_01.png" share the number 1; by bytes "a_01.png" comes first, whatever
        // order the paths were given in.
        return ka != kb ? ka < kb : a < b;
    });
}

// The first frame's stem without the numbering at its end: "shot_v2.0001" gives "shot_v2".
std::string display_name(std::string_view first) {
    std::string_view stem = first.substr(0, first.rfind('.'));
    // Digits further in stay: "frame12_v2.exr" loses its last 2 and stops at "v", giving
    // "frame12_v". A stem of these characters alone, such as "0001", ends up empty.
    while (!stem.empty() && (std::string_view("0123456789-._").find(stem.back()) != std::string_view::npos)) {
        stem.remove_suffix(1);
    }
    return std::string(stem);
}

// The folder a path names its file in; none for an empty path, the root or a bare name.
std::optional<fs::path> folder_of(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // The root has to be caught here: its parent path is the root itself and would pass for a
    // folder.
    if (text.empty() || text == "/") return std::nullopt;
    fs::path parent = fs::path(std::string(text)).parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

bool same_series(const SequenceName& picked, const SequenceName& other) {
    if (other.head != picked.head || other.tail != picked.tail || other.ext != picked.ext) return false;
    // A padded pick fixes the width: "0012" goes with "0100" and "1000" but not with "100". An
    // unpadded 9 goes with 10, as width is not compared then.
    return picked.padded ? other.width == picked.width : !other.padded;
}

}  // namespace

std::optional<std::pair<std::string, std::uint32_t>> sequence_pattern(std::string_view name) {
    const auto parts = split_sequence_name(name);
    if (!parts) return std::nullopt;
    std::string pattern = escaped(parts->head) + "%0" + std::to_string(parts->width) + "d" + escaped(parts->tail) +
                          escaped(parts->ext);
    return std::pair{std::move(pattern), parts->number};
}

std::optional<SequenceName> sequence_name_key(std::string_view name) {
    auto parts = split_sequence_name(name);
    // Lets "a_1.JPG" match "a_2.jpg". sequence_pattern keeps the case as written, because its
    // result has to name files on disk.
    if (parts) parts->ext = base::text::lowercase(parts->ext);
    return parts;
}

base::Result<ImportedSequence> import_sequence(const MediaEnv& env, const ImportSequenceArgs& args) {
    if (args.paths.empty()) return base::fail(std::string(nothing_to_import));
    auto folder = sequence_folder(env, files::sanitize_file_name(args.id));
    if (!folder) return std::unexpected(folder.error());
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));

    std::vector<std::string> names;
    for (const auto& path : args.paths) {
        const std::string_view name = base::file_name::name_of(path);
        if (name.empty()) continue;
        auto copied = files::copy_file_job(path, *folder / std::string(name));
        if (!copied) return std::unexpected(copied.error());
        names.emplace_back(name);
    }
    if (names.empty()) return base::fail(std::string(nothing_to_import));
    sort_frame_names(names);
    // The lowest frame sets pattern and start: shot_0003.png, shot_0001.png and shot_0002.png give
    // "shot_%04d.png", start 1, count 3 and the name "shot".
    auto pattern = sequence_pattern(names.front());
    if (!pattern) return base::fail(std::string(names_without_number));
    return ImportedSequence{base::text::to_valid_utf8(folder->native()), std::move(pattern->first), pattern->second,
                            names.size(), display_name(names.front())};
}

base::Result<void> delete_sequence(const MediaEnv& env, const SequenceIdArgs& args) {
    // Refused before a path is built, since the folder that comes out of the id is removed with
    // its contents.
    if (files::sanitizes_to_nothing(args.id)) return base::fail(std::string(empty_sequence_id));
    auto folder = sequence_folder(env, files::sanitize_file_name(args.id));
    if (!folder) return std::unexpected(folder.error());
    std::error_code error;
    if (!fs::is_directory(*folder, error)) return {};
    fs::remove_all(*folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return {};
}

base::Result<std::vector<std::string>> sequence_siblings(const SequenceSiblingsArgs& args) {
    const auto folder = folder_of(args.path);
    if (!folder) return base::fail(std::string(file_without_folder));
    const std::string_view name = base::file_name::name_of(args.path);
    if (name.empty() || !base::text::is_valid_utf8(name)) return base::fail(std::string(unreadable_file_name));
    const auto picked = sequence_name_key(name);
    if (!picked) return base::fail(std::string(name_without_number));

    auto listing = base::file_io::DirReader::open(*folder);
    if (!listing) return std::unexpected(base::os_error(listing.error()));
    std::vector<std::pair<std::uint32_t, std::string>> found;
    while (auto entry = listing->next()) {
        using base::file_read::FileKind;
        if (!entry->described || entry->info.kind == FileKind::directory || entry->info.kind == FileKind::link) continue;
        if (!base::text::is_valid_utf8(entry->name)) continue;
        const auto other = sequence_name_key(entry->name);
        if (!other || !same_series(*picked, *other)) continue;
        found.emplace_back(other->number, base::text::to_valid_utf8((*folder / entry->name).native()));
    }
    // The loop ends at the end of the folder and on a read error alike; without this check a
    // cut-off listing would pass for the whole series.
    if (listing->failure() != 0) return std::unexpected(base::os_error(listing->failure()));
    // Text order would put "shot_10.png" before "shot_9.png". Equal numbers, as in "a_1.JPG" and
    // "a_1.jpg", keep the order of the listing.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}

}  // namespace qn::media

/*
 * Holds the shared steps behind cached media files: a key is hashed from the source's path, size
 * and time, the file is encoded under a part name, and a rename gives it the final name. A reader
 * can thus take a non-empty regular file under a final name as finished. The numbered-frame
 * helpers work on names alone and do not open the frames.
 */
#include "media/derived/derived_media.h"
#include "media/args/graph_values.h"

#include <cerrno>
#include <system_error>

#include "base/file_read.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "files/media_library.h"
#include "media/args/number_text.h"
#include "media/encoder/tool_process.h"
#include "storage/fingerprint.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

using base::text::is_ascii_digit;

// Appends the low byte first whatever the machine's byte order, so keys agree everywhere: 258
// becomes 02 01 and six zero bytes.
void append_le64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

// The views returned point at literals, so they outlive the lower-cased copy.
std::optional<std::string_view> image_sequence_ext(std::string_view codec) {
    const std::string id = base::text::lowercase_ascii(codec);
    if (id == "png") return "png";
    if (id == "jpg" || id == "jpeg") return "jpg";
    if (id == "webp") return "webp";
    if (id == "tiff") return "tif";
    return std::nullopt;
}

// Scans back from the end of the stem, first over the tail, then over the digits.
// "shot_0012_v.png" gives head "shot_", number 12, width 4, padded, tail "_v" and ext ".png".
std::optional<SequenceName> split_sequence_name(std::string_view name) {
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
    std::size_t end = stem.size();
    while (end > 0 && !is_ascii_digit(stem[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t begin = end;
    while (begin > 0 && is_ascii_digit(stem[begin - 1])) --begin;
    std::uint64_t number = 0;
    for (std::size_t i = begin; i < end; ++i) {
        number = number * 10 + static_cast<std::uint64_t>(stem[i] - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the run is;
        // leading zeros do no harm.
        if (number > 0xFFFFFFFFull) return std::nullopt;
    }
    SequenceName out;
    out.head = std::string(stem.substr(0, begin));
    out.tail = std::string(stem.substr(end));
    out.ext = std::string(ext);
    out.width = end - begin;
    out.number = static_cast<std::uint32_t>(number);
    out.padded = out.width >= 2 && stem[begin] == '0';
    return out;
}

// The listing keeps its place, so calling again goes on to the next match. Matches come in the
// listing's order, not by number.
std::optional<fs::path> next_sequence_frame(base::file_io::DirReader& listing, std::string_view prefix,
                                            std::string_view suffix) {
    while (auto entry = listing.next()) {
        if (!entry->described || !base::text::is_valid_utf8(entry->name)) continue;
        const std::string_view name = entry->name;
        // Leaves at least one character for the number and keeps prefix and suffix from
        // overlapping: "abc" both starts with "ab" and ends with "bc", yet is passed over. It also
        // keeps the length below from going negative.
        if (name.size() <= prefix.size() + suffix.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        bool digits = true;
        for (char c : number) digits = digits && is_ascii_digit(c);
        if (digits) return listing.folder() / entry->name;
    }
    return std::nullopt;
}

base::Result<fs::path> proxies_dir(const MediaEnv& env) {
    return files::files_area_folder(MediaEnv::ask(env.storage_root), proxies_folder);
}

std::string cache_key_of(std::string_view path_text, std::optional<std::uint64_t> size,
                         std::optional<std::uint64_t> mtime_seconds) {
    std::string message(path_text);
    // 0xFF does not occur in valid UTF-8, so it marks where the path ends and the numbers begin.
    message += '\xff';
    if (size) append_le64(message, *size);
    // A time without a size is dropped, so the first eight bytes after the mark can be read one
    // way, as the size.
    if (size && mtime_seconds) append_le64(message, *mtime_seconds);
    return storage::hash_hex(storage::sip_hash(message));
}

// A source whose attributes cannot be read still gets a key, from its path alone.
std::string source_cache_key(const fs::path& path) {
    const std::string text = base::text::to_valid_utf8(path.native());
    const auto info = base::file_read::path_info(path);
    if (!info) return cache_key_of(text, std::nullopt, std::nullopt);
    std::optional<std::uint64_t> seconds;
    // Division drops the fraction: 1,999,999,999 ns counts as second 1. A negative time is left
    // out and the size still counts.
    if (info->mtime_ns >= 0) seconds = static_cast<std::uint64_t>(info->mtime_ns / 1'000'000'000);
    return cache_key_of(text, info->size, seconds);
}

// "-ss" before "-i" seeks in the input instead of decoding up to the moment. The -2 lets ffmpeg
// choose a width that keeps the proportions and is even.
std::vector<std::string> grab_frame_args(const std::string& source, const fs::path& output, std::uint32_t height,
                                         double seconds) {
    return {"-hide_banner", "-loglevel", "error", "-ss", fixed3(seconds), "-i", encoder_path(source), "-frames:v", "1",
            "-an", "-vf", "scale=-2:" + std::to_string(height), "-q:v", "5", "-y", encoder_path(output.string())};
}

bool grab_scaled_frame(const MediaEnv& env, const fs::path& ffmpeg, const std::string& source, const fs::path& output,
                       std::uint32_t height, double seconds) {
    auto ran = run_tool_bounded(tool_process(ffmpeg, grab_frame_args(source, output, height, seconds)), env.grab_limit);
    return ran && ran->status.success() && reusable_file(output);
}

bool reusable_file(const fs::path& path) {
    const auto info = base::file_read::link_info(path);
    return info && info->kind == base::file_read::FileKind::regular && info->size > 0;
}

// The part lies in the folder of the final file, so the rename in publish_part stays within one
// file system.
fs::path part_path(const fs::path& final_path) {
    return final_path.parent_path() / (final_path.stem().string() + ".part" + final_path.extension().string());
}

base::Result<fs::path> reserve_part_beside(const fs::path& dest) {
    // Starting at EEXIST lets the loop begin. A taken name is tried again with a new suffix, up to
    // 16 times; another error ends the loop at once and is the one reported.
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        fs::path part = dest.parent_path() / ("." + dest.stem().string() + "." + base::temp_files::random_suffix() +
                                             ".part" + dest.extension().string());
        auto made = base::file_io::create_exclusive(part, 0644);
        if (made) return part;
        error = made.error();
    }
    return std::unexpected(base::os_error(error));
}

base::Result<void> publish_part(const fs::path& part, const fs::path& final_path) {
    if (const int error = base::file_io::rename_path(part, final_path); error != 0) {
        return std::unexpected(base::os_error(error));
    }
    return {};
}

base::Result<void> run_into_part(const MediaEnv& env, FfmpegState& state, const FfmpegJob& run,
                                 const fs::path& final_path) {
    auto ran = run_ffmpeg_job(env, state, run);
    // The rename's outcome replaces the run's, so a failed rename also reaches the removal below.
    // A job without an output publishes and removes nothing.
    if (ran && run.output) ran = publish_part(*run.output, final_path);
    if (!ran && run.output) base::file_io::remove_file(*run.output);
    return ran;
}

}  // namespace qn::media

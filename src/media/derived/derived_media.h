#pragma once
// Small pieces that every file derived from a user's media stands on: the
// extension of an image-sequence export, the parts of a numbered frame name,
// the matching of frame files, the folder of derived files, the key that
// names a derived file after its source, and the grab of one small frame.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/media_env.h"

namespace qn::media {

// The file extension of an image-sequence export: "png" → "png", "jpg" and
// "jpeg" → "jpg", "webp" → "webp", "tiff" → "tif", ASCII letter case aside;
// none for every other id ("tif" and "exr" among them).
std::optional<std::string_view> image_sequence_ext(std::string_view codec);

// The parts of a numbered frame name: head, the number, tail, extension.
struct SequenceName {
    std::string head;  // before the number
    std::string tail;  // between the number and the extension
    std::string ext;   // from the last dot, the dot included; empty without one
    std::size_t width = 0;  // digits as written
    std::uint32_t number = 0;
    bool padded = false;  // two or more digits, the first "0"
    bool operator==(const SequenceName&) const = default;
};

// The number is the last run of ASCII digits before the extension; none
// without one or when it exceeds 4294967295.
std::optional<SequenceName> split_sequence_name(std::string_view name);

// The next entry of the listing named prefix, one or more ASCII digits, then
// suffix (the entry may be a folder); entries that cannot be described or
// whose name is not valid UTF-8 are passed over. None at the end.
std::optional<std::filesystem::path> next_sequence_frame(base::file_io::DirReader& listing, std::string_view prefix,
                                                         std::string_view suffix);

inline constexpr std::string_view proxies_folder = "_proxies";

// <storage root>/files/_proxies, created with its missing parents: "storage
// root not set" without a root, the system's text when it cannot be made.
base::Result<std::filesystem::path> proxies_dir(const MediaEnv& env);

// SipHash-1-3 with zero keys over the text's bytes and 0xFF, then the size
// and the whole seconds since 1970 (each 8 bytes, little-endian) when known.
std::string cache_key_of(std::string_view path_text, std::optional<std::uint64_t> size,
                         std::optional<std::uint64_t> mtime_seconds);

// 16 lower-case hexadecimal digits naming every file derived from the file
// at `path`: the path as written (invalid UTF-8 repaired), its size when its
// attributes can be read and its modification second when not before 1970.
// A changed size or modification second gives a new key; never fails.
std::string source_cache_key(const std::filesystem::path& path);

// The run of grab_scaled_frame: "-ss" with three decimals before the input,
// one frame, "scale=-2:{height}", "-q:v" "5".
std::vector<std::string> grab_frame_args(const std::string& source, const std::filesystem::path& output,
                                         std::uint32_t height, double seconds);

// True when ffmpeg exited with 0 within the grab limit and left a non-empty
// file at `output`; every other outcome is false, without a message.
bool grab_scaled_frame(const MediaEnv& env, const std::filesystem::path& ffmpeg, const std::string& source,
                       const std::filesystem::path& output, std::uint32_t height, double seconds);

// A derived file that may be reused: a regular file (no link) holding at
// least one byte. Anything else under a derived name is made again.
bool reusable_file(const std::filesystem::path& path);

// The name a derived file is written under until its run succeeded, with its
// extension kept for the tool: "{key}v.mp4" is made as "{key}v.part.mp4", so a
// run cut short never leaves a file under the final name.
std::filesystem::path part_path(const std::filesystem::path& final_path);

// A new empty file beside `dest` to encode into before it takes the name:
// ".{stem}.{random}.part{ext}", hidden, the extension kept for the tool.
// Fails with the system's text.
base::Result<std::filesystem::path> reserve_part_beside(const std::filesystem::path& dest);

// Moves the finished part over its final name; the system's text on failure.
base::Result<void> publish_part(const std::filesystem::path& part, const std::filesystem::path& final_path);

// Runs the encoder into its output, a part file, and moves the part over
// `final_path` once the run succeeded; the part is gone after any failure.
base::Result<void> run_into_part(const MediaEnv& env, FfmpegState& state, const FfmpegJob& run,
                                 const std::filesystem::path& final_path);

// The file stem of a derived copy whose source path has none.
inline std::string default_clip_label() { return "clip"; }

}  // namespace qn::media

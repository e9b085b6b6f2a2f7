#pragma once
// Opening a received answer: its downloaded package turned into what the
// interface shows. The pictures and sounds it carries as data URLs and the
// long number tracks of its walkthrough record become files of one "open"
// folder beside the package, and the answer names them by local path.
//
// The package comes from another user: only media types the page can show
// safely are written, every file name is built from a checked key, and the
// folder belongs to one package (its SHA-256 is kept there), so a replaced
// answer never shows files of the one before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::string_view kAnswerMissing = "answer:missing";
inline constexpr std::string_view kAnswerNoPackage = "answer:no_package";
inline constexpr std::string_view kAnswerBadPackage = "answer:bad_package";
// A larger package is refused; this many bytes pass.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{256} << 20;
inline constexpr std::size_t kMaxMediaKeyChars = 80;
inline constexpr std::string_view kOpenFolderName = "open";
// The "open" folder's record of the package it was written for.
inline constexpr std::string_view kOpenPackageMark = ".package.sha256";

struct DataUrl {
    std::string mime;   // ASCII letters lowered; may be empty
    std::string bytes;  // decoded
};

// "data:<mime>;base64,<data>": the header up to the first comma must end in
// ";base64" (exact case), the data (trimmed) is strict Base64. None otherwise.
std::optional<DataUrl> parse_data_url(std::string_view text);

// The file extension of a MIME type (ASCII case ignored); "bin" for any
// type the table does not know, the empty one included.
std::string_view ext_for_mime(std::string_view mime);

// The types an opened answer may carry as files: pictures the page shows as
// they are, sound and video it feeds to players. Script-bearing and text
// types (SVG, HTML …) never reach the disk.
bool answer_media_allowed(std::string_view mime);

// 1 to 80 characters, each an ASCII letter, digit, "_" or "-".
bool is_media_key(std::string_view key);

// The first entry of `open_dir`, in listing order, whose name without its
// last extension is "m-" + key; none when there is none or the listing fails.
std::optional<std::filesystem::path> find_cached_media(const std::filesystem::path& open_dir, std::string_view key);

// The record's `key`: a non-empty array of numbers whose length is a
// multiple of `per_row` becomes {"src": <open_dir>/<key>.json, "n": rows},
// written as compact JSON unless a regular file of that name is there (a
// failed write still answers the path); any other value is removed. A
// record without the key stays as it is.
void externalize_track(base::json::Value& record, std::string_view key, const std::filesystem::path& open_dir,
                       std::size_t per_row);

// `fb_answer_open` {answerId}: {answer_id, thread_id, n, package, audio,
// media}. Reads registry.json without the lock and changes no store file.
// "net:other" without a state; "answer:missing", "answer:no_package",
// "answer:bad_package", "disk:io" when the "open" folder cannot be made or
// cleared. Logs "fb.answer.open media=<count>" with ok true.
FbResult<base::json::Value> fb_answer_open(const FbState* state, std::int64_t answer_id);

}  // namespace qn::fb

#pragma once
// What a version or an answer handed in for sending must be: the request
// records the page sends and the rules a version passes before it is queued
// (kind against roles, frames, the account's size limits, the preset).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/api/me.h"
#include "fb/file_entries.h"
#include "fb/store/records.h"

namespace qn::fb {

inline constexpr std::string_view kKindMismatch = "kind_mismatch";
inline constexpr std::string_view kFramesBad = "frames:bad";
inline constexpr std::string_view kTooLarge = "too_large";
inline constexpr std::string_view kTooManyImages = "too_many_images";
inline constexpr std::string_view kLayoutTooLarge = "layout_too_large";
inline constexpr std::string_view kPrepFailed = "prep:failed";
// A layout longer than this as compact JSON is refused; this many passes.
inline constexpr std::size_t kMaxLayoutBytes = 65536;

// `req` of fb_send_version.
struct SendVersion {
    std::string session;
    std::int64_t link_id = 0;
    std::string title;
    std::string kind;  // "images", "video", "frame"; stored as the job's thread kind
    std::vector<SendFile> files;
    std::optional<std::int64_t> thread_id;  // only a value above 0 counts
    base::json::Value layout;               // null when absent
    bool new_thread = false;
    std::optional<std::string> source;
    std::optional<PrepReq> prep;
    std::optional<std::string> preset;

    // Strict: `new_thread` null refused, integers without a fraction, every
    // file and the preparation by their own rules.
    static base::Result<SendVersion> from_json(const base::json::Value& value);
};

// `req` of fb_send_answer.
struct SendAnswer {
    std::int64_t version_id = 0;
    std::int64_t thread_id = 0;
    std::vector<SendFile> files;
    std::optional<std::int64_t> addition;
    bool share_effect_settings = false;  // absent or null: false

    static base::Result<SendAnswer> from_json(const base::json::Value& value);
};

// A converted file's class by its role text, compared exactly: "Video" is other.
struct SendRole {
    enum class Kind { video, image, frame_full, other };
    Kind kind = Kind::other;
    std::string text;  // the role as given, for `other`

    bool counts_as_image() const { return kind == Kind::image || kind == Kind::frame_full; }
};
SendRole send_role_of(std::string_view role);

enum class Preset { standard, high };

struct LimitBreach {
    std::string_view code;  // "too_many_images" or "too_large"
    std::uint64_t limit = 0;
    std::uint64_t measured = 0;  // the file's size, or the number of images
    std::size_t index = 0;       // of the file concerned
};

// One (size, role) pair per file, in order.
std::vector<std::pair<std::uint64_t, SendRole>> classify_send_roles(const std::vector<UpSrc>& files);

// "kind_mismatch" unless the roles fit the kind: "images" all images,
// "video" exactly one video, "frame" images and full frames; any other kind
// never fits. Empty lists never fit.
base::Result<void> check_kind_files(std::string_view kind, const std::vector<SendRole>& roles);

// The image count against `images_max` first, then the first file larger
// than its limit (video by preset, image and full frame by `image_bytes`,
// other roles unlimited). Equal to a limit passes.
std::optional<LimitBreach> check_file_limits(const std::vector<std::pair<std::uint64_t, SendRole>>& files,
                                             const Limits& limits, Preset preset);

// None and "" give standard; exactly "standard" or "high"; anything else none.
std::optional<Preset> parse_preset(const std::optional<std::string>& preset);

// A frame version's files: at least one; each "frame_full" or "image" with a
// non-empty group; per group exactly one "frame_full", whose item id is the
// group id.
bool frame_files_ok(const std::vector<SendFile>& files);

// The job's preparation: the request's kind, snapshot and duration (negative
// or not a number as 0), rendered to tmp/<job id>.mp4, not done.
Prep make_job_prep(const std::filesystem::path& store, std::string_view job_id, const PrepReq& request);

// The limit errors carry {"limit_bytes", "size_bytes"}.
FbError limit_error(const LimitBreach& breach);

}  // namespace qn::fb

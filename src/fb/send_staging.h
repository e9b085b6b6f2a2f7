#pragma once
// What the page sends must exist as files, because upload jobs name local
// paths: the text of an answer package, a recorded voice, a picture made in
// the page, a picture too large for the account. These commands put such
// data into the store's "tmp", each call under a fresh UUID of its own, and
// answer the path to hand to a send. They never remove what they staged;
// the start-up sweep of "tmp" does. A failed call leaves nothing of its own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::string_view kShrinkFailed = "shrink:failed";
// A decoded picture has at least one byte and at most this many.
inline constexpr std::uint64_t kMaxStagedImageBytes = std::uint64_t{64} << 20;
// The longer side of a shrunk picture, at most (never enlarged).
inline constexpr int kShrinkLongSide = 3840;

// `fb_answer_stage` {name, text, from}: exactly one of `text` (written as
// UTF-8) and `from` (an existing regular file, copied) into
// tmp/ans-<uuid>/<safe name>; the file's path. "net:other" without a
// state, "bad_request" for both or neither, "local:changed" for a `from`
// that is no regular file, "disk:io" when the folder, write or copy fails.
FbResult<std::string> fb_answer_stage(const FbState* state, std::string_view name,
                                      const std::optional<std::string>& text, const std::optional<std::string>& from);

// `fb_stage_image` {name, b64}: strict Base64 of 1 to 64 MiB written to
// tmp/img-<uuid>/<safe name>; {path, size}. "bad_request" for text that is
// no valid Base64 or decodes to a size out of bounds, "disk:io" when the
// folder or the write fails. Logs "fb.img.stage bytes=<size>".
FbResult<base::json::Value> fb_stage_image(const FbState* state, std::string_view name, std::string_view b64);

// Runs the encoder once with `args` (without the program), bounded, and
// waits for its end: whether it exited with 0, or an error when no encoder
// was found, it could not start or it ran past its bound. The start-up
// hands in the encoder tool's own.
using StillEncoder = std::function<base::Result<bool>(const std::vector<std::string>& args)>;

// The encoder's arguments of a shrink: one JPEG frame at quality scale 2,
// Lanczos scaling to at most 3840 pixels on the longer side, the other side
// following the aspect ratio, rounded to even.
std::vector<std::string> shrink_image_args(const std::string& source, const std::string& output);

// `fb_shrink_image` {path}: the picture at `path` as a new JPEG
// tmp/img-<uuid>.jpg, written under a temporary name and renamed once the
// encoder succeeded; {path, size}. "local:changed" for a path that is no
// regular file, "disk:io" when "tmp" cannot be made, "shrink:failed" when
// the encoder is missing, cannot start, fails or the result cannot take its
// name (no output file is left then). Logs "fb.img.shrink bytes=<size>".
FbResult<base::json::Value> fb_shrink_image(const FbState* state, std::string_view path, const StillEncoder& encode);

}  // namespace qn::fb

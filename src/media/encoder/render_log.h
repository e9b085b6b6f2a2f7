#pragma once
// The full log of the last failed encoder run, kept under the storage root
// so that a user can hand it to support.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view render_log_name = "last-render-error.log";

// Replaces files/_export/last-render-error.log with "ffmpeg {args}\n\n{lines}\n"
// and answers its path; none without a storage root or when it cannot be written.
std::optional<std::string> save_render_log(const MediaEnv& env, std::span<const std::string> args,
                                           std::span<const std::string> lines);

}  // namespace qn::media

#pragma once
// What the interface learns of the encoder tool: whether it is usable, where
// it was found, its version and encoders; the fixed notice about the build.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

struct FfmpegStatus {
    bool available = false;
    std::optional<std::string> ffmpeg;
    std::optional<std::string> ffprobe;
    std::optional<std::string> version;
    std::optional<std::string> origin;
    // The listed hardware encoders that passed their trial encode on this machine.
    std::vector<std::string> encoders;
    std::vector<std::string> sw;
    std::optional<std::string> error;
    static constexpr auto fields = std::tuple{
        base::field("available", &FfmpegStatus::available), base::field("ffmpeg", &FfmpegStatus::ffmpeg),
        base::field("ffprobe", &FfmpegStatus::ffprobe),     base::field("version", &FfmpegStatus::version),
        base::field("origin", &FfmpegStatus::origin),       base::field("encoders", &FfmpegStatus::encoders),
        base::field("sw", &FfmpegStatus::sw),               base::field("error", &FfmpegStatus::error),
    };
};

// Never fails: a missing tool is `available` false with `error` null, any
// other failure of the search carries its text.
FfmpegStatus ffmpeg_status(const MediaEnv& env, FfmpegState& state);

// The notice shown about the downloaded build and written beside it: 24
// lines, each ended by "\r\n".
const std::string& ffmpeg_notice();

// Exactly "av1" in any letter case.
bool is_av1(std::string_view codec);

}  // namespace qn::media

#pragma once
// Whether an encoder of the resolved ffmpeg can encode on this machine: one
// second of test pattern through it, true when the run ends well and leaves
// a non-empty file.
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::string_view invalid_encoder_name = "недопустимое имя кодера";

// Non-empty, only ASCII letters, digits, "-" and "_".
bool valid_encoder_name(std::string_view name);

// The run's arguments: the 640x360 test pattern at 30 fps for 1 s through
// the encoder, a pixel format the VideoToolbox encoders accept, "-y" output.
std::vector<std::string> encoder_test_args(std::string_view encoder, const std::filesystem::path& output);

struct TestEncoderArgs {
    std::string encoder;
    static constexpr auto fields = std::tuple{base::field("encoder", &TestEncoderArgs::encoder)};
};

// One trial encode through `ffmpeg`, its output "{prefix}{encoder}.mp4" in
// the private temporary folder. Errors are those of the folder and the start.
base::Result<bool> trial_encode(const MediaEnv& env, const std::filesystem::path& ffmpeg, std::string_view encoder,
                                std::string_view prefix);

// `ffmpeg_test_encoder`. The output is "qn-enc-test-{encoder}.mp4" in the
// program's private temporary folder, removed before and after the run. A
// rejected, failing or hanging encoder (killed after the environment's test
// limit) answers false; errors are the texts of ensure_ffmpeg, the name
// check, the temporary folder and the failed start.
base::Result<bool> ffmpeg_test_encoder(const MediaEnv& env, FfmpegState& state, const TestEncoderArgs& args);

}  // namespace qn::media

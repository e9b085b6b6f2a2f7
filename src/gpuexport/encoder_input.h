#pragma once
// What the GPU export's encoder is given before the export thread exists:
// the sound pre-rendered alone into a file beside the output, and the
// encoder's complete command line around the raw frames on its pipe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gpuexport/output_args.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"

namespace qn::gpuexport {

struct GpuAudio {
    std::string prerender_codec;  // the codec id the pre-render is built for
    Texts final_args;             // the encoder's options for the pre-rendered sound
};

// webm and vp9 re-encode to Opus; every other target copies the pre-render,
// which nested, ProRes and DNxHR make as the MOV-family id.
GpuAudio gpu_audio_args(std::string_view codec);

// "<stem>.gx-audio.mka" beside the output (a leading dot of the name is no
// extension), or "<stem>.gx-audio-{n}.mka" with the first n from 2 whose
// name no file holds, so a file of the user's is never overwritten.
std::filesystem::path audio_prerender_path(const std::filesystem::path& output);

struct AudioPrerender {
    const media::ExportSpec& spec;
    const std::vector<media::ExportClip>& clips;
    const std::vector<media::ExportAdjust>& adjust;
    std::string encoder;
    std::string job;
    std::filesystem::path audio;
};

// The sound through the export pipeline's audio-only road into `audio`,
// reported as the first 3 % of the job: the file, none when there is no
// sound to render, or the runner's text ("cancelled" on a cancel).
base::Result<std::optional<std::filesystem::path>> audio_prerender(const media::MediaEnv& env,
                                                                   media::FfmpegState& state,
                                                                   const std::filesystem::path& ffmpeg,
                                                                   const AudioPrerender& run);

// A background export's thread options (the user's own export leaves them
// to the encoder), the raw frames on standard input, the pre-rendered
// sound, the stream selection and colour tags, then the output arguments.
// `processors` is the count the encoder may run on (0: unknown).
Texts encoder_command_line(const media::ExportSpec& spec, std::string_view encoder, std::string_view pipe_format,
                           const std::optional<std::filesystem::path>& audio, std::uint32_t bits,
                           std::string_view output, unsigned processors);
// The same with the processors this process may run on.
Texts encoder_command_line(const media::ExportSpec& spec, std::string_view encoder, std::string_view pipe_format,
                           const std::optional<std::filesystem::path>& audio, std::uint32_t bits,
                           std::string_view output);

}  // namespace qn::gpuexport

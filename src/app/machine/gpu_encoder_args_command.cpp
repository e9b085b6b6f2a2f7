/*
 * Derives the read-back kind and pixel format from the bit depth, spec and encoder, passes that
 * format to the command line builder, and returns all three results as JSON.
 */
#include "app/machine/gpu_encoder_args_command.h"

#include <filesystem>

#include "base/path_arg.h"
#include "gpuexport/encoder_input.h"
#include "gpuexport/output_args.h"

namespace qn::app {

base::Result<base::json::Value> test_gpu_encoder_args(const GpuEncoderArgsArgs& args) {
    const auto [kind, pix_fmt] = gpuexport::readback_pix_fmt(args.bits, args.spec, args.encoder);
    std::optional<std::filesystem::path> audio;
    // Without a sound file `audio` stays empty, which differs from passing an empty path.
    if (args.audio) audio = std::filesystem::path(*args.audio);
    base::json::Value list = base::json::Value::array();
    for (auto& text : gpuexport::encoder_command_line(args.spec, args.encoder, pix_fmt, audio, args.bits, args.output)) {
        list.push_back(std::move(text));
    }
    base::json::Value answer = base::json::Value::object();
    answer["pixFmt"] = pix_fmt;
    // The kind is answered as its numeric enum value.
    answer["readback"] = static_cast<std::uint32_t>(kind);
    answer["args"] = std::move(list);
    return answer;
}

}  // namespace qn::app

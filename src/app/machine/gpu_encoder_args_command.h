#pragma once
// qn_test_gpu_encoder_args, registered only with --automation: the GPU
// export's pipe format, read-back kind and complete encoder command line
// for a spec, so that a test can run ffmpeg with exactly that list.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/dispatch/command_args.h"
#include "base/json.h"
#include "media/records/export_spec.h"

namespace qn::app {

struct GpuEncoderArgsArgs {
    media::ExportSpec spec;
    std::string encoder;
    std::uint32_t bits = 8;
    std::optional<std::string> audio;  // a pre-rendered sound file
    std::string output;
    static constexpr auto fields =
        std::tuple{arg("spec", &GpuEncoderArgsArgs::spec), arg("encoder", &GpuEncoderArgsArgs::encoder),
                   arg("bits", &GpuEncoderArgsArgs::bits), arg("audio", &GpuEncoderArgsArgs::audio),
                   arg("output", &GpuEncoderArgsArgs::output)};
};

// {pixFmt, readback, args}.
base::Result<base::json::Value> test_gpu_encoder_args(const GpuEncoderArgsArgs& args);

}  // namespace qn::app

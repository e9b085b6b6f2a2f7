// The GPU export's decoders, colour probes and encoder take a path that
// reads as a protocol, a pipe or an option as the local file it names.
#include <gtest/gtest.h>

#include "gpuexport/clip_decoder.h"
#include "gpuexport/encoder_input.h"
#include "gpuexport/native_feed.h"
#include "media/export_args_fixture.h"
#include "media/protocol_paths.h"

namespace qn::gpuexport {
namespace {

using media::testing::PathSlot;

// Feeds path-like strings through the places where the GPU export writes a path into an ffmpeg or
// ffprobe argument. The clip built here goes to decoder_filter_graph as a video, a still or a
// numbered sequence; other slots build the colour probe's and the encoder's lines. A slot pairs a
// label with a function from path to arguments, and expect_file_form checks them all.
media::ExportClip clip_at(std::string path) {
    media::ExportClip clip;
    clip.path = std::move(path);
    clip.kind = "video";
    clip.out = 2;
    clip.speed = 1;
    return clip;
}

TEST(GpuExportEncoderPaths, DecodersProbesAndTheEncoderTakeAProtocolLikePathAsAFile) {
    const media::ExportSpec spec = media::testing::base_spec();
    const std::vector<PathSlot> slots = {
        {"clip", [](const std::string& v) { return decoder_filter_graph(clip_at(v), 25); }},
        {"still",
         [](const std::string& v) {
             auto clip = clip_at(v);
             clip.still = true;
             return decoder_filter_graph(clip, 25);
         }},
        {"sequence",
         [](const std::string& v) {
             // The clip's own path stays empty, so the folder in seq is the one place where the
             // tested string can appear.
             auto clip = clip_at("");
             clip.seq = media::SeqSpec{v, "f%05d.png", 1, 25};
             return decoder_filter_graph(clip, 25);
         }},
        {"clip colours", [](const std::string& v) { return clip_colors_args(v); }},
        {"encoder sound",
         [&](const std::string& v) {
             return encoder_command_line(spec, "libx264", "rgba", std::filesystem::path(v), 8, "/o/a.mp4", 2);
         }},
        {"encoder output",
         [&](const std::string& v) { return encoder_command_line(spec, "libx264", "rgba", std::nullopt, 8, v, 2); }},
        {"image sequence output",
         [&](const std::string& v) {
             // The spec is shared by reference between the slots, so the codec is changed on a
             // copy.
             auto frames = spec;
             frames.codec = "png";
             return encoder_command_line(frames, "png", "rgba", std::nullopt, 8, v + "/f%05d.png", 2);
         }},
    };
    media::testing::expect_file_form(slots);
}

}  // namespace
}  // namespace qn::gpuexport

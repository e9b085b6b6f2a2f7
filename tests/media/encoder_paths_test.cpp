// Every argument list the program hands ffmpeg or ffprobe takes a path that
// reads as a protocol, a pipe or an option as the local file it names.
#include <gtest/gtest.h>

#include "export_args_fixture.h"
#include "media/derived/audio_copy.h"
#include "media/derived/derived_media.h"
#include "media/derived/interpret.h"
#include "media/derived/poster.h"
#include "media/derived/proxies.h"
#include "media/derived/proxy_args.h"
#include "media/derived/reverse_proxy.h"
#include "media/derived/share_copies.h"
#include "media/derived/strip_frames.h"
#include "media/derived/waveform.h"
#include "media/encoder/encoder_test.h"
#include "media/export/review_render.h"
#include "media/export/smart_probe.h"
#include "media/export/smart_render.h"
#include "media/export/smart_segments.h"
#include "media/export/source_colors.h"
#include "media/probe/probe_media.h"
#include "protocol_paths.h"

namespace qn::media {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Makes the single run that the smart batch slots pass in. Only the kind and the source path vary
// between those slots; the frame count and the start stay fixed, so a difference between two
// argument lists comes from the path or the kind alone.
SmartRun smart_run(SmartRunKind kind, std::string source) {
    SmartRun run;
    run.kind = kind;
    run.source = std::move(source);
    run.frames = 25;
    run.from = 1;
    return run;
}

// Each slot pairs a label with a function that puts one string into one path position of one
// argument builder, while the other paths of that call stay plain absolute files. The whole table
// goes to expect_file_form at the end. A new builder, or a new path parameter of an existing one,
// is covered only once it has a slot here, since nothing collects the builders by itself.
TEST(ExportEncoderPaths, EveryBuilderTakesAProtocolLikePathAsAFile) {
    const ExportSpec spec = base_spec();
    // The lambdas capture spec, sound, source and out by reference, and two of them pass the
    // address of sound. These objects therefore have to stand before the table and outlive the
    // check that receives it.
    const fs::path sound = "/w/sound.wav";
    const std::string source = "/m/a.mp4";
    const fs::path out = "/o/out.mp4";
    // The input and the output of one builder sit in separate slots, so a failure names the exact
    // position. For example, "poster source" puts the tested string first and writes to
    // /o/out.mp4, while "poster output" reads /m/a.mp4 and puts the string last.
    const std::vector<PathSlot> slots = {
        // The probes that run before an export and on import.
        {"probe", [](const std::string& v) { return probe_args(v); }},
        {"source colours", [](const std::string& v) { return source_colors_args(v); }},
        {"smart probe", [](const std::string& v) { return smart_probe_args(v); }},
        {"strip duration", [](const std::string& v) { return strip_duration_args(v); }},
        // The smart render's runs, its join and its checks.
        {"smart copy source",
         [&](const std::string& v) {
             // One run goes with one segment file, and here the tested string is the run's source
             // while the segment keeps a plain path.
             return smart_batch_args(spec, "libx264", {smart_run(SmartRunKind::copy, v)}, {"/w/p0000.ts"});
         }},
        {"smart encode source",
         [&](const std::string& v) {
             // The same position under the encode kind, so that neither kind of run is left out of
             // the table.
             return smart_batch_args(spec, "libx264", {smart_run(SmartRunKind::encode, v)}, {"/w/p0000.ts"});
         }},
        {"smart segment",
         [&](const std::string& v) {
             // Now the source is plain and the tested string is the segment file that the batch
             // writes.
             return smart_batch_args(spec, "libx264", {smart_run(SmartRunKind::encode, source)}, {v});
         }},
        {"smart join list", [&](const std::string& v) { return smart_join_args(spec, v, &sound, out); }},
        {"smart join sound",
         [&](const std::string& v) {
             // The sound is passed as a pointer to a path, so the string needs a named path object
             // that lives through the call; the address of a temporary could not be taken.
             const fs::path path = v;
             return smart_join_args(spec, "/w/list.txt", &path, out);
         }},
        {"smart join output", [&](const std::string& v) { return smart_join_args(spec, "/w/list.txt", &sound, v); }},
        {"smart packet count", [](const std::string& v) { return smart_count_args(v); }},
        {"smart seams", [](const std::string& v) { return smart_seam_decode_args({1.0, 2.0}, 25, v); }},
        // Derived media.
        {"frame grab source", [&](const std::string& v) { return grab_frame_args(v, out, 120, 1); }},
        {"frame grab output", [&](const std::string& v) { return grab_frame_args(source, v, 120, 1); }},
        {"poster source", [&](const std::string& v) { return poster_args(v, "1", out); }},
        {"poster output", [&](const std::string& v) { return poster_args(source, "1", v); }},
        {"waveform", [](const std::string& v) { return waveform_args(v); }},
        {"audio copy source", [&](const std::string& v) { return audio_copy_args(v, true, out.string()); }},
        {"audio copy output", [&](const std::string& v) { return audio_copy_args(source, false, v); }},
        {"interpret source", [&](const std::string& v) { return interpret_args(v, {}, 25, "", 2, out); }},
        {"interpret output", [&](const std::string& v) { return interpret_args(source, {}, 25, "", 2, v); }},
        {"share video source", [&](const std::string& v) { return share_video_args(v, out, true, 1000); }},
        {"share video output", [&](const std::string& v) { return share_video_args(source, v, false, 0); }},
        {"mp4 copy source", [&](const std::string& v) { return to_mp4_args(v, out); }},
        {"mp4 copy output", [&](const std::string& v) { return to_mp4_args(source, v); }},
        {"reverse source", [&](const std::string& v) { return reverse_proxy_args(v, 1, 2, out); }},
        {"reverse output", [&](const std::string& v) { return reverse_proxy_args(source, 1, 2, v); }},
        {"view proxy source",
         [&](const std::string& v) { return view_proxy_args(source_input_args(v, {}), out, {}, "libx264"); }},
        {"view proxy output",
         [&](const std::string& v) { return view_proxy_args(source_input_args(source, {}), v, {}, "h264_nvenc"); }},
        {"small proxy output",
         [&](const std::string& v) { return small_proxy_args(source_input_args(source, {}), v, true, true, true); }},
        {"sequence proxy", [](const std::string& v) { return sequence_input_args(SeqSpec{v, "f%05d.png", 1, 25}); }},
        // The review copy and the encoder check.
        {"review input", [&](const std::string& v) { return transcode_args(TranscodeRequest{v}, out.string()); }},
        {"review output", [&](const std::string& v) { return transcode_args(TranscodeRequest{source}, v); }},
        {"encoder check output", [](const std::string& v) { return encoder_test_args("h264_nvenc", v); }},
    };
    expect_file_form(slots);
}

}  // namespace
}  // namespace qn::media

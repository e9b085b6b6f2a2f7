/*
 * Tries an encoder by really encoding with it. ffmpeg_test_encoder resolves the tool and checks a
 * name given by the caller, then hands over to trial_encode, which builds the arguments, starts
 * the child, polls it up to a time limit and looks at the file it left. An error means the trial
 * could not be made; false means it was made and did not succeed.
 */
#include "media/encoder/encoder_test.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

constexpr auto poll_step = std::chrono::milliseconds(50);
// A killed run has ended well within this.
constexpr auto after_kill = std::chrono::seconds(10);

// The name becomes both an argument and part of a file name, so slashes, dots and spaces are kept
// out.
bool name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// True when the run ended with 0 before the deadline; a run past it is killed.
bool ran_well(base::Child& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The status is asked before the clock, so a run that ended during the last sleep still
        // counts even if the deadline has passed.
        if (const auto status = child.try_wait()) return status->success();
        // The child is killed and waited for before false is returned, because trial_encode
        // removes the output file next.
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)child.kill();
            (void)child.wait_for(after_kill);
            return false;
        }
        std::this_thread::sleep_for(poll_step);
    }
}

}  // namespace

bool valid_encoder_name(std::string_view name) { return !name.empty() && std::all_of(name.begin(), name.end(), name_char); }

std::vector<std::string> encoder_test_args(std::string_view encoder, const fs::path& output) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc2=size=640x360:rate=30:duration=1", "-c:v", std::string(encoder), "-t", "1"};
    // hevc_videotoolbox gets nv12 and h264_videotoolbox yuv420p; the other encoders get no
    // "-pix_fmt" at all.
    if (encoder.ends_with("_videotoolbox")) {
        args.insert(args.end(), {"-pix_fmt", encoder == "hevc_videotoolbox" ? "nv12" : "yuv420p"});
    }
    args.insert(args.end(), {"-y", encoder_path(output.string())});
    return args;
}

base::Result<bool> trial_encode(const MediaEnv& env, const fs::path& ffmpeg, std::string_view encoder,
                                std::string_view prefix) {
    auto folder = env.temporary_folder();
    if (!folder) return std::unexpected(folder.error());
    // The prefix keeps callers apart: "qn-enc-probe-h264_nvenc.mp4" and
    // "qn-enc-test-h264_nvenc.mp4" can be written at the same time without one trial removing the
    // other's file.
    const fs::path output = *folder / (std::string(prefix) + std::string(encoder) + ".mp4");
    // A file left by an earlier trial must go first, or the check after the run could take it for
    // this run's output.
    base::file_io::remove_file(output);

    auto spec = tool_process(ffmpeg, encoder_test_args(encoder, output));
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::discard();
    auto child = base::Child::spawn(spec);
    if (!child) return std::unexpected(child.error());
    // Both must hold, as an exit status of 0 alone does not show that a usable file was written.
    const bool works = ran_well(*child, env.encoder_test_limit) && reusable_file(output);
    base::file_io::remove_file(output);
    return works;
}

base::Result<bool> ffmpeg_test_encoder(const MediaEnv& env, FfmpegState& state, const TestEncoderArgs& args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    // A view into args.encoder without the outer white space; it stays valid because args outlives
    // the call. The tool is resolved first, so its error comes before that of a bad name.
    const std::string_view name = base::text::trim_unicode(args.encoder);
    if (!valid_encoder_name(name)) return base::fail(std::string(invalid_encoder_name));
    return trial_encode(env, tools->ffmpeg, name, "qn-enc-test-");
}

}  // namespace qn::media

/*
 * Runs ffmpeg once on a generated black picture with the given encoder and reduces the outcome to
 * success or a short error. The outcomes are told apart in a fixed order: failure to start,
 * timeout, cancellation, then exit status. The collected error output is searched only when the
 * exit status is a failure.
 */
#include "gpuexport/test_open.h"

#include <fmt/format.h>

#include "base/process.h"
#include "base/text.h"

namespace qn::gpuexport {

namespace {

// The first line that is not blank after trimming, trimmed.
std::string first_error_line(std::string_view err) {
    const std::string text = base::text::to_valid_utf8(err);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim_unicode(line);
        if (!line.empty()) return std::string(line);
        // The last line may lack a newline. Without this exit, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return "кодер не открылся";
}

}  // namespace

base::Result<void> test_open_encoder(const std::filesystem::path& ffmpeg, std::string_view encoder,
                                     std::uint32_t width, std::uint32_t height, std::chrono::milliseconds limit,
                                     std::stop_token stop) {
    base::ProcessSpec spec;
    spec.program = ffmpeg.string();
    // Log level "error" keeps banners and statistics out of stderr, so its first line can serve as
    // the message. The source offers 0.2 s at 25 fps, five frames, of which one is encoded.
    spec.args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                 fmt::format("color=c=black:s={}x{}:r=25:d=0.2", width, height), "-frames:v", "1", "-c:v",
                 std::string(encoder), "-pix_fmt", encoder == "hevc_videotoolbox" ? "nv12" : "yuv420p", "-f", "null",
                 "-"};
    spec.stdin_mode = base::StdinMode::null;
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::collect(std::size_t{1} << 20);
    spec.priority = base::Priority::below_normal;
    auto output = base::run(spec, limit, stop);
    if (!output) return std::unexpected(std::move(output.error()));
    if (output->timed_out) {
        // The cast cuts fractions off: a limit of 1500 ms is reported as 1 s.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return base::fail(fmt::format("{}: кодер не ответил за {} с", encoder, seconds));
    }
    if (output->cancelled) return base::fail("cancelled");
    if (output->status.success()) return {};
    return base::fail(fmt::format("{}: {}", encoder, first_error_line(output->err)));
}

}  // namespace qn::gpuexport

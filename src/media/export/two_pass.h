#pragma once
// One export argument list run once, or in two passes (analysis, then the
// encode that reads its log) when two-pass bitrate is asked of libx264 or
// libx265. Progress runs once from 0 to 1 over both passes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/export_spec.h"

namespace qn::media {

// "vbr2" exactly, a bitrate (any value), and the encoder exactly libx264 or libx265.
bool uses_two_passes(const ExportSpec& spec, std::string_view encoder);

// The arguments of pass 1 or 2: the trailing "-y" output replaced by the pass
// options and, for pass 1, "-an" "-f" "null" "-y" "/dev/null". A list whose
// next-to-last item is not "-y" comes back unchanged.
std::vector<std::string> two_pass_args(std::vector<std::string> args, int pass, const std::filesystem::path& prefix);

// "qn-2pass-{job}" in the program's private temporary folder, the job id
// made safe as a file name.
base::Result<std::filesystem::path> pass_log_prefix(const MediaEnv& env, std::string_view job);

// "{prefix}-{n}.log" and its ".mbtree" or ".cutree" companions (each also
// as the encoder's ".temp" file): the names ffmpeg gives a pass log.
bool is_pass_log_of(std::string_view name, std::string_view lead);

// Deletes ffmpeg's logs of that prefix and nothing else, so a job whose id
// extends this one's keeps its logs. Failures are ignored.
void remove_pass_logs(const std::filesystem::path& prefix);

// One run of the runner, or two (with spans {0, 0.5} and {0.5, 1}, the span
// cleared and the logs removed after either outcome). A failed or cancelled
// pass 1 ends it with that pass's text.
base::Result<void> run_two_pass(const MediaEnv& env, FfmpegState& state, const std::filesystem::path& ffmpeg,
                                const std::vector<std::string>& args, std::string_view encoder,
                                const ExportSpec& spec, const std::string& job,
                                const std::optional<std::filesystem::path>& output);

}  // namespace qn::media

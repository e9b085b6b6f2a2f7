/*
 * Makes a ProRes copy of a video at another rate, with its alpha treated and its frames repeated,
 * and answers with the copy's path and probe. The source is probed first, because its rate, alpha
 * and sound shape both the arguments and the expected duration. The folder name carries the source
 * key and the request, so a finished copy found there is used without encoding.
 */
#include "media/derived/interpret.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/path_arg.h"
#include "base/text.h"
#include "media/args/graph_fragments.h"
#include "media/args/number_text.h"
#include "media/derived/derived_media.h"
#include "media/encoder/resolution.h"
#include "media/probe/alpha_decoder.h"
#include "media/probe/probe_media.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_alpha_name = 64;

constexpr std::string_view to_444_alpha = "format=yuva444p10le";
// Divides each colour by its alpha on the 16-bit scale: colour 2000 at alpha 13107 (a fifth of
// 65535) becomes 10000. The max avoids dividing by zero where the picture is fully transparent;
// the min caps a colour brighter than its alpha allows.
constexpr std::string_view premul_to_straight =
    "format=gbrap16le,geq=r='min(65535,r(X,Y)*65535/max(alpha(X,Y),1))':g='min(65535,g(X,Y)*65535/max(alpha(X,Y),1))'"
    ":b='min(65535,b(X,Y)*65535/max(alpha(X,Y),1))':a='alpha(X,Y)',format=yuva444p10le";
// Splits the picture, negates the alpha taken from one branch and merges it onto the other. The
// labels in it make interpret_args use -filter_complex.
constexpr std::string_view inverted_alpha =
    "format=yuva444p10le,split[i0][i1];[i1]alphaextract,negate[i2];[i0][i2]alphamerge,format=yuva444p10le";

// The picture treatment: the graph, whether the copy keeps alpha, its ProRes profile.
struct Picture {
    std::string_view graph;
    bool alpha;
    std::string_view profile;
};

// Graph, alpha flag and profile are chosen together because they must agree: profile 4 is ProRes
// 4444, which can carry alpha, while 3 is 422 HQ, which cannot. A source without alpha takes the
// first case whatever was asked.
Picture picture_for(bool source_alpha, std::string_view alpha) {
    if (!source_alpha || alpha == "ignore") return {"format=yuv422p10le", false, "3"};
    if (alpha == "premul") return {premul_to_straight, true, "4"};
    if (alpha == "invert") return {inverted_alpha, true, "4"};
    return {to_444_alpha, true, "4"};
}

// The run reads the file at another rate than its own.
bool retimed(const ProbeInfo& source, double fps) {
    // An unknown rate on either side, or a difference within 0.000001, leaves the file's timing
    // alone. Picture and sound both ask here, so they change speed together.
    return fps > 0 && source.fps > 0 && std::abs(fps - source.fps) > 1e-6;
}

// The text becomes part of a folder name: a slash would open a further level and a NUL would end
// the path early.
bool safe_alpha_name(std::string_view alpha) {
    return !alpha.empty() && alpha.size() <= longest_alpha_name && alpha.find('/') == std::string_view::npos &&
           !base::holds_nul(alpha);
}

}  // namespace

std::uint32_t effective_loops(std::uint32_t loops) { return std::clamp<std::uint32_t>(loops, 1, most_interpret_loops); }

// Loops are clamped before naming, so 0 and 1 share a folder. Rate 25, "premul" and 0 loops give
// "interp-{key}-25000-premul-1".
std::string interpret_folder_name(std::string_view key, double fps, std::string_view alpha, std::uint32_t loops) {
    return "interp-" + std::string(key) + "-" + std::to_string(whole_milliseconds(fps)) + "-" +
           std::string(safe_alpha_name(alpha) ? alpha : "straight") + "-" + std::to_string(effective_loops(loops));
}

std::string interpret_file_name(const fs::path& source) {
    std::string stem = base::text::to_valid_utf8(source.stem().native());
    if (stem.empty()) stem = default_clip_label();
    return stem + "_interp.mov";
}

std::vector<std::string> interpret_args(const std::string& path, const ProbeInfo& source, double fps,
                                        std::string_view alpha, std::uint32_t loops, const fs::path& output) {
    const std::uint32_t n = effective_loops(loops);
    const Picture picture = picture_for(source.alpha, alpha);
    std::vector<std::string> args = {"-hide_banner"};
    // Loop count, rate and decoder are input options and must stand before "-i". -stream_loop
    // counts the repeats after the first pass, so three loops ask for 2.
    if (n >= 2) args.insert(args.end(), {"-stream_loop", std::to_string(n - 1)});
    // As an input option, -r gives the frames new times and keeps each one; after the input it
    // would drop or duplicate frames to reach the rate.
    if (retimed(source, fps)) args.insert(args.end(), {"-r", shortest_decimal(fps)});
    add_input_decoder(args, alpha_decoder(source.codec, source.alpha));
    args.insert(args.end(), {"-i", encoder_path(path)});
    // A labelled graph needs its input and output named, and its result mapped by label; a plain
    // chain goes through -vf with the video stream mapped directly.
    if (picture.graph.find('[') != std::string_view::npos) {
        args.insert(args.end(), {"-filter_complex", "[0:v]" + std::string(picture.graph) + "[iv]", "-map", "[iv]"});
    } else {
        args.insert(args.end(), {"-vf", std::string(picture.graph), "-map", "0:v:0"});
    }
    if (source.has_audio) args.insert(args.end(), {"-map", "0:a:0?"});
    args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", std::string(picture.profile)});
    if (picture.alpha) args.insert(args.end(), {"-alpha_bits", "16"});
    if (source.has_audio) {
        // The sound's tempo follows the picture: a 25 fps source read at 50 plays twice as fast, a
        // factor of 2.
        if (retimed(source, fps)) args.insert(args.end(), {"-af", atempo_chain(fps / source.fps)});
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
    } else {
        args.emplace_back("-an");
    }
    args.insert(args.end(), {"-y", encoder_path(output.string())});
    return args;
}

// Ten seconds at 30 fps, read at 25 and looped twice, last 2 × 10 × 1.2 = 24 seconds.
double interpret_duration(const ProbeInfo& source, double fps, std::uint32_t loops) {
    const double stretch = fps > 0 && source.fps > 0 ? source.fps / fps : 1.0;
    return effective_loops(loops) * source.duration * stretch;
}

base::Result<InterpretResult> ffmpeg_interpret(const MediaEnv& env, FfmpegState& state, const InterpretArgs& args) {
    const FfmpegJobHold hold(state, args.job);  // a cancel while probing counts
    // Refused before any tool is looked up or a folder made.
    if (auto refused = base::refuse_nul(args.path); !refused) return std::unexpected(refused.error());
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    auto source = probe_media(env, state, args.path);
    if (!source) return std::unexpected(source.error());
    if (!source->has_video) return base::fail(std::string(no_video_error));
    auto proxies = proxies_dir(env);
    if (!proxies) return std::unexpected(proxies.error());
    const fs::path folder =
        *proxies / interpret_folder_name(source_cache_key(args.path), args.fps, args.alpha, args.loops);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    const fs::path copy = folder / interpret_file_name(args.path);

    if (!reusable_file(copy)) {
        const fs::path part = part_path(copy);
        const FfmpegJob run{tools->ffmpeg, interpret_args(args.path, *source, args.fps, args.alpha, args.loops, part),
                            args.job, interpret_duration(*source, args.fps, args.loops), part};
        if (auto ran = run_into_part(env, state, run, copy); !ran) return std::unexpected(ran.error());
    }
    // Probes the copy, reused or new, so the answer describes the file handed back and not the
    // source.
    auto info = probe_media(env, state, copy.string());
    if (!info) return std::unexpected(info.error());
    return InterpretResult{base::text::to_valid_utf8(copy.native()), std::move(*info)};
}

}  // namespace qn::media

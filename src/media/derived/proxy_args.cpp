/*
 * Builds the argument lists that turn a source into one of the editor's light copies; it runs
 * nothing and touches no file. The caller starts from base arguments that name the input, made
 * here for a single file, and passes them by value to one of the two list builders, which append
 * filter, rate, encoder, tags and output in turn. The order matters because ffmpeg applies options
 * to the next file named: the decoder choice must stand before the input, and everything about the
 * copy between the input and the output path.
 */
#include "media/derived/proxy_args.h"

#include <initializer_list>

#include "media/args/arg_list.h"
#include "media/args/codec_helpers.h"
#include "media/args/graph_values.h"
#include "media/args/number_text.h"
#include "media/args/share_encoding.h"
#include "media/probe/alpha_decoder.h"

namespace qn::media {

namespace {

// setparams only relabels frames and leaves the pixels alone, so it has to follow a scale that has
// already converted them to BT.709 limited range.
constexpr std::string_view to_bt709_tv = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";

// "auto" lets the scaler read the matrix from the frame's own tag; an untagged source has none to
// read, so BT.709 is assumed.
std::string_view input_matrix(bool untagged) { return untagged ? "bt709" : "auto"; }

// Every branch sets "-g 15", so a seek decodes at most 14 frames before the wanted one. The
// quality numbers are on each encoder's own scale and can't be carried from one branch to another.
void view_encoder_block(std::vector<std::string>& args, std::string_view encoder) {
    if (encoder == "h264_nvenc") {
        // The zero bitrate lifts the target rate, leaving "-cq" to decide the size.
        append(args, {"-c:v", "h264_nvenc", "-preset", "p4", "-rc", "vbr", "-cq", "23", "-b:v", "0", "-g", "15",
                      "-pix_fmt", "yuv420p"});
    } else if (encoder == "h264_qsv") {
        append(args, {"-c:v", "h264_qsv", "-global_quality", "23", "-g", "15", "-pix_fmt", "nv12"});
    } else if (encoder == "h264_amf") {
        append(args, {"-c:v", "h264_amf", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23", "-g", "15", "-pix_fmt",
                      "yuv420p"});
    } else if (encoder == "h264_videotoolbox") {
        append(args, {"-c:v", "h264_videotoolbox", "-realtime", "0", "-q:v", "60", "-g", "15", "-pix_fmt", "yuv420p"});
    } else {
        // Turning off scene-cut detection keeps keyframes at the regular 15-frame step.
        append(args, {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-g", "15", "-sc_threshold", "0",
                      "-pix_fmt", "yuv420p"});
    }
}

// Must be the last append, since options after the output path no longer apply to it.
void append_output(std::vector<std::string>& args, const std::filesystem::path& output) {
    args.emplace_back("-y");
    args.push_back(encoder_path(output.string()));
}

void append_tags(std::vector<std::string>& args) {
    const auto tags = bt709_color_args();
    args.insert(args.end(), tags.begin(), tags.end());
}

}  // namespace

std::vector<std::string> source_input_args(std::string_view path, const ProbeInfo& info) {
    std::vector<std::string> args;
    add_input_decoder(args, alpha_decoder(info.codec, info.alpha));
    append(args, {"-i", encoder_path(path)});
    return args;
}

std::vector<std::string> view_proxy_args(std::vector<std::string> args, const std::filesystem::path& output,
                                         const ProbeInfo& info, std::string_view encoder) {
    args.emplace_back("-vf");
    // Landscape and square pictures are limited by width, portrait ones by height: 3840x2160 gives
    // 1920x1080, and 1280x720 keeps its size. The -2 derives the other side from the aspect ratio
    // as an even number, which 4:2:0 needs. The commas inside the expressions are escaped because
    // a bare one would end the filter.
    args.push_back("scale=w=if(gte(iw\\,ih)\\,min(1920\\,iw)\\,-2):h=if(gte(iw\\,ih)\\,-2\\,min(1920\\,ih)):in_color_matrix=" +
                   std::string(input_matrix(info.untagged)) + ":out_color_matrix=bt709:out_range=tv,format=yuv420p," +
                   std::string(to_bt709_tv));
    if (info.vfr) {
        append(args, {"-fps_mode", "cfr", "-r"});
        args.push_back(info.fps > 0 ? shortest_decimal(info.fps) : "30");
    }
    view_encoder_block(args, encoder);
    no_reordered_frames(args);
    append(args, {"-movflags", "+faststart", "-c:a", "aac", "-b:a", "192k"});
    append_tags(args);
    append_output(args, output);
    return args;
}

std::vector<std::string> small_proxy_args(std::vector<std::string> args, const std::filesystem::path& output,
                                          bool alpha, bool vfr, std::optional<bool> untagged) {
    args.emplace_back("-vf");
    // Tests whether a value is present, not whether it is true: false still converts, reading the
    // source's tag. The same test below adds the tags, so they are written only on converted
    // pictures.
    if (untagged) {
        args.push_back("scale=-2:min(720\\,ih):in_color_matrix=" + std::string(input_matrix(*untagged)) +
                       ":out_color_matrix=bt709:out_range=tv," + std::string(to_bt709_tv));
    } else {
        args.emplace_back("scale=-2:min(720\\,ih)");
    }
    if (vfr) append(args, {"-fps_mode", "cfr", "-r", "30"});
    if (alpha) {
        // yuva420p carries the alpha plane, and libvpx can't encode transparency with alternate
        // reference frames, hence "-auto-alt-ref 0".
        append(args, {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-crf", "34", "-b:v", "0", "-deadline", "realtime",
                      "-cpu-used", "8", "-row-mt", "1", "-auto-alt-ref", "0", "-g", "12", "-c:a", "libopus", "-b:a",
                      "128k"});
    } else {
        share_h264_args(args);
        no_reordered_frames(args);
    }
    if (untagged) append_tags(args);
    append_output(args, output);
    return args;
}

}  // namespace qn::media

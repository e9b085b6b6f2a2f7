/*
 * Turns a clip key and an export frame number into pixels in a source texture. native_clip_feed
 * finds or opens the clip's decoder, asks it for the right frame and gives the bytes to put_source
 * together with the decoder's own mode, so the bytes are read in the form they were decoded in. On
 * opening, an RGBA and a planar decoder start on the same clip, the probed colours narrow the
 * conversion settings, and calibrate compares the GPU's results with the RGBA reference. Doubt
 * along that path ends in RGBA. Decoders and stage times live in the shared export context.
 */
#include "gpuexport/native_feed.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/json.h"
#include "core/fault.h"
#include "fx/read.h"
#include "gpuexport/engine_result.h"
#include "media/args/graph_values.h"
#include "media/encoder/tool_process.h"

namespace qn::gpuexport {

namespace {

// round(max(at, 0) × fps) with halves away from zero, saturated; NaN is 0.
std::int64_t start_frames(double at, double fps) {
    // A start of 1.5 s at 25 fps is 37.5 and rounds to 38. NaN is replaced first because
    // std::max(NaN, 0.0) returns its first argument, the NaN.
    const double r = std::round((std::isnan(at) ? 0.0 : std::max(at, 0.0)) * fps);
    if (std::isnan(r)) return 0;
    // Casting a double outside the integer's range is undefined, so the ends are caught first. The
    // literal here rounds to 2^63, one above the largest value, hence >= and not >.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// A missing member and one of another type, such as null, both become empty text, so callers
// compare strings without a separate check. Both callers test that they hold an object first.
std::string text_member(const base::json::Value& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

// The result is the matrix number the GPU converter takes. bt470bg and smpte170m share 0 because
// their coefficients are the same; an unknown or empty name gives none, which leaves calibration
// with its two standard tries.
std::optional<std::uint32_t> detected_matrix(std::string_view space) {
    if (space == "bt709") return 1;
    if (space == "bt470bg" || space == "smpte170m") return 0;
    if (space == "bt2020nc" || space == "bt2020c") return 2;
    return std::nullopt;
}

// Whether candidate `matrix` turns `probe` into `reference`; a failure of the
// conversion or the read is no match.
bool reproduces(ExportRenderContext& context, const NativeClip& clip, const Candidates& candidates,
                std::uint32_t matrix, const FrameBuffer& reference, const FrameBuffer& probe) {
    auto read = render::engine_guard([&]() -> render::Result<std::vector<std::uint8_t>> {
        auto texture = context.comp->source_fmt(*context.gpu, calibration_handle, clip.width, clip.height,
                                                render::TextureFormat::Rgba8Unorm);
        if (!texture) return render::fail(texture.error());
        auto converted = context.yuv_kit->convert(*context.gpu, probe, render::Planes::i420(clip.width, clip.height),
                                                  matrix, candidates.full, 0, *texture);
        if (!converted) return render::fail(converted.error());
        return render::read_texture_blocking(*context.gpu, *texture, 4);
    });
    // Vector equality compares length and then every byte, so a difference of one step in one
    // channel rejects the matrix.
    return read && *read == reference;
}

DecodeMode rgba_form() { return DecodeMode{}; }


}  // namespace

// With a start of 2 s at 25 fps, export frame 60 asks for clip frame 10 and export frame 40 for
// -10; negative indexes are passed on unclamped.
std::int64_t native_frame_index(const media::ExportClip& clip, std::int64_t n, double fps) {
    if (clip.still) return 0;
    // Two's complement, as the loop's numbers may be anything the interface sends.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(start_frames(clip.at, fps)));
}

namespace {

StreamColors stream_colors(const base::json::Value& stream) {
    StreamColors colors;
    if (!stream.is_object()) return colors;
    colors.pix_fmt = text_member(stream, "pix_fmt");
    colors.color_space = text_member(stream, "color_space");
    colors.color_range = text_member(stream, "color_range");
    return colors;
}

// The pointer leads into the caller's report and is valid only while that report lives.
const base::json::Value* report_streams(const base::json::Value& report) {
    if (!report.is_object()) return nullptr;
    auto streams = report.find("streams");
    if (streams == report.end() || !streams->is_array()) return nullptr;
    return &*streams;
}

}  // namespace

StreamColors parse_stream_colors(std::string_view json) {
    auto report = base::json::parse(json, {.duplicates_last_wins = true});
    // A failed parse, a missing list and an empty list all end in empty colours; the empty test
    // also guards front(), which is undefined on an empty array.
    const base::json::Value* streams = report ? report_streams(*report) : nullptr;
    if (!streams || streams->empty()) return {};
    return stream_colors(streams->front());
}

StreamColors first_picture_colors(const base::json::Value& report) {
    const base::json::Value* streams = report_streams(report);
    if (!streams) return {};
    for (const base::json::Value& stream : *streams) {
        // A full report may list sound before the picture, so the type is checked here. The
        // probe's own answer is already limited to one picture stream.
        if (stream.is_object() && text_member(stream, "codec_type") == "video") return stream_colors(stream);
    }
    return {};
}

// The requested entries leave out codec_type, so the answer must go to parse_stream_colors;
// first_picture_colors would find no stream in it.
std::vector<std::string> clip_colors_args(const std::string& path) {
    return {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt,color_space,color_range",
            "-of", "json", "-i", media::encoder_path(path)};
}

StreamColors probe_clip_colors(const std::filesystem::path& ffprobe, const std::string& path, base::Priority priority) {
    base::ProcessSpec spec = media::tool_process(ffprobe, clip_colors_args(path));
    spec.priority = priority;
    spec.err = base::OutputMode::discard();
    auto ran = base::run(spec, colour_probe_bound);
    if (!ran || ran->timed_out) return {};
    return parse_stream_colors(ran->out);
}

// Uses only what the plan already knows and starts no process. The size test is there because
// 4:2:0 chroma has half the width and height: a width of 1919 would need 959.5 samples.
bool rgba_without_probe(const NativeClip& native) {
    const media::ExportClip& clip = native.clip;
    // Planar 4:2:0 has no room for the alpha that libvpx decodes.
    return clip.still || clip.seq.has_value() || (clip.untagged && clip.fblend) || !clip.remap.empty() ||
           !clip.alpha_decoder.empty() || native.width % 2 != 0 || native.height % 2 != 0;
}

std::optional<Candidates> calibration_candidates(const media::ExportClip& clip, const StreamColors& colors) {
    // Other layouts, 10-bit or 4:2:2 for example, do not fit the 8-bit 4:2:0 planes the converter
    // is given; empty colours from a failed probe end here too.
    if (colors.pix_fmt != "yuv420p" && colors.pix_fmt != "yuvj420p") return std::nullopt;
    Candidates candidates;
    candidates.full = colors.pix_fmt == "yuvj420p" || colors.color_range == "pc";
    const auto detected = clip.untagged ? std::optional<std::uint32_t>(1) : detected_matrix(colors.color_space);
    // The detected matrix goes first, then 1 and 0: bt2020nc gives 2, 1, 0, bt709 gives 1, 0.
    // Repeats must be skipped because calibrate counts matches, and one matrix tried twice would
    // count as two and force RGBA.
    for (const auto matrix : {detected, std::optional<std::uint32_t>(1), std::optional<std::uint32_t>(0)}) {
        if (!matrix || std::ranges::find(candidates.matrices, *matrix) != candidates.matrices.end()) continue;
        candidates.matrices.push_back(*matrix);
    }
    return candidates;
}

std::optional<FrameBuffer> decoder_start(const std::filesystem::path& ffmpeg, const NativeClip& clip, double fps,
                                         const DecodeMode& mode) {
    auto decoder = decoder_open(ffmpeg, clip.clip, clip.width, clip.height, fps, mode);
    if (!decoder) return std::nullopt;
    auto frame = decoder_next(*decoder, ffmpeg, 0, fps);
    if (!frame) return std::nullopt;
    FrameBuffer copy(frame->begin(), frame->end());
    decoder_wait(*decoder);
    return copy;
}

DecodeMode calibrate(ExportRenderContext& context, const NativeClip& clip, const Candidates& candidates,
                     const FrameBuffer& reference, const FrameBuffer& probe) {
    std::optional<std::uint32_t> winner;
    int matches = 0;
    // The loop goes on after a match, since a second match overturns the first.
    for (const std::uint32_t matrix : candidates.matrices) {
        if (!reproduces(context, clip, candidates, matrix, reference, probe)) continue;
        ++matches;
        if (!winner) winner = matrix;
    }
    // Dropped once after the last try and before either return, so the scratch texture goes
    // whatever the outcome.
    render::drop_source(*context.comp, calibration_handle);
    // A first frame that several settings reproduce (neutral chroma) tells
    // nothing of the matrix the later frames need.
    if (matches != 1) return rgba_form();
    return DecodeMode{true, candidates.full, *winner};
}

base::Result<ClipDecoder> open_native_decoder(ExportRenderContext& context, const NativeClip& clip) {
    const auto open = [&](const DecodeMode& mode) {
        return decoder_open(context.ffmpeg, clip.clip, clip.width, clip.height, context.fps, mode,
                            context.decoder_priority);
    };
    // The RGBA decoder is the clip's decoder or the calibration's reference
    // either way: it starts while ffprobe looks, then the YUV one beside it,
    // and the form that wins goes on as the clip's decoder.
    auto reference = open(rgba_form());
    // A failed RGBA open is the clip's error and is returned as such. A failed planar open further
    // down only means that the RGBA decoder is kept.
    if (!reference || rgba_without_probe(clip)) return reference;
    // The planes' decoder does not depend on the colours: it starts at once too.
    auto probe = open(DecodeMode{true, false, 1});
    const auto colors =
        clip.colors ? *clip.colors : probe_clip_colors(context.ffprobe, clip.clip.path, context.decoder_priority);
    const auto candidates = calibration_candidates(clip.clip, colors);
    if (!candidates) return reference;
    // The bytes are copied so that both first frames can be held side by side. Reading moves the
    // decoder that is later returned, so the feed's first request may ask for index 0 again.
    const auto first = [&](ClipDecoder& decoder) -> std::optional<FrameBuffer> {
        auto frame = decoder_next(decoder, context.ffmpeg, 0, context.fps);
        if (!frame) return std::nullopt;
        return FrameBuffer(frame->begin(), frame->end());
    };
    const auto reference_frame = first(*reference);
    const auto probe_frame = probe && reference_frame ? first(*probe) : std::nullopt;
    if (!reference_frame || !probe_frame) return reference;
    const DecodeMode mode = calibrate(context, clip, *candidates, *reference_frame, *probe_frame);
    if (!mode.yuv) return reference;
    // The probe was opened with limited range and matrix 1. put_source converts by the decoder's
    // mode, so the calibrated values must be in place before the decoder is handed over.
    probe->mode = mode;
    return probe;
}

// Runs the full opening, calibration included, and keeps only the mode: the decoder is not stored
// in the context, so a later feed opens its own.
DecodeMode choose_decode_mode(ExportRenderContext& context, const NativeClip& clip) {
    auto decoder = open_native_decoder(context, clip);
    if (!decoder) return rgba_form();
    return decoder->mode;
}

base::Result<void> native_clip_feed(ExportRenderContext& context, std::int64_t n, std::uint32_t handle,
                                    const std::string& key) {
    const auto native = context.natives.find(key);
    if (native == context.natives.end()) return base::fail("нет клипа " + key);
    const NativeClip& clip = native->second;
    auto decoder = context.decoders.find(key);
    if (decoder == context.decoders.end()) {
        StageClock clock(context.times.open);
        auto opened = open_native_decoder(context, clip);
        if (!opened) return std::unexpected(opened.error());
        // Only a successful opening is stored, so after a failure the next call for this clip
        // tries again.
        decoder = context.decoders.emplace(key, std::move(*opened)).first;
    }
    ClipDecoder& clip_decoder = decoder->second;
    // The lambda ends the decode clock before put_source starts the transfer clock, so no time is
    // counted in both.
    auto bytes = [&] {
        StageClock clock(context.times.decode);
        return decoder_next(clip_decoder, context.ffmpeg, native_frame_index(clip.clip, n, context.fps), context.fps);
    }();
    if (!bytes) return std::unexpected(bytes.error());
    return put_source(context, handle, clip.width, clip.height, *bytes, clip_decoder.mode);
}

base::Result<void> put_source(ExportRenderContext& context, std::uint32_t handle, std::uint32_t w, std::uint32_t h,
                              std::span<const std::uint8_t> pixels, const DecodeMode& form) {
    StageClock clock(context.times.transfer);
    // The pixel count must suit the form: at 1920×1080 RGBA takes 8294400 bytes and the 4:2:0
    // planes 3110400.
    return engine(render::engine_guard([&]() -> render::Result<void> {
        if (!form.yuv) return context.comp->put_rgba(*context.gpu, handle, w, h, pixels);
        auto texture = context.comp->source_fmt(*context.gpu, handle, w, h, render::TextureFormat::Rgba8Unorm);
        if (!texture) return render::fail(texture.error());
        return context.yuv_kit->convert(*context.gpu, pixels, render::Planes::i420(w, h), form.matrix, form.full, 0,
                                        *texture);
    }));
}

}  // namespace qn::gpuexport

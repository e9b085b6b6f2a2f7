/*
 * Builds the whole argument list of an encoder run as text: thread options, inputs, one filter
 * graph and the output's options. The phases share one ExportBuild, which gathers arguments, graph
 * statements and extra inputs. Inputs are numbered in the order they are appended: the background
 * if it is read, then clips, extra inputs and opacity masks. Graph statements name them by those
 * numbers, so the order of the phases is part of the result. The label of the current picture
 * passes from clip to adjustment until finish_output takes over the state.
 */
#include "media/args/export_args.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/processors.h"
#include "base/text.h"
#include "media/args/audio_graph.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_fragments.h"
#include "media/args/graph_values.h"
#include "media/args/keyframe_expr.h"
#include "media/args/number_text.h"
#include "media/args/output_args.h"
#include "media/args/plain_concat.h"
#include "media/args/video/adjustment_layers.h"
#include "media/args/video/clip_composite.h"
#include "media/args/video/unused_labels.h"
#include "media/derived/derived_media.h"
#include "media/probe/alpha_decoder.h"

namespace qn::media {

namespace {

bool blank(std::string_view text) { return base::text::trim_unicode(text).empty(); }

bool is_video(const ExportClip& clip) { return clip.kind == "video"; }

std::string input_ref(std::size_t n) { return "[" + std::to_string(n) + ":v]"; }

// Matte segment files, then a single matte file when there are not two
// segment files, then the effect images.
template <class Owner>
void scan_owner(ExportBuild& b, const Owner& owner, bool video, MatteRecord& record, std::vector<std::size_t>& files,
                LabelNames& labels) {
    // An owner that is not video registers no files and keeps an empty record; adjustments are
    // always passed in as video.
    if (video) {
        for (const auto& seg : owner.matte_segs) {
            if (blank(seg.path)) continue;
            // The index is read before the path is appended, so it names the path's own slot.
            // Blank paths take no slot and leave no gap.
            files.push_back(b.extra_inputs.size());
            b.extra_inputs.push_back(seg.path);
        }
    }
    // Segment files replace the single matte only from two up, since concat joins at least two
    // inputs. A lone segment file still keeps its slot, but the owner's single matte then decides
    // the record.
    if (files.size() >= 2) {
        record = {true, std::nullopt};
    } else if (video && owner.matte && !blank(*owner.matte)) {
        record = {true, b.extra_inputs.size()};
        b.extra_inputs.push_back(*owner.matte);
    }
    if (video) labels = add_image_inputs(b, owner.imgs);
}

// Sizes the per-owner tables before anything else, so that later phases can index them by clip or
// adjustment even when a run without a picture registers nothing.
void scan_extra_inputs(ExportBuild& b) {
    b.clip_mattes.assign(b.clips.size(), {});
    b.clip_matte_files.assign(b.clips.size(), {});
    b.clip_masks.assign(b.clips.size(), std::nullopt);
    b.clip_labels.assign(b.clips.size(), {});
    b.adjust_labels.assign(b.adjust.size(), {});
    b.adjust_mattes.assign(b.adjust.size(), {});
    b.adjust_matte_files.assign(b.adjust.size(), {});
    b.canvas_labels.assign(b.adjust.size(), std::nullopt);
    b.branch_labels.assign(b.adjust.size(), std::nullopt);
    if (!b.picture) return;
    for (std::size_t i = 0; i < b.clips.size(); ++i) {
        scan_owner(b, b.clips[i], is_video(b.clips[i]), b.clip_mattes[i], b.clip_matte_files[i], b.clip_labels[i]);
    }
    for (std::size_t a = 0; a < b.adjust.size(); ++a) {
        scan_owner(b, b.adjust[a], true, b.adjust_mattes[a], b.adjust_matte_files[a], b.adjust_labels[a]);
    }
}

// The bottom layer, as long as the whole export. With alpha it is black at zero opacity, and
// format=rgba gives it the alpha channel that the layers above are laid on.
std::string background_source(const ExportBuild& b) {
    const std::string size = std::to_string(b.w) + "x" + std::to_string(b.h);
    const std::string tail = ":s=" + size + ":r=" + shortest_decimal(b.fps) + ":d=" + fixed4(b.total);
    if (b.transparent) return "color=c=black@0.0" + tail + ",format=rgba";
    return "color=c=" + hex_color_to_ffmpeg(b.spec.bg) + tail;
}

// "0x" and six upper-case hexadecimal digits after any leading "#", else black.
std::string generated_colour(std::string_view colour) {
    std::string_view c = base::text::trim_unicode(colour);
    while (!c.empty() && c.front() == '#') c.remove_prefix(1);
    // Every leading "#" is gone by now, so "##ff8800" still gives "0xFF8800", while the short form
    // "#f80" has three digits and gives black.
    const bool hex = c.size() == 6 && std::all_of(c.begin(), c.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    });
    if (!hex) return "0x000000";
    std::string out = "0x";
    for (const char ch : c) out += (ch >= 'a' && ch <= 'f') ? static_cast<char>(ch - 'a' + 'A') : ch;
    return out;
}

// Each branch appends exactly one input, which keeps clip_input(i) right for every kind of clip.
// The options stand before "-i" because the encoder binds them to the next file named.
void add_clip_input(ExportBuild& b, const ExportClip& clip) {
    const std::string r = shortest_decimal(b.fps);
    // At least one frame long, so an empty or reversed range still yields a picture: at 25 fps, in
    // 3 and out 3 give 0.04 s.
    const double len = std::max(clip.out - clip.in, 1.0 / b.fps);
    const double speed = clip.speed > 0 ? clip.speed : 1.0;
    // A freeze needs a single picture, so two frames of time are enough. Other video reads one
    // output frame beyond its length, measured at source speed: 2 s at speed 2 and 25 fps reads 2
    // + 2/25 = 2.08 s.
    const double read = clip.freeze ? 2.0 / b.fps : len + (is_video(clip) ? speed / b.fps : 0.0);
    auto& a = b.args;
    // A "text" generator is no plain colour; it falls through and is read like any other still,
    // file or sequence.
    if (clip.gen && clip.gen->type != "text") {
        a.insert(a.end(), {"-f", "lavfi", "-i",
                           "color=c=" + generated_colour(clip.gen->color) + ":s=" + std::to_string(b.w) + "x" +
                               std::to_string(b.h) + ":r=" + r + ":d=" + fixed4(len)});
    } else if (clip.still) {
        a.insert(a.end(), {"-loop", "1", "-framerate", r, "-t", fixed4(len), "-i", encoder_path(clip.path)});
    } else if (!clip.seq) {
        a.insert(a.end(), {"-ss", fixed4(clip.in), "-t", fixed4(read)});
        add_input_decoder(a, clip.alpha_decoder);
        a.insert(a.end(), {"-i", encoder_path(clip.path)});
    } else {
        const double rate = clip.seq->fps > 0 ? clip.seq->fps : b.fps;
        a.insert(a.end(), {"-framerate", shortest_decimal(rate), "-start_number", std::to_string(clip.seq->start),
                           "-ss", fixed4(clip.in), "-t", fixed4(read), "-i",
                           encoder_path((std::filesystem::path(clip.seq->dir) / clip.seq->pattern).string())});
    }
}

void add_extra_input(ExportBuild& b, std::size_t k) {
    auto& a = b.args;
    // A numbered sequence is read once, at its own rate and from its own start number. Any other
    // file is looped as a still, and "-t" ends a loop that would otherwise never stop.
    if (const auto seq = b.sequences.find(k); seq != b.sequences.end()) {
        a.insert(a.end(), {"-framerate", shortest_decimal(seq->second.first), "-start_number",
                           std::to_string(seq->second.second), "-i", encoder_path(b.extra_inputs[k])});
    } else {
        a.insert(a.end(), {"-loop", "1", "-framerate", shortest_decimal(b.fps), "-t", fixed4(b.total), "-i",
                           encoder_path(b.extra_inputs[k])});
    }
}

// One white source per clip with keyed opacity, turned into its grey mask.
std::vector<std::string> add_opacity_masks(ExportBuild& b) {
    std::vector<std::string> statements;
    if (!b.picture) return statements;
    std::size_t j = 0;
    for (std::size_t i = 0; i < b.clips.size(); ++i) {
        const auto& clip = b.clips[i];
        if (!clip.kf || clip.kf->opacity.size() < 2 || !is_video(clip)) continue;
        const auto expr = keyframe_track_expr(clip.kf->opacity, std::max(clip.at, 0.0), 1, "T");
        if (!expr) continue;
        // The masks follow the extra inputs, so that list must be complete here. j counts only the
        // masks made, and skipped clips leave no gap: with first_extra() 4, three extra inputs and
        // j 1, the mask is input 8.
        const std::size_t n = b.first_extra() + b.extra_inputs.size() + j;
        b.args.insert(b.args.end(), {"-f", "lavfi", "-i",
                                     "color=c=white:s=16x16:r=" + shortest_decimal(b.fps) + ":d=" + fixed4(b.total)});
        // The mask is alike everywhere, so it spans the whole layer, room and all:
        // keyed opacity fades the room as a constant opacity does.
        const std::uint64_t room = 2 * std::uint64_t{clip.room};
        // geq evaluates its expression for each pixel, so it runs on 16x16 and the even grey is
        // scaled up afterwards. T counts from the start of the export, which is why the track is
        // given the clip's place on the timeline. A room of 20 turns a width of 1920 into 1960.
        statements.push_back(input_ref(n) + "format=gray,geq=lum='255*(" + *expr + ")',scale=" +
                             std::to_string(b.w + room) + ":" + std::to_string(b.h + room) + "[opk" +
                             std::to_string(j) + "]");
        b.clip_masks[i] = j++;
    }
    return statements;
}

// Gives each adjustment with a non-empty `only` a transparent canvas of the export's full length.
// These colour sources stand inside the graph and take no input number, unlike those of the
// opacity masks.
void add_adjustment_canvases(ExportBuild& b) {
    if (!b.picture) return;
    for (std::size_t a = 0; a < b.adjust.size(); ++a) {
        if (b.adjust[a].only.empty()) continue;
        const std::string label = "trkb" + std::to_string(a);
        b.graph.push_back("color=c=black@0.0:s=" + std::to_string(b.w) + "x" + std::to_string(b.h) +
                          ":r=" + shortest_decimal(b.fps) + ":d=" + fixed4(b.total) + ",format=rgba[" + label + "]");
        b.canvas_labels[a] = label;
    }
}

// Has to run before the other phases, which read these values. A total that is not above 0.04, NaN
// included, becomes 0.04, so that no generated source gets a length of zero.
void prologue(ExportBuild& b) {
    b.w = b.spec.w;
    b.h = b.spec.h;
    b.fps = b.spec.fps;
    b.total = b.spec.total > 0.04 ? b.spec.total : 0.04;
    const std::string lower = base::text::lowercase_ascii(b.spec.codec);
    b.image_like = lower == "gif" || lower == "webpanim" || image_sequence_ext(b.spec.codec).has_value();
    b.transparent = b.spec.alpha && codec_supports_alpha(b.spec.codec);
    b.picture = !b.spec.loudness_pass && !b.spec.audio_only && !is_audio_only_format(b.spec.codec);
}

}  // namespace

std::optional<unsigned> encoder_thread_count(bool background, unsigned processors) {
    if (!background) return std::nullopt;
    // 12 processors give 6 threads, 1 gives max(0, 1) = 1, and an unknown count gives 2.
    const unsigned n = processors > 0 ? processors : 4;
    return std::max(n / 2, 1u);
}

std::vector<std::string> thread_args(bool background, unsigned processors) {
    const auto count = encoder_thread_count(background, processors);
    if (!count) return {};
    const std::string c = std::to_string(*count);
    return {"-threads", c, "-filter_complex_threads", c, "-filter_threads", c};
}

void add_output_threads(std::vector<std::string>& args, bool background, unsigned processors) {
    const auto count = encoder_thread_count(background, processors);
    // The size is tested before the subtraction, which would wrap on a shorter list. A list that
    // does not close with "-y" and a path stays as it is.
    if (!count || args.size() < 2 || args[args.size() - 2] != "-y") return;
    args.insert(args.end() - 2, {"-threads", std::to_string(*count)});
}

LabelNames add_image_inputs(ExportBuild& b, const std::vector<FxImage>& images) {
    LabelNames names;
    for (const auto& image : images) {
        if (blank(image.path) || blank(image.label)) continue;
        // The slot this path is about to take. The graph label, the sequence entry and the input
        // number all derive from it, so it is read before the path is appended.
        const std::size_t k = b.extra_inputs.size();
        const std::string label = image_graph_label(image.label, k);
        names.emplace_back(image.label, label);
        if (image.seq_fps > 0) b.sequences[k] = {image.seq_fps, image.seq_start};
        b.extra_inputs.push_back(image.path);
        const std::string from = input_ref(b.first_extra() + k) + "format=rgba";
        // A clut or atlas image keeps its own size, since scaling would blend neighbouring
        // entries; other images are fitted to the frame.
        b.graph.push_back(image.clut || image.atlas
                              ? from + "[" + label + "]"
                              : from + ",scale=" + std::to_string(b.w) + ":" + std::to_string(b.h) + "[" + label +
                                    "]");
    }
    return names;
}

void split_for_limited_adjustments(ExportBuild& b, std::size_t p) {
    if (!b.picture) return;
    std::vector<std::size_t> selected;
    for (std::size_t a = 0; a < b.adjust.size(); ++a) {
        // An adjustment that already has a branch is passed over, so a second call for the same
        // position adds nothing. Adjustments 1 and 4 at position 2, with "prec0" current, give
        // "[prec0]split=3[pre1][pre4][prec2]".
        if (!b.adjust[a].only.empty() && b.adjust[a].before == p && !b.branch_labels[a]) selected.push_back(a);
    }
    if (selected.empty()) return;
    std::string statement = "[" + b.current + "]split=" + std::to_string(selected.size() + 1);
    for (const std::size_t a : selected) {
        b.branch_labels[a] = "pre" + std::to_string(a);
        statement += "[" + *b.branch_labels[a] + "]";
    }
    b.current = "prec" + std::to_string(p);
    b.graph.push_back(statement + "[" + b.current + "]");
}

std::vector<std::string> build_export_args(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust, std::string_view encoder,
                                           std::string_view output, PlainOrder plain_order, unsigned processors) {
    // A sound-only export becomes a run with an empty plain order and no adjustments. The call
    // goes only one level deep, because the order is then present. The temporaries outlive that
    // call, as they must: ExportBuild keeps references to them.
    if ((spec.audio_only || is_audio_only_format(spec.codec)) && !plain_order) {
        return build_export_args(spec, clips, {}, encoder, output, std::vector<std::size_t>{}, processors);
    }
    ExportBuild b{spec, clips, adjust, encoder, output, plain_order};
    prologue(b);
    scan_extra_inputs(b);
    b.args = thread_args(spec.background, processors);
    b.args.push_back("-hide_banner");
    // Only the full composite lays its clips over the background; a plain
    // concatenation fills its own gaps, and a sound-only run reads no picture.
    if (!plain_order && b.picture) {
        b.args.insert(b.args.end(), {"-f", "lavfi", "-i", background_source(b)});
    } else {
        b.first_clip = 0;
    }
    // This order fixes the input numbers, and add_opacity_masks counts on both lists before it
    // being finished.
    for (const auto& clip : clips) add_clip_input(b, clip);
    for (std::size_t k = 0; k < b.extra_inputs.size(); ++k) add_extra_input(b, k);
    for (auto& statement : add_opacity_masks(b)) b.graph.push_back(std::move(statement));
    if (plain_order && b.picture) add_plain_concat(b);
    add_adjustment_canvases(b);
    count_track_matte_uses(b);
    // Position 0 lies below the first clip and i + 1 directly above clip i. The split comes first,
    // so the branches carry the picture as it stood before the adjustments of that position.
    split_for_limited_adjustments(b, 0);
    apply_adjustments(b, 0);
    const bool full = !plain_order && b.picture;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (full && is_video(clips[i])) {
            composite_video_clip(b, i);
            split_for_limited_adjustments(b, i + 1);
            apply_adjustments(b, i + 1);
        }
        add_clip_audio(b, i);
    }
    add_audio_mix(b);
    // Waits for the clip, adjustment and audio phases, since a label is known to be unused only
    // after they have taken what they need.
    end_unused_labels(b);
    auto args = finish_output(std::move(b));
    // Looks for the closing "-y" and path, so it needs the finished list.
    add_output_threads(args, spec.background, processors);
    return args;
}

std::vector<std::string> build_export_args(const ExportSpec& spec, const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust, std::string_view encoder,
                                           std::string_view output, PlainOrder plain_order) {
    return build_export_args(spec, clips, adjust, encoder, output, std::move(plain_order),
                             base::usable_processors());
}

// Reserves one byte per statement for the separators, one more than needed. Empty statements at
// the front add no ";".
std::string joined_graph(const std::vector<std::string>& statements) {
    std::size_t size = statements.size();
    for (const auto& s : statements) size += s.size();
    std::string out;
    out.reserve(size);
    for (const auto& s : statements) {
        if (!out.empty()) out += ';';
        out += s;
    }
    return out;
}

}  // namespace qn::media

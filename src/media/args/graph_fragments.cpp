/*
 * Writes pieces of filter-graph text for cutting, retiming and joining streams, and checks a few
 * export settings. The cutting functions share one pattern: split or read a source per piece, trim
 * each piece, restart its timestamps at zero and join the pieces with concat. Some results are
 * whole statements with labels, others are open fragments ending in a comma that the caller must
 * continue. Cuts fall between frames, so that rounding cannot move a frame into the wrong piece.
 */
#include "media/args/graph_fragments.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "media/args/encoder_choice.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += between;
        out += parts[i];
    }
    return out;
}

// Wraps up to fifty terms at a time in parentheses: 120 terms become groups of 50, 50 and 20.
std::vector<std::string> groups_of_fifty(const std::vector<std::string>& terms) {
    std::vector<std::string> groups;
    for (std::size_t at = 0; at < terms.size(); at += 50) {
        const auto end = terms.begin() + static_cast<std::ptrdiff_t>(std::min(at + 50, terms.size()));
        groups.push_back("(" + joined(std::vector<std::string>(terms.begin() + static_cast<std::ptrdiff_t>(at), end), "+") + ")");
    }
    return groups;
}

// Half a frame, by which every cut is moved earlier so that it falls between frames.
double half_frame(double fps) { return fps > 0 ? 0.5 / fps : 0.0; }

// The last piece runs open to the end of its input.
std::string span_cut(double from, double to, double half, bool last) {
    // At 25 fps, a span from 1 to 2 s is cut from 0.98 to 1.98: the frame at 1 s stays and the one
    // at 2 s goes to the next piece. The start never drops below zero.
    std::string cut = "trim=start=" + fixed4(std::max(from - half, 0.0));
    if (!last) cut += ":end=" + fixed4(to - half);
    return cut;
}

std::string piece_label(std::uint32_t k, std::size_t i, std::string_view stem) {
    return "[" + std::string(stem) + std::to_string(k) + "_" + std::to_string(i) + "]";
}

// The cut of one remap entry on the input's own timeline, which begins at `in`.
std::string remap_cut(double s0, double s1, double u, double in, double dur) {
    // frame_of gives the source frame showing at a time; the 1e-6 keeps 59.9999999 from becoming
    // 59. `at` cuts a quarter frame before a frame: with u 30 and `in` 1, frame 60 is cut at
    // 59.75/30 - 1 = 0.991667.
    const auto frame_of = [u](double x) { return std::floor(u * x + 1e-6); };
    const auto at = [&](double frame) { return std::max((frame - 0.25) / u - in, 0.0); };
    // A hold keeps one frame; source_concat_chain then stretches it with tpad.
    if (std::abs(s1 - s0) < 1e-9) {
        return "trim=start=" + fixed6(at(frame_of(s0))) + ",select=eq(n\\,0),setpts=PTS-STARTPTS";
    }
    if (s1 > s0) {
        // `speed` is output time per source time: 2 s of source in 1 s gives 0.5. `offset` is zero
        // or negative, as the first frame may begin before s0. The fine time base keeps the scaled
        // times exact, and the small subtraction stops the later fps=round=up from pushing a frame
        // on an output tick to the next one.
        const double speed = dur / (s1 - s0);
        const double offset = frame_of(s0) / u - s0;
        return "trim=start=" + fixed6(at(frame_of(s0))) + ":end=" + fixed6(at(frame_of(s1) + 1)) +
               ",settb=1/1000000,setpts=max(0\\,((PTS-STARTPTS)*TB+(" + fixed6(offset) + "))*" + fixed6(speed) +
               "-0.0001)/TB";
    }
    // Played backwards, a frame begins where it would end forwards, hence the + 1. With s0 2 and u
    // 30, frame 60 gets offset 2 - 61/30 = -0.0333 and is held at 0. At exactly 2 s frame 60 still
    // shows, so the small addition moves frame 59 on to the next tick.
    const double speed = dur / (s0 - s1);
    const double offset = s0 - (frame_of(s0) + 1) / u;
    return "trim=start=" + fixed6(at(frame_of(s1))) + ":end=" + fixed6(at(frame_of(s0) + 1)) +
           ",setpts=PTS-STARTPTS,reverse,settb=1/1000000,setpts=max(0\\,((PTS-STARTPTS)*TB+(" + fixed6(offset) +
           "))*" + fixed6(speed) + "+0.0001)/TB";
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string atempo_chain(double factor) {
    // Zero and infinity would never leave the loops below.
    if (!std::isfinite(factor) || factor <= 0) return "";
    std::vector<std::string> pieces;
    while (factor > 2.0) {
        pieces.emplace_back("atempo=2");
        factor /= 2;
    }
    while (factor < 0.5) {
        pieces.emplace_back("atempo=0.5");
        factor *= 2;
    }
    // 5 becomes 2, 2 and 1.25; 0.2 becomes 0.5, 0.5 and 0.8. A factor of 1 still gives one piece,
    // so empty text means an invalid factor.
    if (std::abs(factor - 1) > 1e-6 || pieces.empty()) pieces.push_back("atempo=" + fixed6(factor));
    return joined(pieces, ",");
}

// No single sum grows beyond 60 terms: 61 terms give two groups, and 3001 give 61 groups, which
// are grouped once more.
std::string sum_expr_chunked(std::vector<std::string> terms) {
    if (terms.size() <= 60) return joined(terms, "+");
    auto groups = groups_of_fifty(terms);
    if (groups.size() > 60) return sum_expr_chunked(std::move(groups));
    return joined(groups, "+");
}

void trim_segment_chains(std::vector<std::string>& chains, const std::vector<MatteSegment>& segments, double fps,
                         std::uint32_t width, std::uint32_t height, std::string_view label,
                         std::string_view margin) {
    if (segments.empty()) return;
    const double half = half_frame(fps);
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    std::string join;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        const std::string piece = "[" + std::string(label) + "P" + std::to_string(i) + "]";
        chains.push_back("[" + std::to_string(s.input) + ":v]scale=" + size + ",format=rgba," +
                         span_cut(s.from, s.to, half, i + 1 == segments.size()) + ",setpts=PTS-STARTPTS" + piece);
        join += piece;
    }
    // The margin goes in before alphaextract, so its transparent border turns black in the mask.
    // It must be empty or end in a comma, as transparent_margin returns it.
    chains.push_back(join + "concat=n=" + std::to_string(segments.size()) + ":v=1:a=0," + std::string(margin) +
                     "alphaextract,format=gray[" + std::string(label) + "]");
}

std::string transparent_margin(std::uint32_t d) {
    if (d == 0) return "";
    const std::string d2 = std::to_string(2 * std::uint64_t{d});
    return "pad=iw+" + d2 + ":ih+" + d2 + ":" + std::to_string(d) + ":" + std::to_string(d) + ":color=0x00000000,";
}

// The result starts without an input label and ends in a comma, so it belongs in the middle of a
// caller's chain. The label must be unique in the graph.
std::string clip_concat_filter(std::string_view label, const std::vector<EffectSpan>& spans, double fps,
                               std::uint32_t width, std::uint32_t height) {
    if (spans.empty()) return "";
    const double half = half_frame(fps);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const auto name = [&](std::size_t i) { return std::string(label) + "s" + std::to_string(i); };
    std::string out = "split=" + std::to_string(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) out += "[" + name(i) + "i]";
    out += ";";
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        // concat needs pieces of equal size and pixel shape. Padding centres a smaller piece and
        // crop takes the middle of a larger one. A span's own filter must be empty or end in a
        // comma.
        out += "[" + name(i) + "i]" + span_cut(s.from, s.to, half, i + 1 == spans.size()) + ",setpts=PTS-STARTPTS," +
               s.filter + "pad=w=max(iw\\," + w + "):h=max(ih\\," + h +
               "):x=(ow-iw)/2:y=(oh-ih)/2:color=0x00000000,crop=" + w + ":" + h +
               ",setsar=1,format=rgba,fps=" + shortest_decimal(fps) + ",settb=1/90000[" + name(i) + "];";
    }
    for (std::size_t i = 0; i < spans.size(); ++i) out += "[" + name(i) + "]";
    return out + "concat=n=" + std::to_string(spans.size()) + ":v=1:a=0,";
}

std::vector<std::string> source_concat_chain(const ExportClip& clip, std::uint32_t k, std::uint32_t input, double fps) {
    const std::size_t n = clip.remap.size();
    if (n == 0) return {};
    const double u = clip.remap_fps > 0 ? clip.remap_fps : fps;
    std::vector<std::string> chains;
    std::string first = "[" + std::to_string(input) + ":v]";
    if (clip.untagged) first += "scale=in_color_matrix=bt709,format=rgba,";
    first += "split=" + std::to_string(n);
    for (std::size_t i = 0; i < n; ++i) first += piece_label(k, i, "rm");
    chains.push_back(std::move(first));
    std::string join;
    for (std::size_t i = 0; i < n; ++i) {
        const Quad& entry = clip.remap[i];
        // Each piece lasts at least a frame. tpad repeats the last picture before trim cuts to
        // length, so a piece whose source runs short still fills its time.
        const double dur = std::max(entry[1] - entry[0], 1.0 / fps);
        chains.push_back(piece_label(k, i, "rm") + remap_cut(entry[2], entry[3], u, clip.in, dur) + ",fps=" + shortest_decimal(fps) +
                         ":round=up,tpad=stop_mode=clone:stop_duration=" + fixed6(dur) + ",trim=duration=" +
                         fixed6(dur) + ",setpts=PTS-STARTPTS" + piece_label(k, i, "rs"));
        join += piece_label(k, i, "rs");
    }
    const std::string result = "[rmc" + std::to_string(k) + "]";
    // concat takes no fewer than two inputs, so a lone piece passes through null.
    chains.push_back(n == 1 ? join + "null" + result : join + "concat=n=" + std::to_string(n) + ":v=1:a=0" + result);
    return chains;
}

std::string hex_color_to_ffmpeg(std::string_view colour) {
    const std::string_view c = base::text::trim_unicode(colour);
    // Exactly one "#" and six digits are needed: "#ff8000" gives "0xFF8000", "#fff" gives black.
    if (c.size() != 7 || c[0] != '#' || !std::all_of(c.begin() + 1, c.end(), is_hex_digit)) return "black";
    const std::string_view digits = c.substr(1);
    if (digits == "000000") return "black";
    std::string out = "0x";
    for (char d : digits) out += (d >= 'a' && d <= 'f') ? static_cast<char>(d - 'a' + 'A') : d;
    return out;
}

bool spec_allows_smart_render(const ExportSpec& spec) {
    if (!base::text::trim_unicode(spec.timecode).empty()) return false;
    // Written as a negated comparison so that a NaN spec.fps also refuses.
    if (spec.out_fps > 0 && !(std::abs(spec.out_fps - spec.fps) <= 1e-6)) return false;
    if (!spec.out_fit.empty() && spec.out_fit != "stretch") return false;
    if (!spec.color_tags.empty()) return false;
    const std::string codec = base::text::lowercase_ascii(spec.codec);
    if (codec == "webpanim" || codec == "ffv1" || codec == "tiff" || codec == "gif" || is_audio_only_format(codec)) {
        return false;
    }
    if (!spec.audio_codec.empty()) return false;
    if (spec.audio_hz != 0 || spec.audio_ch != 0) return false;
    return spec.loudness >= 0;
}

}  // namespace qn::media

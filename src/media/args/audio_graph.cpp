/*
 * Writes the audio half of an ffmpeg filter graph as text statements in b.graph. add_clip_audio
 * has to run for the clips first, because it records the labels that add_audio_mix joins. The mix
 * leaves the name of the final pad in b.audio_out. With several sounds it finds each clip's
 * statement again by its closing label, so that label must stay at the very end of the statement.
 */
#include "media/args/audio_graph.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_fragments.h"
#include "media/args/keyframe_expr.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

constexpr double tiny = 1e-6;

// A clip volume of 0 leaves the clip out before its volume keyframes are looked at.
bool sounds(const ExportBuild& b, const ExportClip& clip) {
    return !clip.muted && clip.volume > 0 && !clip.gen && !clip.still && !b.image_like;
}

struct RampPiece {
    double start, end, tempo;
};

// Ramp points pair source seconds with timeline seconds. From (0, 0) to (4, 2), four seconds of
// source play in two, which is a tempo of 2.
std::vector<RampPiece> ramp_pieces(const ExportClip& clip) {
    std::vector<RampPiece> pieces;
    if (clip.ramp.size() < 2) return pieces;
    for (std::size_t k = 0; k + 1 < clip.ramp.size(); ++k) {
        const auto [x1, y1] = clip.ramp[k];
        const auto [x2, y2] = clip.ramp[k + 1];
        // A step without length on the timeline would divide by zero, and one without length in
        // the source would give a tempo of 0.
        if (x2 - x1 <= tiny || y2 - y1 <= tiny) continue;
        pieces.push_back({x1, x2, (x2 - x1) / (y2 - y1)});
    }
    return pieces;
}

// The ramp statements, appended to the graph; the head of the chain.
std::vector<std::string> chain_head(ExportBuild& b, const ExportClip& clip, std::size_t i) {
    const std::size_t n = b.clip_input(i);
    const std::string source = "[" + std::to_string(n) + ":a]asetpts=PTS-STARTPTS";
    const auto fixed = [&](std::string s) { return fix_audio_source(b.spec, source, n, std::move(s)); };
    const auto pieces = ramp_pieces(clip);
    // Without a usable ramp piece nothing is added to the graph, and the clip plays at its
    // constant speed, where 0 or less counts as 1.
    if (pieces.empty()) return {fixed(source), atempo_chain(clip.speed > 0 ? clip.speed : 1.0)};
    const std::string stem = "ar" + std::to_string(i);
    // For clip 3 with two pieces this builds asplit=2[ar3i0][ar3i1]. Each branch is trimmed and
    // retimed into [ar3s0] and [ar3s1], and concat joins them in ramp order as [ar3rmp].
    std::string split = source + ",asplit=" + std::to_string(pieces.size());
    std::string join;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        split += "[" + stem + "i" + std::to_string(k) + "]";
        join += "[" + stem + "s" + std::to_string(k) + "]";
    }
    b.graph.push_back(fixed(split));
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto& p = pieces[k];
        // atrim keeps the original timestamps, so each piece is restarted at zero before its tempo
        // change and the join.
        b.graph.push_back(fixed("[" + stem + "i" + std::to_string(k) + "]atrim=start=" + fixed6(p.start) +
                                ":end=" + fixed6(p.end) + ",asetpts=PTS-STARTPTS," + atempo_chain(p.tempo) + "[" +
                                stem + "s" + std::to_string(k) + "]"));
    }
    b.graph.push_back(fixed(join + "concat=n=" + std::to_string(pieces.size()) + ":v=0:a=1[" + stem + "rmp]"));
    // The caller appends further filters after a comma, so the pad needs a filter behind it; anull
    // passes the sound through unchanged.
    return {"[" + stem + "rmp]anull"};
}

std::string delay_ms(double at) {
    return std::to_string(whole_milliseconds(std::max(at, 0.0)));
}

bool normalises(const ExportSpec& spec) {
    return !is_nested(spec.codec) && !is_prores4444(spec.codec) && std::isfinite(spec.loudness) && spec.loudness < 0;
}

std::string loudnorm(const ExportSpec& spec) {
    // Targets are held between -40 and -5, so -60 becomes -40.
    const std::string target = "loudnorm=I=" + shortest_decimal(std::clamp(spec.loudness, -40.0, -5.0)) +
                               ":TP=-1:LRA=11";
    if (!spec.loud) return target;
    // With measured values loudnorm can apply one constant gain, which linear=true asks for,
    // instead of adjusting the gain as the sound goes on.
    const auto& m = *spec.loud;
    return target + ":measured_I=" + fixed_decimals(m.i, 2) + ":measured_TP=" + fixed_decimals(m.tp, 2) +
           ":measured_LRA=" + fixed_decimals(m.lra, 2) + ":measured_thresh=" + fixed_decimals(m.thresh, 2) +
           ":offset=" + fixed_decimals(m.offset, 2) + ":linear=true";
}

}  // namespace

// A remap outranks a ramp, and a ramp outranks the speed. With neither, a clip from 2 to 10 at
// speed 2 lasts 4 seconds.
double clip_timeline_length(const ExportClip& clip) {
    if (!clip.remap.empty()) return clip.remap.back()[1];
    if (piecewise_linear_expr(clip.ramp)) return clip.ramp.back()[1];
    return (clip.out - clip.in) / (clip.speed > 0 ? clip.speed : 1.0);
}

std::string fix_audio_source(const ExportSpec& spec, std::string_view source, std::size_t input,
                             std::string statement) {
    if (!spec.fix) return statement;
    const std::string fixed = "[" + std::to_string(input) + ":a]aresample=async=0:first_pts=0,asetpts=PTS-STARTPTS";
    // The search resumes behind the inserted text. Ramp statements that read from a split pad do
    // not contain the source text and come back unchanged.
    for (auto at = statement.find(source); at != std::string::npos; at = statement.find(source, at + fixed.size())) {
        statement.replace(at, source.size(), fixed);
    }
    return statement;
}

void add_clip_audio(ExportBuild& b, std::size_t i) {
    const auto& clip = b.clips[i];
    if (!sounds(b, clip)) return;
    std::vector<std::string> parts = chain_head(b, clip, i);
    if (clip.kf && clip.kf->volume.size() >= 2) {
        const auto expr = keyframe_track_expr(clip.kf->volume, std::max(clip.at, 0.0), 1.0, "t");
        // eval=frame is needed because the volume filter otherwise evaluates its expression only
        // once. Keyframes replace the clip's fixed volume rather than multiply it.
        parts.push_back("volume=volume=" + expr.value_or("1") + ":eval=frame");
    } else if (std::abs(clip.volume - 1) > tiny) {
        parts.push_back("volume=" + fixed4(clip.volume));
    }
    if (!clip.afx.empty()) parts.push_back(clip.afx);
    if (clip.fade_in > 0) parts.push_back("afade=t=in:st=0:d=" + fixed4(clip.fade_in) + ":curve=qua");
    if (clip.fade_out > 0) {
        // The tempo change is already in the chain, so the fade is placed by timeline length: 8 s
        // of source at speed 2 with a 1 s fade starts fading at 3. A fade longer than the clip
        // starts at 0.
        const double start = std::max(clip_timeline_length(clip) - clip.fade_out, 0.0);
        parts.push_back("afade=t=out:st=" + fixed4(start) + ":d=" + fixed4(clip.fade_out) + ":curve=qua");
    }
    // The delay comes after the fades, whose times count from the clip's own start.
    parts.push_back("adelay=" + delay_ms(clip.at) + ":all=1");
    // Timestamps are rebuilt from the sample count, so they run without gaps from zero, the
    // delay's silence included.
    parts.push_back("asetpts=N/SR/TB");
    std::string statement;
    for (const auto& p : parts) statement += (statement.empty() ? "" : ",") + p;
    const std::string label = "a" + std::to_string(i);
    b.graph.push_back(statement + "[" + label + "]");
    b.audio_labels.push_back(label);
}

namespace {

// The rate and layout asked for, 48 kHz stereo where the export leaves them open.
std::string mix_input_format(const ExportSpec& spec) {
    const std::uint32_t rate = spec.audio_hz == 44100 ? 44100u : 48000u;
    return "aformat=sample_rates=" + std::to_string(rate) + ":channel_layouts=" + (spec.audio_ch == 1 ? "mono" : "stereo");
}

}  // namespace

void add_audio_mix(ExportBuild& b) {
    b.audio_out = "[aout]";
    if (b.audio_labels.empty()) return;
    if (b.audio_labels.size() == 1) {
        b.graph.push_back("[" + b.audio_labels.front() + "]anull[aout]");
    } else {
        // Sources of different rates and layouts leave the mix's own format to
        // ffmpeg's negotiation, which any other filter in a chain (the engine
        // road's resampling) tips one way or the other: each sound is brought
        // to the export's format before it is mixed.
        for (const auto& label : b.audio_labels) {
            const std::string end = "[" + label + "]";
            for (auto& statement : b.graph) {
                // The brackets are part of the match, so "[a2]" does not hit a statement ending in
                // "[a12]". The format filter goes just before the label, at the end of the clip's
                // chain.
                if (!statement.ends_with(end)) continue;
                statement.insert(statement.size() - end.size(), "," + mix_input_format(b.spec));
                break;
            }
        }
        std::string labels;
        for (const auto& l : b.audio_labels) labels += "[" + l + "]";
        // normalize=0 keeps each sound at its own level; amix would otherwise scale its inputs
        // down.
        b.graph.push_back(labels + "amix=inputs=" + std::to_string(b.audio_labels.size()) +
                          ":duration=longest:normalize=0[aout]");
    }
    if (!normalises(b.spec)) return;
    b.graph.push_back("[aout]" + loudnorm(b.spec) + "[aln]");
    b.audio_out = "[aln]";
}

}  // namespace qn::media

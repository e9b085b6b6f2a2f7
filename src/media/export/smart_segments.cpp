/*
 * Turns a plan of runs into a finished file by building ffmpeg and ffprobe argument lists and
 * running them one after the other. Runs are grouped by source into batches that write their
 * segments, then the sound is rendered, the concat list written, the join made and its result
 * checked; the first failure ends the sequence. A segment keeps its run's index in the plan from
 * its name to its place in the list, so batches may finish runs out of plan order without changing
 * the timeline. The argument builders and parsers start no process, which leaves that to the
 * helpers in the anonymous namespace.
 */
#include "media/export/smart_segments.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "base/file_io.h"
#include "base/path_text.h"
#include "base/text.h"
#include "media/args/arg_list.h"
#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"
#include "media/args/export_args.h"
#include "media/args/graph_fragments.h"
#include "media/args/graph_values.h"
#include "media/args/number_text.h"
#include "media/args/plain_concat.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_process.h"
#include "storage/atomic.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

// Appended to the text of `plain_fit` with no separator, so that text has to end where another
// filter may start. The filter only labels the frames and converts no pixels.
constexpr std::string_view bt709_setparams = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";

using base::path_text;

// The encoding half of encode and gap runs: every picture fitted to the
// export's size, rate and colours first, so that the joined file has one
// frame size and rate whatever the source.
std::vector<std::string> encoding_args(const ExportSpec& spec, std::string_view encoder, const SmartRun& run,
                                       std::size_t input) {
    // The inputs carry no length, so `-frames:v` is what ends each output; a gap's colour source
    // would otherwise run on without end. Passthrough keeps the timestamps the filters gave, so no
    // frame is doubled or dropped after the fit.
    std::vector<std::string> out = {"-map", std::to_string(input) + ":v:0", "-an", "-frames:v", std::to_string(run.frames), "-vf",
                                    plain_fit(spec.w, spec.h, spec.fps, spec.bg, run.untagged) +
                                        std::string(bt709_setparams),
                                    "-fps_mode", "passthrough", "-c:v", std::string(encoder)};
    append(out, encoder_quality_args(encoder, spec.quality, std::nullopt));
    // The presets p1 to p7 are NVENC's own names and p2 is near the fast end; other encoders must
    // not be given one.
    if (encoder.ends_with("_nvenc")) append(out, {"-preset", "p2"});
    const std::string_view profile = base::text::trim_unicode(spec.profile);
    if (!profile.empty()) append(out, {"-profile:v", std::string(profile)});
    // A gop of 0 leaves the keyframe distance to the encoder.
    if (spec.gop != 0) append(out, {"-g", std::to_string(spec.gop)});
    append(out, {"-pix_fmt", "yuv420p"});
    append(out, bt709_color_args());
    return out;
}

// `duration` is the output length in seconds for the job's progress. The join alone passes
// `partial`, as it writes outside the working folder.
base::Result<void> run_step(const SmartJob& work, std::vector<std::string> args, double duration,
                            std::optional<fs::path> partial = std::nullopt) {
    FfmpegJob run{work.tools.ffmpeg, std::move(args), work.job, duration, std::move(partial)};
    run.priority = work_priority(work.spec.background);
    return run_ffmpeg_job(work.env, work.state, run);
}

// A run of the check: its output, "cancelled", the system's text, or the
// timeout text once it outlived `limit`.
base::Result<base::Output> check_run(const SmartJob& work, base::ProcessSpec spec, std::chrono::milliseconds limit) {
    auto ran = base::run(spec, limit, work.stop);
    if (!ran) return std::unexpected(ran.error());
    // The stop token is asked as well, so a request that came just as the process ended still
    // counts as cancelled, and it wins over a timeout. The exit code is left to the callers.
    if (ran->cancelled || work.stop.stop_requested()) return base::fail(std::string(cancelled_error));
    if (ran->timed_out) return base::fail(std::string(tool_timeout_error));
    return ran;
}

// One decode of the joined file around each seam: from the last keyframe
// before it (so that the frames it ends are decoded) to a second after it.
base::ProcessSpec seam_decode(const SmartJob& work, const std::vector<double>& times, double fps,
                              const std::string& file) {
    std::vector<std::string> args = smart_seam_decode_args(times, fps, file);
    auto spec = tool_process(work.tools.ffmpeg, std::move(args));
    // The null outputs have nothing to say on stdout; the verdict is read from the exit code and
    // stderr.
    spec.out = base::OutputMode::discard();
    spec.priority = work_priority(work.spec.background);
    return spec;
}

// The first faulty seam of `times` decoded together, or none; "cancelled"
// as an error.
base::Result<std::optional<std::string>> seam_fault(const SmartJob& work, const std::vector<double>& times, double fps,
                                                    const std::string& file) {
    // The limit covers the whole group, not each seam.
    auto decoded = check_run(work, seam_decode(work, times, fps, file), work.env.grab_limit);
    if (!decoded) {
        // Only a cancel travels as an error. A timeout or a failed start becomes a reason, so the
        // file is rejected as unchecked rather than passed.
        if (decoded.error().message == cancelled_error) return std::unexpected(decoded.error());
        return std::optional<std::string>(decoded.error().message);
    }
    // A process that ended without an exit code gets -1, which counts as a fault even when it
    // printed nothing.
    const int code = decoded->status.code.value_or(-1);
    const std::string diagnostics = base::text::to_valid_utf8(decoded->err);
    // The time 0 is a filler, as only the presence of a fault matters here. The empty test also
    // guards `times.front()` below.
    if (!splice_fault(0, code, diagnostics) || times.empty()) return std::optional<std::string>();
    // Each call below passes a single time, so the recursion goes one level deep. It stops at the
    // first seam that is faulty or cancelled.
    if (times.size() > 1) {
        for (const double t : times) {
            auto one = seam_fault(work, {t}, fps, file);
            if (!one || *one) return one;
        }
    }
    // Reached for a single seam, or when a group failed though each of its seams decoded cleanly
    // alone. The group's fault then still stands, under the time of its first seam.
    return splice_fault(times.front(), code, diagnostics);
}

// The reason the joined file is no good, or none; "cancelled" as an error.
base::Result<std::optional<std::string>> check_reason(const SmartJob& work, const std::vector<SmartRun>& runs,
                                                      std::uint64_t total, double fps, const fs::path& output) {
    const std::string file = path_text(output);
    auto count_spec = tool_process(work.tools.ffprobe, smart_count_args(file));
    count_spec.err = base::OutputMode::discard();
    auto counted = check_run(work, std::move(count_spec), work.env.long_run_limit);
    if (!counted) {
        if (counted.error().message == cancelled_error) return std::unexpected(counted.error());
        return std::optional<std::string>(counted.error().message);
    }
    const std::uint64_t count = parse_packet_count(base::text::to_valid_utf8(counted->out));
    // One frame either way is tolerated: for a total of 250, counts 249 to 251 pass. The 1 is
    // added to `count` instead of taken from `total`, which would wrap around at 0.
    if (count > total + 1 || count + 1 < total) return std::optional<std::string>(fmt::format("кадров {} вместо {}", count, total));

    // The seams a few at a time, each group in one decode; only a group with
    // a fault is looked at seam by seam for the time the message names.
    const auto times = smart_splice_times(runs, fps);
    // With 20 seams the groups hold 8, 8 and 4.
    for (std::size_t first = 0; first < times.size(); first += smart_seams_per_decode) {
        const std::vector<double> group(times.begin() + static_cast<std::ptrdiff_t>(first),
                                        times.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(times.size(), first + smart_seams_per_decode)));
        auto fault = seam_fault(work, group, fps, file);
        if (!fault || *fault) return fault;
    }
    return std::optional<std::string>();
}

}  // namespace

std::vector<std::string> smart_count_args(const std::string& file) {
    // Packets are counted without decoding, so even a long file is only read through. `csv=p=0`
    // drops the section name and leaves the bare number that `parse_packet_count` expects.
    return {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries", "stream=nb_read_packets",
            "-of", "csv=p=0", "-i", encoder_path(file)};
}

// Index 7 gives p0007.ts. Four digits are a minimum, so larger indices grow wider and names stay
// distinct.
std::string smart_segment_name(std::size_t index) { return fmt::format("p{:04}.ts", index); }

ProgressSpan smart_segment_span(std::uint64_t done, std::uint64_t frames, std::uint64_t total) {
    // With 1000 frames in total, 250 done and 100 in hand, the span is 0.225 to 0.315. `total`
    // must be above 0, as it is the divisor.
    const double all = static_cast<double>(total);
    return {static_cast<double>(done) / all * 0.9, static_cast<double>(done + frames) / all * 0.9};
}

std::vector<std::string> smart_segment_args(const ExportSpec& spec, std::string_view encoder, const SmartRun& run,
                                            const fs::path& segment) {
    return smart_batch_args(spec, encoder, {run}, {segment});
}

std::vector<std::vector<std::size_t>> smart_batches(const std::vector<SmartRun>& runs) {
    std::vector<std::vector<std::size_t>> out;
    // The open batch of each source and how many encoders it holds.
    std::map<std::string, std::pair<std::size_t, std::size_t>> open;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A gap is encoded from a generated picture, so it takes up an encoder just as an encode
        // run does.
        const std::size_t adds = runs[i].kind == SmartRunKind::copy ? 0 : 1;
        auto at = open.find(runs[i].source);
        if (at != open.end()) {
            auto& [batch, encoders] = at->second;
            // Copies add nothing to the encoder count, so they still fit into a batch that has its
            // 4 encoders until it holds 16 outputs.
            if (out[batch].size() < smart_batch_outputs && encoders + adds <= smart_batch_encoders) {
                out[batch].push_back(i);
                encoders += adds;
                continue;
            }
        }
        // The new batch replaces the full one as the source's open batch, and the full one is
        // never filled further. Five encode runs of one source followed by a copy give {0,1,2,3}
        // and {4,5}. `out.size()` must be read before the push, while it is still the new batch's
        // index.
        open[runs[i].source] = {out.size(), adds};
        out.push_back({i});
    }
    return out;
}

std::vector<std::string> smart_batch_args(const ExportSpec& spec, std::string_view encoder,
                                          const std::vector<SmartRun>& runs, const std::vector<fs::path>& segments) {
    // All inputs come first and the outputs after them in the same order, so input k feeds output
    // k. ffmpeg applies options to the next file named, so each group must stay directly before
    // its own file.
    std::vector<std::string> out = {"-hide_banner", "-v", "error"};
    for (const SmartRun& run : runs) {
        switch (run.kind) {
            case SmartRunKind::copy:
                // A copy can start only at a keyframe, so the seek has to land on the right one: a
                // start of 10 with a lead of 0.13 seeks to 10.13.
                append(out, {"-ss", fixed6(run.from + run.seek_lead), "-i", encoder_path(run.source)});
                break;
            case SmartRunKind::encode:
                // No lead is needed here, since ffmpeg decodes from the keyframe before and drops
                // the pictures ahead of the seek point.
                append(out, {"-ss", fixed6(run.from), "-i", encoder_path(run.source)});
                break;
            case SmartRunKind::gap:
                append(out, {"-f", "lavfi", "-i",
                             "color=c=" + hex_color_to_ffmpeg(spec.bg) + ":s=" + std::to_string(spec.w) + "x" +
                                 std::to_string(spec.h) + ":r=" + shortest_decimal(spec.fps)});
                break;
        }
    }
    for (std::size_t k = 0; k < runs.size() && k < segments.size(); ++k) {
        const SmartRun& run = runs[k];
        if (run.kind == SmartRunKind::copy) {
            // When copying, `-frames:v` counts packets. The bitstream filter turns the
            // length-prefixed units of MP4 and Matroska into the start-code form that MPEG-TS
            // carries, with the parameter sets in the stream.
            append(out, {"-map", std::to_string(k) + ":v:0", "-an", "-c:v", "copy", "-frames:v",
                         std::to_string(run.frames), "-bsf:v", "h264_mp4toannexb"});
        } else {
            append(out, encoding_args(spec, encoder, run, k));
        }
        append(out, {"-f", "mpegts", "-y", encoder_path(path_text(segments[k]))});
    }
    return out;
}

std::string smart_concat_list(const std::vector<SmartSegment>& segments, double fps) {
    std::string out;
    for (const auto& s : segments) {
        std::string path = path_text(s.path);
        std::string quoted;
        for (char c : path) {
            if (c == '\\') {
                quoted += '/';
            } else if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added and a new quote opened: a'b becomes 'a'\''b'.
                quoted += "'\\''";
            } else {
                quoted += c;
            }
        }
        // The stated duration places the next segment by frame count instead of by the length the
        // reader would measure: 50 frames at 25 fps give 2 seconds.
        out += "file '" + quoted + "'\nduration " + fixed6(static_cast<double>(s.frames) / fps) + "\n";
    }
    return out;
}

std::vector<std::string> smart_join_args(const ExportSpec& spec, const fs::path& list, const fs::path* audio,
                                         const fs::path& output) {
    // Without `-safe 0` the concat reader refuses absolute paths.
    std::vector<std::string> out = {"-hide_banner", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                                    encoder_path(path_text(list))};
    if (audio) append(out, {"-i", encoder_path(path_text(*audio))});
    append(out, {"-map", "0:v:0"});
    if (audio) append(out, {"-map", "1:a:0"});
    // The filter rewrites the colour description in the H.264 headers without touching the
    // pictures, so copied and encoded stretches both declare limited-range BT.709. The floor of
    // 0.04 keeps the length positive for a total of 0.
    append(out, {"-c", "copy", "-bsf:v",
                 "h264_metadata=colour_primaries=1:transfer_characteristics=1:matrix_coefficients=1:"
                 "video_full_range_flag=0",
                 "-t", fixed4(std::max(spec.total, 0.04))});
    if (!is_mov_codec(spec.codec)) append(out, {"-movflags", "+faststart"});
    append(out, {"-y", encoder_path(path_text(output))});
    return out;
}

std::vector<double> smart_splice_times(const std::vector<SmartRun>& runs, double fps) {
    std::vector<double> out;
    std::uint64_t s = 0;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        // Frames are summed as integers and divided once per seam, so no rounding error builds up.
        // Copy 50, copy 25, encode 25, gap 25 at 25 fps give 2, 3 and 4 seconds; a seam between
        // two encodes or two gaps is left out, and so is the end of the last run.
        s += runs[i].frames;
        if (runs[i].kind == SmartRunKind::copy || runs[i + 1].kind != runs[i].kind) {
            out.push_back(static_cast<double>(s) / fps);
        }
    }
    return out;
}

std::vector<std::string> smart_seam_decode_args(const std::vector<double>& times, double fps,
                                                const std::string& file) {
    const double frame = 1.0 / std::max(fps, 1.0);
    std::vector<std::string> out = {"-hide_banner", "-v", "error"};
    for (const double t : times) {
        // For a seam at 2 seconds and 25 fps this seeks to 1.96 and decodes 1.04 seconds. A seam
        // within the first frame is held at 0.
        append(out, {"-ss", fixed6(std::max(t - frame, 0.0)), "-t", fixed6(frame + smart_seam_after), "-i",
                     encoder_path(file)});
    }
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Each input needs an output of its own, or ffmpeg would not decode it.
        append(out, {"-map", std::to_string(k) + ":v:0", "-f", "null", "-"});
    }
    return out;
}

std::uint64_t parse_packet_count(std::string_view text) {
    text = base::text::trim_unicode(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return 0;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "250" gives 250, while "250,1" and a value past 64 bits
    // give 0. The sign is removed above because `from_chars` takes no plus.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::optional<std::string> splice_fault(double time, int exit_code, std::string_view diagnostics) {
    const std::string_view trimmed = base::text::trim_unicode(diagnostics);
    // ffmpeg can report a damaged picture and still exit with 0, so any text at the error level is
    // a fault too.
    if (exit_code == 0 && trimmed.empty()) return std::nullopt;
    std::string_view line = trimmed.substr(0, trimmed.find('\n'));
    while (line.ends_with('\r')) line.remove_suffix(1);
    return fmt::format("склейка на {} с: {}", fixed_decimals(time, 2), line.empty() ? "ошибка" : line);
}

base::Result<void> check_smart_output(const SmartJob& work, const std::vector<SmartRun>& runs, std::uint64_t total,
                                      double fps, const fs::path& output) {
    auto reason = check_reason(work, runs, total, fps, output);
    // The outer value is missing on a cancel and the inner one when there is no fault, so only
    // this combination means the file is good. In both other cases the file is removed before the
    // answer.
    if (reason && !*reason) return {};
    base::file_io::remove_file(output);
    if (!reason) return std::unexpected(reason.error());
    return base::fail(std::string(file_check_lead) + **reason);
}

base::Result<double> smart_render_segments(const SmartJob& work, const std::vector<SmartRun>& runs,
                                           const fs::path& folder, std::uint64_t total, double fps,
                                           const std::vector<ExportClip>& clips,
                                           const std::vector<ExportAdjust>& adjust,
                                           const std::vector<std::size_t>& order, const fs::path& output) {
    std::vector<SmartSegment> segments;
    std::uint64_t copied = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The whole table is made before any batch runs, because batches look up their paths in it
        // by plan index.
        segments.push_back({folder / smart_segment_name(i), runs[i].frames});
        if (runs[i].kind == SmartRunKind::copy) copied += runs[i].frames;
    }
    std::uint64_t done = 0;
    for (const auto& batch : smart_batches(runs)) {
        std::vector<SmartRun> members;
        std::vector<fs::path> paths;
        std::uint64_t frames = 0;
        std::uint64_t longest = 0;
        for (const std::size_t i : batch) {
            members.push_back(runs[i]);
            paths.push_back(segments[i].path);
            frames += runs[i].frames;
            // The outputs of a batch grow side by side: with 100 and 300 frames at 25 fps the
            // expected length is 12 seconds, while its share of the bar counts all 400 frames.
            longest = std::max(longest, runs[i].frames);
        }
        // The encoder's progress follows its longest output.
        set_progress_span(work.job, smart_segment_span(done, frames, total));
        auto ran = run_step(work, smart_batch_args(work.spec, work.encoder, members, paths),
                            static_cast<double>(longest) / fps);
        if (!ran) return std::unexpected(ran.error());
        done += frames;
    }

    ExportSpec sound = work.spec;
    // Set on a copy, as the join below still needs the spec as it came.
    sound.loudness_pass = true;
    const fs::path audio = folder / "a.mka";
    auto audio_args = build_export_args(sound, clips, adjust, work.encoder, path_text(audio), order);
    // An empty argument list means there is no sound to render. This has to be read before the
    // list is moved into the run.
    const bool has_audio = !audio_args.empty();
    if (has_audio) {
        set_progress_span(work.job, ProgressSpan{0.9, 0.95});
        if (auto ran = run_step(work, std::move(audio_args), work.spec.total); !ran) return std::unexpected(ran.error());
    }

    const fs::path list = folder / "list.txt";
    if (auto written = storage::atomic_write(list, smart_concat_list(segments, fps)); !written) {
        return std::unexpected(written.error());
    }
    // The span stops at 0.99 because the check still follows the join.
    set_progress_span(work.job, ProgressSpan{0.95, 0.99});
    auto joined = run_step(work, smart_join_args(work.spec, list, has_audio ? &audio : nullptr, output),
                           work.spec.total, output);
    if (!joined) return std::unexpected(joined.error());
    if (auto checked = check_smart_output(work, runs, total, fps, output); !checked) {
        return std::unexpected(checked.error());
    }
    return static_cast<double>(copied) / fps;
}

}  // namespace qn::media

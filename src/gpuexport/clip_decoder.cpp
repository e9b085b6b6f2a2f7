/*
 * Builds an ffmpeg command for a clip, starts it and serves its raw output by frame number. A
 * spawn yields a channel, a process holder and a reader thread, which the decoder takes over; the
 * thread fills the channel and decoder_next() empties it until the wanted frame is the current
 * one. Going back means tearing all three down and spawning again with the count at zero. The same
 * teardown serves a stalled child and the destructor.
 */
#include "gpuexport/clip_decoder.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "media/args/arg_list.h"
#include "media/args/graph_fragments.h"
#include "media/args/graph_values.h"
#include "media/args/keyframe_expr.h"
#include "media/args/number_text.h"
#include "media/probe/alpha_decoder.h"

namespace qn::gpuexport {

namespace {

using Args = std::vector<std::string>;

using media::append;

void output_args(Args& args) { append(args, {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}); }

// The sequence's pattern joined onto its folder.
std::string sequence_path(const media::SeqSpec& seq) {
    // An empty folder must not gain a slash, which would turn the pattern into a path at the root.
    if (seq.dir.empty() || seq.dir.ends_with('/')) return seq.dir + seq.pattern;
    return seq.dir + "/" + seq.pattern;
}

// ffmpeg applies options to the input that follows them, so the rate, the seek, the length and the
// decoder must all stand before "-i".
void input_args(Args& args, const media::ExportClip& clip, double fps, double span) {
    if (clip.seq) {
        const double rate = clip.seq->fps > 0 ? clip.seq->fps : fps;
        append(args, {"-framerate", media::shortest_decimal(rate), "-start_number", std::to_string(clip.seq->start)});
    }
    append(args, {"-ss", media::fixed4(clip.in), "-t", media::fixed4(span)});
    if (!clip.seq) media::add_input_decoder(args, clip.alpha_decoder);
    append(args, {"-i", media::encoder_path(clip.seq ? sequence_path(*clip.seq) : clip.path)});
}

// The leading filters: the untagged colour conversion, then freeze or reverse.
std::string prefix_filters(const media::ExportClip& clip, const std::string& rate_text, double dur) {
    std::string prefix;
    if (clip.remap.empty() && clip.untagged) prefix += "scale=in_color_matrix=bt709,format=rgba,";
    if (clip.freeze) {
        // Keeps the first frame, repeats it without end, stamps copy N at N/rate seconds and lets
        // trim end the stream, which the loop alone never would. The comma inside eq() is escaped,
        // or it would separate two filters.
        prefix += "select=eq(n\\,0),loop=loop=-1:size=1,setpts=N/" + rate_text + "/TB,trim=duration=" +
                  media::fixed4(dur) + ",setpts=PTS-STARTPTS,";
    } else if (clip.reverse) {
        prefix += "reverse,";
    }
    return prefix;
}

void join_reader(ClipDecoder& decoder) {
    // A moved-from decoder can still hold an optional with an empty thread in it, hence the
    // joinable test. The channel must be closed and the child killed before this, or the join may
    // wait on a blocked reader.
    if (decoder.reader && decoder.reader->joinable()) decoder.reader->join();
    decoder.reader.reset();
}

// Reads forward until frame n is held or the stream is over.
void read_forward(ClipDecoder& decoder, std::int64_t n) {
    // count is the index of the next frame, and current holds frame count - 1. With count 3 and n
    // 5, frames 3, 4 and 5 are received and count ends at 6; if the stream ends sooner, current
    // keeps the last frame.
    while (decoder.count <= n && !decoder.ended) {
        if (!decoder.frames) {
            decoder.ended = true;
            break;
        }
        bool timed_out = false;
        auto frame = decoder.frames->receive_for(decoder_frame_bound, timed_out);
        if (!frame) {
            // A child that stalls past the bound is stopped; its stream is over.
            if (timed_out) decoder_wait(decoder);
            decoder.ended = true;
            break;
        }
        decoder.current = std::move(*frame);
        ++decoder.count;
    }
}

}  // namespace

std::uint64_t decoder_frame_size(std::uint32_t w, std::uint32_t h, bool yuv) {
    // Widened before multiplying so that large sizes do not overflow 32 bits. A 5 x 3 frame takes
    // 60 bytes as RGBA and 15 + 2 * 3 * 2 = 27 as planar.
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (!yuv) return pixels * 4;
    const std::uint64_t cw = (std::uint64_t{w} + 1) / 2;
    const std::uint64_t ch = (std::uint64_t{h} + 1) / 2;
    return pixels + 2 * cw * ch;
}

ClipDecoder::~ClipDecoder() { decoder_wait(*this); }

std::vector<std::string> decoder_filter_graph(const media::ExportClip& clip, double fps) {
    Args args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
    const double speed = clip.speed > 0 ? clip.speed : 1.0;
    if (clip.still) {
        append(args, {"-i", media::encoder_path(clip.path), "-frames:v", "1", "-vf", "format=rgba"});
        output_args(args);
        return args;
    }
    // A freeze needs just its first frame, so two frame times suffice. Otherwise one output
    // frame's worth of source is added at the end: in 2, out 5, speed 2 at 25 fps reads 3 + 0.08
    // s.
    const double span = clip.freeze ? 2.0 / fps : std::max(clip.out - clip.in, 1.0 / fps) + speed / fps;
    input_args(args, clip, fps, span);

    const auto expr = media::piecewise_linear_expr(clip.ramp);
    const double dur = !clip.ramp.empty() && expr ? clip.ramp.back()[1] : (clip.out - clip.in) / speed;
    // A remap takes precedence over the ramp, and the ramp over the constant speed. The new
    // timestamps must come before the rate filter, which fits the retimed frames to the export's
    // rate.
    const std::string stamps = !clip.remap.empty() ? std::string("setpts=PTS-STARTPTS")
                               : expr             ? "setpts=(" + *expr + ")/TB"
                                                  : "setpts=(PTS-STARTPTS)/" + media::fixed6(speed);
    const std::string rate_text = media::shortest_decimal(fps);
    const std::string rate = clip.fblend ? "minterpolate=fps=" + rate_text + ":mi_mode=blend" : "fps=" + rate_text;
    const std::string tail = prefix_filters(clip, rate_text, dur) + stamps + "," + rate + ",format=rgba";

    if (clip.remap.empty()) {
        append(args, {"-vf", tail});
    } else {
        std::string graph;
        for (const std::string& chain : media::source_concat_chain(clip, 0, 0, fps)) {
            if (!graph.empty()) graph += ";";
            graph += chain;
        }
        append(args, {"-filter_complex", graph + ";[rmc0]" + tail + "[gxo]", "-map", "[gxo]"});
    }
    output_args(args);
    return args;
}

std::vector<std::string> decoder_yuv_args(const media::ExportClip& clip, double fps) {
    media::ExportClip plain = clip;
    // Cleared on a copy so that the prefix adds no conversion to RGBA.
    plain.untagged = false;
    Args args = decoder_filter_graph(plain, fps);
    constexpr std::string_view rgba_tail = ",format=rgba";
    if (auto vf = std::ranges::find(args, "-vf"); vf != args.end() && vf + 1 != args.end()) {
        // A still's graph is "format=rgba" without a leading comma and a remapped clip has no
        // "-vf", so both keep their RGBA step and are converted by the pixel format set below.
        std::string& graph = *(vf + 1);
        while (graph.ends_with(rgba_tail)) graph.resize(graph.size() - rgba_tail.size());
    }
    if (auto fmt = std::ranges::find(args, "-pix_fmt"); fmt != args.end() && fmt + 1 != args.end()) {
        *(fmt + 1) = "yuv420p";
    }
    return args;
}

void decoder_reader_thread(FrameChannel& frames, std::uint64_t frame_size, base::OutputPipe pipe) {
    while (true) {
        FrameBuffer buffer(frame_size);
        auto got = pipe.read_full(buffer);
        // A partial last frame, the end or a read error: the stream is over.
        if (!got || *got < frame_size) break;
        if (!frames.send(std::move(buffer))) break;
    }
    pipe.close();
    frames.close_sender();
}

base::Result<DecoderSpawn> decoder_spawn(const std::filesystem::path& ffmpeg, const media::ExportClip& clip, double fps,
                                         const DecodeMode& mode, std::uint64_t frame_size,
                                         base::Priority priority) {
    base::ProcessSpec spec;
    spec.program = ffmpeg.string();
    spec.args = mode.yuv ? decoder_yuv_args(clip, fps) : decoder_filter_graph(clip, fps);
    spec.stdin_mode = base::StdinMode::null;
    spec.out = base::OutputMode::take();
    // Nobody reads the error stream, and a pipe left full would block ffmpeg; a failed decode
    // therefore shows only as missing frames.
    spec.err = base::OutputMode::discard();
    spec.priority = priority;
    auto child = base::Child::spawn(spec);
    if (!child) return base::fail("декодер: " + child.error().message);
    auto pipe = child->take_stdout();
    if (!pipe) {
        (void)child->kill();
        return base::fail("декодер: нет трубы");
    }
    DecoderSpawn spawned;
    spawned.frames = std::make_shared<FrameChannel>(decoder_queue_frames);
    spawned.process = std::make_shared<DecoderProcess>();
    spawned.process->child.emplace(std::move(*child));
    try {
        spawned.reader = std::thread([frames = spawned.frames, frame_size, pipe = std::move(*pipe)]() mutable {
            base::file_io::set_thread_name("qn-gx-dec");
            decoder_reader_thread(*frames, frame_size, std::move(pipe));
        });
    } catch (const std::system_error& error) {
        return base::fail(base::os_error(error.code().value()).message);
    }
    return spawned;
}

base::Result<ClipDecoder> decoder_open(const std::filesystem::path& ffmpeg, const media::ExportClip& clip,
                                       std::uint32_t w, std::uint32_t h, double fps, const DecodeMode& mode,
                                       base::Priority priority) {
    // With a frame size of 0 the reader's short-read test could never hold, and it would send
    // empty frames until refused.
    if (w == 0 || h == 0) return base::fail("декодер: нет размера кадра " + clip.path);
    ClipDecoder decoder;
    decoder.clip = clip;
    decoder.mode = mode;
    decoder.w = w;
    decoder.h = h;
    // w and h do not reach the ffmpeg command; they only set where the pipe is cut, so they must
    // match the size the clip decodes to.
    decoder.frame_size = decoder_frame_size(w, h, mode.yuv);
    decoder.priority = priority;
    auto spawned = decoder_spawn(ffmpeg, clip, fps, mode, decoder.frame_size, priority);
    if (!spawned) return std::unexpected(spawned.error());
    decoder.frames = std::move(spawned->frames);
    decoder.process = std::move(spawned->process);
    decoder.reader = std::move(spawned->reader);
    return decoder;
}

base::Result<std::span<const std::uint8_t>> decoder_next(ClipDecoder& decoder, const std::filesystem::path& ffmpeg,
                                                         std::int64_t n, double fps) {
    n = std::max<std::int64_t>(n, 0);
    // With count 6, frame 5 is returned as held, 6 reads one more, and 4 restarts the child and
    // reads 0 to 4.
    if (n < decoder.count - 1 || (n < decoder.count && !decoder.current)) {
        decoder_wait(decoder);
        auto spawned = decoder_spawn(ffmpeg, decoder.clip, fps, decoder.mode, decoder.frame_size, decoder.priority);
        if (!spawned) return std::unexpected(spawned.error());
        decoder.frames = std::move(spawned->frames);
        decoder.process = std::move(spawned->process);
        decoder.reader = std::move(spawned->reader);
        decoder.count = 0;
        decoder.current.reset();
        decoder.ended = false;
    }
    read_forward(decoder, n);
    if (decoder.current) return std::span<const std::uint8_t>(*decoder.current);
    if (decoder.count == 0) return base::fail("декодер: ни одного кадра из " + decoder.clip.path);
    return base::fail("декодер: нет кадра " + std::to_string(n) + " из " + decoder.clip.path);
}

void decoder_wait(ClipDecoder& decoder) {
    if (decoder.frames) {
        // Order matters: closing the receiver frees a reader waiting on a full queue, killing the
        // child ends its pipe read, and only then can the join return.
        decoder.frames->close_receiver();
        decoder.frames.reset();
    }
    if (decoder.process) {
        std::optional<base::Child> child;
        {
            std::lock_guard lock(decoder.process->lock);
            // Taken out under the lock but killed and awaited outside it, so the lock is not held
            // for up to 10 s. A second call finds nothing left to stop.
            child = std::exchange(decoder.process->child, std::nullopt);
        }
        if (child) {
            (void)child->kill();
            (void)child->wait_for(decoder_kill_bound);
        }
    }
    join_reader(decoder);
}

}  // namespace qn::gpuexport

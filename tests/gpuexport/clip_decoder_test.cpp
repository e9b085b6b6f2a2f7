// Native clip decoders: their command lines as tables, and the decoders
// themselves on small clips made by Debian's ffmpeg, checked against the
// frames ffmpeg writes for the same command line.
#include "gpuexport/clip_decoder.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/resource.h>

#include "gpuexport/gpu_export_run.h"
#include "media/args/graph_fragments.h"

namespace qn::gpuexport {
namespace {

using namespace std::chrono_literals;
using testing::child_processes;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// `in` and `out` are seconds in the source file. Speed is set to 1 here, and the tests switch on
// single features by changing the returned clip.
media::ExportClip clip_of(std::string path, double in, double out) {
    media::ExportClip clip;
    clip.path = std::move(path);
    clip.kind = "video";
    clip.in = in;
    clip.out = out;
    clip.speed = 1;
    return clip;
}

// The fixed head and tail of the expected command lines. Whole lists are compared, so a changed
// order fails as surely as a changed value.
const Texts lead = {"-hide_banner", "-nostdin", "-loglevel", "error"};
const Texts rgba_out = {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"};

Texts joined(std::initializer_list<Texts> parts) {
    Texts all;
    for (const Texts& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The argument after the first `flag`.
std::string after(const Texts& args, const std::string& flag) {
    auto found = std::ranges::find(args, flag);
    return found == args.end() || found + 1 == args.end() ? std::string("<none>") : *(found + 1);
}

// Each row changes one common clip, seconds 2 to 4 of a file, and states the entire command line
// expected for it. -ss and -t stand before -i, so they limit what is read from the source, not
// what the filters put out.
TEST(DecoderArgs, FilterGraphsByKindOfClip) {
    struct Case {
        const char* name;
        std::function<void(media::ExportClip&)> change;
        double fps;
        // For the ramp, each term adds a change of slope from its point onwards: the slopes 1 and
        // 2 give 1·t plus 1·(t−1) after second 1, which reaches 3 at t = 2 as the points say.
        // Without a change of slope the plain setpts is expected. An image folder may end in a
        // slash or not, and a sequence rate of 0 takes the export's rate.
        Texts want;
    };
    // The length read is the clip's plus one output frame at the clip's speed: 2 + 1/25 = 2.04, at
    // half speed 2 + 0.5/25 = 2.02, at 30 frames a second 2.0333. A freeze reads just two frames,
    // 0.08 s, and loops the first of them over the 2 s. A speed of 0 is treated as 1, so nothing
    // is divided by zero.
    const Case cases[] = {
        {"worked example", [](auto&) {}, 25,
         joined({lead, {"-ss", "2.0000", "-t", "2.0400", "-i", "/v/a.mp4", "-vf", "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
        {"still", [](auto& c) { c.still = true; }, 25,
         joined({lead, {"-i", "/v/a.mp4", "-frames:v", "1", "-vf", "format=rgba"}, rgba_out})},
        {"freeze", [](auto& c) { c.freeze = true; }, 25,
         joined({lead, {"-ss", "2.0000", "-t", "0.0800", "-i", "/v/a.mp4", "-vf",
                        "select=eq(n\\,0),loop=loop=-1:size=1,setpts=N/25/TB,trim=duration=2.0000,setpts=PTS-STARTPTS,"
                        "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
        {"reverse at half speed", [](auto& c) { c.reverse = true; c.speed = 0.5; }, 25,
         joined({lead, {"-ss", "2.0000", "-t", "2.0200", "-i", "/v/a.mp4", "-vf", "reverse,setpts=(PTS-STARTPTS)/0.500000,fps=25,format=rgba"}, rgba_out})},
        {"untagged", [](auto& c) { c.untagged = true; }, 30,
         joined({lead, {"-ss", "2.0000", "-t", "2.0333", "-i", "/v/a.mp4", "-vf",
                        "scale=in_color_matrix=bt709,format=rgba,setpts=(PTS-STARTPTS)/1.000000,fps=30,format=rgba"}, rgba_out})},
        {"frame blend at 30000/1001", [](auto& c) { c.fblend = true; c.speed = 0; }, 30000.0 / 1001,
         joined({lead, {"-ss", "2.0000", "-t", "2.0334", "-i", "/v/a.mp4", "-vf",
                        "setpts=(PTS-STARTPTS)/1.000000,minterpolate=fps=29.97002997002997:mi_mode=blend,format=rgba"}, rgba_out})},
        {"ramp with two slopes", [](auto& c) { c.ramp = {{0, 0}, {1, 1}, {2, 3}}; }, 25,
         joined({lead, {"-ss", "2.0000", "-t", "2.0400", "-i", "/v/a.mp4", "-vf",
                        "setpts=(1.000000*max(0\\,(T-STARTT)-0.000000)+1.000000*max(0\\,(T-STARTT)-1.000000))/TB,fps=25,format=rgba"}, rgba_out})},
        {"ramp without a change of slope", [](auto& c) { c.ramp = {{0, 0}, {1, 0}}; }, 25,
         joined({lead, {"-ss", "2.0000", "-t", "2.0400", "-i", "/v/a.mp4", "-vf", "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
        {"alpha kept by libvpx", [](auto& c) { c.alpha_decoder = "libvpx-vp9"; }, 25,
         joined({lead, {"-ss", "2.0000", "-t", "2.0400", "-c:v", "libvpx-vp9", "-i", "/v/a.mp4", "-vf", "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
        {"image sequence", [](auto& c) { c.seq = media::SeqSpec{"/v/frames", "f_%04d.png", 7, 12}; }, 25,
         joined({lead, {"-framerate", "12", "-start_number", "7", "-ss", "2.0000", "-t", "2.0400", "-i", "/v/frames/f_%04d.png",
                        "-vf", "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
        {"image sequence at the export rate", [](auto& c) { c.seq = media::SeqSpec{"/v/frames/", "f_%04d.png", 0, 0}; }, 25,
         joined({lead, {"-framerate", "25", "-start_number", "0", "-ss", "2.0000", "-t", "2.0400", "-i", "/v/frames/f_%04d.png",
                        "-vf", "setpts=(PTS-STARTPTS)/1.000000,fps=25,format=rgba"}, rgba_out})},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so no change carries over into the next.
        media::ExportClip clip = clip_of("/v/a.mp4", 2, 4);
        c.change(clip);
        EXPECT_EQ(decoder_filter_graph(clip, c.fps), c.want) << c.name;
    }
}

// A remapped clip needs a graph with labelled pads, so -filter_complex with -map takes the place
// of -vf. The expected text is built from source_concat_chain itself: the test pins down how the
// decoder joins and ends the chains, not how they are written.
TEST(DecoderArgs, RemapGoesThroughTheConcatChain) {
    media::ExportClip clip = clip_of("/v/a.mp4", 0, 2);
    clip.remap = {{0, 1, 0, 1}, {1, 2, 1, 1}};
    clip.untagged = true;
    const Texts args = decoder_filter_graph(clip, 25);
    std::string chains;
    for (const auto& chain : media::source_concat_chain(clip, 0, 0, 25)) chains += (chains.empty() ? "" : ";") + chain;
    // The tail picks up [rmc0] and names its own result [gxo], the label that -map has to ask for.
    EXPECT_EQ(after(args, "-filter_complex"), chains + ";[rmc0]setpts=PTS-STARTPTS,fps=25,format=rgba[gxo]");
    EXPECT_EQ(after(args, "-map"), "[gxo]");
    EXPECT_EQ(after(args, "-vf"), "<none>");
    // The colour conversion of an untagged clip has to come from the chain, because the expected
    // tail holds none.
    EXPECT_NE(chains.find("scale=in_color_matrix=bt709,format=rgba,"), std::string::npos) << "the chain converts";
}

// The planar form sets -pix_fmt to yuv420p and takes the closing format=rgba out of -vf. Untagged
// clips also lose their matrix conversion, so they get the same graph as tagged ones. Stills and
// remapped clips keep format=rgba in the graph.
TEST(DecoderArgs, PlanarFormEdits) {
    media::ExportClip plain = clip_of("/v/a.mp4", 2, 4);
    media::ExportClip untagged = plain;
    untagged.untagged = true;
    for (const auto& clip : {plain, untagged}) {
        const Texts args = decoder_yuv_args(clip, 25);
        EXPECT_EQ(after(args, "-pix_fmt"), "yuv420p");
        EXPECT_EQ(after(args, "-vf"), "setpts=(PTS-STARTPTS)/1.000000,fps=25");
    }
    media::ExportClip still = plain;
    still.still = true;
    EXPECT_EQ(after(decoder_yuv_args(still, 25), "-vf"), "format=rgba");
    media::ExportClip remap = plain;
    remap.remap = {{0, 1, 0, 1}};
    const Texts remapped = decoder_yuv_args(remap, 25);
    EXPECT_TRUE(after(remapped, "-filter_complex").ends_with(",format=rgba[gxo]"));
    EXPECT_EQ(after(remapped, "-pix_fmt"), "yuv420p");
    // Four bytes for each of 15 pixels.
    EXPECT_EQ(decoder_frame_size(5, 3, false), 60u);
    // 15 bytes of luma and two chroma planes of 3×2, as odd sides round up: 15 + 6 + 6 = 27.
    // Rounding down would give 19, and each later frame in the stream would be cut at the wrong
    // place.
    EXPECT_EQ(decoder_frame_size(5, 3, true), 27u);
}

// Runs the decoders against the real ffmpeg. W and H must match the generated clips, because the
// raw stream carries no size and is cut into frames by these numbers alone: 9216 bytes as RGBA,
// 3456 as planes.
class Decoders : public media::testing::RealTool {
protected:
    static constexpr std::uint32_t W = 64;
    static constexpr std::uint32_t H = 36;
    const fs::path ffmpeg = "/usr/bin/ffmpeg";

    // 1.6 s at 25 frames a second are 40 frames; the ranges the tests take from this clip end at
    // 1.5 s or earlier.
    static fs::path movie() {
        return clip("src.mp4", "testsrc2=size=64x36:rate=25:duration=1.6", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    }

    // ffmpeg's own frames for the decoder's command line.
    std::vector<FrameBuffer> reference(const media::ExportClip& clip, std::uint64_t size) {
        // Runs the decoder's RGBA command line to its end, collects the whole output and cuts it
        // into frames, which gives the tests an independent answer to compare with.
        base::ProcessSpec spec;
        spec.program = ffmpeg.string();
        spec.args = decoder_filter_graph(clip, 25);
        auto ran = base::run(spec, 60s);
        EXPECT_TRUE(ran && ran->status.success());
        std::vector<FrameBuffer> frames;
        // Takes whole frames only. After a failed run the list stays empty, and callers check its
        // size before they index it.
        for (std::size_t at = 0; ran && at + size <= ran->out.size(); at += size) {
            frames.emplace_back(ran->out.begin() + at, ran->out.begin() + at + size);
        }
        return frames;
    }

    // Success means only that the decoder was set up; a source that cannot be read shows up at the
    // first decoder_next.
    ClipDecoder open(const media::ExportClip& clip, DecodeMode mode = {}) {
        auto decoder = decoder_open(ffmpeg, clip, W, H, 25, mode);
        EXPECT_TRUE(decoder.has_value()) << decoder.error().message;
        return std::move(*decoder);
    }

    // Returns a copy, so a frame kept by a test stays valid through later reads. The program is
    // passed on each call because going back to an earlier frame starts ffmpeg again.
    FrameBuffer next(ClipDecoder& decoder, std::int64_t n) {
        auto frame = decoder_next(decoder, ffmpeg, n, 25);
        EXPECT_TRUE(frame.has_value()) << n << ": " << frame.error().message;
        return frame ? FrameBuffer(frame->begin(), frame->end()) : FrameBuffer{};
    }

    // Runs after the test's local decoders are destroyed, so it also checks that a decoder going
    // out of scope leaves no child process behind.
    void TearDown() override {
        EXPECT_TRUE(child_processes().empty());
    }
};

TEST_F(Decoders, ReadForwardRewindAndHoldTheLastFrame) {
    const media::ExportClip clip = clip_of(movie().string(), 0.2, 1.2);
    const auto want = reference(clip, W * H * 4);
    // One second gives 25 frames. The check must be fatal, as the loop below indexes the list up
    // to 21.
    ASSERT_GE(want.size(), 25u);
    ClipDecoder decoder = open(clip);
    for (std::int64_t n = 0; n < 22; ++n) ASSERT_EQ(next(decoder, n), want[n]) << n;
    const std::int64_t count = decoder.count;
    EXPECT_EQ(next(decoder, 21), want[21]);
    EXPECT_EQ(decoder.count, count) << "the same frame again reads nothing";
    EXPECT_EQ(next(decoder, 10), want[10]) << "an earlier frame restarts";
    // Counting starts again with the new process: frames 0 to 10 were read to reach frame 10.
    // Without the reset it would be 33.
    EXPECT_EQ(decoder.count, 11);
    // Negative numbers count as frame 0, which lies before frame 10 and so forces another restart.
    EXPECT_EQ(next(decoder, -5), want[0]);
    EXPECT_EQ(next(decoder, 500), want.back()) << "past the end the last frame stays";
    EXPECT_TRUE(decoder.ended);
    decoder_wait(decoder);
    // Checked while the decoder still exists, so it is decoder_wait and not the destructor that
    // must have ended the child.
    EXPECT_TRUE(child_processes().empty());
}

TEST_F(Decoders, AShortStreamAStillAFreezeAndPlanarFrames) {
    // The file holds three frames while the clip asks for a whole second, so the stream ends early
    // and frame 2 has to stand in for 3 and 50.
    const fs::path three = clip("three.mp4", "testsrc2=size=64x36:rate=25", {"-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const media::ExportClip short_clip = clip_of(three.string(), 0, 1);
    const auto want = reference(short_clip, W * H * 4);
    ASSERT_EQ(want.size(), 3u);
    ClipDecoder decoder = open(short_clip);
    for (std::int64_t n : {2, 3, 50}) EXPECT_EQ(next(decoder, n), want[2]) << n;
    // Reaching the end must not be final: an earlier frame still restarts the stream.
    EXPECT_EQ(next(decoder, 1), want[1]) << "a rewind after the end";

    media::ExportClip still = clip_of(clip("still.png", "testsrc2=size=64x36", {"-frames:v", "1"}).string(), 0, 0);
    still.still = true;
    ClipDecoder pictures = open(still);
    const FrameBuffer first = next(pictures, 0);
    // One decoded picture answers later and earlier numbers alike.
    for (std::int64_t n : {7, 0, 40}) EXPECT_EQ(next(pictures, n), first) << n;
    EXPECT_EQ(pictures.count, 1);

    media::ExportClip frozen = clip_of(movie().string(), 0.4, 1.0);
    frozen.freeze = true;
    const auto held = reference(frozen, W * H * 4);
    // 0.6 s at 25 frames a second are 15 frames, which sets the bound of the loop below.
    ASSERT_GE(held.size(), 15u);
    ClipDecoder freeze = open(frozen);
    const FrameBuffer start = next(freeze, 0);
    EXPECT_EQ(start, held[0]);
    for (std::int64_t n = 1; n < 15; ++n) EXPECT_EQ(next(freeze, n), start) << n;

    const media::ExportClip plain = clip_of(movie().string(), 0, 0.4);
    ClipDecoder planar = open(plain, DecodeMode{true, false, 1});
    // 64×36 luma bytes and two planes of 32×18 make 3456; an RGBA frame would have 9216.
    EXPECT_EQ(next(planar, 3).size(), decoder_frame_size(W, H, true));
}

// The child runs at the priority it was opened with, also once a rewind restarts it.
TEST_F(Decoders, KeepTheirPriorityAcrossARestart) {
    errno = 0;
    // The test may itself run at a changed priority, so the expected values start from its own and
    // not from 0.
    const long own = ::getpriority(PRIO_PROCESS, 0);
    const fs::path log = f.dir / "decoder-runs.txt";
    // Notes its nice value and arguments, then becomes the real ffmpeg. With exec it stays the
    // same process, so the decoder still waits for and stops the right child.
    const fs::path noting = media::testing::stand_in(
        f.dir / "noting-ffmpeg", "echo \"$(nice) $*\" >> '" + log.string() + "'\nexec '" + ffmpeg.string() + "' \"$@\"");
    const media::ExportClip clip = clip_of(movie().string(), 0, 1);
    struct Case {
        base::Priority priority;
        long nice;
    };
    // A process without privileges can only raise its nice value: from 0 the lower priority is 10,
    // but from 15 it stays 15.
    for (const auto& c : {Case{base::Priority::normal, own}, Case{base::Priority::below_normal, std::max(own, 10L)}}) {
        SCOPED_TRACE(c.nice);
        // The script appends, so lines left from the first case would be counted in the second.
        fs::remove(log);
        auto decoder = decoder_open(noting, clip, W, H, 25, {}, c.priority);
        ASSERT_TRUE(decoder.has_value()) << decoder.error().message;
        ASSERT_TRUE(decoder_next(*decoder, noting, 5, 25).has_value());
        // Going back from frame 5 to 0 starts a second process. decoder_next is given no priority,
        // so the decoder has to remember the one it was opened with.
        ASSERT_TRUE(decoder_next(*decoder, noting, 0, 25).has_value());
        decoder_wait(*decoder);
        EXPECT_EQ(noted_priorities(log, {"pipe:1"}), (std::vector<long>{c.nice, c.nice})) << media::testing::read_text(log);
    }
}

TEST_F(Decoders, FailuresAndStops) {
    const std::string missing = (f.dir / "missing.mp4").string();
    // Opening succeeds because ffmpeg itself starts; the missing file is noticed only when the
    // stream ends without a frame.
    ClipDecoder none = open(clip_of(missing, 0, 1));
    auto failed = decoder_next(none, ffmpeg, 0, 25);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "декодер: ни одного кадра из " + missing);
    // One side of 0 is enough to be refused at opening, as no frame size could be worked out from
    // it.
    EXPECT_EQ(decoder_open(ffmpeg, clip_of(missing, 0, 1), 0, 36, 25, {}).error().message,
              "декодер: нет размера кадра " + missing);
    // rfind from position 0 tests the prefix alone; the rest of the message is left open.
    EXPECT_EQ(decoder_open(f.dir / "no-ffmpeg", clip_of(missing, 0, 1), 8, 8, 25, {}).error().message.rfind("декодер: ", 0),
              0u);

    // A reader whose channel is full stops at once with the child; left to
    // itself it would wait for a reader for ever.
    ClipDecoder waiting = open(clip_of(movie().string(), 0, 1.5));
    next(waiting, 0);
    // Gives the reader time to fill the channel with frames that nobody takes, so that the stop
    // below meets it blocked.
    std::this_thread::sleep_for(300ms);
    decoder_wait(waiting);
    EXPECT_FALSE(waiting.reader.has_value());
    EXPECT_TRUE(child_processes().empty());

    // A stream cut inside a frame drops the piece.
    base::ProcessSpec spec;
    spec.program = "head";
    // 150 bytes at 60 a frame are two whole frames and a rest of 30, which must not come out as a
    // third.
    spec.args = {"-c", "150", "/dev/zero"};
    spec.out = base::OutputMode::take();
    auto child = base::Child::spawn(spec);
    ASSERT_TRUE(child.has_value());
    auto pipe = child->take_stdout();
    ASSERT_TRUE(pipe.has_value());
    // The pipe can be taken only once; afterwards the child has none to give.
    EXPECT_FALSE(child->take_stdout().has_value());
    FrameChannel frames(decoder_queue_frames);
    // Called directly on the test's thread, so it reads the pipe to its end before anything is
    // received. Both frames therefore have to fit into the channel.
    decoder_reader_thread(frames, 60, std::move(*pipe));
    int count = 0;
    // Ends only when receive() gives nothing, which relies on the reader having closed the channel
    // when the pipe ran out.
    while (auto frame = frames.receive()) {
        EXPECT_EQ(frame->size(), 60u);
        ++count;
    }
    EXPECT_EQ(count, 2);
    (void)child->wait_for(10s);
}

}  // namespace
}  // namespace qn::gpuexport

// Smart renders through the export command's body with Debian's ffmpeg on
// short generated H.264 sources with a fixed GOP, checked frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include "media/encoder/job_runner.h"
#include "media/encoder/resolution.h"
#include "media/export/export_command.h"
#include "media/export/smart_segments.h"
#include "net/netlog.h"
#include "export_args_fixture.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Exports timelines through ffmpeg_export_body and checks which frames were copied from the
// sources and which were encoded anew. Sources get a keyframe each second, so the frames where
// copying can begin are known in advance, and checksums of decoded pictures prove a copy. Several
// tests put scripted tools into the state to force a failed check, then expect the normal render's
// file, a note in the result and one journal line. The journal is shared, so tests that count its
// lines clear it before the run. Each export goes to folder(), where leftovers() shows whether
// working files remain.
class SmartExport : public RealTool {
protected:
    // A source with a keyframe every second (25 frames), B-frames, and sound unless told otherwise.
    static fs::path gop_source(const std::string& name, const std::string& pattern, const std::string& size,
                               int rate, double seconds, bool sound = true, std::vector<std::string> more = {}) {
        // The duration goes to the picture and the sound alike, so both tracks are about the same
        // length.
        const std::string d = std::to_string(seconds);
        std::vector<std::string> args = {"-f", "lavfi", "-i",
                                         pattern + "=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + d};
        if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d});
        // Both keyframe limits equal the rate and scene cuts add none, so keyframes fall on whole
        // seconds: frames 0, 25, 50 and 75 at 25 fps.
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", std::to_string(rate),
                                 "-keyint_min", std::to_string(rate), "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
        if (sound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
        // Extra options come after the inputs and codecs, so they act on the output and can
        // override what stands before them.
        args.insert(args.end(), more.begin(), more.end());
        return source(name, args);
    }
    static ExportSpec spec(const std::string& name, double total, const std::string& codec = "h264") {
        ExportSpec s = base_spec(codec);
        s.total = total;
        s.quality = 28;
        s.name = name;
        return s;
    }
    // The clip shows the source from `in` to `out`, placed at `at` on the timeline. 0.2 to 3.0
    // lasts 2.8 s, which is why the next clip in two_sources starts at 2.8.
    static ExportClip video(const fs::path& path, double at, double in, double out) {
        ExportClip c = video_clip(at, out, path.string());
        c.in = in;
        return c;
    }
    // A: 0.2..3.0 at 0 (20 frames encoded, 50 copied from 1.0);
    // B: 0..4 at 2.8 (75 copied, 25 encoded from 3.0).
    static std::vector<ExportClip> two_sources() {
        // 20 + 50 + 75 + 25 is 170 frames, or 6.8 s at 25 fps, the total that tests using these
        // two clips pass. Changing a cut here moves every expected count and seam.
        const fs::path a = gop_source("ga.mp4", "testsrc2", "320x240", 25, 4);
        const fs::path b = gop_source("gb.mp4", "testsrc", "320x240", 25, 4);
        return {video(a, 0, 0.2, 3.0), video(b, 2.8, 0, 4)};
    }
    static FfmpegExportArgs args(const std::string& job, ExportSpec s, std::vector<ExportClip> clips) {
        return FfmpegExportArgs{job, std::move(s), ExportClipList{std::move(clips)}, std::nullopt};
    }
    fs::path folder() const { return f.root / "files/_export"; }
    base::Result<ExportResult> run(const FfmpegExportArgs& a) { return ffmpeg_export_body(env, state, a); }

    // A failed or timed-out tool marks the test as failed but does not stop it; the caller then
    // works on whatever output there is, or on an empty string.
    static std::string tool_out(const std::string& program, std::vector<std::string> args) {
        base::ProcessSpec p;
        p.program = program;
        p.args = std::move(args);
        auto ran = base::run(p, 120s);
        EXPECT_TRUE(ran && ran->status.success()) << program;
        return ran ? ran->out : "";
    }
    // The checksum of every decoded picture, in order.
    static std::vector<std::string> frame_sums(const fs::path& file) {
        std::istringstream lines(tool_out("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:v:0", "-f", "framemd5", "-"}));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            // framemd5 starts with header lines marked '#'. In the others the fields are separated
            // by commas and the checksum comes last.
            if (line.empty() || line[0] == '#') continue;
            out.push_back(line.substr(line.rfind(',') + 1));
        }
        return out;
    }
    // "w,h" of every frame.
    static std::vector<std::string> frame_sizes(const fs::path& file) {
        std::istringstream lines(tool_out("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                      "frame=width,height", "-of", "csv=p=0", file.string()}));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) {
            // A frame with side data prints an empty line and a trailing comma.
            if (line.empty()) continue;
            const auto comma = line.find(',');
            // Cuts at the second comma, so "320,240," becomes "320,240". Without a second comma
            // find gives npos and the whole line stays.
            out.push_back(line.substr(0, line.find(',', comma + 1)));
        }
        return out;
    }
    // ffprobe prints one index per sound stream, so no output means no sound.
    static bool has_sound(const fs::path& file) {
        return !tool_out("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of",
                                     "csv=p=0", file.string()})
                    .empty();
    }
    static bool same_frames(const std::vector<std::string>& out, std::size_t at, const std::vector<std::string>& src,
                            std::size_t from, std::size_t count) {
        // Lengths are checked first because std::equal would otherwise read past the end; a file
        // with too few frames counts as different.
        if (out.size() < at + count || src.size() < from + count) return false;
        return std::equal(out.begin() + at, out.begin() + at + count, src.begin() + from);
    }
    // Counts the lines that report a smart render falling back to a normal one. A timeline that
    // smart render merely declines adds none.
    static std::size_t journal_lines() {
        const auto lines = net::netlog_tail(net::kNetlogCapacity);
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("умный рендер не удался, рендер обычный: ") != std::string::npos;
        });
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& p : files_in(folder())) out.push_back(p.filename().string());
        // Sorted, so comparisons do not depend on the order in which files are listed.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SmartExport, CopiesUntouchedStretchesAndFitsEverythingElse) {
    auto clips = two_sources();
    // A third source of another size and rate, encoded into the frame.
    clips.push_back(video(gop_source("small.mp4", "testsrc2", "160x120", 30, 2), 6.8, 0, 2));
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    FfmpegTools noting = *tools;
    const fs::path probes = f.dir / "probes.txt";
    // Each ffprobe run adds one line of arguments and then goes on as the real tool, so the export
    // sees true answers while the test counts the looks.
    noting.ffprobe = stand_in(f.dir / "noting-ffprobe", "echo \"$*\" >> '" + probes.string() + "'\nexec '" +
                                                            tools->ffprobe.string() + "' \"$@\"");
    state.store_tools(noting);
    net::netlog_clear();
    auto done = run(args("s1", spec("smart.mp4", 8.8), clips));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->smart_note, "");
    // 50 frames from the first source and 75 from the second, 125 / 25 = 5 s. The third adds
    // nothing.
    EXPECT_DOUBLE_EQ(done->smart, 5.0) << "125 frames copied";
    EXPECT_EQ(done->encoder, "libx264");
    EXPECT_EQ(journal_lines(), 0u);
    const fs::path out = folder() / "smart.mp4";

    const auto sizes = frame_sizes(out);
    // 8.8 s at 25 fps; the 30 fps source contributes 50 frames, not 60.
    EXPECT_EQ(sizes.size(), 220u);
    EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](const std::string& s) { return s == "320,240"; }));
    const auto v = stream_of(out);
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(v["color_space"], "bt709") << "the untagged sources come out tagged";
    EXPECT_TRUE(has_sound(out));

    // The copied frames decode exactly as the sources' own.
    const auto sums = frame_sums(out);
    // Output frames 0 to 19 are the encoded head from 0.2 to 1.0 s. Frame 20 is therefore the
    // source's frame 25, its keyframe at 1.0, and the next 50 follow it.
    EXPECT_TRUE(same_frames(sums, 20, frame_sums(clips[0].path), 25, 50));
    // 20 + 50 frames come before the second source, whose first 75 are copied from its very start.
    EXPECT_TRUE(same_frames(sums, 70, frame_sums(clips[1].path), 0, 75));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"smart.mp4"}) << "no working folder";

    // One look at each source gives both its packets and its colours.
    std::istringstream lines(read_text(probes));
    std::map<std::string, int> looks;
    // The file comes last in the arguments, so the word after the last space is its path. This
    // holds only while the paths contain no spaces.
    for (std::string line; std::getline(lines, line);) ++looks[line.substr(line.rfind(' ') + 1)];
    for (const auto& c : clips) EXPECT_EQ(looks[c.path], 1) << c.path;
    state.store_tools(*tools);
}

TEST_F(SmartExport, DelayedVideoWithoutSoundInAMovFile) {
    // The video begins about 1.4 s after the sound, so after the container's
    // start: a seek counts from the container's start, as a clip's `in` does.
    const fs::path late = source("late.mkv", {"-itsoffset", "1.4", "-f", "lavfi", "-i",
                                              "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                                              "sine=duration=6", "-c:v", "libx264", "-preset", "veryfast", "-g", "25",
                                              "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
    const double start = std::stod(stream_of(late)["start_time"].get<std::string>());
    // Without a real delay the test would pass even if seeks were counted from the video's first
    // frame.
    ASSERT_GT(start, 1.0);
    auto clip = video(late, 0, 1.6, 4.5);  // 73 frames; keyframes at start + 1, + 2, + 3
    clip.muted = true;  // a timeline without sound
    // 1.6 to 4.5 is 2.9 s or 72.5 frames, rounded up to 73, and 73 / 25 is the total of 2.92. The
    // codec's mixed case must still give a .mov.
    auto done = run(args("s2", spec("late.mov", 2.92, "H264MOV"), {clip}));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->smart_note, "");
    EXPECT_DOUBLE_EQ(done->smart, 2.0);
    const fs::path out = folder() / "late.mov";
    // The source has a sine track, so its absence comes from the muted clip.
    EXPECT_FALSE(has_sound(out));
    const auto sums = frame_sums(out);
    EXPECT_EQ(sums.size(), 73u);
    // The head up to the keyframe of the source's second 1 is encoded; from
    // there its frames 25 to 74 are copied.
    const auto head = static_cast<std::size_t>(std::ceil((start + 1) * 25 - 0.000001)) - 40;
    EXPECT_TRUE(same_frames(sums, head, frame_sums(late), 25, 50)) << head;
}

TEST_F(SmartExport, AFailedCheckFallsBackToANormalRender) {
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    // An ffprobe that miscounts the joined file's packets.
    FfmpegTools miscounting = *tools;
    // Only the packet count is falsified. Other queries reach the real ffprobe, so the smart
    // render gets as far as its final check before it fails.
    miscounting.ffprobe = stand_in(f.dir / "ffprobe",
                                   "case \"$*\" in *-count_packets*) echo 3 ;; *) exec '" + tools->ffprobe.string() +
                                       "' \"$@\" ;; esac");
    state.store_tools(miscounting);
    net::netlog_clear();
    auto done = run(args("s3", spec("checked.mp4", 6.8), two_sources()));
    ASSERT_TRUE(done) << done.error().message;
    // 170 is 6.8 s at 25 fps. The note carries the reason on, although the export itself succeeds.
    EXPECT_EQ(done->smart_note, std::string(file_check_lead) + "кадров 3 вместо 170");
    // Zero because the delivered file is the normal render's, whatever the smart attempt had
    // copied.
    EXPECT_EQ(done->smart, 0);
    EXPECT_EQ(done->encoder, "libx264");
    EXPECT_EQ(journal_lines(), 1u);
    EXPECT_EQ(frame_sizes(folder() / "checked.mp4").size(), 170u) << "the normal render's file";
    EXPECT_EQ(leftovers(), std::vector<std::string>{"checked.mp4"});

    // One keyframe per source: smart render declines silently.
    state.store_tools(*tools);
    net::netlog_clear();
    // 75 frames stay below x264's default keyframe interval of 250, and ultrafast adds none at
    // scene cuts, so only the first frame is a keyframe.
    const fs::path plain = source("plain.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v",
                                                "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto silent = video(plain, 0, 0, 3);
    silent.muted = true;
    auto skipped = run(args("s4", spec("plain.mp4", 3), {silent}));
    ASSERT_TRUE(skipped) << skipped.error().message;
    // An empty note and no journal line separate declining from failing: here nothing was tried
    // that could go wrong.
    EXPECT_EQ(skipped->smart_note, "");
    EXPECT_EQ(skipped->smart, 0);
    EXPECT_EQ(journal_lines(), 0u);
}

TEST_F(SmartExport, AFaultySeamIsNamedAndTheNormalRenderFollows) {
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    // Seams at 0.8, 2.8 and 5.8 s; the decode from the second one warns,
    // whether it runs with the other seams or alone.
    FfmpegTools warning = *tools;
    // The script writes a warning to stderr and then runs the real ffmpeg, so the exit status
    // stays a success and the text alone must fail the check. The wildcards on both sides match
    // the seek whether it stands among others or alone; -f null limits the match to decodes that
    // write no file.
    warning.ffmpeg = stand_in(f.dir / "ffmpeg", "case \"$*\" in *'-ss 2.810000 '*'-f null'*) echo '[h264 @ 0x1] broken' >&2 ;; esac\n"
                                                 "exec '" + tools->ffmpeg.string() + "' \"$@\"");
    state.store_tools(warning);
    net::netlog_clear();
    auto done = run(args("s7", spec("seam.mp4", 6.8), two_sources()));
    ASSERT_TRUE(done) << done.error().message;
    // The note names the seam by its place on the timeline, 2.80 s, where the first clip meets the
    // second, and quotes the decoder's own line.
    EXPECT_EQ(done->smart_note, std::string(file_check_lead) + "склейка на 2.80 с: [h264 @ 0x1] broken");
    EXPECT_EQ(done->smart, 0);
    EXPECT_EQ(journal_lines(), 1u);
    EXPECT_EQ(frame_sizes(folder() / "seam.mp4").size(), 170u) << "the normal render's file";
    EXPECT_EQ(leftovers(), std::vector<std::string>{"seam.mp4"});
}

TEST_F(SmartExport, HardwareEncodeRunsFailThenHardwareThenSoftware) {
    net::netlog_clear();
    auto s = spec("hw.mp4", 6.8);
    // Needs a machine where this encoder cannot run; with a working one the expected fallback to
    // libx264 would not happen.
    s.hw = "h264_nvenc";
    auto done = run(args("s5", s, two_sources()));
    ASSERT_TRUE(done) << done.error().message;
    // The wording is left open, since the reason depends on how the hardware encoder fails on the
    // machine.
    EXPECT_FALSE(done->smart_note.empty());
    EXPECT_EQ(done->smart, 0);
    EXPECT_EQ(done->encoder, "libx264");
    // Software encoding was reached by falling back from the requested encoder, unlike in the
    // earlier tests, where libx264 is simply what the export used.
    EXPECT_TRUE(done->fell_back);
    EXPECT_EQ(journal_lines(), 1u);
    EXPECT_EQ(frame_sizes(done->path).size(), 170u);
}

TEST_F(SmartExport, EveryRunOfTheUsersSmartRenderRunsAtNormalPriority) {
    errno = 0;
    // The test's own nice value is the yardstick, as the suite itself may have been started at a
    // lowered priority.
    const long own = getpriority(PRIO_PROCESS, 0);
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background);
        // A separate log per pass keeps the first pass's runs out of the second's comparison.
        const fs::path log = f.dir / ("runs-" + std::to_string(background) + ".txt");
        note_ffmpeg_priority(log);
        auto s = spec("nice.mp4", 6.8);
        s.background = background;
        auto done = run(args("nice", s, two_sources()));
        ASSERT_TRUE(done) << done.error().message;
        // Proves that the smart path was taken; after a fallback the priorities would belong
        // partly to a normal render.
        EXPECT_GT(done->smart, 0);
        // The segments, the sound, the join and the seams' decode.
        const auto noted = noted_priorities(log, {"-progress", "-f null"});
        ASSERT_GE(noted.size(), 4u) << read_text(log);
        // Foreground runs keep the test's own value. Background runs get 10, or the own value if
        // that is higher: from 0 they run at 10, from 15 they stay at 15.
        EXPECT_EQ(noted, std::vector<long>(noted.size(), background ? std::max(own, 10L) : own)) << read_text(log);
    }
}

TEST_F(SmartExport, ACancelBetweenSegmentsEndsTheJob) {
    // Built on this thread before the worker starts, so the time for generating sources does not
    // count against the deadline. The worker uses it by reference, and the join keeps it alive
    // long enough.
    const auto a = args("s6", spec("cancel.mp4", 6.8), two_sources());
    // This file's appearance shows that the render has moved past its first segment.
    const fs::path second = folder() / "_smart-s6" / smart_segment_name(1);
    std::optional<base::Result<ExportResult>> result;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // Set after the result is stored, so both loops end as soon as the export returns, even if
        // the second segment never shows up.
        result = run(a);
        finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 100s;
    while (!finished && std::chrono::steady_clock::now() < deadline && !fs::exists(second)) std::this_thread::sleep_for(2ms);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        // Repeated every 20 ms because the job is a chain of separate ffmpeg runs, and one cancel
        // might fall between two of them.
        ffmpeg_cancel(state, {a.job});
        std::this_thread::sleep_for(20ms);
    }
    worker.join();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message, "cancelled");
    // Neither the working folder's segments nor a partial cancel.mp4 may remain, and no normal
    // render may follow a cancel.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qn::media

// Whole exports through the command's body with Debian's ffmpeg on short
// generated sources, checked with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <sys/resource.h>

#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/export/export_command.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Runs whole exports and gives the tests small sources, specs and clips to build them from. A test
// goes from spec through args to run, then looks at the written file with ffprobe, at the names
// leftovers finds and at the events progress_of picks out. run works on the fixture's env and
// state, so a test may change env beforehand, and ffmpeg_cancel reaches a job through that same
// state by its id. Files stay in the export folder between the exports of one test, so later
// expectations include the names of earlier ones.
class ExportJob : public RealTool {
protected:
    // Makes a moving test picture with a 440 Hz stereo tone. volume scales the tone, which lets
    // the loudness test start from a quiet source, and -shortest ends the file with the shorter of
    // its two streams.
    static fs::path sound_clip(const std::string& name, const std::string& size, double seconds, double volume = 1) {
        const std::string d = std::to_string(seconds);
        return source(name, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d, "-f", "lavfi",
                             "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-af",
                             "volume=" + std::to_string(volume), "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast",
                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    }
    // The default total of 3 seconds matches timeline(), and at 25 frames a second gives 75
    // frames. A test passing its own clips has to pass a total that fits them.
    static ExportSpec spec(const std::string& name, const std::string& codec = "h264", double total = 3) {
        ExportSpec s;
        s.w = 320;
        s.h = 240;
        s.fps = 25;
        s.total = total;
        s.codec = codec;
        s.quality = 30;
        s.name = name;
        return s;
    }
    // out is a position in the source and at one on the timeline. in is left at its default, so
    // length is also where the source is cut and should not exceed the source's own duration.
    static ExportClip video(const fs::path& path, double at, double length) {
        ExportClip c;
        c.path = path.string();
        c.kind = "video";
        c.out = length;
        c.at = at;
        c.speed = 1;
        c.volume = 1;
        c.scale = 1;
        return c;
    }
    // Two clips of a, back to back.
    static std::vector<ExportClip> timeline() {
        // Both clips use one source file, so a test can spoil the path of the second and leave the
        // first readable.
        const fs::path a = sound_clip("a.mp4", "320x240", 1.5);
        return {video(a, 0, 1.5), video(a, 1.5, 1.5)};
    }
    // Leaving out clips builds timeline() anew for that call, while an explicit {} means an export
    // with no clips at all.
    static FfmpegExportArgs args(const std::string& job, ExportSpec s, std::vector<ExportClip> clips = timeline()) {
        return FfmpegExportArgs{job, std::move(s), ExportClipList{std::move(clips)}, std::nullopt};
    }
    fs::path folder() const { return f.root / "files/_export"; }
    base::Result<ExportResult> run(const FfmpegExportArgs& a) { return ffmpeg_export_body(env, state, a); }

    // The job run on a thread; `cancel_when` is polled and the job cancelled
    // (again and again) once it answers true.
    template <class When>
    base::Result<ExportResult> run_and_cancel(const FfmpegExportArgs& a, When cancel_when,
                                              const std::function<void()>& at_cancel = {}) {
        // The worker stores result before it sets done, and the test's thread reads result only
        // after the join, so the plain optional needs no lock. It is filled by then because the
        // worker cannot end normally without storing it.
        std::optional<base::Result<ExportResult>> result;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = run(a);
            done = true;
        });
        // One deadline covers both waiting loops, so neither a condition that stays false nor a
        // cancel without effect polls longer than 120 seconds in total. The join after them still
        // waits for the job itself.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!done && std::chrono::steady_clock::now() < deadline && !cancel_when()) std::this_thread::sleep_for(5ms);
        // Called once, just before the first cancel, so that a test can note what had happened up
        // to that moment. It is also called when the job ended by itself before cancel_when
        // answered true.
        if (at_cancel) at_cancel();
        while (!done && std::chrono::steady_clock::now() < deadline) {
            ffmpeg_cancel(state, {a.job});
            std::this_thread::sleep_for(20ms);
        }
        worker.join();
        return std::move(*result);
    }

    // Every name in the export folder and the temporary folder, hidden ones too.
    std::vector<std::string> leftovers() const {
        // The names of both folders are merged and sorted, so expectations are written in byte
        // order and do not depend on how a directory is listed. Looking in the temporary folder
        // too is what reveals pass logs or part files that a job left behind.
        std::vector<std::string> out;
        for (const auto& dir : {folder(), f.temp}) {
            for (const auto& p : files_in(dir)) out.push_back(p.filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<base::json::Value> progress_of(const std::string& job) const {
        std::vector<base::json::Value> out;
        // All jobs of a test report under one event name, so their payloads are told apart by the
        // job id.
        for (auto& p : f.events.payloads(std::string(ffmpeg_progress_event))) {
            if (p["job"] == job) out.push_back(p);
        }
        return out;
    }
    static double integrated_loudness(const fs::path& file) {
        base::ProcessSpec p;
        p.program = "ffmpeg";
        p.args = {"-hide_banner", "-nostats", "-i", file.string(), "-af", "ebur128", "-f", "null", "-"};
        auto ran = base::run(p, 120s);
        // NaN stands for "could not measure": a comparison with NaN is false, so EXPECT_NEAR fails
        // instead of accepting a made-up number.
        const double unknown = std::nan("");
        if (!ran) return unknown;
        // ebur128 prints running values while it works and a summary at the end, each with an
        // "I:", so the last one is the value for the whole file. stod skips the blanks after it
        // and stops at the unit.
        const auto at = ran->err.rfind("I:");
        return at == std::string::npos ? unknown : std::stod(ran->err.substr(at + 2));
    }
    // A loudness measuring run of ffmpeg is under way.
    static bool measuring_run_seen() {
        // The processes are searched because the measuring run comes before any progress event and
        // leaves no other sign of itself. Arguments in cmdline are separated by NUL bytes, which
        // find on a std::string passes over, and both texts must be in one command line.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string cmd = read_text(e.path() / "cmdline");
            if (cmd.find("print_format=json") != std::string::npos && cmd.find("loudnorm") != std::string::npos) return true;
        }
        return false;
    }
    // ffprobe's JSON gives durations and frame counts as strings but widths and heights as
    // numbers; this accepts either.
    static double number_of(const base::json::Value& v) {
        return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>();
    }
};

TEST_F(ExportJob, WritesTheNamedFileIntoTheExportFolder) {
    auto done = run(args("e1", spec("cut.mp4")));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->path, (folder() / "cut.mp4").string());
    EXPECT_EQ(done->encoder, "libx264");
    EXPECT_FALSE(done->fell_back);
    EXPECT_EQ(done->smart, 0);
    EXPECT_EQ(done->smart_note, "");
    const auto v = stream_of(folder() / "cut.mp4");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], 320);
    EXPECT_EQ(v["height"], 240);
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_NEAR(number_of(v["duration"]), 3.0, 0.1);
    base::ProcessSpec audio;
    audio.program = "ffprobe";
    // csv=p=0 leaves out the section name, so the whole output is the codec's name and a line
    // break.
    audio.args = {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                  done->path};
    auto info = base::run(audio, 60s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->out, "aac\n");
    // The list covers the temporary folder as well, so the finished file must be the only thing
    // the job leaves.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"cut.mp4"});
    EXPECT_EQ(exports_running(), 0u);
    EXPECT_FALSE(exports_busy());

    // The answer, in its members' order.
    const auto answer = export_answer(*done);
    EXPECT_EQ(answer.path, done->path);
    EXPECT_EQ(answer.smart, std::optional<double>(0.0));
    ExportResult odd = *done;
    // JSON has no way to write NaN, so export_answer is expected to give an empty value for it,
    // while an ordinary 0 stays 0.
    odd.smart = std::nan("");
    EXPECT_FALSE(export_answer(odd).smart);
}

TEST_F(ExportJob, TheUsersExportRunsAtNormalPriorityBackgroundWorkBelowIt) {
    errno = 0;
    const long own = getpriority(PRIO_PROCESS, 0);
    struct Case {
        bool background;
        long nice;
    };
    // A background run is expected at nice 10, or at the test's own value when that is higher
    // already: started at nice 15, the tests expect 15, since an ordinary process may not raise
    // its priority again.
    for (const auto& c : {Case{false, own}, Case{true, std::max(own, 10L)}}) {
        SCOPED_TRACE(c.background);
        // Each case has its own log, runs-0.txt or runs-1.txt, so the notes of the first export
        // cannot count for the second.
        const fs::path log = f.dir / ("runs-" + std::to_string(c.background) + ".txt");
        note_ffmpeg_priority(log);
        auto s = spec("nice.mp4");
        s.background = c.background;
        s.loudness = -16;  // a measuring run first
        auto done = run(args("nice", s));
        ASSERT_TRUE(done) << done.error().message;
        // The two marks pick out the render, which has -progress, and the measuring run, which has
        // print_format=json. Both must carry the expected priority, not just the longer render.
        const auto noted = noted_priorities(log, {"-progress", "print_format=json"});
        ASSERT_EQ(noted.size(), 2u) << read_text(log);
        EXPECT_EQ(noted, (std::vector<long>{c.nice, c.nice})) << read_text(log);
    }
}

TEST_F(ExportJob, NeedsAStorageRootAndLeavesTheCountAsItWas) {
    // With no root the job has to stop before it creates anything, hence the check that not even
    // f.root exists. The next part needs a working env again.
    env.storage_root = [] { return std::optional<fs::path>(); };
    auto refused = run(args("e2", spec("cut.mp4")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "storage root not set");
    EXPECT_FALSE(fs::exists(f.root));
    EXPECT_EQ(exports_running(), 0u);

    env = f.env();
    auto empty = run(args("e3", spec("cut.mp4"), {}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "на таймлайне нет клипов");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ExportJob, HardwareEncodersFallBackToSoftware) {
    // Expects a machine on which neither hardware encoder works. A name of two spaces is handled
    // like an encoder that fails: the export still succeeds, and fell_back is set.
    for (const std::string hw : {"h264_nvenc", "h264_qsv", "  "}) {
        ExportSpec s = spec("hw.mp4");
        s.hw = hw;
        auto a = args("hw", s);
        // An empty list of adjustments is given here where args() leaves the member unset; the
        // export must work with either.
        a.adjust = ExportAdjustList{};
        auto done = run(a);
        ASSERT_TRUE(done) << hw << ": " << done.error().message;
        EXPECT_EQ(done->encoder, "libx264") << hw;
        EXPECT_TRUE(done->fell_back) << hw;
        EXPECT_EQ(stream_of(done->path)["codec_name"], "h264");
    }
    std::vector<std::string> names = leftovers();
    std::erase(names, "last-render-error.log");  // of the failed hardware runs
    EXPECT_EQ(names, std::vector<std::string>{"hw.mp4"});
}

TEST_F(ExportJob, TwoPassesOverOneProgressBarLeavingNoLog) {
    // Another job whose id extends this one's has its logs in the same folder.
    write_text(f.temp / "qn-2pass-vb-long-0.log", "theirs");
    ExportSpec s = spec("vbr.mp4");
    s.rate_mode = "vbr2";
    s.bitrate = 300;
    auto done = run(args("vb", s));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(stream_of(done->path)["codec_name"], "h264");
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"qn-2pass-vb-long-0.log", "vbr.mp4"}));

    const auto events = progress_of("vb");
    // finals counts the reports marked done and so tells which pass an event belongs to: at 0 the
    // ratio must lie in 0 to 0.5, at 1 in 0.5 to 1. A report of 0.75 is fine once the first pass
    // has closed and wrong before that.
    std::size_t finals = 0;
    double last = 0;
    bool second_half = false;
    for (const auto& e : events) {
        if (e["done"] == true) {
            ++finals;
            continue;
        }
        const double r = e["ratio"].get<double>();
        EXPECT_GE(r, finals == 0 ? 0.0 : 0.5) << "pass " << finals + 1;
        EXPECT_LE(r, finals == 0 ? 0.5 : 1.0) << "pass " << finals + 1;
        // The ratio may stand still but not go back, also across the change of pass; the small
        // allowance is for rounding.
        EXPECT_GE(r + 1e-9, last);
        last = r;
        // Without this flag the checks would also hold if the second pass sent nothing but its
        // final report.
        second_half = second_half || finals == 1;
    }
    EXPECT_EQ(finals, 2u) << "one final report per pass";
    EXPECT_TRUE(second_half);
}

TEST_F(ExportJob, MeasuresLoudnessThenNormalisesToTheTarget) {
    // A volume of 0.05 is about 26 dB down, so the file can only come near -14 if the measured
    // loudness is really used to raise it.
    const fs::path quiet = sound_clip("quiet.mp4", "320x240", 3, 0.05);
    ExportSpec s = spec("loud.mp4");
    s.loudness = -14;
    auto done = run(args("ld", s, {video(quiet, 0, 3)}));
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_NEAR(integrated_loudness(done->path), -14.0, 1.0);
}

TEST_F(ExportJob, ImageSequencesFillAFolderNamedByTheStem) {
    struct Case {
        std::string name, codec, folder, ext, decoder;
    };
    // 0.2 seconds at 25 frames a second is five frames, which is where the five expected names per
    // folder come from.
    const auto clips = std::vector<ExportClip>{video(sound_clip("s.mp4", "320x240", 0.2), 0, 0.2)};
    for (const auto& c : std::vector<Case>{{"a.b.png", "png", "a.b", "png", "png"},
                                           {"take2.5", "png", "take2", "png", "png"},
                                           {".png", "PNG", "Без названия", "png", "png"},
                                           {"j.jpg", "jpg", "j", "jpg", "mjpeg"},
                                           {"t.tif", "tiff", "t", "tif", "tiff"},
                                           {"w.webp", "webp", "w", "webp", "webp"}}) {
        auto done = run(args("sq", spec(c.name, c.codec, 0.2), clips));
        ASSERT_TRUE(done) << c.name << ": " << done.error().message;
        EXPECT_EQ(done->path, (folder() / c.folder).string()) << c.name;
        EXPECT_EQ(done->encoder, "") << c.name;
        std::vector<std::string> frames;
        for (const auto& p : files_in(folder() / c.folder)) frames.push_back(p.filename().string());
        std::sort(frames.begin(), frames.end());
        std::vector<std::string> expected;
        for (int i = 1; i <= 5; ++i) expected.push_back(c.folder + "_0000" + std::to_string(i) + "." + c.ext);
        EXPECT_EQ(frames, expected) << c.name;
        for (const auto& frame : files_in(folder() / c.folder)) {
            const auto v = stream_of(frame);
            EXPECT_EQ(v["codec_name"], c.decoder) << frame;
            EXPECT_EQ(v["width"], 320) << frame;
            EXPECT_EQ(v["height"], 240) << frame;
        }
    }
    // Byte order puts the Cyrillic name last, as its UTF-8 bytes are above all ASCII letters.
    const std::vector<std::string> folders = {"a.b", "j", "t", "take2", "w", "Без названия"};
    EXPECT_EQ(leftovers(), folders);

    // A second export of one name replaces the frames of the first.
    auto again = run(args("sq", spec("a.b.png", "png", 0.08), clips));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(files_in(folder() / "a.b").size(), 2u);
    EXPECT_EQ(leftovers(), folders);

    // A failed one keeps them and leaves no half-written folder.
    auto gone = clips;
    gone[0].path = (f.dir / "gone.mp4").string();
    auto failed = run(args("sq", spec("a.b.png", "png", 0.2), gone));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with(render_failed_lead)) << failed.error().message;
    // Still the two frames of the second export: a render that fails must not touch the folder it
    // was going to replace.
    EXPECT_EQ(files_in(folder() / "a.b").size(), 2u);
    std::vector<std::string> names = leftovers();
    std::erase(names, "last-render-error.log");
    EXPECT_EQ(names, folders);
}

TEST_F(ExportJob, NestedAndFfv1RendersAreLosslessMatroska) {
    for (const std::string codec : {"nested", "ffv1"}) {
        auto done = run(args("nf", spec("n-" + codec + ".mkv", codec)));
        ASSERT_TRUE(done) << codec << ": " << done.error().message;
        EXPECT_EQ(done->path, (folder() / ("n-" + codec + ".mkv")).string());
        const auto v = stream_of(done->path);
        EXPECT_EQ(v["codec_name"], "ffv1") << codec;
        EXPECT_EQ(v["width"], 320) << codec;
        EXPECT_EQ(v["height"], 240) << codec;
        EXPECT_EQ(v["r_frame_rate"], "25/1") << codec;
        // Every frame decodes, and there are as many as the timeline holds.
        base::ProcessSpec count;
        count.program = "ffprobe";
        // -count_frames decodes the whole stream, so a damaged or missing frame changes the count
        // from 75. The duration is asked of the container, because Matroska streams do not carry
        // one of their own.
        count.args = {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_frames:format=duration", "-of", "json", done->path};
        auto ran = base::run(count, 120s);
        ASSERT_TRUE(ran && ran->status.success()) << codec << ": " << (ran ? ran->err : ran.error().message);
        const auto report = base::json::parse(ran->out).value();
        EXPECT_EQ(number_of(report["streams"][0]["nb_read_frames"]), 75) << codec;
        EXPECT_NEAR(number_of(report["format"]["duration"]), 3.0, 0.1) << codec;
    }
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"n-ffv1.mkv", "n-nested.mkv"}));
}

TEST_F(ExportJob, Av1AndSilentSound) {
    const auto clips = std::vector<ExportClip>{video(sound_clip("s.mp4", "320x240", 0.2), 0, 0.2)};
    auto av1 = run(args("v1", spec("a.mkv", "AV1", 0.2), clips));
    ASSERT_TRUE(av1) << av1.error().message;
    EXPECT_EQ(av1->encoder, "libsvtav1");
    EXPECT_EQ(stream_of(av1->path)["codec_name"], "av1");

    const fs::path mute = clip("mute.mp4", "testsrc2=size=64x48:rate=25:duration=0.5",
                               {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // The source has no sound stream and the clip is muted as well, so an mp3 export has nothing
    // to write and must end in a message rather than an empty file.
    auto muted = video(mute, 0, 0.5);
    muted.muted = true;
    auto silent = run(args("m1", spec("s.mp3", "mp3", 0.5), {muted}));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().message, "В экспорте нет звука");
    EXPECT_FALSE(fs::exists(folder() / "s.mp3"));
}

TEST_F(ExportJob, RefusesUnknownBlendsAndFileFiltersBeforeAnyRun) {
    auto clips = timeline();
    clips[1].blend = "Addition";
    auto blend = run(args("b1", spec("x.mp4"), clips));
    ASSERT_FALSE(blend);
    EXPECT_EQ(blend.error().message, "Неизвестный режим наложения «Addition»");
    // The blend is cleared so that the second refusal can come from the effect text alone.
    clips[1].blend.reset();
    // movie opens a file from inside the filter graph. The message counts clips from 1, so index 0
    // is reported as clip 1.
    clips[0].fx = "movie=/etc/hostname[m];[m]null,";
    auto movie = run(args("b2", spec("x.mp4"), clips));
    ASSERT_FALSE(movie);
    EXPECT_EQ(movie.error().message, "Эффект клипа 1 использует недопустимый фильтр «movie»");
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(progress_of("b1").empty());
    EXPECT_TRUE(progress_of("b2").empty());
}

TEST_F(ExportJob, AFailedReExportKeepsTheEarlierFile) {
    ASSERT_TRUE(run(args("r1", spec("keep.mp4"))));
    // The whole content is kept for comparison, so a file that was rewritten or cut short by the
    // failed export would be noticed, not just one that vanished.
    const std::string earlier = read_text(folder() / "keep.mp4");
    auto clips = timeline();
    clips[1].path = (f.dir / "gone.mp4").string();
    auto failed = run(args("r2", spec("keep.mp4"), clips));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with(render_failed_lead)) << failed.error().message;
    EXPECT_EQ(read_text(folder() / "keep.mp4"), earlier);
    std::vector<std::string> names = leftovers();
    std::erase(names, "last-render-error.log");
    EXPECT_EQ(names, std::vector<std::string>{"keep.mp4"});
}

TEST_F(ExportJob, AFileThatCannotBeWrittenIsNamedWithAWayOut) {
    // A folder where the file should go: the system refuses the rename with its own words only.
    fs::create_directories(folder() / "taken.mp4" / "inside");
    auto refused = run(args("w1", spec("taken.mp4")));
    ASSERT_FALSE(refused);
    const std::string& text = refused.error().message;
    EXPECT_TRUE(text.starts_with("Не удалось записать «" + (folder() / "taken.mp4").string() + "»: ")) << text;
    EXPECT_NE(text.find("(os error "), std::string::npos) << text;
    EXPECT_NE(text.find("Проверьте, что папка доступна для записи"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(folder() / "taken.mp4" / "inside"));

    // An export folder that cannot be made names that folder.
    fs::remove_all(f.root / "files");
    write_text(f.root / "files", "a file where the folder goes");
    auto no_folder = run(args("w2", spec("cut.mp4")));
    ASSERT_FALSE(no_folder);
    EXPECT_TRUE(no_folder.error().message.starts_with("Не удалось записать «" + folder().string() + "»: "))
        << no_folder.error().message;
}

TEST_F(ExportJob, MixedSoundsComeOutAlikeOnBothRoads) {
    // Stereo 48 kHz film under a mono 44.1 kHz voice: the engine road's clip texts
    // (fix) resample each source, which tipped ffmpeg's choice of the mix's format.
    const fs::path film = sound_clip("film48.mp4", "320x240", 3);
    const fs::path voice = source("voice.wav", {"-f", "lavfi", "-i", "sine=frequency=660:duration=2"});
    ExportClip said = video(voice, 0.5, 2);
    said.kind = "audio";
    const std::vector<ExportClip> clips = {video(film, 0, 3), said};
    std::vector<std::string> formats;
    // The same clips are exported with fix off and on, and both must give 48 kHz stereo: the
    // voice, mono at 44.1 kHz, must not pull the mix down to its own format on either road.
    for (const bool fix : {false, true}) {
        auto s = spec(fix ? "engine.mp4" : "plain.mp4");
        s.fix = fix;
        auto done = run(args(fix ? "m2" : "m1", s, clips));
        ASSERT_TRUE(done) << done.error().message;
        base::ProcessSpec p;
        p.program = "ffprobe";
        p.args = {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", done->path};
        auto info = base::run(p, 60s);
        ASSERT_TRUE(info);
        formats.push_back(info->out);
    }
    EXPECT_EQ(formats, (std::vector<std::string>{"48000,2\n", "48000,2\n"}));
}

TEST_F(ExportJob, CountsRunningExportsAndCancelsAtEveryStep) {
    // Long enough that every cancel lands while its run is still going.
    const fs::path longer = sound_clip("long.mp4", "640x360", 20);
    ExportSpec big = spec("big.mp4", "h264", 20);
    big.w = 640;
    big.h = 360;
    const auto clips = std::vector<ExportClip>{video(longer, 0, 20)};

    // Two at once: the count reads 2, then 1 once the first is cancelled.
    std::optional<base::Result<ExportResult>> first;
    // The thread uses big and clips by reference, so it is joined before anything can leave the
    // test. first is read only after that join.
    std::thread one([&] { first = run(args("c1", big, clips)); });
    std::atomic<bool> saw_two{false};
    const auto second = run_and_cancel(args("c2", big, clips), [&] {
        // Once both jobs have been seen together the flag stays set, because the count drops again
        // as soon as the first is cancelled. The first job must also have reported progress, so
        // its cancel lands in a render. When the count is down to 1 the condition answers true,
        // and run_and_cancel then cancels the second job.
        if (exports_running() == 2 && exports_busy()) saw_two = true;
        if (saw_two && latest_progress_ratio("c1").value_or(0) > 0) {
            ffmpeg_cancel(state, {"c1"});
            if (exports_running() == 1) return true;
        }
        return false;
    });
    one.join();
    EXPECT_TRUE(saw_two);
    ASSERT_TRUE(first);
    ASSERT_FALSE(*first);
    EXPECT_EQ(first->error().message, "cancelled");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "cancelled");
    EXPECT_EQ(exports_running(), 0u);

    // During the software render, between the two passes, and during the
    // measuring run (before any progress): "cancelled", and the ffmpeg that
    // ran at the cancel was killed, not waited for.
    ExportSpec two = big;
    two.rate_mode = "vbr2";
    two.bitrate = 800;
    ExportSpec measured = big;
    measured.loudness = -14;
    const fs::path ends = f.dir / "ends.log";
    // From here on each ffmpeg run notes "start" and, if it gets that far, "end". A killed run
    // leaves a "start" with no "end" after it, which is how the checks below tell killing from
    // waiting.
    note_ffmpeg_ends(ends);
    std::size_t noted = 0;
    const auto note = [&] { noted = lines_in(ends).size(); };
    // The runs' notes since the cancel.
    const auto since_cancel = [&] {
        const auto all = lines_in(ends);
        // The offset is held to the number of lines there are, so the iterator cannot pass the end
        // of the list.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(noted, all.size())), all.end());
    };
    auto during = run_and_cancel(args("c3", big, clips), [&] { return latest_progress_ratio("c3").value_or(0) > 0; }, note);
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error().message, "cancelled");
    EXPECT_EQ(lines_in(ends).back(), "start") << "the render under way at the cancel";
    EXPECT_EQ(since_cancel(), std::vector<std::string>{}) << "no run ended after the cancel";
    // The first pass fills the ratio up to 0.5, so 0.45 means it is nine tenths done and the
    // cancel falls close to the change of passes.
    auto between =
        run_and_cancel(args("c4", two, clips), [&] { return latest_progress_ratio("c4").value_or(0) >= 0.45; }, note);
    ASSERT_FALSE(between);
    EXPECT_EQ(between.error().message, "cancelled");
    // The first pass may have reached its end as the cancel came; nothing after it does.
    auto after = since_cancel();
    if (!after.empty() && after.front() == "end") after.erase(after.begin());
    EXPECT_EQ(std::count(after.begin(), after.end(), "end"), 0) << "a pass ran to its end after the cancel";
    std::vector<ExportClip> many;
    // Ten clips of 20 seconds from one source make a timeline of 200 seconds, which keeps the
    // measuring run going long enough to be found among the processes.
    for (int i = 0; i < 10; ++i) many.push_back(video(longer, i * 20.0, 20));
    measured.total = 200;
    auto measuring = run_and_cancel(args("c5", measured, many), [] { return measuring_run_seen(); }, note);
    ASSERT_FALSE(measuring);
    EXPECT_EQ(measuring.error().message, "cancelled");
    EXPECT_EQ(lines_in(ends).back(), "start") << "the measuring run was killed";
    const auto measured_after = since_cancel();
    EXPECT_EQ(std::count(measured_after.begin(), measured_after.end(), "end"), 0) << "no run ended after the cancel";
    EXPECT_TRUE(progress_of("c5").empty()) << "cancelled before the render began";
    // Cancelled jobs leave nothing at all, not even the last-render-error.log that a failed render
    // writes.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qn::media

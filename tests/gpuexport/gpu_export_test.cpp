// Whole GPU exports as the interface makes them: begin, sources and frames,
// end; their files read back with ffprobe and ffmpeg, their failures and
// cancels, and what every outcome leaves behind.
#include "gpu_export_run.h"

#include <future>

#include <sys/resource.h>

#include "gpuexport/native_feed.h"
#include "media/encoder/job_runner.h"

namespace qn::gpuexport::testing::gpu_export_test {
namespace {

// Drives complete exports through the GpuExportRun fixture: begin starts the export, source
// uploads a picture under a handle, frame composes a numbered frame from handles, and end finishes
// or aborts it. Failures inside the export arrive later, in the answer to a following call or at
// the end. Small 320×180 pictures and the lossless nested format allow comparison byte by byte
// with pixels computed here or decoded by ffmpeg. Tests close a job with expect_nothing_left, so a
// job name can be used again.
constexpr std::uint32_t W = 320;
constexpr std::uint32_t H = 180;
constexpr std::uint32_t title_handle = 7;

media::ExportSpec spec_of(std::string codec, std::string name, int frames = 10) {
    media::ExportSpec spec;
    spec.w = W;
    spec.h = H;
    spec.fps = 25;
    // The length follows from the frame count at 25 a second: the default 10 frames are 0.4
    // seconds.
    spec.total = frames / 25.0;
    spec.codec = std::move(codec);
    spec.name = std::move(name);
    spec.quality = 20;
    spec.rate_mode = "quality";
    spec.depth = 8;
    return spec;
}

std::string read_file(const fs::path& path) { return media::testing::read_text(path); }

// The frame's pixels: the picture, the title where it is opaque.
std::vector<std::uint8_t> reference(int n) {
    // Computed without the GPU from the same two pictures the tests upload. The title is either
    // opaque or fully clear, so taking its pixel where alpha is 255 equals blending, with no
    // rounding to allow for.
    std::vector<std::uint8_t> out = picture(W, H, n);
    const std::vector<std::uint8_t> bars = title(W, H);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        if (bars[i + 3] == 255) std::copy_n(&bars[i], 4, &out[i]);
    }
    return out;
}

std::string decoded_rgba(const fs::path& file) {
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    // Raw output has no headers or gaps: frame n starts at byte n × width × height × 4. When
    // ffmpeg cannot be run the answer is an empty string, which fails the callers' size checks.
    spec.args = {"-v", "error", "-nostdin", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
    auto ran = base::run(spec, 120s);
    EXPECT_TRUE(ran && ran->status.success());
    return ran ? ran->out : std::string();
}

// Frames n from `first` on: a picture of its own under 100 + n (the one
// before dropped) under the title sent once.
void send_frames(GpuExportRun& run, const std::string& job, int first, int count) {
    // The title goes up with frame 0 and is used by later frames without being sent again, so a
    // later call with a higher `first` relies on this one.
    if (first == 0) {
        ASSERT_TRUE(run.source(job, title_handle, W, H, title(W, H)));
    }
    for (int n = first; n < first + count; ++n) {
        // Frame 3 uploads its picture as handle 103 and asks to drop 102. Frame 0 has no
        // forerunner and sends no drop. An ASSERT in here leaves this helper, not the test that
        // called it.
        const std::uint32_t handle = 100 + n;
        ASSERT_TRUE(run.source(job, handle, W, H, picture(W, H, n)));
        auto sent = run.frame(job, n, frame_over(W, H, {handle, title_handle}),
                              n > 0 ? std::optional<std::uint32_t>(handle - 1) : std::nullopt);
        ASSERT_TRUE(sent) << sent.error().message;
    }
}

TEST_F(GpuExportRun, ANestedExportIsTheCompositingByteForByte) {
    auto started = begin(args_of("gx", spec_of("nested", "gx.mkv"), 10));
    ASSERT_TRUE(started) << started.error().message;
    // A nested export uses FFV1, which is lossless; the pixel comparison further down depends on
    // that.
    EXPECT_EQ(started->encoder, "ffv1");
    EXPECT_FALSE(started->fell_back);
    EXPECT_EQ(started->note, "");
    EXPECT_EQ(started->frames, 10u);
    EXPECT_TRUE(base::json::parse(started->adapter)) << started->adapter;
    EXPECT_TRUE(started->dims.empty());
    send_frames(*this, "gx", 0, 10);
    auto finished = end("gx");
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(finished->path, (export_dir() / "gx.mkv").string());
    EXPECT_EQ(finished->encoder, "ffv1");
    EXPECT_EQ(finished->smart, 0);
    EXPECT_EQ(finished->smart_note, "");
    // The adapter's description from the start must come back unchanged at the end.
    EXPECT_EQ(finished->native, started->adapter);
    EXPECT_GT(finished->secs, 0);
    const std::string pixels = decoded_rgba(export_dir() / "gx.mkv");
    // The size is checked first, so the substr calls below stay within the decoded data: 320 × 180
    // × 4 × 10 = 2304000 bytes.
    ASSERT_EQ(pixels.size(), std::size_t{W} * H * 4 * 10);
    for (int n = 0; n < 10; ++n) {
        const auto expected = reference(n);
        EXPECT_EQ(pixels.substr(std::size_t(n) * expected.size(), expected.size()),
                  std::string(expected.begin(), expected.end()))
            << "frame " << n;
    }
    const auto events = progress();
    ASSERT_FALSE(events.empty());
    // The last event closes the job: done, ratio 1, and no encoder name, which the events during
    // rendering carry.
    EXPECT_TRUE(events.back()["done"].get<bool>());
    EXPECT_EQ(events.back()["ratio"].get<double>(), 1.0);
    EXPECT_FALSE(events.back().contains("enc"));
    expect_nothing_left("gx");
}

// A clip the export decodes itself: its frames are ffmpeg's own RGBA frames
// of the clip, from its start on the timeline.
TEST_F(GpuExportRun, ANativeClipIsDecodedToFfmpegsOwnFrames) {
    const fs::path movie = clip("native709.mp4", "testsrc2=size=320x180:rate=25:duration=0.6",
                                {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries",
                                 "bt709", "-color_trc", "bt709"});
    media::ExportClip native;
    native.path = movie.string();
    native.kind = "video";
    native.out = 0.6;
    // At 25 frames a second a start of 0.2 puts the clip's first frame on export frame 5; its 0.6
    // seconds hold 15 frames, more than the export reaches.
    native.at = 0.2;
    native.speed = 1;
    GpuExportBeginArgs args = args_of("gn", spec_of("nested", "gn.mkv"), 10);
    args.clips.items = {native};
    // Keys run parallel to the clips: the key at an index names the clip at that index, and the
    // answer's dims are listed under it.
    args.keys = {"v"};
    auto started = begin(std::move(args));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->dims, base::json::Value::parse(R"({"v":[320,180]})"));
    for (int n = 0; n < 10; ++n) {
        GpuRequest request;
        // No picture is uploaded here. x-vids ties handle 3 to the clip with key "v", and the
        // frame's body draws handle 3 as if it had been sent.
        request.headers = {{"x-job", "gn"}, {"x-n", std::to_string(n)}, {"x-vids", R"([[3,"v"]])"}};
        const auto body = frame_over(W, H, {3});
        request.raw = std::string(body.begin(), body.end());
        auto sent = gpu_export_frame(exports, request);
        ASSERT_TRUE(sent) << sent.error().message;
    }
    auto finished = end("gn");
    ASSERT_TRUE(finished) << finished.error().message;

    base::ProcessSpec own;
    own.program = "ffmpeg";
    own.args = {"-v", "error", "-nostdin", "-i", movie.string(), "-vf", "format=rgba", "-f", "rawvideo", "-"};
    auto ran = base::run(own, 120s);
    ASSERT_TRUE(ran && ran->status.success());
    const std::size_t size = std::size_t{W} * H * 4;
    const std::string pixels = decoded_rgba(export_dir() / "gn.mkv");
    ASSERT_EQ(pixels.size(), size * 10);
    for (int n = 0; n < 10; ++n) {
        // Export frame 9 shows clip frame 4. Frames 0 to 4 come before the clip's start and are
        // expected to show its first frame, hence the lower bound of 0.
        const std::size_t shown = static_cast<std::size_t>(std::max(n - 5, 0));
        EXPECT_TRUE(pixels.compare(n * size, size, ran->out, shown * size, size) == 0) << "export frame " << n;
    }
    expect_nothing_left("gn");
}

// The clip's decoders share the export's priority: the user's own export
// decodes and probes at normal priority, a background one behind. The colours come
// from the start's measure, so the first use asks ffprobe nothing.
TEST_F(GpuExportRun, NativeDecodersRunAtTheExportsPriority) {
    const fs::path movie = clip("nice709.mp4", "testsrc2=size=320x180:rate=25:duration=0.2",
                                {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries",
                                 "bt709", "-color_trc", "bt709"});
    errno = 0;
    const long own = ::getpriority(PRIO_PROCESS, 0);
    struct Case {
        bool background;
        long nice;
    };
    // A background export is expected at niceness 10, or at the test's own value if that is
    // already higher, because an ordinary process cannot lower its niceness. Thus a test run at 15
    // expects 15.
    for (const auto& c : {Case{false, own}, Case{true, std::max(own, 10L)}}) {
        SCOPED_TRACE(c.background);
        const std::string job = c.background ? "gb" : "gu";
        const fs::path log = f.dir / ("decoders-" + job + ".txt");
        note_ffmpeg_priority(log);
        // Read after the ffmpeg noting is set up, so the copy carries the current tools and just
        // the ffprobe path is replaced.
        auto tools = *state.tools();
        // nice without arguments prints the current niceness. The script notes it with the
        // arguments and then becomes the real ffprobe, so the export gets true answers.
        tools.ffprobe = media::testing::stand_in(f.dir / ("noting-ffprobe-" + job), "echo \"$(nice) $*\" >> '" +
                                                     log.string() + "'\nexec /usr/bin/ffprobe \"$@\"");
        state.store_tools(tools);
        media::ExportClip native;
        native.path = movie.string();
        native.kind = "video";
        native.out = 0.2;
        native.speed = 1;
        auto spec = spec_of("nested", job + ".mkv", 3);
        spec.background = c.background;
        GpuExportBeginArgs args = args_of(job, spec, 3);
        args.clips.items = {native};
        args.keys = {"v"};
        auto started = begin(std::move(args));
        ASSERT_TRUE(started) << started.error().message;
        for (int n = 0; n < 3; ++n) {
            GpuRequest request;
            request.headers = {{"x-job", job}, {"x-n", std::to_string(n)}, {"x-vids", R"([[3,"v"]])"}};
            const auto body = frame_over(W, H, {3});
            request.raw = std::string(body.begin(), body.end());
            ASSERT_TRUE(gpu_export_frame(exports, request));
        }
        auto finished = end(job);
        ASSERT_TRUE(finished) << finished.error().message;
        EXPECT_GT(finished->times.open.count(), 0) << "the decoders' start is timed apart from their frames";
        // The sixth argument of the colour probe serves as its mark in the log; no noted line may
        // contain it.
        EXPECT_TRUE(noted_priorities(log, {clip_colors_args("").at(5)}).empty())
            << "the start's measure gave the colours: no probe at first use\n" << read_file(log);
        const auto noted = noted_priorities(log, {"pipe:1"});
        ASSERT_FALSE(noted.empty()) << read_file(log);
        // The number of decoder runs is left open, but there must be at least one and they must
        // all have the expected niceness.
        EXPECT_EQ(noted, std::vector<long>(noted.size(), c.nice)) << read_file(log);
        // The start's two probes: the source's colours and the clip's size.
        EXPECT_EQ(noted_priorities(log, {"-show_streams"}), std::vector<long>(2, c.nice)) << read_file(log);
        expect_nothing_left(job);
    }
}

// A clip the page decodes hands its frames over as 4:2:0 planes: the
// engine's converter makes of them the very picture the RGBA hand-off of
// ffmpeg's own conversion gives.
TEST_F(GpuExportRun, APageSourceInPlanesIsTheSamePictureAsInRgba) {
    const fs::path movie = clip("page709.mp4", "testsrc2=size=320x180:rate=25:duration=0.2",
                                {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries",
                                 "bt709", "-color_trc", "bt709"});
    // ffmpeg decodes the same movie twice, once to planes and once to RGBA, so both hand-offs
    // below start from identical frames.
    const auto frames_of = [&](const std::string& pix_fmt) {
        base::ProcessSpec own;
        own.program = "ffmpeg";
        own.args = {"-v", "error", "-nostdin", "-i", movie.string(), "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"};
        auto ran = base::run(own, 120s);
        EXPECT_TRUE(ran && ran->status.success());
        return ran ? ran->out : std::string();
    };
    const std::string planes = frames_of("yuv420p");
    const std::string rgba = frames_of("rgba");
    // A 4:2:0 frame has a full brightness plane and two quarter-size colour planes: 320 × 180 × 3
    // / 2 = 86400 bytes against 230400 in RGBA. The movie's 0.2 seconds make five frames.
    const std::size_t plane_size = std::size_t{W} * H * 3 / 2;
    const std::size_t size = std::size_t{W} * H * 4;
    ASSERT_EQ(planes.size(), plane_size * 5);
    ASSERT_EQ(rgba.size(), size * 5);
    const auto run = [&](const std::string& job, bool yuv) {
        auto started = begin(args_of(job, spec_of("nested", job + ".mkv", 5), 5));
        EXPECT_TRUE(started) << started.error().message;
        const auto body = frame_over(W, H, {4});
        // Handle 4 is uploaded anew for each frame with no drop in between, so a new upload must
        // replace the picture held under the same handle.
        for (int n = 0; n < 5; ++n) {
            GpuRequest request;
            request.headers = {{"x-job", job}, {"x-handle", "4"}, {"x-w", std::to_string(W)}, {"x-h", std::to_string(H)}};
            if (yuv) {
                request.headers.insert({{"x-fmt", "yuv420p"}, {"x-matrix", "1"}, {"x-range", "tv"}});
                request.raw = planes.substr(n * plane_size, plane_size);
            } else {
                request.raw = rgba.substr(n * size, size);
            }
            EXPECT_TRUE(gpu_export_source(exports, request));
            EXPECT_TRUE(frame(job, n, body));
        }
        auto finished = end(job);
        EXPECT_TRUE(finished) << finished.error().message;
        expect_nothing_left(job);
        return decoded_rgba(export_dir() / (job + ".mkv"));
    };
    const std::string from_planes = run("gp", true);
    const std::string from_rgba = run("gr", false);
    ASSERT_EQ(from_planes.size(), rgba.size());
    // First the RGBA road must change nothing. After that, a difference in the planes below can
    // come from their conversion alone.
    EXPECT_TRUE(from_rgba == rgba);
    for (int n = 0; n < 5; ++n) {
        EXPECT_TRUE(from_planes.compare(n * size, size, rgba, n * size, size) == 0) << "frame " << n;
    }
    // Planes shorter than the picture are refused by the converter and end the export.
    auto started = begin(args_of("gs", spec_of("nested", "gs.mkv", 1), 1));
    ASSERT_TRUE(started) << started.error().message;
    GpuRequest shortened;
    shortened.headers = {{"x-job", "gs"}, {"x-handle", "4"}, {"x-w", std::to_string(W)}, {"x-h", std::to_string(H)},
                         {"x-fmt", "yuv420p"}};
    shortened.raw = planes.substr(0, plane_size - 1);
    // The upload is accepted one byte short, as the length is checked later, when the planes are
    // converted. The next frame's answer is ignored because the failure may or may not have
    // arrived by then; the end must report it.
    EXPECT_TRUE(gpu_export_source(exports, shortened));
    (void)frame("gs", 0, frame_over(W, H, {4}));
    auto failed = end("gs");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "yuv: " + std::to_string(plane_size - 1) + " байт, нужно " + std::to_string(plane_size));
    expect_nothing_left("gs");
}

TEST_F(GpuExportRun, AnH264ExportWithSoundAndItsProgress) {
    const fs::path sine = clip("sine.wav", "sine=frequency=440:sample_rate=48000:duration=1", {"-c:a", "pcm_s16le"});
    GpuExportBeginArgs args = args_of("gh", spec_of("h264", "gh.mp4"), 10);
    media::ExportClip sound;
    sound.path = sine.string();
    sound.kind = "audio";
    sound.in = 0;
    // The tone lasts a second, but the clip uses its first 0.4, the length of the ten frames.
    sound.out = 0.4;
    sound.speed = 1;
    sound.volume = 1;
    args.clips.items = {sound};
    // An empty key keeps the clip off the native decoders; the zero decode and open times below
    // confirm it.
    args.keys = {""};
    auto started = begin(std::move(args));
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->encoder, "libx264");
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(source("gh", 1, W, H, picture(W, H, n)));
        ASSERT_TRUE(frame("gh", n, frame_over(W, H, {1})));
        // Spreads the frames over at least 0.6 seconds, so the render loop has time to report
        // progress before the end.
        std::this_thread::sleep_for(60ms);
    }
    auto finished = end("gh");
    ASSERT_TRUE(finished) << finished.error().message;
    // Every frame handed over is counted, and each stage it passed took time.
    const StageTimes& times = finished->times;
    EXPECT_EQ(times.frames, 10u);
    for (const auto span : {times.transfer, times.record, times.readback, times.drain}) EXPECT_GT(span.count(), 0);
    // Both spans are expected to be zero, and checking their sum covers the two at once.
    EXPECT_EQ(times.decode.count() + times.open.count(), 0) << "no clip is decoded natively";
    const auto video = stream_of(export_dir() / "gh.mp4");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], W);
    EXPECT_EQ(video["height"], H);
    EXPECT_EQ(video["nb_frames"], "10");
    EXPECT_EQ(video["r_frame_rate"], "25/1");
    base::ProcessSpec probe;
    probe.program = "ffprobe";
    probe.args = {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                  (export_dir() / "gh.mp4").string()};
    auto audio = base::run(probe, 60s);
    ASSERT_TRUE(audio);
    EXPECT_EQ(base::text::trim_unicode(audio->out), "aac");

    const auto events = progress();
    ASSERT_GE(events.size(), 2u);
    bool rendering = false;
    // Stops before the last event, which belongs to the finish and is checked on its own. The flag
    // is set by the first ratio above 0.03 and stays set: 0.01, 0.03, 0.2, 0.5 passes, while a
    // fall back to 0.02 after 0.2 fails.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const double ratio = events[i]["ratio"].get<double>();
        EXPECT_FALSE(events[i]["done"].get<bool>()) << "only the finish reports the end";
        EXPECT_EQ(events[i]["enc"], "libx264") << i;
        if (ratio > 0.03) rendering = true;
        if (rendering) {
            EXPECT_GE(ratio, 0.03) << i;
        } else {
            EXPECT_LE(ratio, 0.03) << i;
        }
    }
    EXPECT_TRUE(rendering) << "the render loop reported progress";
    EXPECT_TRUE(events.back()["done"].get<bool>());
    EXPECT_EQ(events.back()["ratio"].get<double>(), 1.0);
    EXPECT_FALSE(events.back().contains("enc"));
    expect_nothing_left("gh");
}

TEST_F(GpuExportRun, AHardwareEncoderThatDoesNotOpenFallsBack) {
    struct Case {
        std::optional<std::string> hw;
        bool fell_back;
    };
    // The second name is blank and counts as no hardware request: the software encoder is then the
    // plain choice, not a fallback, and the note stays empty.
    for (const Case& c : {Case{"h264_nvenc", true}, Case{"  ", false}}) {
        media::ExportSpec spec = spec_of("h264", "hw.mp4");
        spec.hw = c.hw;
        auto started = begin(args_of("hw", spec, 0));
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ(started->encoder, "libx264");
        EXPECT_EQ(started->fell_back, c.fell_back);
        if (c.fell_back) {
            EXPECT_TRUE(started->note.starts_with("h264_nvenc: ")) << started->note;
        } else {
            EXPECT_EQ(started->note, "");
        }
        // A frame goes through and the end succeeds, so the fallback encoder is shown to work and
        // not just to be named. The note from the start must be repeated at the end.
        ASSERT_TRUE(source("hw", 1, W, H, picture(W, H, 0)));
        ASSERT_TRUE(frame("hw", 0, frame_over(W, H, {1})));
        auto finished = end("hw");
        ASSERT_TRUE(finished) << finished.error().message;
        EXPECT_EQ(finished->fell_back, c.fell_back);
        EXPECT_EQ(finished->note, started->note);
        expect_nothing_left("hw");
    }
}

TEST_F(GpuExportRun, APngSequenceAnswersItsFolder) {
    auto started = begin(args_of("gs", spec_of("png", "shot.png", 3), 3));
    ASSERT_TRUE(started) << started.error().message;
    send_frames(*this, "gs", 0, 3);
    auto finished = end("gs");
    ASSERT_TRUE(finished) << finished.error().message;
    // For a sequence the answer is a folder named after the file without its extension. The
    // pictures inside repeat that name and count from 1, so three frames end at 00003.
    EXPECT_EQ(finished->path, (export_dir() / "shot").string());
    EXPECT_EQ(finished->encoder, "");
    EXPECT_TRUE(fs::exists(export_dir() / "shot" / "shot_00001.png"));
    EXPECT_TRUE(fs::exists(export_dir() / "shot" / "shot_00003.png"));
    expect_nothing_left("gs");
}

TEST_F(GpuExportRun, AWrongFrameSizeFailsAndKeepsTheEarlierExport) {
    fs::create_directories(export_dir());
    // The new export aims at this very name. Since it fails, the old contents must still be there
    // at the end.
    media::testing::write_text(export_dir() / "keep.mkv", "earlier export");
    auto started = begin(args_of("gw", spec_of("nested", "keep.mkv"), 10));
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(source("gw", 1, W, H, picture(W, H, 0)));
    ASSERT_TRUE(frame("gw", 0, frame_over(W, H, {1})));
    // The wrong size is accepted here because the export's own thread finds it later; the failure
    // reaches a following call.
    ASSERT_TRUE(frame("gw", 1, frame_over(1280, 720, {1})));
    const std::string text = "кадр 1280×720 вместо 320×180";
    base::Result<void> later;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Frame 2 is sent again and again until the failure comes back, for at most 30 seconds. The
    // text "ok" stands for success in the comparison, since error() may not be read from a result
    // that holds a value.
    do {
        later = frame("gw", 2, frame_over(W, H, {1}));
    } while (later && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(later ? "ok" : later.error().message, text);
    // Once failed, the export gives its first error to uploads and to the end as well, so the
    // caller sees the cause wherever it looks.
    EXPECT_EQ(source("gw", 1, W, H, picture(W, H, 0)).error().message, text);
    auto finished = end("gw");
    EXPECT_EQ(finished ? "ok" : finished.error().message, text);
    EXPECT_EQ(read_file(export_dir() / "keep.mkv"), "earlier export");
    // The first end took the job out of the registry, so a second one finds nothing to finish.
    EXPECT_EQ(end("gw").error().message, "экспорт не начат");
    expect_nothing_left("gw");
}

TEST_F(GpuExportRun, AnAbortAndACancelEndAsCancelled) {
    fs::create_directories(export_dir());
    // RGBA on the pipe, and the encoder's own 4:2:0 planes.
    for (const auto& [codec, file] : {std::pair{"nested", "gc.mkv"}, std::pair{"h264", "gc.mp4"}}) {
        media::testing::write_text(export_dir() / file, "earlier export");
        {
            auto started = begin(args_of("ga", spec_of(codec, file), 10));
            ASSERT_TRUE(started) << started.error().message;
            send_frames(*this, "ga", 0, 4);
            auto finished = end("ga", true);
            EXPECT_EQ(finished ? "ok" : finished.error().message, "cancelled") << codec;
            const auto last = progress().back();
            EXPECT_TRUE(last["done"].get<bool>());
            // A cancelled job closes with done set, ratio 0 and the error text, so a listener can
            // tell it from a finish, which has ratio 1.
            EXPECT_EQ(last["ratio"].get<double>(), 0.0);
            EXPECT_EQ(last["error"], "cancelled");
            expect_nothing_left("ga");
        }
        {
            auto started = begin(args_of("gk", spec_of(codec, file), 10));
            ASSERT_TRUE(started) << started.error().message;
            send_frames(*this, "gk", 0, 2);
            // The cancel goes through the job registry shared with other ffmpeg jobs and not
            // through the export's own calls. The next frame must already be refused, with no
            // retry loop as for a wrong size.
            media::ffmpeg_cancel(state, media::FfmpegCancelArgs{"gk"});
            auto sent = frame("gk", 2, frame_over(W, H, {1}));
            EXPECT_EQ(sent ? "ok" : sent.error().message, "cancelled") << codec;
            auto finished = end("gk");
            EXPECT_EQ(finished ? "ok" : finished.error().message, "cancelled") << codec;
            expect_nothing_left("gk");
        }
        // Read after both the abort and the cancel, so neither may have replaced the earlier file
        // of the same name.
        EXPECT_EQ(read_file(export_dir() / file), "earlier export") << codec;
    }
}

TEST_F(GpuExportRun, AFailingSequenceRemovesOnlyItsOwnFrames) {
    fs::create_directories(export_dir() / "seq");
    // A user's file in the sequence's own folder: cleaning up after the failure may delete the
    // export's numbered pictures, but neither this file nor the folder.
    media::testing::write_text(export_dir() / "seq" / "mine.txt", "the user's");
    auto started = begin(args_of("gf", spec_of("png", "seq.png", 3), 3));
    ASSERT_TRUE(started) << started.error().message;
    send_frames(*this, "gf", 0, 2);
    // Two good frames have gone in before the wrong size, so there can be pictures on disk to
    // clean up.
    ASSERT_TRUE(frame("gf", 2, frame_over(64, 36, {1})));
    auto finished = end("gf");
    EXPECT_FALSE(finished);
    EXPECT_EQ(read_file(export_dir() / "seq" / "mine.txt"), "the user's");
    EXPECT_FALSE(fs::exists(export_dir() / "seq" / "seq_00001.png"));
    expect_nothing_left("gf");
}

TEST_F(GpuExportRun, AnEndWithoutFramesAndSecsFromTheAnswer) {
    auto started = begin(args_of("ge", spec_of("nested", "ge.mkv"), 0));
    ASSERT_TRUE(started) << started.error().message;
    // The seconds in the result run from the start's answer to the end. This pause sets their
    // lower bound, even with no frame sent.
    std::this_thread::sleep_for(300ms);
    auto finished = end("ge");
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_GE(finished->secs, 0.3);
    EXPECT_LT(finished->secs, 30);
    // Counted after the real end: the refused second call must not send another closing event,
    // which a listener would take for a new result.
    const std::size_t events = progress().size();
    EXPECT_EQ(end("ge").error().message, "экспорт не начат");
    EXPECT_EQ(progress().size(), events) << "no second end event";
    expect_nothing_left("ge");
}

TEST_F(GpuExportRun, StartRefusalsAsATable) {
    struct Case {
        std::function<void(media::ExportSpec&)> change;
        std::string text;
    };
    // An empty text means the spec is accepted. The width limit is tested on both sides, 16384 in
    // and 16385 out, and zero is refused as well.
    const Case cases[] = {
        {[](media::ExportSpec& s) { s.w = 0; }, "native: кадр 0×180"},
        {[](media::ExportSpec& s) { s.w = 16385; }, "native: кадр 16385×180"},
        {[](media::ExportSpec& s) { s.out_fit = "fill"; }, "native: вывод промпта 93"},
        {[](media::ExportSpec& s) { s.codec = "gif"; }, "native: вывод промпта 93"},
        {[](media::ExportSpec& s) { s.audio_hz = 44100; }, "native: вывод промпта 93"},
        {[](media::ExportSpec& s) { s.loudness = -14; }, "native: вывод промпта 93"},
        {[](media::ExportSpec& s) {
             s.rate_mode = "vbr2";
             s.bitrate = 4000;
         },
         "native: two-pass"},
        {[](media::ExportSpec& s) {
             // The two-pass refusal matches the lower-case spelling alone; in capitals the same
             // request passes this check.
             s.rate_mode = "VBR2";
             s.bitrate = 4000;
         },
         ""},
        {[](media::ExportSpec& s) { s.w = 16384; }, ""},
    };
    for (const Case& c : cases) {
        media::ExportSpec spec = spec_of("h264", "r.mp4");
        c.change(spec);
        // Calls the check directly, without starting an export, so the accepted rows need no
        // cleanup.
        auto checked = check_gpu_path(spec, "libx264", false);
        EXPECT_EQ(checked ? "" : checked.error().message, c.text) << c.text;
    }
    // The sound's effect texts are held to the filters the file export allows.
    auto hostile = args_of("gf", spec_of("h264", "r.mp4"), 0);
    hostile.clips.items.resize(1);
    hostile.clips.items[0].kind = "audio";
    hostile.clips.items[0].afx = "ametadata=mode=print:file=/tmp/qn-gpu-outside.txt";
    // The message counts clips from 1, so index 0 is clip 1. The refusal comes before the job is
    // registered or must undo it, which the next line checks.
    EXPECT_EQ(begin(hostile).error().message, "Эффект клипа 1 использует недопустимый фильтр «ametadata»");
    expect_nothing_left("gf");
    media::ExportSpec spec = spec_of("h264", "r.mp4");
    // Replaces the fixture's own root lookup; from here on in this test there is no folder to
    // export into.
    env.storage_root = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(begin(args_of("gr", spec, 0)).error().message, "storage root not set");
    expect_nothing_left("gr");
}

TEST_F(GpuExportRun, NativeClipsAreMeasured) {
    const fs::path wav = clip("tone.wav", "sine=duration=0.2", {"-c:a", "pcm_s16le"});
    const fs::path plain = clip("plain.mp4", "testsrc=size=64x36:duration=0.2", {"-pix_fmt", "yuv420p"});
    const auto turned = [&](const std::string& name, const std::string& angle) {
        // Named with its class because the fixture's own source, which uploads pictures, hides the
        // inherited one that makes media files. Copying the stream changes the rotation tag and
        // leaves the pixels alone.
        return RealTool::source(name, {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + angle});
    };
    const fs::path empty = f.dir / "empty";
    // A folder that contains just another folder still has to count as an empty sequence.
    fs::create_directories(empty / "sub");
    const fs::path frames = f.dir / "frames";
    fs::create_directories(frames);
    fs::copy_file(clip("f.png", "testsrc=size=40x20", {"-frames:v", "1"}), frames / "a_001.png");
    // This file is not a picture, so an answer of 40×20 shows that the PNG beside it was measured.
    media::testing::write_text(frames / "b_000.txt", "not first");

    const auto video = [](const fs::path& path) {
        media::ExportClip c;
        c.path = path.string();
        c.kind = "video";
        return c;
    };
    media::ExportClip sequence = video({});
    sequence.seq = media::SeqSpec{frames.string(), "a_%03d.png", 1, 0};
    media::ExportClip generated = video(plain);
    generated.gen = media::GenSpec{"solid", "#000"};
    media::ExportClip other_case = video(plain);
    other_case.kind = "Video";

    auto measured = measure_native_clips(
        env, "/usr/bin/ffprobe",
        {video(plain), video(turned("r90.mp4", "90")), video(turned("r270.mp4", "270")), video(turned("r180.mp4", "180")),
         sequence, generated, other_case, video(plain), video(turned("r90b.mp4", "90"))},
        {"a", "r90", "r270", "r180", "seq", "gen", "case", "", "a"}, base::Priority::normal);
    ASSERT_TRUE(measured) << measured.error().message;
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes;
    // Copied into a plain map of sizes so that one comparison covers both the values and the
    // absence of other keys.
    for (const auto& [key, clip] : *measured) sizes[key] = {clip.width, clip.height};
    // A quarter turn swaps the sides: 64×36 tagged 90 or 270 gives 36×64, while 180 keeps 64×36.
    // Key "a" is given twice, upright first and turned last, so its 36×64 shows which one stayed.
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> expected{
        {"a", {36, 64}}, {"r90", {36, 64}}, {"r270", {36, 64}}, {"r180", {64, 36}}, {"seq", {40, 20}}};
    EXPECT_EQ(sizes, expected) << "the later clip of a key wins; gen, other case and empty keys are not native";
    // The same report gives the picture stream's colours, which the first use then need not ask for.
    ASSERT_TRUE(measured->at("a").colors.has_value());
    EXPECT_EQ(measured->at("a").colors->pix_fmt, "yuv420p");
    EXPECT_EQ(measured->at("r180").colors->pix_fmt, "yuv420p");

    // A sound file called a video has no picture stream; it fails the whole measurement with its
    // path in the text.
    EXPECT_EQ(measure_native_clips(env, "/usr/bin/ffprobe", {video(wav)}, {"w"}, base::Priority::normal).error().message,
              "проба " + wav.string() + ": нет видео");
    media::ExportClip hollow = video({});
    hollow.seq = media::SeqSpec{empty.string(), "x", 0, 0};
    EXPECT_EQ(measure_native_clips(env, "/usr/bin/ffprobe", {hollow}, {"e"}, base::Priority::normal).error().message,
              "пустой ряд " + empty.string());
    // A key list shorter than the clips leaves the rest out.
    EXPECT_TRUE(measure_native_clips(env, "/usr/bin/ffprobe", {video(wav)}, {}, base::Priority::normal).value().empty());

    GpuExportBeginArgs args = args_of("gn", spec_of("nested", "gn.mkv"), 0);
    args.clips.items = {video(wav)};
    args.keys = {"w"};
    // The same failure through the start gets "native: " in front, as the start's other refusals
    // of the native road do.
    EXPECT_EQ(begin(std::move(args)).error().message, "native: проба " + wav.string() + ": нет видео");
    expect_nothing_left("gn");
}

TEST_F(GpuExportRun, NoAdapterAndNoEncoderRefuseTheStart) {
    auto dx12 = begin(args_of("gd", spec_of("nested", "gd.mkv"), 0),
                      [] { return render::gpu_open(render::GpuOptions{std::string("dx12"), false}); });
    ASSERT_FALSE(dx12);
    EXPECT_TRUE(dx12.error().message.starts_with("native: нет адаптера: ")) << dx12.error().message;
    expect_nothing_left("gd");

    // Just ffmpeg is missing and ffprobe stays valid, so the start gets as far as launching the
    // encoder. What was set up before that must be taken down again.
    state.store_tools(media::FfmpegTools{f.dir / "gone" / "ffmpeg", "/usr/bin/ffprobe", "", "path"});
    auto gone = begin(args_of("gg", spec_of("nested", "gg.mkv"), 0));
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().message.starts_with("native: кодер: ")) << gone.error().message;
    expect_nothing_left("gg");
}

TEST_F(GpuExportRun, ACrashedThreadIsReportedAndTheRegistryGoesOn) {
    // The opener faults after the start-up reply would have been needed: the
    // start sees no answer; an export registered by hand whose thread
    // crashes answers "поток экспорта упал" at its end.
    auto faulted = begin(args_of("gz", spec_of("nested", "gz.mkv"), 0),
                         []() -> render::Result<render::Gpu> { throw render::GpuFault("vkQueueSubmit: устройство потеряно"); });
    // The fault is thrown inside the opener, so the start gets no device and no reason, and
    // answers with a general text in place of the fault's own.
    EXPECT_EQ(faulted ? "ok" : faulted.error().message, "native: устройство не создано");
    expect_nothing_left("gz");

    // The test keeps the sending end, and the thread's function owns the receiving end. Once that
    // function has thrown, a message sent to it has nobody to read it.
    auto [sender, receiver] = make_message_channel();
    auto thread = launch_export_thread("gz", [taker = std::make_shared<MessageReceiver>(std::move(receiver))]()
                                                 -> base::Result<void> { throw render::GpuFault("устройство потеряно"); });
    ASSERT_TRUE(thread);
    auto status = std::make_shared<GpuExportStatus>();
    // Both registrations are made by hand, as a real start would leave them; the end must clear
    // the job and the export alike.
    state.register_job("gz");
    exports.insert("gz", std::make_shared<GpuExportJob>(GpuExportJob{sender, {}, {}, "ffv1", {}, {}, {},
                                                                     std::chrono::steady_clock::now(), {}, status,
                                                                     std::move(*thread), std::nullopt, false}));
    // Gives the thread time to crash, so the frame below meets a stopped thread and not one still
    // about to throw.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frame("gz", 0, {}).error().message, "поток экспорта остановился");
    // The frame could report just that the thread stopped. The end collects the thread's outcome
    // and can therefore say that it crashed, and the registries must be empty afterwards as with
    // an ordinary end.
    auto finished = end("gz");
    EXPECT_EQ(finished ? "ok" : finished.error().message, "поток экспорта упал");
    expect_nothing_left("gz");
}

}  // namespace
}  // namespace qn::gpuexport::testing::gpu_export_test

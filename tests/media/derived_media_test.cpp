// Probing and the files derived from media, with Debian's ffmpeg and
// ffprobe on sources generated here. Results are checked with ffprobe.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "base/json.h"
#include "base/process.h"
#include "media/derived/audio_copy.h"
#include "media/derived/derived_media.h"
#include "media/derived/poster.h"
#include "media/derived/proxies.h"
#include "media/derived/strip_frames.h"
#include "media/derived/waveform.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/tool_process.h"
#include "media/probe/probe_media.h"
#include "media/probe/stream_color.h"
#include "media_fixture.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A probe has three outcomes here: a message taken from ffprobe's own words, default values for a
// file with nothing to report, and the measured values of a real clip. The last two expectations
// call the message helper directly, with texts that are hard to get out of a real run.
TEST_F(RealTool, ProbeFailuresAndOddPaths) {
    const fs::path missing = f.dir / "nowhere.mp4";
    auto failed = probe_media(env, state, missing.string());
    ASSERT_FALSE(failed);
    // The expected text has no path in it: what ffprobe writes about the file is cut down to the
    // reason and put behind "probe: ".
    EXPECT_EQ(failed.error().message, "probe: No such file or directory");

    // A text file ffprobe reads as a container without streams: all defaults.
    const fs::path text = f.dir / "notes.txt";
    write_text(text, ";FFMETADATA1\ntitle=notes\n");
    auto plain = probe_media(env, state, text.string());
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(*plain, ProbeInfo{});
    // The same path gets new content, so the different answer comes from the bytes and not from
    // the name or extension.
    write_text(text, "just some words\n");
    EXPECT_EQ(probe_media(env, state, text.string()).error().message, "probe: Invalid data found when processing input");

    // A relative name that begins with "-" is a file, not an option.
    const fs::path dashed = f.dir / "-clip.mp4";
    fs::copy_file(clip("small.mp4", "testsrc2=size=160x120:rate=25:duration=1", {"-pix_fmt", "yuv420p"}), dashed);
    // The working directory belongs to the whole process. It is put back right after the probe and
    // before the ASSERT, because a failed ASSERT returns at once and would leave later tests
    // running in this test's folder.
    const fs::path before = fs::current_path();
    fs::current_path(f.dir.path());
    auto probed = probe_media(env, state, "-clip.mp4");
    fs::current_path(before);
    ASSERT_TRUE(probed) << probed.error().message;
    EXPECT_EQ(probed->width, 160u);
    EXPECT_TRUE(probed->has_video);

    // Empty error output still gives a message; the Russian text says that ffprobe said nothing.
    EXPECT_EQ(probe_failure_text("", "/a"), "probe: ffprobe не сказал ничего");
    // Blank lines are skipped, the first line with text is taken, the asked path and its ": " are
    // cut from the front, and "more" on the next line is dropped. The path holds a space, so
    // cutting at the first blank would give a wrong reason.
    EXPECT_EQ(probe_failure_text("\n  \n/a/b c.mov: Invalid data found\nmore", "/a/b c.mov"),
              "probe: Invalid data found");
}

TEST_F(RealTool, StreamColourOfRealFiles) {
    // Runs ffprobe directly, not through probe_media, and hands one report to both parsers. If the
    // run gives no result, an empty JSON object is parsed instead.
    auto color_of = [&](const fs::path& file) {
        base::ProcessSpec spec;
        spec.program = "ffprobe";
        spec.args = {"-v", "error", "-print_format", "json", "-show_streams", file.string()};
        auto ran = base::run(spec, 60s);
        auto report = base::json::parse(ran ? ran->out : "{}");
        return std::pair{parse_stream_color(*report), first_video_stream_pix_fmt(*report)};
    };
    const std::string pattern = "testsrc2=size=64x48:rate=25:duration=0.2";
    // Tagged bt709, limited range and 8 bits: the one tagged combination here that counts as plain
    // 709. The second value stays empty although the file has a pixel format, because the stream
    // names its colour; the untagged clip below does get one.
    const auto tv = color_of(clip("709tv.mp4", pattern,
                                  {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"}));
    EXPECT_EQ(tv.first, (StreamColor{64, 48, true}));
    EXPECT_FALSE(tv.second) << "tagged";
    // Differs from the first clip in its range alone, which is enough to lose plain_709.
    const auto pc = color_of(clip("709pc.mp4", pattern,
                                  {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "pc"}));
    EXPECT_FALSE(pc.first.plain_709);
    // The bt709 tag does not outweigh the 10-bit pixel format. The size is still filled in, so a
    // refusal on colour must not cut the parsing short.
    const auto deep = color_of(clip("10bit.mp4", pattern, {"-pix_fmt", "yuv420p10le", "-colorspace", "bt709"}));
    EXPECT_FALSE(deep.first.plain_709);
    EXPECT_EQ(deep.first.width, 64u);
    // Missing tags count as plain 709, and the pixel format is returned as the sign that the
    // colour was assumed.
    const auto untagged = color_of(clip("untagged.mp4", pattern, {"-pix_fmt", "yuv420p"}));
    EXPECT_TRUE(untagged.first.plain_709);
    EXPECT_TRUE(untagged.second);
    // Without a video stream both parsers fall back to their empty values, and neither takes the
    // audio stream for a picture.
    const auto sound = color_of(clip("sound.wav", "sine=frequency=440:duration=0.2"));
    EXPECT_EQ(sound.first, StreamColor{});
    EXPECT_FALSE(sound.second);
}

TEST_F(RealTool, WaveformPeaks) {
    // A 1 s sine at half scale, and a hand-made sound whose one full-scale
    // negative sample must read as 1.
    const fs::path sine = clip("sine.wav", "aevalsrc=0.5*sin(2*PI*100*t):s=8000:d=1", {"-c:a", "pcm_s16le"});
    // 8000 samples over 16 buckets make 500 samples each. One period at 100 Hz is 80 samples, so a
    // bucket spans more than six periods and is sure to contain a crest of 0.5, whatever phase it
    // starts at.
    auto peaks = ffmpeg_waveform(env, state, {sine.string(), 16});
    ASSERT_TRUE(peaks) << peaks.error().message;
    ASSERT_EQ(peaks->size(), 16u);
    for (double p : *peaks) EXPECT_NEAR(p, 0.5, 0.01);

    // The bucket count is clamped and not refused: 0 is raised to 16, and a million is cut to
    // 400,000.
    auto clamped = ffmpeg_waveform(env, state, {sine.string(), 0});
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->size(), 16u);
    auto most = ffmpeg_waveform(env, state, {sine.string(), 1'000'000});
    ASSERT_TRUE(most);
    EXPECT_EQ(most->size(), 400'000u);
    // With 400,000 buckets for 8000 samples the tail receives no sample at all and must read as
    // silence.
    EXPECT_EQ(most->back(), 0.0) << "past the 8000 samples";

    // The explicit lengths keep the zero bytes; a std::string built from the bare literal would
    // stop at the first one.
    std::string wav = "RIFF" + std::string("\x2c\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\0\0\0\1\0\1\0", 8) +
                      std::string("\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0", 12) + "data" + std::string("\x08\0\0\0", 4) +
                      std::string("\0\0\0\x80\0\0\0\0", 8);
    write_text(f.dir / "click.wav", wav);
    auto click = ffmpeg_waveform(env, state, {(f.dir / "click.wav").string(), 16});
    ASSERT_TRUE(click) << click.error().message;
    ASSERT_EQ(click->size(), 16u);
    // There are fewer samples than buckets, so the click keeps its own position: it is the second
    // sample and shows up at index 1, with index 0 silent. The exact 1.0 comes from a negative
    // sample, so the peak is a magnitude.
    EXPECT_EQ((*click)[1], 1.0);
    EXPECT_EQ((*click)[0], 0.0);

    // A video without sound is an error and not a flat waveform. The wording is left open; it just
    // may not be empty.
    auto silent = ffmpeg_waveform(env, state, {clip("mute.mp4", "testsrc2=size=64x48:duration=0.2").string(), 16});
    ASSERT_FALSE(silent);
    EXPECT_FALSE(silent.error().message.empty());
}

TEST_F(RealTool, PosterOfAShortVideoIsTakenOnce) {
    const fs::path video = clip("short.mp4", "testsrc2=size=320x240:rate=25:duration=0.5", {"-pix_fmt", "yuv420p"});
    // The answer is a bare file name, which the test joins to files/_media itself; the strip,
    // proxy and audio calls return full paths.
    auto name = ffmpeg_poster(env, state, {video.string()});
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, source_cache_key(video) + "p.jpg");
    const fs::path poster = f.root / "files/_media" / *name;
    // The source is 320 wide, so the poster is scaled up to 480 as well as down.
    EXPECT_EQ(stream_of(poster)["width"], 480);
    EXPECT_EQ(files_in(poster.parent_path()).size(), 1u) << "no part file left";

    // The marker replaces the picture, so a second run of ffmpeg would show by overwriting it. It
    // must not be empty, since an empty file is treated as no poster.
    write_text(poster, "kept");
    EXPECT_EQ(ffmpeg_poster(env, state, {video.string()}).value_or(""), *name);
    EXPECT_EQ(read_text(poster), "kept") << "a second call takes no new picture";

    // An empty file under the name is a broken run: taken again.
    write_text(poster, "");
    EXPECT_TRUE(ffmpeg_poster(env, state, {video.string()}));
    EXPECT_GT(fs::file_size(poster), 100u);

    auto none = ffmpeg_poster(env, state, {(f.dir / "missing.mp4").string()});
    ASSERT_FALSE(none);
    // A missing source gives a fixed Russian text, "could not take a frame", and not ffmpeg's own
    // message.
    EXPECT_EQ(none.error().message, "не удалось снять кадр");
}

TEST_F(RealTool, StripFramesFallBackAndAreNamedByTheAskedTime) {
    const fs::path video = clip("ten.mp4", "testsrc2=size=320x240:rate=10:duration=10",
                                {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    // The clip ends at 10 s, so 12 has no frame of its own, -3 lies before the start, and the
    // height 500 is above the limit.
    auto entries = ffmpeg_strip_frames(env, state, {video.string(), {12, -3, 2.5}, 500});
    ASSERT_TRUE(entries) << entries.error().message;
    const fs::path folder = f.root / "files/_proxies/_strip" / source_cache_key(video);
    // Names are the height and the asked time in milliseconds: 2.5 becomes 240_2500, -3 is raised
    // to 0, and 12 keeps 12000 even though its picture must come from elsewhere in the clip. The
    // height 500 is cut to 240. Answers stand in the order of the request, not sorted by time.
    EXPECT_EQ(*entries, (std::vector<std::string>{(folder / "240_12000.jpg").string(), (folder / "240_0.jpg").string(),
                                                  (folder / "240_2500.jpg").string()}));
    EXPECT_EQ(stream_of(folder / "240_12000.jpg")["height"], 240);
    EXPECT_EQ(files_in(folder).size(), 3u) << "no part file left";

    std::vector<double> many(70, 1.0);
    // Of 70 times the first 64 are answered, and the height 8 is raised to 16. All the times are
    // equal, so the entries share one name and repeats are not merged.
    auto capped = ffmpeg_strip_frames(env, state, {video.string(), many, 8});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 64u);
    EXPECT_EQ(capped->front(), (folder / "16_1000.jpg").string());

    // The call succeeds even when no frame can be read: a failed time leaves an empty string in
    // its place, so entries and asked times still match by index.
    auto unreadable = ffmpeg_strip_frames(env, state, {(f.dir / "missing.mp4").string(), {1, 0}, 90});
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(*unreadable, (std::vector<std::string>{"", ""}));
}

TEST_F(RealTool, ViewAndEditingProxiesOfAPortraitSource) {
    const fs::path portrait = clip("portrait.mp4", "testsrc2=size=1080x1920:rate=25:duration=0.4",
                                   {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    // Debian's build lists h264_nvenc, which cannot open here: libx264 takes over.
    auto view = make_proxy(env, state, "view-job", portrait.string(), std::nullopt, true);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_FALSE(view->cached);
    EXPECT_EQ(view->encoder, "libx264");
    EXPECT_EQ(view->path, (f.root / "files/_proxies" / (source_cache_key(portrait) + "v.mp4")).string());
    EXPECT_EQ(view->info.width, 1080u);
    // The same source with the last argument false gives the editing proxy. It has a name without
    // the "v", so both kinds can lie side by side, and it reports no encoder.
    auto edit = make_proxy(env, state, "edit-job", portrait.string(), std::nullopt, false);
    ASSERT_TRUE(edit) << edit.error().message;
    EXPECT_EQ(edit->encoder, "");
    EXPECT_TRUE(edit->path.ends_with(source_cache_key(portrait) + ".mp4"));
    // The view proxy keeps the full size, while the editing one is limited to a height of 720. The
    // exact width would be 1080 * 720 / 1920 = 405, which becomes 406 because 4:2:0 video needs
    // even sides.
    for (const auto& [path, w, h] : {std::tuple{view->path, 1080, 1920}, std::tuple{edit->path, 406, 720}}) {
        const auto s = stream_of(path);
        EXPECT_EQ(s["width"], w) << path;
        EXPECT_EQ(s["height"], h) << path;
        EXPECT_EQ(s["color_space"], "bt709") << path;
        EXPECT_EQ(s["color_transfer"], "bt709") << path;
        EXPECT_EQ(s["color_primaries"], "bt709") << path;
        EXPECT_EQ(s["color_range"], "tv") << path;
        // No reordered frames, so no edit list delaying presentation: the viewer's player shows frame n at n / fps.
        EXPECT_EQ(s["has_b_frames"], 0) << path;
    }
    auto again = make_proxy(env, state, "again", portrait.string(), std::nullopt, true);
    ASSERT_TRUE(again);
    // A cached answer repeats the path and the info of the first run, but its encoder is empty
    // because nothing was encoded.
    EXPECT_EQ(*again, (ProxyResult{view->path, true, view->info, ""}));
    EXPECT_EQ(files_in(f.root / "files/_proxies").size(), 2u) << "no part file left";

    // A new modification second is a new source.
    const fs::path copy = f.dir / "portrait.mp4";
    fs::copy_file(portrait, copy);
    auto first = make_proxy(env, state, "c1", copy.string(), std::nullopt, false);
    fs::last_write_time(copy, fs::last_write_time(copy) + 3s);
    auto touched = make_proxy(env, state, "c2", copy.string(), std::nullopt, false);
    ASSERT_TRUE(first && touched);
    EXPECT_NE(first->path, touched->path);
    EXPECT_FALSE(touched->cached);
}

TEST_F(RealTool, AlphaVariableRateAndSequenceProxies) {
    // Transparency overrides the view request: the result is VP9 in a .webm, its name has no "v",
    // and no encoder is reported, although the last argument is true.
    const fs::path alpha = clip("alpha.mov", "testsrc2=size=320x240:rate=25:duration=0.4,format=rgba",
                                {"-c:v", "png"});
    auto webm = make_proxy(env, state, "alpha", alpha.string(), std::nullopt, true);
    ASSERT_TRUE(webm) << webm.error().message;
    EXPECT_TRUE(webm->path.ends_with(source_cache_key(alpha) + ".webm"));
    EXPECT_EQ(webm->encoder, "");
    EXPECT_EQ(stream_of(webm->path)["codec_name"], "vp9");

    // A VP9 source keeps its alpha in a side plane only libvpx reads: the proxy must carry that plane on.
    const fs::path vp9 = clip("alpha.webm", "color=c=white:s=320x240:r=25:d=0.4,format=rgba,geq=r=255:g=255:b=255:a='if(lt(X\\,160)\\,255\\,0)'",
                              {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-deadline", "realtime"});
    auto kept = make_proxy(env, state, "vp9-alpha", vp9.string(), std::nullopt, true);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_TRUE(kept->info.alpha);
    EXPECT_TRUE(kept->path.ends_with(source_cache_key(vp9) + ".webm")) << kept->path;
    // The decoder is named before -i because ffmpeg's own VP9 decoder would drop the alpha.
    // alphaextract with gray output writes one byte per pixel, so a single frame must be exactly
    // 320 * 240 = 76,800 bytes.
    base::ProcessSpec plane;
    plane.program = "ffmpeg";
    plane.args = {"-v", "error", "-c:v", "libvpx-vp9", "-i", kept->path, "-frames:v", "1", "-vf", "alphaextract",
                  "-f", "rawvideo", "-pix_fmt", "gray", "-"};
    auto alphas = base::run(plane, 60s);
    ASSERT_TRUE(alphas && alphas->status.success()) << (alphas ? alphas->err : alphas.error().message);
    ASSERT_EQ(alphas->out.size(), std::size_t{320} * 240);
    // Both points lie in row 120, at columns 40 and 280, far from the edge at column 160 where
    // compression blurs the step. The limits 245 and 10 leave room for lossy coding of 255 and 0.
    EXPECT_GT(static_cast<unsigned char>(alphas->out[120 * 320 + 40]), 245);
    EXPECT_LT(static_cast<unsigned char>(alphas->out[120 * 320 + 280]), 10);

    // Every third frame kept at its own time: a variable rate, made constant 30.
    const fs::path vfr = clip("vfr.mp4", "testsrc2=size=160x120:rate=25:duration=2,select='lt(mod(n\\,8)\\,2)'",
                              {"-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast"});
    // The select filter keeps frames 0, 1, 8, 9, 16, 17 and so on, so the gaps switch between 40
    // ms and 280 ms. That makes the probe report vfr and the proxy take a fixed rate.
    auto steady = make_proxy(env, state, "vfr", vfr.string(), std::nullopt, false);
    ASSERT_TRUE(steady) << steady.error().message;
    EXPECT_TRUE(steady->info.vfr);
    EXPECT_EQ(stream_of(steady->path)["r_frame_rate"], "30/1");

    // Five numbered frames at the default rate of 25.
    const fs::path frames = f.dir / "frames";
    fs::create_directories(frames);
    // Numbering starts at 3, so the files are f_0003.png to f_0007.png, and the loop below copies
    // just these into a folder of their own.
    source("f_%04d.png", {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "5", "-start_number", "3"});
    for (int i = 3; i < 8; ++i) {
        const std::string name = "f_000" + std::to_string(i) + ".png";
        fs::copy_file(*sources_ / name, frames / name);
    }
    // The 3 matches the first file's number, and the 0 leaves the rate to the default. Five frames
    // at 25 per second give the 0.2 s expected below.
    const SeqSpec seq{frames.string(), "f_%04d.png", 3, 0};
    auto made = make_proxy(env, state, "seq", "", seq, true);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->info.fps, 25);
    EXPECT_DOUBLE_EQ(made->info.duration, 0.2);
    EXPECT_EQ(made->info.width, 96u);
    // A sequence has no single file to take a key from, so the key is made from the pattern with
    // the frame count and rate added, "#5@25". Adding a frame or changing the rate therefore leads
    // to another proxy.
    EXPECT_TRUE(made->path.ends_with(source_cache_key(frames / "f_%04d.png#5@25") + ".mp4"));
    const auto s = stream_of(made->path);
    EXPECT_EQ(s["r_frame_rate"], "25/1");
    EXPECT_EQ(s["nb_frames"], "5");
}

TEST_F(RealTool, AnInterruptedProxyLeavesNoFinishedFile) {
    const fs::path longer = clip("long.mp4", "testsrc2=size=640x360:rate=25:duration=20",
                                 {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    const fs::path proxy = f.root / "files/_proxies" / (source_cache_key(longer) + ".mp4");
    // What a cut power leaves: a truncated file under the unfinished name.
    write_text(part_path(proxy), "trunc");

    // Filled by the worker thread and read after join() only, so it needs no lock.
    std::optional<base::Result<ProxyResult>> result;
    std::thread worker([&] { result = make_proxy(env, state, "slow", longer.string(), std::nullopt, false); });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Waits until the encode reports progress, so that the cancel meets a running ffmpeg and not
    // one still starting. The 30 s bound ends the wait if progress never comes.
    while (std::chrono::steady_clock::now() < deadline && latest_progress_ratio("slow").value_or(0) <= 0) {
        std::this_thread::sleep_for(10ms);
    }
    // EXPECT and not ASSERT: returning here would destroy a thread that is still joinable, which
    // ends the whole test program.
    EXPECT_FALSE(fs::exists(proxy)) << "an encode in progress is never under the final name";
    ffmpeg_cancel(state, {"slow"});
    worker.join();
    ASSERT_TRUE(result);
    if (*result) GTEST_SKIP() << "the encode ended before the cancel";
    EXPECT_EQ(result->error().message, "cancelled");
    // The folder must be quite empty, so the truncated file planted above has to be gone as well.
    EXPECT_TRUE(files_in(proxy.parent_path()).empty());

    // The cancelled run must not count as a cache hit. The new encode uses another job name and
    // keeps the height of 360, as a source below 720 is not enlarged.
    auto rebuilt = make_proxy(env, state, "slow-2", longer.string(), std::nullopt, false);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message;
    EXPECT_FALSE(rebuilt->cached);
    EXPECT_EQ(stream_of(proxy)["height"], 360);
}

TEST_F(RealTool, AudioCopies) {
    // PCM cannot be stream-copied into MP4: the second attempt encodes AAC.
    const fs::path wav = clip("tone.wav", "sine=frequency=440:duration=0.5", {"-c:a", "pcm_s16le"});
    auto copy = ffmpeg_audio_copy(env, state, {wav.string()});
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(*copy, (f.root / "files/_proxies" / (source_cache_key(wav) + "a.m4a")).string());
    base::ProcessSpec spec;
    spec.program = "ffprobe";
    // csv=p=0 prints the bare codec name, one line per stream, so the exact "aac\n" also shows
    // that the copy holds a single stream.
    spec.args = {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", *copy};
    auto codec = base::run(spec, 60s);
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->out, "aac\n");
    EXPECT_EQ(files_in(f.root / "files/_proxies").size(), 1u);

    // As with the poster, a marker in place of the result shows that the second call leaves the
    // file alone.
    write_text(*copy, "kept");
    EXPECT_EQ(ffmpeg_audio_copy(env, state, {wav.string()}).value_or(""), *copy);
    EXPECT_EQ(read_text(*copy), "kept");

    auto mute = ffmpeg_audio_copy(env, state, {clip("mute.mp4", "testsrc2=size=64x48:duration=0.2").string()});
    ASSERT_FALSE(mute);
    EXPECT_EQ(mute.error().message, "audio copy failed");
    // The one file is the tone's copy from above; the failed call has added nothing.
    EXPECT_EQ(files_in(f.root / "files/_proxies").size(), 1u) << "no part file left";
}

TEST_F(RealTool, ProbeAnswersOfAStandInFfprobe) {
    const fs::path tools = f.dir / "said";
    // A pair of scripts takes the place of the real tools, so outputs and exit codes that are hard
    // to provoke can be set at will. Both answer -version, and the ffprobe script does so before
    // it looks at the case files.
    stand_in(tools / "ffmpeg", version_body("ffmpeg version 9"));
    const fs::path said = tools / "said.txt";
    const fs::path code = tools / "code.txt";
    // The script copies said.txt to the descriptor named by the first character of code.txt and
    // exits with the second. Both files are read at run time, so one script serves all the cases.
    stand_in(tools / "ffprobe", "case \"$1\" in -version) echo 'ffprobe version 9'; exit 0 ;; esac\ncat '" +
                                    said.string() + "' >&$(cat '" + code.string() + "' | cut -c1)\nexit $(cut -c2 '" +
                                    code.string() + "')");
    // The path names ffmpeg alone; the ffprobe lying beside it is the one that gets used.
    state.set_user_path((tools / "ffmpeg").string());
    struct Case {
        std::string output;
        std::string fd_and_exit;  // "10": stdout, exit 0; "21": stderr, exit 1
        std::string error;        // empty: success
    };
    const Case cases[] = {
        {"not json", "10", "expected value at line 1 column 2"},
        {"{}", "10", ""},
        {"", "21", "probe: ffprobe не сказал ничего"},
        {"\n\n/x.mov: Permission denied\nnext\n", "21", "probe: Permission denied"},
    };
    for (const auto& c : cases) {
        write_text(said, c.output);
        write_text(code, c.fd_and_exit);
        auto probed = probe_media(env, state, "/x.mov");
        if (c.error.empty()) {
            ASSERT_TRUE(probed) << probed.error().message;
            EXPECT_EQ(*probed, ProbeInfo{});
        } else {
            ASSERT_FALSE(probed) << c.output;
            // Failures of ffprobe carry the "probe: " prefix, while errors from parsing its JSON
            // do not. The two kinds must stay apart.
            EXPECT_EQ(probed.error().message.starts_with("probe: "), c.error.starts_with("probe: ")) << c.output;
            if (c.error.starts_with("probe: ")) {
                EXPECT_EQ(probed.error().message, c.error);
            } else {
                EXPECT_NE(probed.error().message.find(" at line 1 column "), std::string::npos) << probed.error().message;
            }
        }
    }
}

TEST_F(RealTool, AProbeRunsAtTheProgramsOwnPriority) {
    // The stand-in writes its own niceness beside its parent's.
    const fs::path tools = f.dir / "nice";
    const fs::path said = tools / "nice.txt";
    stand_in(tools / "ffmpeg", version_body("ffmpeg version 9"));
    // nice without arguments prints the script's own niceness, and ps reads that of the process
    // which started it. The final '{}' is a valid empty report, so the probe succeeds.
    stand_in(tools / "ffprobe", "case \"$1\" in -version) echo 'ffprobe version 9'; exit 0 ;; esac\necho \"$(nice) $(ps -o ni= -p $PPID | tr -d ' ')\" > '" +
                                    said.string() + "'\necho '{}'");
    state.set_user_path((tools / "ffmpeg").string());
    auto probed = probe_media(env, state, "/x.mov");
    ASSERT_TRUE(probed) << probed.error().message;
    std::ifstream in(said);
    std::string own;
    std::string parent;
    in >> own >> parent;
    // If the script had written nothing, both strings would be empty and equal, and the comparison
    // below would pass without having tested anything.
    ASSERT_FALSE(parent.empty());
    EXPECT_EQ(own, parent);
}

TEST_F(RealTool, ARunPastItsBoundIsKilled) {
    // A tool whose probe hangs: ffprobe answers the version, then sleeps for ten minutes.
    const fs::path tools = f.dir / "hang";
    stand_in(tools / "ffmpeg", "case \"$1\" in -version) echo 'ffmpeg version 9' ;; esac\nexit 0");
    // exec turns the shell into the sleep itself, so killing the started process ends the sleeper
    // too. With a child process, the sleep could live on and hold the output pipe open.
    stand_in(tools / "ffprobe", "case \"$1\" in -version) echo 'ffprobe version 9'; exit 0 ;; esac\nexec sleep 600");
    state.set_user_path((tools / "ffmpeg").string());
    // The short bound is set on this test's env, so the hanging probe is given up after 0.3 s. The
    // version check is not held up, as the script answers it at once.
    env.grab_limit = 300ms;
    auto probed = probe_media(env, state, "/any.mp4");
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().message, tool_timeout_error);
}

}  // namespace
}  // namespace qn::media

// Re-interpreted copies with Debian's ffmpeg: rates, alpha modes, loops,
// folder names and the reuse of an equal request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "media/derived/derived_media.h"
#include "media/derived/interpret.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

// True when `run` stands in `args` as neighbours in the same order. So {"-an", "-y"} also proves
// that nothing comes between the two, and a single-element run only asks whether the word is
// present.
bool holds(const Texts& args, const Texts& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

// The length is fixed at 2 seconds so that expected durations can be worked out by hand. Codec,
// size and the other members keep their defaults.
ProbeInfo described(double fps, bool alpha, bool audio) {
    ProbeInfo info;
    info.has_video = true;
    info.fps = fps;
    info.duration = 2;
    info.alpha = alpha;
    info.has_audio = audio;
    return info;
}

TEST(Interpret, NamesAndArguments) {
    // The rate goes into the name in thousandths: 25 becomes 25000 and 23.976 becomes 23976. An
    // empty alpha mode is written as straight, and the loop count is held between 1 and 1000, so 0
    // gives 1 and 5000 gives 1000.
    EXPECT_EQ(interpret_folder_name("k", 25, "", 1), "interp-k-25000-straight-1");
    EXPECT_EQ(interpret_folder_name("k", 0, "straight", 0), "interp-k-0-straight-1");
    EXPECT_EQ(interpret_folder_name("k", 23.976, "Premul", 5000), "interp-k-23976-Premul-1000");
    // A rate that is not a number counts as 0, and one too large for the integer stops at the
    // largest signed 64-bit value.
    EXPECT_EQ(interpret_folder_name("k", std::nan(""), "ignore", 2), "interp-k-0-ignore-2");
    EXPECT_EQ(interpret_folder_name("k", 1e300, "invert", 1), "interp-k-9223372036854775807-invert-1");
    // The alpha text becomes part of a folder name. A text with path separators or a zero byte, or
    // longer than 64 characters, is therefore replaced by straight; exactly 64 still passes.
    EXPECT_EQ(interpret_folder_name("k", 25, "../../../../x", 1), "interp-k-25000-straight-1");
    EXPECT_EQ(interpret_folder_name("k", 25, std::string("a\0b", 3), 1), "interp-k-25000-straight-1");
    EXPECT_EQ(interpret_folder_name("k", 25, std::string(64, 'a'), 1), "interp-k-25000-" + std::string(64, 'a') + "-1");
    EXPECT_EQ(interpret_folder_name("k", 25, std::string(65, 'a'), 1), "interp-k-25000-straight-1");
    // Only the last extension is dropped, and a path that ends in a slash falls back to the stem
    // "clip".
    EXPECT_EQ(interpret_file_name("/m/clip.mp4"), "clip_interp.mov");
    EXPECT_EQ(interpret_file_name("/m/a.b.mov"), "a.b_interp.mov");
    EXPECT_EQ(interpret_file_name("/m/"), "clip_interp.mov");

    // Retimed with sound: the rate before the input and the tempo filter.
    const Texts fast = interpret_args("s.mp4", described(25, false, true), 50, "straight", 1, "o.mov");
    // As an input option, -r makes ffmpeg take the existing frames at 50 per second instead of
    // adding or dropping frames. The sound has to follow by 50 / 25 = 2, hence atempo=2.
    EXPECT_EQ(fast, (Texts{"-hide_banner", "-r", "50", "-i", "s.mp4", "-vf", "format=yuv422p10le", "-map", "0:v:0",
                           "-map", "0:a:0?", "-c:v", "prores_ks", "-profile:v", "3", "-af", "atempo=2.000000", "-c:a",
                           "pcm_s16le", "-y", "o.mov"}));
    // 2 s at 25 frames per second hold 50 frames, which last 1 s at 50. A rate of 0 keeps the
    // source's own, so three loops give 3 * 2 = 6 s.
    EXPECT_DOUBLE_EQ(interpret_duration(described(25, false, true), 50, 1), 1.0);
    EXPECT_DOUBLE_EQ(interpret_duration(described(25, false, true), 0, 3), 6.0);

    // A rate that differs by only 0.0000005 counts as unchanged, so no -r is written. Zero loops
    // mean one plain pass, and a source without sound gets -an instead of an audio map.
    const Texts same = interpret_args("s.mp4", described(25, false, false), 25.0000005, "", 0, "o.mov");
    EXPECT_FALSE(holds(same, {"-r"}));
    EXPECT_FALSE(holds(same, {"-stream_loop"}));
    EXPECT_TRUE(holds(same, {"-an", "-y"}));
    EXPECT_FALSE(holds(same, {"0:a:0?"}));
    // -stream_loop counts the repeats after the first pass: 5000 is cut to 1000 passes, which
    // makes 999.
    EXPECT_TRUE(holds(interpret_args("s", described(25, false, false), 25, "", 5000, "o"), {"-stream_loop", "999"}));

    const Texts premul = interpret_args("s", described(25, true, false), 0, "premul", 1, "o");
    EXPECT_TRUE(holds(premul, {"-vf"}));
    // Keeping alpha takes profile 4 with 16 alpha bits, where the opaque copy above used profile
    // 3.
    EXPECT_TRUE(holds(premul, {"-profile:v", "4", "-alpha_bits", "16"}));
    // Inverting needs a graph with two branches: one copy of the picture gives its alpha to be
    // negated, and the result is merged back into the other. The output is then mapped by its
    // label, not by stream number.
    const Texts invert = interpret_args("s", described(25, true, false), 0, "invert", 1, "o");
    EXPECT_TRUE(holds(invert, {"-filter_complex",
                               "[0:v]format=yuva444p10le,split[i0][i1];[i1]alphaextract,negate[i2];[i0][i2]alphamerge,"
                               "format=yuva444p10le[iv]",
                               "-map", "[iv]"}));
    // Modes are matched with their case, so "Premul" is no known mode and is encoded like
    // straight, although the folder name keeps the text as given.
    EXPECT_EQ(interpret_args("s", described(25, true, false), 0, "Premul", 1, "o"),
              interpret_args("s", described(25, true, false), 0, "straight", 1, "o"));
    const Texts ignored = interpret_args("s", described(25, true, false), 0, "ignore", 1, "o");
    EXPECT_TRUE(holds(ignored, {"-vf", "format=yuv422p10le"}));
    EXPECT_FALSE(holds(ignored, {"-alpha_bits"}));
    // Without alpha in the source there is nothing to invert, and the arguments are the same as
    // for ignore.
    EXPECT_EQ(interpret_args("s", described(25, false, false), 0, "invert", 1, "o"), ignored);
}

class Interpreted : public RealTool {
protected:
    // Builds the expected folder from the same key and name functions as the tool, so a test
    // checks where the copy lands without fixing the key's form.
    fs::path folder_of(const fs::path& source, double fps, const std::string& alpha, std::uint32_t loops) const {
        return f.root / "files/_proxies" / interpret_folder_name(source_cache_key(source), fps, alpha, loops);
    }
};

TEST_F(Interpreted, TwiceTheRateHalvesTheClipWithItsSound) {
    const fs::path source = clip("talk.mp4", "testsrc2=size=160x120:rate=25:duration=2",
                                 {"-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-shortest"});
    auto made = ffmpeg_interpret(env, state, {"i1", source.string(), 50, "straight", 1});
    ASSERT_TRUE(made) << made.error().message;
    const fs::path copy = folder_of(source, 50, "straight", 1) / "talk_interp.mov";
    EXPECT_EQ(made->path, copy.string());
    EXPECT_NEAR(made->info.duration, 1.0, 0.05);
    EXPECT_EQ(made->info.fps, 50);
    EXPECT_TRUE(made->info.has_audio);
    EXPECT_EQ(made->info.audio_codec, "pcm_s16le");
    EXPECT_EQ(made->info.codec, "prores");
    EXPECT_FALSE(made->info.alpha);
    EXPECT_EQ(files_in(copy.parent_path()).size(), 1u) << "no part left";

    // The same request again: the copy is probed, nothing is encoded.
    const auto events = f.events.payloads("ffmpeg:progress").size();
    // There must have been reports in the first run, or the equal count after the second would
    // prove nothing.
    EXPECT_GT(events, 0u);
    auto again = ffmpeg_interpret(env, state, {"i2", source.string(), 50, "straight", 1});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *made);
    EXPECT_EQ(f.events.payloads("ffmpeg:progress").size(), events);

    // A sound file has no picture to retime, so the request fails with the message that the file
    // has no video.
    auto sound = ffmpeg_interpret(env, state, {"i3", clip("tone.wav", "sine=duration=0.3").string(), 0, "", 1});
    ASSERT_FALSE(sound);
    EXPECT_EQ(sound.error().message, "у файла нет видео");
}

TEST_F(Interpreted, AlphaModes) {
    const fs::path opaque = clip("opaque.mp4", "testsrc2=size=160x120:rate=25:duration=0.4",
                                 {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"});
    // Asking to invert a source without alpha is no error: the copy comes out as plain 4:2:2.
    auto flat = ffmpeg_interpret(env, state, {"a1", opaque.string(), 0, "invert", 1});
    ASSERT_TRUE(flat) << flat.error().message;
    EXPECT_EQ(stream_of(flat->path)["pix_fmt"], "yuv422p10le");
    EXPECT_FALSE(flat->info.alpha);

    const fs::path alpha = clip("alpha.mov", "testsrc2=size=160x120:rate=25:duration=0.4,format=rgba", {"-c:v", "png"});
    // "Premul" is in the list because an unknown mode must still keep the alpha and get a folder
    // under its own spelling.
    for (const std::string mode : {"premul", "invert", "Premul"}) {
        auto made = ffmpeg_interpret(env, state, {"a-" + mode, alpha.string(), 0, mode, 2});
        ASSERT_TRUE(made) << mode << ": " << made.error().message;
        EXPECT_EQ(fs::path(made->path).parent_path(), folder_of(alpha, 0, mode, 2));
        const auto s = stream_of(made->path);
        EXPECT_EQ(s["profile"], "4444") << mode;
        // The graph for invert asks for ten bits, yet the finished 4444 stream is reported with
        // twelve. The expected text is the format read back, not the one requested.
        EXPECT_EQ(s["pix_fmt"], "yuva444p12le") << mode;
        EXPECT_TRUE(made->info.alpha) << mode;
        EXPECT_NEAR(made->info.duration, 0.8, 0.05) << "two loops";
    }
}

}  // namespace
}  // namespace qn::media

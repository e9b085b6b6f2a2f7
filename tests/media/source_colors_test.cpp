// The export's colour probe of its video sources, with Debian's ffprobe
// behind a stand-in that counts its runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/export/source_colors.h"
#include "real_tool.h"

namespace qn::media {
namespace {

using namespace testing;

class SourceColors : public RealTool {
protected:
    // Three frames of 64x48 are enough, since only the stream's description is read. The extra
    // options follow the common ones and set the colours under test.
    static fs::path coded(const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {"-c:v", "libx264", "-preset", "ultrafast", "-frames:v", "3"};
        args.insert(args.end(), more.begin(), more.end());
        return clip(name, "testsrc2=size=64x48:rate=25", args);
    }
    // ffprobe that leaves one line in `runs` per call.
    fs::path counting_probe() {
        return stand_in(f.dir / "bin/ffprobe", "echo x >> '" + runs().string() + "'\nexec ffprobe \"$@\"");
    }
    fs::path runs() const { return f.dir / "runs.txt"; }
    std::size_t run_count() const {
        const std::string text = read_text(runs());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    static ExportClip video(const fs::path& path) {
        ExportClip c;
        c.kind = "video";
        c.path = path.string();
        return c;
    }
};

// The four fields the probe fills, with a generated comparison so that a test checks them in one
// step.
struct Colors {
    bool untagged;
    bool src_pass;
    std::uint32_t w;
    std::uint32_t h;
    bool operator==(const Colors&) const = default;
};
Colors colors_of(const ExportClip& c) { return {c.untagged, c.src_pass, c.src_w, c.src_h}; }

TEST_F(SourceColors, ReadTheFirstRealPictureStreamOfEachSource) {
    const fs::path tagged = coded("tagged.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "tv"});
    const fs::path plain = coded("plain.mp4", {"-pix_fmt", "yuv420p"});
    // yuvj420p means full range, so this file counts neither as untagged nor as fit to pass
    // unchanged.
    const fs::path full = coded("full.mp4", {"-pix_fmt", "yuvj420p"});
    // bt2020nc is a tag, so the file is not untagged, but its matrix is not bt709 and it may not
    // pass either.
    const fs::path wide = coded("wide.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "bt2020nc"});
    const fs::path cover_png = source("cover.png", {"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1"});
    // The 32x32 cover becomes the first video stream and the real video the second. Taking the
    // first stream blindly would give 32x32, not 64x48.
    const fs::path covered = source("covered.mp4", {"-i", cover_png.string(), "-i", plain.string(), "-map", "0", "-map",
                                                    "1", "-c", "copy", "-disposition:v:0", "attached_pic"});
    std::vector<ExportClip> clips = {video(tagged), video(plain),   video(full),
                                     video(wide),   video(covered), video(f.dir / "missing.mp4")};
    probe_stream_colors(env, "ffprobe", clips, base::Priority::normal);
    EXPECT_EQ(colors_of(clips[0]), (Colors{false, true, 64, 48}));
    EXPECT_EQ(colors_of(clips[1]), (Colors{true, true, 64, 48}));
    EXPECT_EQ(colors_of(clips[2]), (Colors{false, false, 64, 48}));
    EXPECT_EQ(colors_of(clips[3]), (Colors{false, false, 64, 48}));
    EXPECT_EQ(colors_of(clips[4]), (Colors{true, true, 64, 48})) << "the cover picture is passed over";
    // A file that is not there leaves the clip with no size and both flags off.
    EXPECT_EQ(colors_of(clips[5]), (Colors{false, false, 0, 0}));
}

TEST_F(SourceColors, ProbeEachUntrimmedPathOnceAndLeaveOtherClipsAlone) {
    const fs::path plain = coded("plain.mp4", {"-pix_fmt", "yuv420p"});
    const fs::path probe = counting_probe();
    // The path with a leading blank is compared as it stands, so it is a different source and gets
    // its own run.
    std::vector<ExportClip> clips = {video(plain), video(plain), video(" " + plain.string())};
    probe_stream_colors(env, probe, clips, base::Priority::normal);
    EXPECT_EQ(run_count(), 2u) << "one run for the shared path, one for the path with a blank";
    EXPECT_EQ(colors_of(clips[1]), (Colors{true, true, 64, 48}));

    // Sound, generated, still, sequence and blank-path clips keep what they came with.
    std::vector<ExportClip> others(5, video(plain));
    // Every clip shares a file that can be probed and has just one reason to be left out, so each
    // reason is tested alone.
    others[0].kind = "audio";
    others[1].gen = GenSpec{};
    others[2].still = true;
    others[3].seq = SeqSpec{};
    others[4].path = "  ";
    for (auto& c : others) {
        // Marks no probe would leave: a probed clip would get width 64, height 48 and src_pass
        // set.
        c.untagged = true;
        c.src_w = 7;
    }
    probe_stream_colors(env, probe, others, base::Priority::normal);
    // Still the two runs from the first call, so no process was started for these clips.
    EXPECT_EQ(run_count(), 2u);
    for (const auto& c : others) EXPECT_EQ(colors_of(c), (Colors{true, false, 7, 0}));
}

}  // namespace
}  // namespace qn::media

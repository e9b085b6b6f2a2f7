// The pure pieces of the export job: output names, the two-pass argument
// lists, the loudness report, and the effect texts an export refuses.
#include <gtest/gtest.h>

#include "media/export/export_checks.h"
#include "media/export/export_job.h"
#include "media/export/loudness_measure.h"
#include "media/export/two_pass.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using Texts = std::vector<std::string>;

// The cut falls at the last dot, and only when what follows is short: five bytes (`sixxx`) are
// dropped, seven (`longext`) stay in the name. The ending need not be a known format, so `take2.5`
// loses its `.5`. A name that is only an extension gives an empty stem, which callers must handle;
// `export_target` does so for sequences below.
TEST(ExportNames, StemsTargetsAndSequenceFolders) {
    EXPECT_EQ(export_stem("cut.mp4"), "cut");
    EXPECT_EQ(export_stem("take2.5"), "take2");
    EXPECT_EQ(export_stem("a.b.png"), "a.b");
    EXPECT_EQ(export_stem("clip.longext"), "clip.longext") << "a 7-byte extension is part of the name";
    EXPECT_EQ(export_stem("clip.sixxx"), "clip");
    EXPECT_EQ(export_stem(".png"), "");
    EXPECT_EQ(export_stem("plain"), "plain");

    const fs::path folder = "/r/files/_export";
    ExportSpec spec;
    spec.codec = "H264";
    spec.name = "cut.mp4";
    EXPECT_EQ(export_target(folder, spec).final_path, folder / "cut.mp4");
    EXPECT_FALSE(export_target(folder, spec).sequence);
    // A colon in the requested name becomes an underscore before the name is joined to the folder.
    spec.name = "a:b.mp4";
    EXPECT_EQ(export_target(folder, spec).final_path, folder / "a_b.mp4");

    spec.codec = "png";
    // For `png` the final path is a folder named after the stem, not a file. Where the stem is
    // empty or, as with `..png`, nothing but a dot, a fixed fallback name takes its place, so the
    // sequence never lands directly in the export folder.
    for (const auto& [name, stem] : std::vector<std::pair<std::string, std::string>>{
             {"a.b.png", "a.b"}, {"take2.5", "take2"}, {".png", "Без названия"}, {"..png", "Без названия"}, {"", "Без названия"}}) {
        // Each row changes the name on a copy, so the `png` codec set above holds for all rows and
        // no name carries over to the next.
        const ExportTarget t = export_target(folder, [&] {
            ExportSpec s = spec;
            s.name = name;
            return s;
        }());
        EXPECT_TRUE(t.sequence);
        EXPECT_EQ(t.final_path, folder / stem) << name;
        // The pattern is the stem plus a frame number padded to five digits: for stem `a.b`, frame
        // 7 is written as `a.b_00007.png`.
        EXPECT_EQ(t.sequence_pattern, stem + "_%05d.png") << name;
    }
}

// A split needs three things together: the mode spelled exactly `vbr2`, a bitrate that is present,
// and one of the software encoders. Taking away one of them falls back to a single pass.
TEST(TwoPass, WhenAndHowTheListSplitsIntoPasses) {
    ExportSpec spec;
    spec.rate_mode = "vbr2";
    // Zero still counts as a given bitrate. What matters is whether the optional holds a value,
    // which is why `reset()` further down turns the split off.
    spec.bitrate = 0;
    EXPECT_TRUE(uses_two_passes(spec, "libx264"));
    EXPECT_TRUE(uses_two_passes(spec, "libx265"));
    EXPECT_FALSE(uses_two_passes(spec, "h264_nvenc"));
    spec.rate_mode = "VBR2";
    EXPECT_FALSE(uses_two_passes(spec, "libx264"));
    spec.rate_mode = "vbr2";
    spec.bitrate.reset();
    EXPECT_FALSE(uses_two_passes(spec, "libx264"));

    const Texts args = {"-i", "a.mp4", "-c:v", "libx264", "-y", "/o/out.mp4"};
    // The pass options go in just before the closing `-y` and output path. Pass 1 exists only to
    // fill the log, so it also drops audio and sends its result through the null muxer to
    // `/dev/null`; pass 2 keeps the real output. Both must name the same log prefix, or the second
    // pass can't find the first one's statistics.
    EXPECT_EQ(two_pass_args(args, 1, "/t/qn-2pass-j"),
              (Texts{"-i", "a.mp4", "-c:v", "libx264", "-pass", "1", "-passlogfile", "/t/qn-2pass-j", "-an", "-f",
                     "null", "-y", "/dev/null"}));
    EXPECT_EQ(two_pass_args(args, 2, "/t/qn-2pass-j"),
              (Texts{"-i", "a.mp4", "-c:v", "libx264", "-pass", "2", "-passlogfile", "/t/qn-2pass-j", "-y",
                     "/o/out.mp4"}));
    // The split relies on the list ending in `-y` and an output path. Without that ending, here a
    // missing `-y` and then a `-y` with no path after it, the list comes back unchanged.
    const Texts odd = {"-i", "a.mp4", "/o/out.mp4"};
    EXPECT_EQ(two_pass_args(odd, 1, "/t/p"), odd);
    EXPECT_EQ(two_pass_args({"-y"}, 2, "/t/p"), Texts{"-y"});
}

TEST(TwoPass, LogPrefixIsSafeAndItsCleanUpSparesLongerIds) {
    MediaFolders f;
    const MediaEnv env = f.env();
    // The job id becomes part of a file name, so its slash and colon turn into underscores and the
    // log stays directly inside the temp folder.
    auto prefix = pass_log_prefix(env, "a/b:c");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(*prefix, f.temp / "qn-2pass-a_b_c");

    auto mine = pass_log_prefix(env, "j1");
    // Only the prefix, a dash, a number and `.log`, optionally followed by `.mbtree`, belong to
    // job `j1`. A plain prefix match would also delete the logs of `j10` and `j1-x`, which may
    // still be running their own passes.
    for (const char* name : {"qn-2pass-j1-0.log", "qn-2pass-j1-0.log.mbtree", "qn-2pass-j10-0.log", "qn-2pass-j1",
                             "qn-2pass-j1-x-0.log", "qn-2pass-j1-0.logx"}) {
        write_text(f.temp / name, "x");
    }
    remove_pass_logs(*mine);
    EXPECT_FALSE(fs::exists(f.temp / "qn-2pass-j1-0.log"));
    EXPECT_FALSE(fs::exists(f.temp / "qn-2pass-j1-0.log.mbtree"));
    EXPECT_TRUE(fs::exists(f.temp / "qn-2pass-j10-0.log")) << "another job's log";
    EXPECT_TRUE(fs::exists(f.temp / "qn-2pass-j1"));
    EXPECT_TRUE(fs::exists(f.temp / "qn-2pass-j1-x-0.log")) << "the log of job j1-x";
    EXPECT_TRUE(fs::exists(f.temp / "qn-2pass-j1-0.logx"));
}

TEST(LoudnessReport, TheLastJsonBlockWithFiveFiniteFigures) {
    const std::string block = R"({"input_i" : " -23.5 ", "input_tp" : "-4.0", "input_lra" : "5.1",
        "input_thresh" : "-34.0", "output_i" : "-14.0", "target_offset" : "0.2"})";
    // An earlier JSON object and trailing log text surround the real block, so neither the first
    // brace nor the end of the text can be used as its bounds. The figures arrive as strings, and
    // ` -23.5 ` shows that spaces around a number are tolerated.
    auto stats = parse_loudness_report("[Parsed_loudnorm_0 @ 0x1] \n{\"early\": 1}\n" + block + "\n[out#0] done");
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->i, -23.5);
    EXPECT_DOUBLE_EQ(stats->tp, -4.0);
    EXPECT_DOUBLE_EQ(stats->lra, 5.1);
    EXPECT_DOUBLE_EQ(stats->thresh, -34.0);
    EXPECT_DOUBLE_EQ(stats->offset, 0.2);

    // loudnorm prints `-inf` for silence. Such a figure can't steer a second pass, so the whole
    // report is refused, just as it is when one of the five figures is missing or isn't a number.
    EXPECT_FALSE(parse_loudness_report(R"({"input_i":"-inf","input_tp":1,"input_lra":1,"input_thresh":1,"target_offset":1})"));
    EXPECT_FALSE(parse_loudness_report(R"({"input_i":-20,"input_tp":1,"input_lra":1,"input_thresh":1})"));
    EXPECT_FALSE(parse_loudness_report(R"({"input_i":"x","input_tp":1,"input_lra":1,"input_thresh":1,"target_offset":1})"));
    EXPECT_FALSE(parse_loudness_report("no block here"));
    EXPECT_FALSE(parse_loudness_report("{ not json }"));
    // Bare JSON numbers are accepted as well as quoted ones.
    EXPECT_TRUE(parse_loudness_report(R"({"input_i":-20,"input_tp":1,"input_lra":1,"input_thresh":1,"target_offset":1})"));
}

TEST(ExportChecks, RefusedFiltersByNameAndPlaceInTheChain) {
    // Each row pairs an effect text with the name reported, or an empty string when it passes.
    // Names are compared after link labels, `@` instance suffixes, quotes and backslashes are
    // resolved, so `'mo''vie'` is reported as `movie`. They must match whole: `metadata_x` is
    // refused under its own name, while `movie` as the value of `text` is harmless. A listed
    // filter is still refused when it sets a file option, even by position, as in the `curves` row
    // with a run of colons. Unclosed quotes, labels or escapes are refused too.
    for (const auto& [effect, refused] : std::vector<std::pair<std::string, std::string>>{
             {"movie=/etc/passwd[m];[in][m]overlay", "movie"},
             {"eq=contrast=1.2,amovie=x.wav", "amovie"},
             {"[in] frei0r=glow [out]", "frei0r"},
             {"'mo''vie'=x", "movie"},
             {"mo\\vie=x", "movie"},
             {"sendcmd@a=f=cmds.txt,hue", "sendcmd"},
             {"metadata=mode=print:file=/tmp/x", "metadata"},
             {"ssim", "ssim"},
             {"eq=contrast=1.2,hue=h=30,", ""},
             {"drawtext=text=movie", ""},
             {"metadata_x=1", "metadata_x"},
             {"smovie=1", "smovie"},
             // Only listed filters pass, and none of their file options.
             {"deshake=filename=/tmp/x.log", "deshake"},
             {"drawtext=textfile=/etc/passwd", "drawtext"},
             {"drawtext=/usr/share/fonts/x.ttf", "drawtext"},
             {"drawtext=fontsize=20:text='a\\:b':fontfile=/x.ttf", "drawtext"},
             {"subtitles=/home/u/x.srt", "subtitles"},
             {"curves=psfile=/etc/passwd", "curves"},
             {"curves=none:::::::/tmp/plot.gp", "curves"},
             {"cur\\ves=plot=/tmp/x", "curves"},
             {"selectivecolor=psfile=x", "selectivecolor"},
             {"lut3d=file=x.cube", "lut3d"},
             {"hue=h=30,'metadata'=file=/tmp/x", "metadata"},
             {"[in]metadata@x=file=/tmp/x", "metadata"},
             {"0", "0"},
             {"hue=h='30", "hue"},
             {"hue=h=30\\", "hue"},
             {"hue=h=30[a", "[a"},
             {"hue=h=30]metadata=file=x", "]metadata=file=x"},
             {"=x", "=x"},
             // The effects' own forms pass: quoted expressions, escaped
             // separators, labelled statements, positional curves points.
             {"curves=none:0/0 1/1:0/0 1/1,", ""},
             {"curves=m=0/0 1/1:psfiles=x,", ""},
             {"lutrgb=r='clip(val*1.2,0,255)':g=negval,", ""},
             {"geq=lum='255*clip(T\\,0\\,1)',", ""},
             {"split[c0e0a][c0e0b];[c0e0b]gblur=sigma=1:steps=1[c0e0c];[c0e0a][c0e0c]blend=all_expr='clip(A*2-B*1,0,255)',", ""},
             {"[fxic0e0]haldclut,", ""},
             {"hue@one = h=30 , eq=gamma=1.1,", ""},
         }) {
        // No value means nothing was refused, which the table writes as an empty string.
        EXPECT_EQ(refused_filter_in(effect).value_or(""), refused) << effect;
    }
}

// An unset blend, an empty one and a known name all pass; an unknown name is an error whose
// message repeats it as written.
TEST(ExportChecks, BlendNamesAndEveryEffectTextOfClipsAndLayers) {
    std::vector<ExportClip> clips(2);
    EXPECT_TRUE(check_export_effects(clips, {}));
    clips[1].blend = "";
    EXPECT_TRUE(check_export_effects(clips, {}));
    clips[1].blend = "screen";
    EXPECT_TRUE(check_export_effects(clips, {}));
    clips[1].blend = "Addition";
    EXPECT_EQ(check_export_effects(clips, {}).error().message, "Неизвестный режим наложения «Addition»");
    clips[1].blend.reset();

    // Every call starts from two fresh clips and one adjustment layer, so a single change is the
    // only possible cause of a refusal. An accepted set comes back as an empty string.
    const auto refusal = [&](auto change) {
        std::vector<ExportClip> c(2);
        std::vector<ExportAdjust> a(1);
        change(c, a);
        auto checked = check_export_effects(c, a);
        return checked ? std::string() : checked.error().message;
    };
    // Messages count clips from one, so index 1 is reported as clip 2. The cases that follow put a
    // refused filter into each text field in turn, including the track matte and the timed
    // segments; a new effect field needs its own case here.
    EXPECT_EQ(refusal([](auto& c, auto&) { c[1].fx = "movie=x"; }), "Эффект клипа 2 использует недопустимый фильтр «movie»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[0].fx_pre = "lv2=p=x"; }), "Эффект клипа 1 использует недопустимый фильтр «lv2»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[0].afx = "ladspa=f=x"; }), "Эффект клипа 1 использует недопустимый фильтр «ladspa»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[1].trkmat = TrkMat{0, "zmq"}; }),
              "Эффект клипа 2 использует недопустимый фильтр «zmq»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[0].fx_segs = {FxSeg{0, 1, "", "libvmaf"}}; }),
              "Эффект клипа 1 использует недопустимый фильтр «libvmaf»");
    // Layers are numbered on after the clips: with two clips, layer 0 is reported as clip 3.
    EXPECT_EQ(refusal([](auto&, auto& a) { a[0].fx = "psnr=stats_file=x"; }),
              "Эффект клипа 3 использует недопустимый фильтр «psnr»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[0].fx = "deshake=filename=/tmp/x.log,"; }),
              "Эффект клипа 1 использует недопустимый фильтр «deshake»");
    EXPECT_EQ(refusal([](auto& c, auto&) { c[1].fx_pre = "drawtext=textfile=/etc/passwd,"; }),
              "Эффект клипа 2 использует недопустимый фильтр «drawtext»");
    EXPECT_EQ(refusal([](auto&, auto& a) { a[0].fx = "subtitles=/home/u/x.srt,"; }),
              "Эффект клипа 3 использует недопустимый фильтр «subtitles»");
    // An ordinary effect with its trailing comma passes, so the refusals above don't come merely
    // from a field being filled.
    EXPECT_EQ(refusal([](auto& c, auto&) { c[0].fx = "eq=gamma=1.1,"; }), "");
}

}  // namespace
}  // namespace qn::media

// Hostile values in every text slot of an export: each reaches the encoder
// as the value it is, never as more graph or more options.
#include <gtest/gtest.h>

#include <functional>

#include "export_args_fixture.h"
#include "media/args/graph_values.h"

namespace qn::media {
namespace {

using namespace testing;

const std::vector<std::string> hostile = {
    "a'b",
    "x;movie=/etc/passwd",
    "p,q[r]s",
    "x]metadata=mode=print:file=/tmp/qn-outside.txt[y",
    "line\nbreak",
    "-i",
    "movie",
    "$(touch /tmp/qn-pwned)",
    "'\\",
    "aout",
    "v0",
    "o0",
    "fximg3",
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Texts replaced(Texts args, const std::string& from, const std::string& to) {
    for (auto& a : args) a = replaced(a, from, to);
    return args;
}

// The build with one image labelled `label`, on a clip or on a layer, that
// the owner's effect text uses.
Texts with_label(const std::string& label, bool layer) {
    std::vector<ExportClip> clips = {video_clip(0, 2, "/p/v.mp4")};
    std::vector<ExportAdjust> adjust;
    const std::vector<FxImage> imgs = {{label, "/p/e.png", false, false, 0, 0}};
    if (layer) {
        ExportAdjust a;
        a.dur = 2;
        a.fx = "[" + label + "]overlay,";
        a.imgs = imgs;
        adjust.push_back(a);
    } else {
        clips[0].imgs = imgs;
        clips[0].fx = "[" + label + "]overlay,";
    }
    return build(base_spec(), clips, std::nullopt, adjust);
}

TEST(ExportHostileValues, ImageLabelsBecomeGeneratedNames) {
    for (const bool layer : {false, true}) {
        const Texts plain = with_label("img0", layer);
        ASSERT_TRUE(mentions(plain, "[img0]")) << layer;
        for (const auto& value : hostile) {
            // A filter's name is a plain name: as a label it is only a label.
            const std::string name = value == "movie" ? value : "fximg0";
            EXPECT_EQ(with_label(value, layer), replaced(plain, "img0", name)) << layer << " " << value;
        }
    }
    // A renamed label's new name is not renamed again by a later image.
    std::vector<ExportClip> two = {video_clip(0, 2, "/p/v.mp4")};
    two[0].imgs = {{"x;y", "/p/a.png", false, false, 0, 0}, {"fximg0", "/p/b.png", false, false, 0, 0}};
    two[0].fx = "[x;y][fximg0]blend,";
    const std::string graph = graph_text(build(base_spec(), two, std::nullopt));
    EXPECT_NE(graph.find("[fximg0][fximg1]blend,"), std::string::npos) << graph;
    // A plain name the graph does not make itself stays as it is.
    EXPECT_EQ(with_label("fxic3e0", false), replaced(with_label("img0", false), "img0", "fxic3e0"));
}

struct PathSlot {
    std::string name;
    std::function<void(std::vector<ExportClip>&, std::string&, const std::string&)> set;
};

TEST(ExportHostileValues, PathsAndSettingTextsStayValues) {
    const std::vector<PathSlot> slots = {
        {"clip", [](auto& c, auto&, const std::string& v) { c[0].path = v; }},
        {"still", [](auto& c, auto&, const std::string& v) { c[1].path = v; }},
        {"image", [](auto& c, auto&, const std::string& v) { c[0].imgs[0].path = v; }},
        {"matte", [](auto& c, auto&, const std::string& v) { c[0].matte = v; }},
        {"matte span", [](auto& c, auto&, const std::string& v) { c[1].matte_segs[0].path = v; }},
        {"sequence", [](auto& c, auto&, const std::string& v) { c[2].seq->dir = v; }},
        {"output", [](auto&, auto& out, const std::string& v) { out = v; }},
    };
    const std::string plain = "/plain/value.mp4";
    std::vector<std::pair<std::string, std::string>> values;
    // A path beginning with "-" would be an option where it is the last argument.
    for (const auto& v : hostile) values.emplace_back(v, v.starts_with('-') ? "file:" + v : v);
    for (const std::string v : {"concat:/etc/passwd|/etc/hosts", "http://127.0.0.1:9/x.mp4", "pipe:1", "-",
                                "subfile,,start,0,end,0,,:/etc/passwd", "data:,x", "C:/x.mp4"}) {
        values.emplace_back(v, "file:" + v);
    }
    const auto args_with = [](const PathSlot& slot, const std::string& value) {
        std::vector<ExportClip> clips = {video_clip(0, 2, "/p/v.mp4"), video_clip(2, 2, "/p/s.png"),
                                         video_clip(4, 2, "")};
        clips[0].imgs = {{"img0", "/p/e.png", false, false, 0, 0}};
        clips[0].matte = "/p/m.png";
        clips[1].still = true;
        clips[1].matte_segs = {{0, 1, "/p/s0.png"}};
        clips[2].seq = SeqSpec{"/p/frames", "f%05d.png", 1, 25};
        std::string output = "/p/out.mp4";
        slot.set(clips, output, value);
        return build_export_args(base_spec(), clips, {}, "libx264", output, std::nullopt, 2);
    };
    for (const auto& slot : slots) {
        const Texts base = args_with(slot, plain);
        for (const auto& [value, argument] : values) {
            const Texts args = args_with(slot, value);
            EXPECT_EQ(args, replaced(base, plain, argument)) << slot.name << " " << value;
            EXPECT_EQ(graph_of(args), graph_of(base)) << slot.name << " " << value;
        }
    }

    // The settings' own texts choose among fixed options, and a hostile one
    // builds what an unknown plain one does; the encoder profile goes as the
    // option's one value.
    const std::vector<std::pair<std::string, std::function<void(ExportSpec&, const std::string&)>>> settings = {
        {"codec", [](ExportSpec& s, const std::string& v) { s.codec = v; }},
        {"bg", [](ExportSpec& s, const std::string& v) { s.bg = v; }},
        {"name", [](ExportSpec& s, const std::string& v) { s.name = v; }},
        {"profile", [](ExportSpec& s, const std::string& v) { s.profile = v; }},
        {"rate_mode", [](ExportSpec& s, const std::string& v) { s.rate_mode = v; }},
        {"timecode", [](ExportSpec& s, const std::string& v) { s.timecode = v; }},
        {"out_fit", [](ExportSpec& s, const std::string& v) { s.out_fit = v; }},
        {"audio_codec", [](ExportSpec& s, const std::string& v) { s.audio_codec = v; }},
        {"color_tags", [](ExportSpec& s, const std::string& v) { s.color_tags = v; }},
    };
    const std::vector<ExportClip> sounding = {video_clip(0, 2, "/p/v.mp4"), audio_clip(0, 2)};
    for (const auto& [name, set] : settings) {
        ExportSpec unknown = base_spec();
        set(unknown, "unknown");
        const Texts base = build(unknown, sounding, std::nullopt);
        for (const auto& value : hostile) {
            ExportSpec spec = base_spec();
            set(spec, value);
            const Texts expected = name == "profile" ? replaced(base, "unknown", value) : base;
            EXPECT_EQ(build(spec, sounding, std::nullopt), expected) << name << " " << value;
        }
    }
}

}  // namespace
}  // namespace qn::media

// The export records as command arguments and as answers of the automation
// command that reads them.
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "app/dispatch/command_args.h"
#include "app/dispatch/dispatch.h"
#include "app/dispatch/reply.h"
#include "app/dispatch/test_commands.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"
#include "media/records/probe_info.h"

namespace qn::app::export_args_test {
namespace {

namespace json = base::json;

// The arguments an export command reads before its body runs.
struct ExportArgs {
    std::string job;
    media::ExportSpec spec;
    media::ExportClipList clips;
    // May be left out of the arguments: the passing case below has no such key and expects an
    // empty optional, not a refusal.
    std::optional<media::ExportAdjustList> adjust;
    // Ties each key to the member it fills. The key is also the name quoted in a refusal, as in
    // "invalid args `spec`".
    static constexpr auto fields = std::tuple{arg("job", &ExportArgs::job), arg("spec", &ExportArgs::spec),
                                              arg("clips", &ExportArgs::clips), arg("adjust", &ExportArgs::adjust)};
};

// Gives seven keys; the read-back test expects the rest filled with defaults, such as smart true
// and hw null. fps is written as 25 here and comes back as 25.0.
constexpr std::string_view spec =
    R"({"w":1920,"h":1080,"fps":25,"total":10,"codec":"h264","quality":22,"name":"render.mp4"})";
// The "key" entry is accepted on reading but must not appear in the answer.
constexpr std::string_view clip = R"({"path":"a.mp4","kind":"video","in":0,"out":1,"at":0,"speed":1,"volume":1,
  "muted":false,"fade_in":0,"fade_out":0,"x":0,"y":0,"scale":1,"key":"c1","ramp":[[0,0.5]]})";

// Gives the parser's message, else the decoder's, and an empty string when the arguments are
// accepted, so an unexpected success fails the comparison too.
std::string refusal_of(const std::string& args_text) {
    auto parsed = json::parse(args_text);
    if (!parsed) return parsed.error().message;
    // Payload takes the address of the parsed value, so that value has to stay alive through the
    // call.
    auto args = decode_args<ExportArgs>(Payload{&*parsed}, "ffmpeg_export");
    return args ? "" : args.error().message;
}

TEST(ExportArgs, AreReadBeforeTheBodyWithTheDispatchersRefusals) {
    const std::string good = R"({"job":"j","spec":)" + std::string(spec) + R"(,"clips":[)" + std::string(clip) + "]}";
    auto parsed = json::parse(good);
    ASSERT_TRUE(parsed);
    auto args = decode_args<ExportArgs>(Payload{&*parsed}, "ffmpeg_export");
    ASSERT_TRUE(args) << args.error().message;
    EXPECT_EQ(args->spec.name, "render.mp4");
    ASSERT_EQ(args->clips.items.size(), 1u);
    EXPECT_EQ(args->clips.items[0].ramp, (std::vector<media::Pair>{{0, 0.5}}));
    EXPECT_FALSE(args->adjust);

    // With w present, h is the next field in declaration order, so it is the one reported.
    EXPECT_EQ(refusal_of(R"({"job":"j","spec":{"w":1},"clips":[]})"),
              "invalid args `spec` for command `ffmpeg_export`: missing field `h`");
    EXPECT_EQ(refusal_of(R"({"job":"j","spec":)" + std::string(spec) + R"(,"clips":[5]})"),
              "invalid args `clips` for command `ffmpeg_export`: invalid type: integer `5`, expected struct ExportClip");
    EXPECT_EQ(refusal_of(R"({"job":"j","spec":)" + std::string(spec) + R"(,"clips":[],"adjust":[{"after":-1}]})"),
              "invalid args `adjust` for command `ffmpeg_export`: invalid value: integer `-1`, expected usize");
    // A repeated key is refused without the argument prefix. Column 36 is the closing quote of the
    // second "name": the spec object opens at 19 and the first "name" ends at 25.
    EXPECT_EQ(refusal_of(R"({"job":"j","spec":{"name":"a","name":"b"},"clips":[]})"),
              "duplicate field `name` at line 1 column 36");
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void; a bad text is reported
// and a default value returned.
json::Value value_of(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : json::Value();
}

// Folds both outcomes into one string, so a refusal can be compared the same way as an answer.
std::string answer(std::string record, std::string road, std::string_view value) {
    auto read = test_export_read({std::move(record), std::move(road), value_of(value)});
    return read ? json::write(*read) : "error: " + read.error().message;
}

TEST(ExportRead, AnswersTheRecordInDeclarationOrder) {
    const std::string want =
        R"({"w":1920,"h":1080,"fps":25.0,"total":10.0,"codec":"h264","alpha":false,"quality":22,"bitrate":null,)"
        R"("hw":null,"name":"render.mp4","bg":"","background":false,"profile":"","depth":0,"gop":0,"rate_mode":"",)"
        R"("maxrate":null,"smart":true,"fix":false,"out_w":0,"out_h":0,"audio_kbps":0,"timecode":"","out_fps":0.0,)"
        R"("out_fit":"","audio_codec":"","audio_hz":0,"audio_ch":0,"loudness":0.0,"loud":null,"color_tags":"",)"
        R"("gif_fps":0.0,"gif_width":0,"gif_loop":true})";
    // Both roads have to give the same text for the same record.
    EXPECT_EQ(answer("spec", "interface", spec), want);
    EXPECT_EQ(answer("spec", "render", spec), want);

    const std::string clips = answer("clips", "render", "[" + std::string(clip) + "]");
    EXPECT_NE(clips.find(R"("ramp":[[0.0,0.5]])"), std::string::npos) << clips;
    // Looks for the bare letters, so a field name or value that merely contains them would fail
    // this as well.
    EXPECT_EQ(clips.find("key"), std::string::npos);
    EXPECT_EQ(answer("clips", "interface", "[" + std::string(clip) + "]"), clips);
    // A record may also come as an array in field order: 2 is after, 0 is at, 1 is dur, and so on
    // up to before.
    EXPECT_EQ(answer("adjust", "interface", R"([[2,0,1,"f,",null,[],[],[1],0]])"),
              R"([{"after":2,"at":0.0,"dur":1.0,"fx":"f,","matte":null,"matte_segs":[],"imgs":[],"only":[1],"before":0}])");

    EXPECT_EQ(answer("spec", "render", "null"), "error: invalid type: null, expected struct ExportSpec");
    EXPECT_EQ(answer("spec", "sideways", spec), "error: unknown road `sideways`");
    // The record name has to match exactly: "clips" is known, "clip" is not.
    EXPECT_EQ(answer("clip", "interface", "[]"), "error: unknown record `clip`");
}

TEST(ExportRead, ProbeAnswerIsTheProbeDescriptionsOwnText) {
    const auto report = value_of(R"({"format":{"duration":"25.000000"},"streams":[{"codec_type":"video",
      "avg_frame_rate":"30000/1001","r_frame_rate":"30000/1001","side_data_list":[{"rotation":-90}]}]})");
    std::string own;
    media::write_probe_info(media::parse_probe_json(report), own);
    EXPECT_EQ(to_json_text(media::parse_probe_json(report)), own);
    auto read = test_export_read({"probe", "interface", report});
    ASSERT_TRUE(read);
    // The answer went through a JSON value, so this also holds field order and number format to
    // what the direct writer gives.
    EXPECT_EQ(json::write(*read), own);
    EXPECT_NE(own.find(R"("duration":25.0,)"), std::string::npos);
    // 30000/1001 kept at full double precision, not rounded to 29.97.
    EXPECT_NE(own.find(R"("fps":29.97002997002997,)"), std::string::npos);
    EXPECT_NE(own.find(R"("rotation":-90,)"), std::string::npos);
}

}  // namespace
}  // namespace qn::app::export_args_test

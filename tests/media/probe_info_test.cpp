/*
 * Checks how a ProbeInfo is written as JSON and how one is filled from a probe report. The writer
 * is first pinned to literal texts, because the filling tests build on it: they parse a report,
 * write the record and compare that text with the written defaults changed by a small patch. A
 * fault in the writer can therefore show up in the filling cases too. The last test looks at
 * single members, alpha and missing colour tags, and at the decoder chosen from them.
 */
#include "media/records/probe_info.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "both_roads.h"
#include "media/probe/alpha_decoder.h"

namespace qn::media {
namespace {

namespace json = base::json;

// The writer appends to the text it is given, so the result is the record alone only because `out`
// starts empty.
std::string written(const ProbeInfo& info) {
    std::string out;
    write_probe_info(info, out);
    return out;
}

// The written form of the defaults with `patch` laid over it.
std::string expect(std::string_view patch) {
    // Parsed in order, so that the patched record keeps the order in which the writer puts its
    // members. Since texts are compared in the end, a patch has to say 25.0 for a floating member
    // and 90 for a whole one.
    auto record = json::parse_ordered(written(ProbeInfo{}));
    auto changes = json::parse(patch);
    EXPECT_TRUE(record && changes) << patch;
    for (const auto& [key, value] : changes->items()) {
        // The assignment below would add an unknown name as a new member, so a mistyped key in a
        // patch is reported here by name.
        EXPECT_TRUE(record->contains(key)) << key;
        (*record)[key] = value;
    }
    return json::write(*record);
}

TEST(ProbeInfoWriting, GoldenTexts) {
    ProbeInfo info;
    // A whole number in a floating member is written with its point, as 25.0, while width, height
    // and rotation stay plain integers.
    info.duration = 25;
    info.width = 1920;
    info.height = 1080;
    info.fps = 30000.0 / 1001.0;
    info.has_video = true;
    info.codec = "h264";
    info.untagged = true;
    info.profile = "High";
    info.pix_fmt = "yuv420p";
    info.rotation = -90;
    EXPECT_EQ(written(info),
              R"({"duration":25.0,"width":1920,"height":1080,"fps":29.97002997002997,"has_video":true,)"
              R"("has_audio":false,"codec":"h264","alpha":false,"untagged":true,"profile":"High",)"
              R"("pix_fmt":"yuv420p","rotation":-90,"vfr":false,"audio_codec":""})");

    // Values at the edges: JSON has no infinity or NaN, so both become null. Quotes, backslashes
    // and control characters are escaped, and letters beyond ASCII are written as they are.
    ProbeInfo odd;
    odd.duration = std::numeric_limits<double>::infinity();
    odd.fps = std::numeric_limits<double>::quiet_NaN();
    odd.codec = "a\"b\\c\x01\t";
    odd.audio_codec = "опус";
    odd.rotation = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(written(odd),
              R"({"duration":null,"width":0,"height":0,"fps":null,"has_video":false,"has_audio":false,)"
              R"("codec":"a\"b\\c\u0001\t","alpha":false,"untagged":false,"profile":"","pix_fmt":"",)"
              R"("rotation":-2147483648,"vfr":false,"audio_codec":"опус"})");

    // Appends where the answer being written stands.
    std::string answer = R"({"path":"p","info":)";
    write_probe_info(ProbeInfo{}, answer);
    // The first 19 characters are the text that was there before and the next 12 open the record,
    // so nothing is overwritten or put between.
    EXPECT_EQ(answer.substr(0, 31), R"({"path":"p","info":{"duration":)");

    ProbeInfo exponent;
    exponent.duration = 1e21;
    // A large value is written in exponent form without a plus sign or an added ".0".
    EXPECT_EQ(written(exponent).substr(0, 17), R"({"duration":1e21,)");
}

struct ProbeCase {
    // Shown by SCOPED_TRACE when a case fails, and states the rule that the case is about.
    std::string name;
    std::string report;
    // Members not named here must still have their defaults, so a case also fails when the report
    // fills in something it should not.
    std::string want;  // members that differ from the defaults
};

// A stream object with the members given.
std::string video(std::string_view members) { return R"({"codec_type":"video",)" + std::string(members) + "}"; }

// Cover pictures are passed over, even for the duration. Of several video streams the last one
// fills the record as a whole: "High" from the first does not remain when the second has no
// profile. The first named audio codec counts. The duration is the container's, or the video
// stream's if that is unreadable. A rotation in the side data goes before the rotate tag, is
// rounded with halves away from zero and stops at the 32-bit limit.
TEST(ProbeInfoFilling, FromReports) {
    // The average rate is used, and the base rate stands in when the average is 0. The rate counts
    // as variable when the two differ by more than 2 % of the base: 49 against 50 is 1 / 50,
    // exactly 2 %, and stays constant, while 24 against 30 is 20 %. Sizes must be whole numbers:
    // -5 and 1920.0 give 0, and 4294967301, which is 2^32 + 5, keeps its low 32 bits and gives 5.
    const ProbeCase cases[] = {
        {"an empty report", "{}", "{}"},
        {"not an object", "[1,2]", "{}"},
        {"streams not a list", R"({"format":{"duration":"3.5"},"streams":{}})", R"({"duration":3.5})"},
        {"sound only", R"({"format":{"duration":"12.500000"},"streams":[{"codec_type":"audio","codec_name":"mp3"}]})",
         R"({"duration":12.5,"has_audio":true,"audio_codec":"mp3"})"},
        {"a cover picture only", R"({"streams":[)" +
             video(R"("codec_name":"png","pix_fmt":"rgba","width":600,"height":600,"duration":"3",)"
                   R"("disposition":{"attached_pic":1})") +
             R"(,{"codec_type":"audio","codec_name":"mp3"}]})",
         R"({"has_audio":true,"audio_codec":"mp3"})"},
        {"attached_pic 1.0 is not a cover", R"({"streams":[)" + video(R"("disposition":{"attached_pic":1.0})") + "]}",
         R"({"has_video":true})"},
        {"average 0/0 against base 25/1", R"({"streams":[)" + video(R"("avg_frame_rate":"0/0","r_frame_rate":"25/1")") + "]}",
         R"({"has_video":true,"fps":25.0})"},
        {"24000/1001 against 30000/1001",
         R"({"streams":[)" + video(R"("avg_frame_rate":"24000/1001","r_frame_rate":"30000/1001")") + "]}",
         R"({"has_video":true,"fps":23.976023976023978,"vfr":true})"},
        {"49/1 against 50/1 is exactly 2 %",
         R"({"streams":[)" + video(R"("avg_frame_rate":"49/1","r_frame_rate":"50/1")") + "]}",
         R"({"has_video":true,"fps":49.0})"},
        {"24/1 against 30/1", R"({"streams":[)" + video(R"("avg_frame_rate":"24/1","r_frame_rate":"30/1")") + "]}",
         R"({"has_video":true,"fps":24.0,"vfr":true})"},
        {"30000/1001 against 30/1",
         R"({"streams":[)" + video(R"("avg_frame_rate":"30000/1001","r_frame_rate":"30/1")") + "]}",
         R"({"has_video":true,"fps":29.97002997002997})"},
        {"an unreadable denominator counts as 1, a zero one gives 0",
         R"({"streams":[)" + video(R"("avg_frame_rate":"25/x","r_frame_rate":"1/0")") + "]}",
         R"({"has_video":true,"fps":25.0})"},
        {"a second slash ends the denominator, a bare number is a rate",
         R"({"streams":[)" + video(R"("avg_frame_rate":"1/2/3","r_frame_rate":"25")") + "]}",
         R"({"has_video":true,"fps":0.5,"vfr":true})"},
        {"an unreadable numerator and a rate that is no text",
         R"({"streams":[)" + video(R"("avg_frame_rate":"x/2","r_frame_rate":7)") + "]}", R"({"has_video":true})"},
        {"a side-data rotation of -90",
         R"({"streams":[)" + video(R"("side_data_list":[{"rotation":-90}],"tags":{"rotate":"180"})") + "]}",
         R"({"has_video":true,"rotation":-90})"},
        {"a rotate tag with blanks", R"({"streams":[)" + video(R"("tags":{"rotate":" 90 "})") + "]}",
         R"({"has_video":true,"rotation":90})"},
        {"side data 89.6, after an entry without a number",
         R"({"streams":[)" + video(R"("side_data_list":[5,{"rotation":"45"},{"rotation":89.6}])") + "]}",
         R"({"has_video":true,"rotation":90})"},
        {"halves away from zero", R"({"streams":[)" + video(R"("side_data_list":[{"rotation":-89.5}])") + "]}",
         R"({"has_video":true,"rotation":-90})"},
        {"clamped to 32 bits", R"({"streams":[)" + video(R"("side_data_list":[{"rotation":1e20}])") + "]}",
         R"({"has_video":true,"rotation":2147483647})"},
        {"a rotate tag that is not a number", R"({"streams":[)" + video(R"("tags":{"rotate":"left"})") + "]}",
         R"({"has_video":true})"},
        {"an N/A container duration takes the video's",
         R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"audio","duration":"4"},)" +
             video(R"("duration":"10.000000")") + "]}",
         R"({"duration":10.0,"has_video":true,"has_audio":true})"},
        {"an infinite duration", R"({"format":{"duration":"inf"}})", R"({"duration":null})"},
        {"two audio streams, the first unnamed",
         R"({"streams":[{"codec_type":"audio"},{"codec_type":"audio","codec_name":"opus"},)"
         R"({"codec_type":"audio","codec_name":"aac"}]})",
         R"({"has_audio":true,"audio_codec":"opus"})"},
        {"sizes: negative, beyond 32 bits, a float",
         R"({"streams":[)" + video(R"("width":-5,"height":4294967301)") + "]}", R"({"has_video":true,"height":5})"},
        {"a float size", R"({"streams":[)" + video(R"("width":1920.0,"height":1080)") + "]}",
         R"({"has_video":true,"height":1080})"},
        {"the last video stream stands, untagged looks at the first",
         R"({"streams":[)" + video(R"("codec_name":"h264","pix_fmt":"yuv420p","profile":"High","width":1920)") + "," +
             video(R"("codec_name":"prores","pix_fmt":"yuva444p10le","width":640,"height":480)") + "]}",
         R"({"has_video":true,"width":640,"height":480,"codec":"prores","pix_fmt":"yuva444p10le","alpha":true,)"
         R"("untagged":true})"},
        {"streams of other kinds and non-objects are passed over",
         R"({"streams":[1,"x",{"codec_type":"subtitle","codec_name":"srt"},{"codec_type":"data"}]})", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through the same writer, so a difference here comes from the filling,
        // provided that the golden texts hold.
        EXPECT_EQ(written(parse_probe_json(testing::must_parse(c.report))), expect(c.want));
    }
}

TEST(ProbeInfoFilling, AlphaAndUntaggedJudgements) {
    // Judged by the name of the pixel format alone. pal8 counts because palette entries can carry
    // alpha; gbrp has three colour planes and does not, unlike gbrap.
    const std::pair<std::string_view, bool> alpha[] = {
        {"yuva420p", true}, {"rgba64le", true}, {"gbrap10le", true}, {"pal8", true}, {"argb", true},
        {"ya16be", true},   {"yuv420p", false}, {"gbrp", false},     {"nv12", false}, {"", false},
    };
    for (auto [pix_fmt, want] : alpha) {
        auto info = parse_probe_json(testing::must_parse(R"({"streams":[)" +
                                                         video(R"("pix_fmt":")" + std::string(pix_fmt) + "\"") + "]}"));
        EXPECT_EQ(info.alpha, want) << pix_fmt;
    }
    struct Tagging {
        std::string members;
        bool untagged;
    };
    // A stream is untagged when its format is a yuv one and its colour space is missing, empty, no
    // text, or one of "unknown" and "reserved". Full-range yuvj420p and RGB never count, and
    // neither does a name too short to tell, such as "yu".
    const Tagging tagging[] = {
        {R"("pix_fmt":"yuv420p")", true},
        {R"("pix_fmt":"yuv420p","color_space":"bt709")", false},
        {R"("pix_fmt":"yuv420p","color_space":"unknown")", true},
        {R"("pix_fmt":"yuv420p","color_space":"reserved")", true},
        {R"("pix_fmt":"yuv420p","color_space":"")", true},
        {R"("pix_fmt":"yuv420p","color_space":5)", true},
        {R"("pix_fmt":"yuvj420p")", false},
        {R"("pix_fmt":"rgb24")", false},
        {R"("pix_fmt":"yu")", false},
        {R"("pix_fmt":5)", false},
    };
    for (const auto& t : tagging) {
        auto info = parse_probe_json(testing::must_parse(R"({"streams":[)" + video(t.members) + "]}"));
        EXPECT_EQ(info.untagged, t.untagged) << t.members;
    }
    // VP8/VP9 keep alpha in a side plane: the pixel format says yuv420p, only the tag tells.
    struct Tagged {
        std::string members;
        bool alpha;
        std::string decoder;
    };
    // The tag must be the text "1", under its name in small or capital letters; the number 1 does
    // not count. A decoder is named only for VP8 and VP9 with alpha, since ffmpeg's own decoders
    // for them leave the side plane out. qtrle has its alpha in the pixel format and needs no
    // special one.
    const Tagged tagged[] = {
        {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":"1"})", true, "libvpx-vp9"},
        {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"ALPHA_MODE":"1"})", true, "libvpx-vp9"},
        {R"("codec_name":"vp8","pix_fmt":"yuv420p","tags":{"alpha_mode":"1"})", true, "libvpx"},
        {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":"0"})", false, ""},
        {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":1})", false, ""},
        {R"("codec_name":"vp9","pix_fmt":"yuv420p")", false, ""},
        {R"("codec_name":"qtrle","pix_fmt":"argb")", true, ""},
    };
    for (const auto& t : tagged) {
        // The decoder is asked for twice, once from the raw stream and once from the codec and
        // alpha flag in the record. Both must agree, or the choice would depend on which of the
        // two a caller has at hand.
        const auto stream = testing::must_parse(video(t.members));
        auto info = parse_probe_json(testing::must_parse(R"({"streams":[)" + video(t.members) + "]}"));
        EXPECT_EQ(info.alpha, t.alpha) << t.members;
        EXPECT_EQ(alpha_decoder(stream), t.decoder) << t.members;
        EXPECT_EQ(alpha_decoder(info.codec, info.alpha), t.decoder) << t.members;
    }
    // A cover picture ahead of the real stream is not the one judged.
    auto covered = parse_probe_json(testing::must_parse(
        R"({"streams":[)" + video(R"("pix_fmt":"yuvj420p","disposition":{"attached_pic":1})") + "," +
        video(R"("pix_fmt":"yuv420p")") + "]}"));
    // The cover alone would give false, as yuvj420p never counts as untagged, so true shows that
    // the second stream was judged.
    EXPECT_TRUE(covered.untagged);
}

}  // namespace
}  // namespace qn::media

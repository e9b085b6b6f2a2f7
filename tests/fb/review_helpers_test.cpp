// The two small review rules the export's review render shares: the safe
// file name of a local path and the nested-composition references of a
// montage snapshot.
#include <gtest/gtest.h>

#include "base/json.h"
#include "fb/outgoing_version.h"
#include "fb/video_preparation.h"

namespace qn::fb {
namespace {

namespace json = base::json;

// The rows cover the rule step by step: the part after the last slash or backslash is kept,
// forbidden and control characters each become one underscore, spaces and dots are trimmed, an
// empty rest becomes "file", and a reserved device name gets a leading underscore. The device
// check looks at the whole stem without regard to case, so "console" and "COM10" pass.
TEST(SafeFileName, CleansTrimsGuardsAndCuts) {
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
             {"/home/u/clips/take 1.mov", "take 1.mov"},
             {"C:\\work\\a.mp4", "a.mp4"},
             {"dir/", "file"},
             {"", "file"},
             {" . .", "file"},
             {"a:b?.mp4", "a_b_.mp4"},
             {"x\x01y\u0085z<>|\"*.txt", "x_y_z_____.txt"},
             {"  name. . ", "name"},
             {"nul.txt", "_nul.txt"},
             {"Com7.Mp4", "_Com7.Mp4"},
             {"lpt0", "_lpt0"},
             {"console.txt", "console.txt"},
             {"COM10", "COM10"},
             {".nul", ".nul"},
             {"Ünïcødé.mov", "Ünïcødé.mov"},
         }) {
        EXPECT_EQ(safe_file_name(path), name) << path;
    }
    // 126 + 4 = 130 characters are cut to 120 by shortening the stem to 116, which keeps the
    // extension.
    const std::string long_mp4 = std::string(126, 'a') + ".mp4";
    EXPECT_EQ(safe_file_name(long_mp4), std::string(116, 'a') + ".mp4");
    // This tail is too long to be kept as an extension, so the cut is plain: 119 letters and the
    // dot remain.
    const std::string long_tail = std::string(119, 'b') + ".abcdefghij";  // an 11-byte tail
    EXPECT_EQ(safe_file_name(long_tail), long_tail.substr(0, 120));
    // Each letter takes two bytes in UTF-8, so the 120 characters kept are 240 bytes.
    std::string cyrillic;
    for (int i = 0; i < 130; ++i) cyrillic += "я";
    EXPECT_EQ(safe_file_name(cyrillic), cyrillic.substr(0, 240)) << "120 characters, not bytes";
}

TEST(CollectSnapshotPaths, PointsNestedClipsAtTheirRenders) {
    // The entry without a path and the bare number are passed over without an error.
    auto clips = json::parse(R"([{"path":"fbnested:c1","kind":"video"},{"path":"/a.mp4"},{"kind":"audio"},5,
                                  {"path":"fbnested:c2"}])").value();
    ASSERT_TRUE(collect_snapshot_paths(clips, {{"c1", "/r/j-n0.mkv"}, {"c2", "/r/j-n1.mkv"}}));
    EXPECT_EQ(clips[0]["path"], "/r/j-n0.mkv");
    EXPECT_EQ(clips[0]["kind"], "video");
    EXPECT_EQ(clips[1]["path"], "/a.mp4");
    EXPECT_EQ(clips[3], 5);
    EXPECT_EQ(clips[4]["path"], "/r/j-n1.mkv");

    auto later = json::parse(R"([{"path":"fbnested:c1"},{"path":"fbnested:c9"}])").value();
    auto missing = collect_snapshot_paths(later, {{"c1", "/r/x.mkv"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "nested");
    EXPECT_EQ(later[0]["path"], "/r/x.mkv") << "clips changed before the fault stay changed";
    auto none = json::parse(R"([{"path":"fbnested:c1"}])").value();
    EXPECT_FALSE(collect_snapshot_paths(none, {}));

    // Anything but an array counts as having no clips: the call succeeds and leaves it untouched.
    auto not_array = json::parse(R"({"path":"fbnested:c1"})").value();
    EXPECT_TRUE(collect_snapshot_paths(not_array, {}));
    EXPECT_EQ(not_array["path"], "fbnested:c1");
}

}  // namespace
}  // namespace qn::fb

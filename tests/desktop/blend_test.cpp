/*
 * Tests how Blender is found, asked for its version and run to turn a .blend into a cached .glb,
 * with shell scripts in a temporary folder standing in for it. FindBlenderTest writes the scripts
 * and supplies a BlendEnv that keeps the search inside that folder; BlendPreviewTest inherits both
 * and adds nothing. The plain tests check the version line, the preview's name and the carried
 * export script without starting a program, the name against a second SipHash computation made
 * here. DebiansBlenderIsFoundOnTheSearchPath alone needs a real Blender 3 on the machine.
 */
#include "desktop/blend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/siphash_reference.h"
#include "common/temp_folder.h"

namespace qn::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FindBlenderTest : public testing::TempFolderTest {
protected:
    // A stand-in executable that prints `output` for "--version".
    fs::path standin(const fs::path& path, const std::string& body) {
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the script is written out
        // before it is started; Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The text goes through the shell's printf: "\\n" here stands as \n in the script and becomes
    // a line break when it runs. It sits in single quotes and serves as the format, so it must
    // hold no quote, and a % would be read as a conversion.
    fs::path printing(const fs::path& path, const std::string& printf_text, int code = 0) {
        return standin(path, "printf '" + printf_text + "'\nexit " + std::to_string(code));
    }
    BlendEnv env() {
        BlendEnv e;
        e.installed_root = dir_ / "opt";
        e.bare_name = "blender";
        e.search_path = (dir_ / "bin").string();
        e.version_limit = 2000ms;
        fs::create_directories(dir_ / "opt");
        fs::create_directories(dir_ / "bin");
        return e;
    }
};

TEST_F(FindBlenderTest, TriesTheChoiceThenInstalledFoldersThenTheSearchPath) {
    BlendEnv e = env();
    // Byte order: "BLENDER-4.10" < "Blender-3.6" < "blender-4.2" < "blender-empty";
    // the last is tried first and holds nothing to start.
    printing(dir_ / "opt" / "BLENDER-4.10" / "blender", "Blender 4.10\\n");
    printing(dir_ / "opt" / "Blender-3.6" / "blender", "Blender 3.6\\n");
    // The carriage return and the second line must not reach the version, and exit status 3 does
    // not rule the candidate out: the printed line decides.
    printing(dir_ / "opt" / "blender-4.2" / "blender", "Blender 4.2.0\\r\\nbuild date\\n", 3);
    fs::create_directories(dir_ / "opt" / "blender-empty");
    // This file and the folder named other both sort after the blender- folders, so either would
    // win if it were taken for a candidate. One is no folder, the other has a working script under
    // a name that does not match.
    std::ofstream(dir_ / "opt" / "blender-file") << "not a folder";
    printing(dir_ / "opt" / "other" / "blender", "Other\\n");
    printing(dir_ / "bin" / "blender", "Blender on PATH\\n");
    // The blanks around the text show that the version is trimmed.
    const fs::path chosen = printing(dir_ / "mine" / "blender", "  Blender 9.9  \\n");

    const struct {
        std::string name;
        std::optional<std::string> chosen;
        BlenderInfo want;
    } cases[] = {
        {"the choice", chosen.string(), {true, chosen.string(), "settings", "Blender 9.9"}},
        {"a blank choice counts as none", "   ", {true, (dir_ / "opt" / "blender-4.2" / "blender").string(), "installed",
                                                  "Blender 4.2.0"}},
        {"a missing choice falls back", (dir_ / "nowhere").string(),
         {true, (dir_ / "opt" / "blender-4.2" / "blender").string(), "installed", "Blender 4.2.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BlenderInfo got = find_blender(c.chosen, e);
        EXPECT_EQ(got.found, c.want.found);
        EXPECT_EQ(got.path, c.want.path);
        EXPECT_EQ(got.source, c.want.source);
        EXPECT_EQ(got.version, c.want.version);
    }

    // With the installed folders gone only the search path is left. The path reported is then the
    // bare name, not the full path of the file in bin.
    fs::remove_all(dir_ / "opt");
    const BlenderInfo on_path = find_blender(std::nullopt, e);
    EXPECT_EQ(on_path.source, "path");
    EXPECT_EQ(on_path.path, "blender");
    EXPECT_EQ(on_path.version, "Blender on PATH");
}

TEST_F(FindBlenderTest, PassesOverSilentBlankAndHangingCandidates) {
    BlendEnv e = env();
    // Shortened because one candidate below hangs and costs the whole limit.
    e.version_limit = 300ms;
    // Tried from c down to a: the first prints a blank first line, and its later line does not
    // count; the next never answers; the last prints nothing. The search must go on past each of
    // them to bin.
    printing(dir_ / "opt" / "blender-c" / "blender", "\\nBlender later line\\n");
    // exec puts sleep in the shell's place, so ending the started process ends the sleep too and
    // leaves no grandchild holding the output open.
    standin(dir_ / "opt" / "blender-b" / "blender", "exec /bin/sleep 30");
    printing(dir_ / "opt" / "blender-a" / "blender", "");
    printing(dir_ / "bin" / "blender", "Blender last\\n");
    const BlenderInfo got = find_blender(std::nullopt, e);
    EXPECT_EQ(got.source, "path");
    EXPECT_EQ(got.version, "Blender last");

    fs::remove(dir_ / "bin" / "blender");
    const BlenderInfo none = find_blender(std::nullopt, e);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.path, "");
    EXPECT_EQ(none.source, "");
    EXPECT_EQ(none.version, "");
}

TEST_F(FindBlenderTest, TheChosenPathIsKeptAsGivenAndCleared) {
    BlendState state;
    // Blank text means no choice; other text is kept with its blanks. The cases share one state,
    // so order matters: "" follows a kept path and null follows "x", and both must clear what was
    // there.
    const struct {
        std::optional<std::string> set;
        std::optional<std::string> kept;
    } cases[] = {{" /opt/b/blender ", " /opt/b/blender "}, {"", std::nullopt}, {" \t", std::nullopt},
                 {"x", "x"}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        blend_set_path(state, c.set);
        EXPECT_EQ(state.chosen(), c.kept);
    }
}

TEST_F(FindBlenderTest, DebiansBlenderIsFoundOnTheSearchPath) {
    BlendEnv e;
    // Only the installed folder is overridden, with one that does not exist, so the default name
    // and search path are what is tested.
    e.installed_root = dir_ / "no-opt";
    const BlenderInfo got = find_blender(std::nullopt, e);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.source, "path");
    EXPECT_EQ(got.path, "blender");
    EXPECT_TRUE(got.version.starts_with("Blender 3.")) << got.version;
}

TEST(VersionLine, TakesTheTrimmedFirstLine) {
    // The first line counts even when it is blank: "\nsecond" gives "" and not "second". The byte
    // FF is not valid UTF-8 and becomes U+FFFD, written EF BF BD.
    const struct {
        std::string output;
        std::string line;
    } cases[] = {{"Blender 3.4.1\n\tbuild date: x\n", "Blender 3.4.1"}, {"Blender 4\r\nrest", "Blender 4"},
                 {"  only line  ", "only line"}, {"\nsecond", ""}, {"", ""}, {"B\xff\n", "B\xef\xbf\xbd"}};
    for (const auto& c : cases) EXPECT_EQ(version_line(c.output), c.line) << c.output;
}

// The hashed bytes: 2 as u32, the path and 0xFF, then size and second as u64.
std::string reference_name(const std::string& path, std::optional<std::uint64_t> size,
                           std::optional<std::uint64_t> seconds) {
    std::vector<unsigned char> m = {2, 0, 0, 0};
    m.insert(m.end(), path.begin(), path.end());
    m.push_back(0xff);
    for (auto value : {size, seconds}) {
        // The first absent value ends the hashed bytes, so a size without a second still counts,
        // while a second without a size would be left out.
        if (!value) break;
        // Lowest byte first: 1000 is 0x3E8 and adds E8 03 and six zero bytes.
        for (int i = 0; i < 8; ++i) m.push_back(static_cast<unsigned char>(*value >> (8 * i)));
    }
    // Sixteen digits and the closing zero. %016llx keeps leading zeros, so the name's length never
    // varies.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(testing::siphash_reference(m, 1, 3)));
    return hex;
}

TEST(PreviewName, HashesThePathAsWrittenWithSizeAndSecond) {
    // Paths are not normalised: "/work/./Scene.blend" gets a name of its own though it means the
    // same file as the first case. The files need not exist, as size and second are passed in.
    const struct {
        std::string path;
        std::optional<std::uint64_t> size, seconds;
    } cases[] = {{"/work/Scene.blend", 1000, 1700000000}, {"/work/scene.blend", 1000, 1700000000},
                 {"/work/./Scene.blend", 1000, 1700000000}, {"/work/Scene.blend", 1001, 1700000000},
                 {"/work/Scene.blend", 1000, 1700000001}, {"/work/Scene.blend", 1000, std::nullopt},
                 {"/work/Scene.blend", std::nullopt, std::nullopt}, {"/работа/сцена.blend", 5, 6}};
    std::set<std::string> names;
    for (const auto& c : cases) {
        const std::string name = preview_name(c.path, c.size, c.seconds);
        EXPECT_EQ(name, reference_name(c.path, c.size, c.seconds)) << c.path;
        EXPECT_EQ(name.size(), 16u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(cases)) << "every spelling, size and second names its own preview";
}

TEST(ExportScript, IsCarriedWhole) {
    // The length catches a lost or added byte; the leading line break is counted in it.
    EXPECT_EQ(kExportScript.size(), 1662u);
    EXPECT_TRUE(kExportScript.starts_with("\n"));
    // Blender's glTF exporter turns scenes to Y-up unless told otherwise, and this setting keeps
    // the preview Z-up.
    EXPECT_NE(kExportScript.find("export_yup=False"), std::string_view::npos);
}

class BlendPreviewTest : public FindBlenderTest {};

TEST_F(BlendPreviewTest, RefusesBeforeStartingBlender) {
    // Each step supplies just what the last error lacked, which pins the order of the checks: the
    // file, the storage root, then Blender.
    BlendEnv e = env();
    BlendState state;
    const fs::path blend = dir_ / "a.blend";
    EXPECT_EQ(blend_preview(state, e, blend.string()).error().message, "файла нет: " + blend.string());
    std::ofstream(blend) << "x";
    e.storage_root = [] { return std::nullopt; };
    EXPECT_EQ(blend_preview(state, e, blend.string()).error().message, "storage root not set");
    e.storage_root = [this] { return (dir_ / "root").string(); };
    EXPECT_EQ(blend_preview(state, e, blend.string()).error().message, "BLENDER_NOT_FOUND");
    // is_empty throws on a missing folder, so this also shows that the cache folder was made
    // before Blender was looked for.
    EXPECT_TRUE(fs::is_empty(dir_ / "root" / "files" / "_blend"));
}

TEST_F(BlendPreviewTest, PublishesOnlyAWholeFileAndReportsTheLastLines) {
    BlendEnv e = env();
    e.storage_root = [this] { return (dir_ / "root").string(); };
    BlendState state;
    const fs::path blend = dir_ / "a.blend";
    std::ofstream(blend) << "blend";
    // The stand-in writes its last argument (the output) as told by its mode
    // file, and prints as Blender would.
    standin(dir_ / "bin" / "blender",
            "[ \"$1\" = --version ] && { echo 'Blender 3.4.1'; exit 0; }\n"
            "for a; do out=$a; done\n"
            "mode=$(/bin/cat " + (dir_ / "mode").string() + ")\n"
            "for i in 1 2 3 4 5 6 7 8; do echo \"line $i\"; echo; done\n"
            "echo 'err line' >&2\n"
            "case $mode in\n"
            "ok) printf 'glTF\\002\\000\\000\\000' > \"$out\"; echo '[blend] ok';;\n"
            "noglb) printf 'nope' > \"$out\"; echo '[blend] ok';;\n"
            "silent) printf 'glTF' > \"$out\";;\n"
            "slow) printf 'glTF' > \"$out\"; exec /bin/sleep 30;;\n"
            "esac");
    const std::string cache = (dir_ / "root" / "files" / "_blend").string();
    auto set_mode = [this](const std::string& mode) { std::ofstream(dir_ / "mode") << mode; };

    // The last six lines with text, blank ones dropped, the error stream last.
    const std::pair<std::string, std::string> runs[] = {
        {"noglb", "line 5\nline 6\nline 7\nline 8\n[blend] ok\nerr line"},
        {"silent", "line 4\nline 5\nline 6\nline 7\nline 8\nerr line"},
    };
    for (const auto& [mode, lines] : runs) {
        SCOPED_TRACE(mode);
        set_mode(mode);
        auto got = blend_preview(state, e, blend.string());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, lines);
        EXPECT_TRUE(fs::is_empty(cache)) << "no preview, no script, no partial file";
    }
    set_mode("slow");
    // The slow mode writes its output before it hangs, so a partial file is there to be cleared
    // away. The --version call exits before the mode is read and is not slowed.
    e.convert_limit = 1000ms;
    EXPECT_EQ(blend_preview(state, e, blend.string()).error().message, "Blender не ответил за 1 с");
    EXPECT_TRUE(fs::is_empty(cache));

    set_mode("ok");
    auto made = blend_preview(state, e, blend.string());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_FALSE(made->cached);
    EXPECT_EQ(made->path, cache + "/" + preview_name_of_file(blend.string()) + ".glb");
    fs::remove(dir_ / "bin" / "blender");
    auto again = blend_preview(state, e, blend.string());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->cached) << "a kept preview needs no Blender";
    EXPECT_EQ(again->path, made->path);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qn::desktop

// gpu.json and engine.json: their exact text, tolerant reading, and the
// commands' read-modify-write.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/lifecycle/isolation.h"
#include "prefs_env.h"

namespace qn::app {
namespace {

using testing::PrefsFolder;

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives empty text,
// which no expected text here equals.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// read sees the whole text.
void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PrefFiles, GoldenTexts) {
    // Unset fields of this file are written as null, not left out.
    EXPECT_EQ(gpu_prefs_text({}), "{\n  \"pref\": null,\n  \"warned_for\": null\n}");
    EXPECT_EQ(gpu_prefs_text({"save", "ANGLE (Mesa \"x\")"}),
              "{\n  \"pref\": \"save\",\n  \"warned_for\": \"ANGLE (Mesa \\\"x\\\")\"\n}");
    // Here the rule is mixed: isolation and render appear as null when unset, while canvas and
    // neuroAvoid are left out until they have a value.
    EXPECT_EQ(engine_prefs_text({}), "{\n  \"isolation\": null,\n  \"render\": null\n}");
    EXPECT_EQ(engine_prefs_text({false, std::nullopt, true, " GPU 0 "}),
              "{\n  \"isolation\": false,\n  \"render\": null,\n  \"canvas\": true,\n  \"neuroAvoid\": \" GPU 0 \"\n}");
}

// Reading is all or nothing. One fault anywhere gives an empty record, so "number in pref" loses
// its valid warned_for as well.
TEST(PrefFiles, ReadingTable) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        PrefFile expected;
    };
    // Byte-order marks are skipped at the very start of the text, even two of them, but one that
    // follows a blank spoils the file.
    const Case cases[] = {
        {"two byte-order marks", bom + bom + "{\"pref\":\"save\"}", {"save", std::nullopt}},
        {"any key order, unknown keys", "{\"x\":[1],\"warned_for\":\"r\",\"pref\":null}", {std::nullopt, "r"}},
        {"array in field order", "[\"system\",\"r\"]", {"system", "r"}},
        {"duplicate key", "{\"pref\":\"save\",\"pref\":\"system\"}", {}},
        {"number in pref", "{\"pref\":3,\"warned_for\":\"r\"}", {}},
        {"boolean in warned_for", "{\"pref\":\"save\",\"warned_for\":true}", {}},
        {"trailing comma", "{\"pref\":\"save\",}", {}},
        {"trailing text", "{\"pref\":\"save\"} x", {}},
        {"not an object", "\"save\"", {}},
        {"byte-order mark after blank", " " + bom + "{\"pref\":\"save\"}", {}},
        {"broken UTF-8", "{\"pref\":\"save\",\"warned_for\":\"\xC3\"}", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_gpu_prefs(c.text), c.expected) << c.name;

    // null and false differ: isolation reads as unset, canvas as set to false.
    EXPECT_EQ(parse_engine_prefs("{\"render\":true,\"isolation\":null,\"canvas\":false}"),
              (EngineFile{std::nullopt, true, false, std::nullopt}));
    // The valid canvas flag is dropped along with the faulty render.
    EXPECT_EQ(parse_engine_prefs("{\"render\":\"yes\",\"canvas\":true}"), EngineFile{}) << "a text in a flag";
    EXPECT_EQ(parse_engine_prefs("{\"neuroAvoid\":1}"), EngineFile{}) << "a number in neuroAvoid";
}

TEST(PrefCommands, WarningWithoutFileKeepsPrefUnset) {
    PrefsFolder folder;
    // The answer shows "power" for an unset pref. That default belongs to the answer alone; the
    // file written below still holds null.
    EXPECT_EQ(gpu_choice({})["pref"], "power");
    EXPECT_TRUE(gpu_choice({})["warned_for"].is_null());
    ASSERT_TRUE(gpu_note_warned({"llvmpipe"}));
    EXPECT_EQ(slurp(folder.folder() / "gpu.json"), "{\n  \"pref\": null,\n  \"warned_for\": \"llvmpipe\"\n}");
}

TEST(PrefCommands, SetPrefNormalisesAndForgetsTheWarning) {
    PrefsFolder folder;
    put(folder.folder() / "gpu.json", "{\"pref\":\"weird\",\"warned_for\":\"r\"}");
    // An unknown pref is also shown as "power", yet stays in the file until a new one is set.
    EXPECT_EQ(gpu_choice({})["pref"], "power");
    ASSERT_TRUE(gpu_note_warned({"r2"}));
    EXPECT_EQ(read_gpu_prefs(), (PrefFile{"weird", "r2"})) << "the warning keeps an unknown pref as it was";

    // Matching is exact, so "SAVE" falls back to "power" just as an empty text does.
    for (auto [given, stored] : {std::pair{"SAVE", "power"}, {"", "power"}, {"system", "system"}, {"save", "save"}}) {
        // Puts a warning in place each round, so the empty warned_for below shows that setting the
        // pref cleared it.
        ASSERT_TRUE(gpu_note_warned({"r"}));
        ASSERT_TRUE(gpu_set_pref({given}));
        EXPECT_EQ(read_gpu_prefs(), (PrefFile{stored, std::nullopt})) << given;
    }
}

TEST(PrefCommands, ChoiceCountsHardwareAdaptersOnly) {
    PrefsFolder folder;
    // The adapter list is passed as a function, so the test decides what hardware is found. The
    // software adapter comes first to show that it is filtered out by its flag and not by
    // position.
    auto one_and_software = [] {
        return std::vector<platform::GpuAdapter>{{"llvmpipe", 1024, 0x10005, true}, {"Radeon", 8192, 0x1002, false}};
    };
    auto answer = gpu_choice(one_and_software);
    // One adapter is left after filtering, so there is nothing to choose between. The vendor
    // 0x1002 is written in decimal, 4098.
    EXPECT_EQ(base::json::write(answer),
              "{\"pref\":\"power\",\"adapters\":[{\"name\":\"Radeon\",\"vram_mb\":8192,\"vendor\":4098,\"software\":false}],"
              "\"choice\":false,\"warned_for\":null}");
    auto two = [] {
        return std::vector<platform::GpuAdapter>{{"A", 1, 1, false}, {"B", 2, 2, false}};
    };
    EXPECT_EQ(gpu_choice(two)["choice"], true);
}

TEST(PrefCommands, WritesFailWithoutSettingsFolder) {
    PrefsFolder folder;
    ::unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Copied because the pointer from getenv need not stay valid once the variable is unset.
    std::string saved = home ? home : "";
    ::unsetenv("HOME");
    // All three calls run before any assertion, so that HOME is restored first: a failing ASSERT
    // leaves the test at once and later tests would run without it.
    auto written = gpu_set_pref({"save"});
    auto unchanged = engine_prefs({});
    auto changing = engine_prefs({true, std::nullopt, std::nullopt, std::nullopt});
    if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "нет папки настроек");
    ASSERT_TRUE(unchanged) << "nothing to change, nothing to fail";
    // The answer turns unset flags into false, unlike the file, which keeps them as null.
    EXPECT_EQ(base::json::write(*unchanged), "{\"isolation\":false,\"render\":false,\"canvas\":false,\"neuroAvoid\":null}");
    ASSERT_FALSE(changing);
    EXPECT_EQ(changing.error().message, "нет папки настроек");
}

TEST(PrefCommands, EnginePrefsWritesOnlyChanges) {
    PrefsFolder folder;
    const auto file = folder.folder() / "engine.json";
    ASSERT_TRUE(engine_prefs({}));
    EXPECT_FALSE(std::filesystem::exists(file)) << "no change, no file";

    // An empty argument means leave the field alone, so render stays null rather than becoming
    // false.
    ASSERT_TRUE(engine_prefs({false, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(slurp(file), "{\n  \"isolation\": false,\n  \"render\": null\n}");

    // Merged with the file: isolation false comes from the earlier call, and the blanks around the
    // name are kept.
    auto answer = engine_prefs({std::nullopt, std::nullopt, true, " Radeon "});
    ASSERT_TRUE(answer);
    EXPECT_EQ(base::json::write(*answer),
              "{\"isolation\":false,\"render\":false,\"canvas\":true,\"neuroAvoid\":\" Radeon \"}");

    // The same values again: the file is not touched.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type{});
    ASSERT_TRUE(engine_prefs({false, std::nullopt, true, " Radeon "}));
    // The epoch time set above would have been replaced by any write, even one of identical text.
    EXPECT_EQ(std::filesystem::last_write_time(file), std::filesystem::file_time_type{});

    // A blank text clears neuroAvoid, which then leaves the file; the three empty arguments keep
    // their stored values.
    ASSERT_TRUE(engine_prefs({std::nullopt, std::nullopt, std::nullopt, "  "}));
    EXPECT_EQ(slurp(file), "{\n  \"isolation\": false,\n  \"render\": null,\n  \"canvas\": true\n}");
}

TEST(PrefCommands, NeuroOtherFailedRemembersTheCurrentText) {
    PrefsFolder folder;
    const auto file = folder.folder() / "engine.json";
    // Missing, empty and blank names all count as no adapter, so there is nothing to remember.
    for (const char* text : {"{}", "{\"neuroAvoid\":\"\"}", "{\"neuroAvoid\":\" \\t\"}"}) {
        put(file, text);
        EXPECT_FALSE(neuro_other_failed()) << text;
    }
    put(file, "{\"neuroAvoid\":\" GPU A\"}");
    EXPECT_TRUE(neuro_other_failed());
    // The name is remembered exactly as stored, leading blank included.
    EXPECT_EQ(neuro_avoid_failed(), " GPU A");
    put(file, "{\"neuroAvoid\":\"GPU B\"}");
    EXPECT_TRUE(neuro_other_failed());
    EXPECT_EQ(neuro_avoid_failed(), "GPU B");
    put(file, "{}");
    EXPECT_FALSE(neuro_other_failed());
    // The remembered name is held apart from the file, so emptying the file does not reset it.
    EXPECT_EQ(neuro_avoid_failed(), "GPU B") << "never cleared";
}

// Each thread sets a different flag. If reading, changing and writing were not one step, a thread
// could write back an old copy and drop another's flag.
TEST(PrefCommands, ConcurrentEditsKeepEveryChange) {
    PrefsFolder folder;
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) (void)engine_prefs({std::nullopt, true, std::nullopt, std::nullopt});
    });
    threads.emplace_back([] {
        for (int i = 0; i < 50; ++i) (void)engine_prefs({std::nullopt, std::nullopt, true, std::nullopt});
    });
    // Runs once, so if a stale write from the loops erased this flag, nothing would set it again.
    // The loops would repair their own flags on a later round.
    threads.emplace_back([] { (void)engine_prefs({true, std::nullopt, std::nullopt, std::nullopt}); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(read_engine_prefs(), (EngineFile{true, true, true, std::nullopt}));
}

}  // namespace
}  // namespace qn::app

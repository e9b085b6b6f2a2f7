/*
 * Builds a theme from a kind and a set of colour properties, stores it in a file, and turns it
 * into a window background and a page script. Validation comes first: a kind or property that does
 * not fit gives no theme, and the later steps work on an accepted one. A missing theme or an
 * unsuitable background colour ends in the default background.
 */
#include "app/lifecycle/window_theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace qn::app;
using qn::base::json::Value;

TEST(WindowTheme, TakesKindAndColourPropertiesAndRefusesTheRest) {
    Value good = {{"--qn-bg", "#f6f3ee"}, {"--qn-shadow", "rgba(70, 52, 28, 0.18)"}};
    auto theme = window_theme_of("light", good);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme_background(*theme), "#f6f3ee");

    struct Case {
        const char* kind;
        Value properties;
    };
    // The first case pairs good properties with a refused kind. The others use "dark", which is
    // accepted elsewhere, so there the properties alone cause the refusal.
    const Case bad[] = {
        {"auto", good},
        {"dark", Value::array()},
        {"dark", {{"color", "#000000"}}},                     // not a custom property
        {"dark", {{"--qn-bg", "red;}</style><script>"}}},     // not a colour
        {"dark", {{"--qn-bg", 12}}},
    };
    for (const auto& c : bad) EXPECT_FALSE(window_theme_of(c.kind, c.properties)) << c.properties.dump();
}

TEST(WindowTheme, BackgroundFallsBackToTheDarkDefault) {
    EXPECT_EQ(theme_background(std::nullopt), default_theme_background);
    // The rgba colour is valid as a property, so the theme is accepted and only the background
    // lookup falls back.
    auto odd = window_theme_of("dark", Value{{"--qn-bg", "rgba(1, 2, 3, 0.5)"}});
    ASSERT_TRUE(odd);
    EXPECT_EQ(theme_background(*odd), default_theme_background);  // the window takes only #rrggbb
}

TEST(WindowTheme, SurvivesTheFileAndIgnoresABrokenOne) {
    const auto folder = std::filesystem::temp_directory_path() / "qn-window-theme-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / std::string(window_theme_file);
    auto theme = window_theme_of("dark", Value{{"--qn-bg", "#14120f"}, {"--qn-text", "#ece6dc"}});
    ASSERT_TRUE(theme);
    ASSERT_TRUE(save_window_theme(file, *theme));
    auto back = load_window_theme(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, "dark");
    EXPECT_EQ(back->properties, theme->properties);
    const std::string script = theme_page_script(*back);
    // The script carries the properties as compact JSON, so the search text has no blank after the
    // colon.
    EXPECT_NE(script.find("\"--qn-text\":\"#ece6dc\""), std::string::npos);
    EXPECT_NE(script.find("data-theme"), std::string::npos);

    // The unnamed stream closes at the end of this statement, which puts the bytes in the file
    // before the load reads it.
    std::ofstream(file) << "{\"kind\":\"dark\",\"properties\":{\"--qn-bg\":\"#14120f\"},\"kind\":\"light\"}";
    EXPECT_FALSE(load_window_theme(file));  // duplicate keys: not a sound file
    std::filesystem::remove_all(folder);
}

}  // namespace

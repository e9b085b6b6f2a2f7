#pragma once
// The theme the page last applied (window-theme.json in the settings folder),
// so that the next start paints the window, the web view and the page in its
// colours from the first frame, before the page's own code has run.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "base/json.h"

namespace qn::app {

inline constexpr std::string_view window_theme_file = "window-theme.json";
// The product's own default, dark, until the page has applied a theme once.
inline constexpr std::string_view default_theme_background = "#14120f";

struct WindowTheme {
    std::string kind;  // "dark" or "light"
    // CSS custom properties of the document element, in the page's order.
    std::vector<std::pair<std::string, std::string>> properties;
};

// `window_theme` {kind, properties}: what the page put onto its document.
struct WindowThemeArgs {
    std::string kind;
    base::json::Value properties;
    static constexpr auto fields =
        std::tuple{arg("kind", &WindowThemeArgs::kind), arg("properties", &WindowThemeArgs::properties)};
};

// Checks a theme as the page sends it: a known kind, property names of the
// form --name and plain colour values (at most 64 of them).
base::Result<WindowTheme> window_theme_of(std::string_view kind, const base::json::Value& properties);

// The file's theme; nothing when it is missing or not sound.
std::optional<WindowTheme> load_window_theme(const std::filesystem::path& file);
base::Result<void> save_window_theme(const std::filesystem::path& file, const WindowTheme& theme);

// "#rrggbb" of the page background (--qn-bg), or the default.
std::string theme_background(const std::optional<WindowTheme>& theme);

// The script run at the start of every page load: the document element gets
// the theme's attribute and properties before anything is painted.
std::string theme_page_script(const WindowTheme& theme);

// `window_theme`: remembers the theme for the next start (written only when
// it changed) and paints the window's background in it. Any thread.
base::Result<void> window_theme(const WindowThemeArgs& args);

}  // namespace qn::app

#pragma once
// The application context: every build-time setting of the program in one
// value. Built once by the start-up, edited by it (policy, headers, browser
// arguments) before the window exists, read-only afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "config/security.h"
#include "config/window_icon.h"

namespace qn::config {

class AssetTable;

struct Identity {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;  // names the settings folder
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
};

// Sizes and places in logical pixels.
struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool decorations = true;
    bool drag_drop_enabled = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool shadow = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;
    std::optional<bool> devtools;  // the build default applies
    std::optional<std::string> theme;
    std::optional<std::string> title_bar_style;
    std::optional<std::string> background_color;
    std::optional<bool> background_throttling;
    std::optional<std::string> window_effects;
    std::optional<bool> prevent_overflow;
    std::optional<std::string> additional_browser_args;  // filled by the start-up
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> data_directory;
    std::optional<std::string> parent;
    std::optional<std::string> window_classname;
};

struct Url {
    std::string text;
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;  // the scheme's default when the text names none
    std::string path;
};

struct BuildConfig {
    Url dev_url;
    std::string frontend_dist;  // relative to the native project
};

struct BundleConfig {
    std::vector<std::string> icons;
};

struct AppContext {
    Identity identity;
    PackageInfo package;
    std::vector<WindowConfig> windows;  // exactly one: "main"
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, base::json::Value> plugins;  // plug-in name → its settings
    WindowIcon default_window_icon;
    const AssetTable* assets = nullptr;

    // The window "main"; nullptr when none is described.
    WindowConfig* main_window();
    const WindowConfig* main_window() const;
};

// Builds the context over `assets` (kept by reference: it must outlive the
// context). All values are constants: an error here means a constant failed
// to parse, and the start-up ends the process with code 101. Nothing throws
// but std::bad_alloc.
base::Result<AppContext> build_app_context(const AssetTable& assets);

// "MAJOR.MINOR.PATCH[-pre][+build]" with numbers without leading zeros.
base::Result<SemVer> parse_semver(std::string_view text);

// "scheme://host[:port]/path" for http and https.
base::Result<Url> parse_http_url(std::string_view text);

}  // namespace qn::config

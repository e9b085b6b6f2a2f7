/*
 * Takes a theme from the page, checks it, paints the window background and keeps it as JSON for
 * the next start. The same check, window_theme_of, guards both the page's command and the file
 * read back, so a WindowTheme from either source has passed the name and value rules. At startup
 * the loaded theme yields a background colour and a script for the page. The only state kept here
 * is the text last written, shared by all threads that run the command.
 */
#include "app/lifecycle/window_theme.h"

#include <mutex>

#include "app/lifecycle/isolation.h"
#include "app/lifecycle/window_state.h"
#include "platform/host.h"
#include "platform/main_thread.h"
#include "storage/atomic.h"

namespace qn::app {

namespace {

constexpr std::size_t max_properties = 64;
constexpr std::size_t max_value_length = 64;

// Length counts the two dashes, so 3 means at least one character after them. "--qn-bg" passes;
// "--" and "--a_b" do not.
bool is_property_name(std::string_view name) {
    if (name.size() < 3 || name.size() > 40 || !name.starts_with("--")) return false;
    for (char c : name.substr(2)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Colours as the theme writes them: "#rrggbb", "rgba(…)" and the like.
bool is_colour_value(std::string_view value) {
    // This limits length and characters but does not parse CSS: "rgba(0, 0, 0, 0.5)" and a plain
    // word such as "red" both pass, while quotes, semicolons, colons and slashes are refused.
    if (value.empty() || value.size() > max_value_length) return false;
    for (char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                        c == '(' || c == ')' || c == ',' || c == '.' || c == ' ' || c == '%' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool is_hex_colour(std::string_view value) {
    if (value.size() != 7 || value[0] != '#') return false;
    for (char c : value.substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

base::json::Record to_json(const WindowTheme& theme) {
    // Starting from an explicit object makes a theme without properties write {}, which
    // window_theme_of accepts when the file is read back.
    base::json::Record properties = base::json::Record::object();
    for (const auto& [name, value] : theme.properties) properties[name] = value;
    base::json::Record out;
    out["kind"] = theme.kind;
    out["properties"] = std::move(properties);
    return out;
}

// The lock covers both the text and the file write it describes. `written` is empty at the start
// of a run, so the first theme is written even if the file already holds it.
struct Remembered {
    std::mutex lock;
    std::optional<std::string> written;  // the file's text as this run last wrote it
};

Remembered& remembered() {
    static Remembered instance;
    return instance;
}

}  // namespace

// Stops at the first rule broken and returns its error, so a theme is accepted whole or not at
// all.
base::Result<WindowTheme> window_theme_of(std::string_view kind, const base::json::Value& properties) {
    if (kind != "dark" && kind != "light") return base::fail("unknown theme kind: " + std::string(kind));
    if (!properties.is_object()) return base::fail("theme properties must be an object");
    if (properties.size() > max_properties) return base::fail("too many theme properties");
    WindowTheme theme;
    theme.kind = std::string(kind);
    for (const auto& [name, value] : properties.items()) {
        if (!is_property_name(name)) return base::fail("not a theme property name: " + name);
        if (!value.is_string() || !is_colour_value(value.get<std::string>())) {
            return base::fail("not a colour for " + name);
        }
        theme.properties.emplace_back(name, value.get<std::string>());
    }
    return theme;
}

std::optional<WindowTheme> load_window_theme(const std::filesystem::path& file) {
    auto value = read_json_object(file);
    if (!value) return std::nullopt;
    auto kind = value->find("kind");
    auto properties = value->find("properties");
    // The type of `kind` is tested before it is read as a string; `properties` needs only to be
    // present, as window_theme_of checks its type.
    if (kind == value->end() || !kind->is_string() || properties == value->end()) return std::nullopt;
    auto theme = window_theme_of(kind->get<std::string>(), *properties);
    if (!theme) return std::nullopt;
    return *theme;
}

base::Result<void> save_window_theme(const std::filesystem::path& file, const WindowTheme& theme) {
    return storage::atomic_write(file, to_json(theme).dump());
}

std::string theme_background(const std::optional<WindowTheme>& theme) {
    if (theme) {
        for (const auto& [name, value] : theme->properties) {
            // Narrower than the check on theme values: a background of "rgba(20, 18, 15, 1)" is a
            // valid property but gives the default here, because callers are promised "#rrggbb".
            if (name == "--qn-bg" && is_hex_colour(value)) return value;
        }
    }
    return std::string(default_theme_background);
}

// The JSON text is placed as the argument of a function called at once, so it serves as the object
// literal `t`. Without a document element the script does nothing.
std::string theme_page_script(const WindowTheme& theme) {
    // The values are checked above and go in as JSON strings.
    return "(function(t){var e=document.documentElement;if(!e)return;e.setAttribute('data-theme',t.kind);"
           "e.style.setProperty('color-scheme',t.kind);"
           "for(var n in t.properties)e.style.setProperty(n,t.properties[n]);})(" +
           to_json(theme).dump() + ");";
}

base::Result<void> window_theme(const WindowThemeArgs& args) {
    auto theme = window_theme_of(args.kind, args.properties);
    if (!theme) return std::unexpected(theme.error());
    // Painting is requested before any file work, so a missing settings folder or a failed write
    // does not prevent it. The colour is captured by value, so the task does not depend on `args`.
    platform::run_on_main([background = theme_background(*theme)] { platform::set_page_background(background); });
    auto folder = engine_prefs_dir();
    if (!folder) return {};
    const std::string text = to_json(*theme).dump();
    Remembered& r = remembered();
    // Held across the comparison, the write and the update, so that two threads cannot leave
    // `written` describing a different text from the file's.
    std::lock_guard guard(r.lock);
    if (r.written == text) return {};
    if (auto saved = storage::atomic_write(*folder / std::string(window_theme_file), text); !saved) return saved;
    // Set only after a successful write, so the same theme sent again after a failure is tried
    // again.
    r.written = text;
    return {};
}

}  // namespace qn::app

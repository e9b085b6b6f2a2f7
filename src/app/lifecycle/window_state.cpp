/*
 * Stores window geometry in one JSON object keyed by window label. Loading goes from file to
 * object to labelled entry to geometry, and a failure at any stage gives nothing instead of an
 * error. Saving reads the same file again, replaces one entry and rewrites the whole text, so
 * saves to one file must not overlap, or the later rewrite would drop the earlier one's entry.
 */
#include "app/lifecycle/window_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "storage/atomic.h"

namespace qn::app {

std::optional<base::json::Value> read_json_object(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto value = base::json::parse(text.str());
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
}

namespace {

using base::json::Value;


std::optional<platform::WindowGeometry> from_json(const Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    platform::WindowGeometry g;
    // Required field: false when the key is absent or holds something other than an integer, which
    // makes the whole entry unusable.
    auto integer = [&](const char* key, int& out) {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_number_integer()) return false;
        out = it->get<int>();
        return true;
    };
    // Optional field: an absent key or a value of another type leaves the default from
    // WindowGeometry in place.
    auto flag = [&](const char* key, bool& out) {
        auto it = entry.find(key);
        if (it != entry.end() && it->is_boolean()) out = it->get<bool>();
    };
    if (!integer("width", g.width) || !integer("height", g.height) || !integer("x", g.x) || !integer("y", g.y)) {
        return std::nullopt;
    }
    flag("maximized", g.maximized);
    flag("visible", g.visible);
    flag("decorated", g.decorated);
    flag("fullscreen", g.fullscreen);
    return g;
}

base::json::Record to_json(const platform::WindowGeometry& g) {
    base::json::Record entry;
    entry["width"] = g.width;
    entry["height"] = g.height;
    entry["x"] = g.x;
    entry["y"] = g.y;
    entry["maximized"] = g.maximized;
    entry["visible"] = g.visible;
    entry["decorated"] = g.decorated;
    entry["fullscreen"] = g.fullscreen;
    return entry;
}

}  // namespace

std::optional<platform::WindowGeometry> load_window_state(const std::filesystem::path& file, std::string_view label) {
    auto all = read_json_object(file);
    if (!all) return std::nullopt;
    auto it = all->find(std::string(label));
    if (it == all->end()) return std::nullopt;
    return from_json(*it);
}

base::Result<void> save_window_state(const std::filesystem::path& file, std::string_view label,
                                     const platform::WindowGeometry& state) {
    platform::WindowGeometry kept = state;
    // The current bounds are those of the filled screen, so the earlier ones are carried over.
    // With 1200x800 at (50, 40) saved, maximising to 1920x1080 at (0, 0) still writes 1200x800 at
    // (50, 40), now with maximized true. Without an earlier entry the current bounds are written.
    if (state.maximized || state.fullscreen) {
        if (auto before = load_window_state(file, label)) {
            kept.x = before->x;
            kept.y = before->y;
            kept.width = before->width;
            kept.height = before->height;
        }
    }
    // A missing file counts as an empty object, so the first save creates it.
    Value all = read_json_object(file).value_or(Value::object());
    all[std::string(label)] = Value(to_json(kept));
    return storage::atomic_write(file, base::json::write_pretty(all));
}

platform::WindowDescription apply_window_state(platform::WindowDescription window,
                                               const platform::WindowGeometry& state) {
    // A zero or negative size keeps the description's own, while the position and flags below
    // still apply. With a minimum width of 800, a saved 640 becomes 800.
    if (state.width > 0 && state.height > 0) {
        window.width = std::max(state.width, window.min_width);
        window.height = std::max(state.height, window.min_height);
    }
    window.x = state.x;
    window.y = state.y;
    window.maximized = state.maximized;
    window.fullscreen = state.fullscreen;
    // Without a tray a window restored hidden could not be reached again.
    window.visible = window.visible && state.visible;
    window.decorations = state.decorated;
    return window;
}

}  // namespace qn::app

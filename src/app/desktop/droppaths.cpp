/*
 * Turns drops and key presses on the web view into what the page needs. A drop-paths message is
 * matched against the latest native drop and answered with an event that repeats the request's id,
 * and a drop taken by the host is sent on as its own event. The payload builders do no sending
 * themselves; the emit functions pass their text to the page.
 */
#include "app/desktop/droppaths.h"

#include <filesystem>

#include "base/json.h"

namespace qn::app {

namespace {

std::vector<std::string> matching_paths(const std::vector<std::string>& names,
                                        const std::vector<std::string>& latest_drop) {
    std::vector<std::string> paths;
    // No names: a drop of a file manager's URI list that the page sees no files of asks for every path of it.
    if (names.empty()) {
        for (const auto& path : latest_drop) {
            if (!path.empty()) paths.push_back(path);
        }
        return paths;
    }
    // Names and paths are paired by position, so lists of different length can't belong to the
    // same drop and give no paths.
    if (names.size() != latest_drop.size()) return paths;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& path = latest_drop[i];
        if (path.empty()) continue;
        // With the names {"a.png", "b.png"} and the drop {"/x/a.png", "/x/c.png"} only "/x/a.png"
        // is given. Skipping an entry does not shift the later pairs, as both lists use the same
        // index.
        if (std::filesystem::path(path).filename().string() != names[i]) continue;
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

std::optional<std::string> drop_paths_payload(const platform::WebMessage& message,
                                              const std::vector<std::string>& latest_drop) {
    if (!message.is_text || !message.text.starts_with(drop_paths_prefix)) return std::nullopt;
    base::json::Record payload;
    // What follows the prefix is the id, returned unchanged so that the page can match the answer
    // to its request.
    payload["id"] = message.text.substr(drop_paths_prefix.size());
    payload["paths"] = matching_paths(message.files, latest_drop);
    return base::json::write(payload);
}

void emit_drop_paths(const platform::WebMessage& message) {
    // Tested before the call below so that other messages don't fetch the latest drop.
    if (!message.is_text || !message.text.starts_with(drop_paths_prefix)) return;
    if (auto payload = drop_paths_payload(message, platform::latest_drop_paths())) {
        platform::emit_to_page(std::string(drop_paths_event), *payload);
    }
}

std::string outside_drop_payload(const platform::OutsideDrop& drop) {
    base::json::Record payload;
    payload["paths"] = drop.paths;
    payload["x"] = drop.x;
    payload["y"] = drop.y;
    return base::json::write(payload);
}

void emit_outside_drop(const platform::OutsideDrop& drop) {
    platform::emit_to_page(std::string(outside_drop_event), outside_drop_payload(drop));
}

bool browser_key_filter(const platform::KeyDown& key) {
    using Key = platform::KeyDown::Key;
    // F5 is stopped with any modifiers. The letters need Ctrl without Alt, and since Shift is not
    // looked at, Ctrl+Shift+R is stopped as well.
    if (key.key == Key::f5) return true;
    if (!key.ctrl || key.alt) return false;
    return key.key == Key::h || key.key == Key::j || key.key == Key::r || key.key == Key::u;
}

}  // namespace qn::app

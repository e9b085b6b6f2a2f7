#pragma once
// Dropped files and browser keys of the main web view.
//
// The page cannot learn where dropped files live. It posts
// "qn-drop-paths:<id>" on its message channel (see platform::WebMessage) with
// the names of the dropped File objects; the host answers with the event
// "qn-drop-paths" {id, paths}, the paths of the latest native drop on the web
// view. A path is given only when the drop has as many files as the page
// names and its file name is the one the page names at that place, so a
// stale drop gives a shorter list and the page falls back to the contents.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace qn::app {

inline constexpr std::string_view drop_paths_prefix = "qn-drop-paths:";
inline constexpr std::string_view drop_paths_event = "qn-drop-paths";
// {paths, x, y}: files of another program dropped at a point of the page.
inline constexpr std::string_view outside_drop_event = "qn-outside-drop";

// The JSON payload of "qn-drop-paths", or none when the message is not a
// drop-paths request.
std::optional<std::string> drop_paths_payload(const platform::WebMessage& message,
                                              const std::vector<std::string>& latest_drop);

// The page's message handler: answers drop-paths requests, ignores the rest.
// Main thread.
void emit_drop_paths(const platform::WebMessage& message);

std::string outside_drop_payload(const platform::OutsideDrop& drop);

// Tells the page of a drop the host took. Main thread.
void emit_outside_drop(const platform::OutsideDrop& drop);

// True when the key's built-in browser action must stay off (reload, history,
// downloads, page source); the page still receives the key.
bool browser_key_filter(const platform::KeyDown& key);

}  // namespace qn::app

/*
 * Decides which framework operations a window may call and with which URLs or paths. The constant
 * tables are expanded once into a Capability: first the granted operations, then the scope
 * patterns attached to them. At a call, the command name is split into module and operation, and
 * the lookup yields the Grant or a refusal. The Grant then answers whether a particular URL or
 * path is covered, a separate question that the lookup does not ask.
 */
#include "config/permissions.h"

#include <utility>

namespace qn::config {
namespace {

// Adjacent literals in a row are joined with nothing between them, so each continued line must end
// in a blank. Without it the last name and the next one would fuse into a single unknown
// operation.
struct ModuleOps {
    std::string_view module;
    std::string_view operations;  // blank-separated
};

// What the page may call. Anything else (clearing the clipboard, setting the
// title or the decorations, creating windows …) is refused.
constexpr ModuleOps granted[] = {
    {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
            "framework_version"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
             "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"resources", "close"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"webview", "get_all_webviews internal_toggle_devtools set_webview_zoom webview_position webview_size"},
    {"window", "activity_name available_monitors close current_monitor cursor_position destroy get_all_windows "
               "hide inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
               "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
               "is_minimized is_resizable is_visible maximize minimize monitor_from_point outer_position "
               "outer_size primary_monitor scale_factor scene_identifier set_always_on_top set_focus "
               "set_fullscreen set_min_size set_position set_progress_bar set_size show start_dragging "
               "start_resize_dragging theme title toggle_maximize unmaximize"},
    {"autostart", "disable enable is_enabled"},
    {"clipboard-manager", "read_image read_text write_image write_text"},
    {"dialog", "message open save"},
    {"notification", "batch cancel check_permissions create_channel delete_channel get_active get_pending "
                     "is_permission_granted list_channels notify permission_state register_action_types "
                     "register_listener remove_active request_permission show"},
    {"opener", "open_path reveal_item_in_dir open_url"},
    {"updater", "check download download_and_install install"},
};

// One row holds one pattern. Rows for the same operation add up, and a match with one of them is
// enough.
struct ScopeRow {
    std::string_view module;
    std::string_view operation;
    ScopeEntry::Kind kind;
    std::string_view pattern;
};

// The opener's URL list belongs to the whole plug-in, but only open_url reads URLs.
constexpr ScopeRow scopes[] = {
    {"opener", "open_path", ScopeEntry::Kind::path, "**"},
    {"opener", "reveal_item_in_dir", ScopeEntry::Kind::path, "**"},
    {"opener", "open_url", ScopeEntry::Kind::url, "mailto:*"},
    {"opener", "open_url", ScopeEntry::Kind::url, "tel:*"},
    {"opener", "open_url", ScopeEntry::Kind::url, "http://*"},
    {"opener", "open_url", ScopeEntry::Kind::url, "https://*"},
};

// Repeated or outer blanks produce no empty words. The results are views into `text`, which must
// outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        if (!word.empty()) {
            out.push_back(word);
        }
        if (blank == std::string_view::npos) {
            break;
        }
        text.remove_prefix(blank + 1);
    }
    return out;
}

std::string lower_scheme(std::string_view url) {
    std::string out(url);
    const std::size_t colon = out.find(':');
    for (std::size_t i = 0; i < out.size() && i < colon; ++i) {
        if (out[i] >= 'A' && out[i] <= 'Z') {
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
    }
    return out;
}

// An empty list matches nothing, so an operation without scope rows allows no URL and no path
// through its Grant.
bool any_match(const std::vector<ScopeEntry>& allow, ScopeEntry::Kind kind, std::string_view text) {
    for (const ScopeEntry& entry : allow) {
        if (entry.kind == kind && entry.pattern.matches(text)) {
            return true;
        }
    }
    return false;
}

base::Result<void> add_scopes(Capability& capability) {
    for (const ScopeRow& row : scopes) {
        const GlobStyle style = row.kind == ScopeEntry::Kind::path ? GlobStyle::path : GlobStyle::text;
        base::Result<Glob> pattern = Glob::compile(row.pattern, style);
        if (!pattern) {
            return std::unexpected(pattern.error());
        }
        auto module = capability.grants.find(row.module);
        // Needs the grants filled in beforehand. Removing an operation from `granted` while its
        // scope rows remain makes building the whole capability fail here, so both tables have to
        // change together.
        if (module == capability.grants.end() || !module->second.contains(row.operation)) {
            return base::fail("scope for an operation that is not granted: " + std::string(row.operation));
        }
        module->second.find(row.operation)->second.allow.push_back({row.kind, std::move(*pattern)});
    }
    return {};
}

}  // namespace

// The scope patterns are written in lower case and matching respects case, so the scheme is
// lowered before the comparison.
bool Grant::allows_url(std::string_view url) const { return any_match(allow, ScopeEntry::Kind::url, lower_scheme(url)); }

bool Grant::allows_path(std::string_view path) const { return any_match(allow, ScopeEntry::Kind::path, path); }

base::Result<Capability> main_window_capability() {
    Capability capability;
    capability.identifier = "main-capability";
    // Has no wildcard, so it matches the label "main" alone and not, say, "main2".
    base::Result<Glob> window = Glob::compile("main", GlobStyle::text);
    if (!window) {
        return std::unexpected(window.error());
    }
    capability.windows.push_back(std::move(*window));
    for (const ModuleOps& row : granted) {
        for (std::string_view op : words(row.operations)) {
            // Indexing creates the module's map on its first operation. emplace keeps an existing
            // entry, so a name listed twice does no harm. The scope list starts empty and is
            // filled by add_scopes below.
            capability.grants[std::string(row.module)].emplace(
                std::string(op), Grant{std::string(row.module), std::string(op), {}});
        }
    }
    if (base::Result<void> added = add_scopes(capability); !added) {
        return std::unexpected(added.error());
    }
    return capability;
}

std::string acl_refusal(std::string_view module, std::string_view operation) {
    std::string text = "Command plugin:";
    text += module;
    text += '|';
    text += operation;
    text += " not allowed by ACL";
    return text;
}

// A wrong window, a foreign origin, an unknown module and an unknown operation all end in the same
// refusal text. On success the pointer leads into `capability`, which must outlive it.
base::Result<const Grant*> check_permission(const Capability& capability, std::string_view module,
                                            std::string_view operation, std::string_view window_label,
                                            bool origin_is_local) {
    // Stays false when the capability lists no windows, so an empty list refuses every window.
    bool window_matches = false;
    for (const Glob& pattern : capability.windows) {
        window_matches = window_matches || pattern.matches(window_label);
    }
    // A local origin passes in either case; another origin passes only if local_only has been
    // switched off.
    const bool origin_ok = origin_is_local || !capability.local_only;
    if (window_matches && origin_ok) {
        if (const auto ops = capability.grants.find(module); ops != capability.grants.end()) {
            if (const auto grant = ops->second.find(operation); grant != ops->second.end()) {
                return &grant->second;
            }
        }
    }
    return base::fail(acl_refusal(module, operation));
}

// The parts are views into `command`, so the caller must keep that text alive while using them.
std::optional<FrameworkCall> parse_framework_call(std::string_view command) {
    constexpr std::string_view prefix = "plugin:";
    if (!command.starts_with(prefix)) {
        return std::nullopt;
    }
    command.remove_prefix(prefix.size());
    const std::size_t bar = command.find('|');
    // Both parts must be non-empty: "plugin:|close" has the bar at 0 and "plugin:window|" has it
    // at the end, so neither is accepted.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) {
        return std::nullopt;
    }
    // Splits at the first bar: "window|minimize" has it at 6, giving "window" and "minimize". A
    // later bar stays in the operation.
    return FrameworkCall{command.substr(0, bar), command.substr(bar + 1)};
}

}  // namespace qn::config

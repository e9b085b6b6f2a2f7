/*
 * Checks which framework calls the main window's capability lets through. A command text is parsed
 * into module and operation, then check_permission either returns the matching grant or an error
 * with the ACL text. The grants of the opener calls are examined further, because they also limit
 * the URLs or paths they accept. The last tests cover the two pieces underneath, the parser of
 * command names and the glob matcher, each with malformed input.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/glob.h"
#include "config/permissions.h"

namespace qn::config {
namespace {

// One static instance serves all the tests, so it outlives the Grant pointers that check() hands
// out.
const Capability& capability() {
    static const Capability cap = main_window_capability().value();
    return cap;
}

// Parses and checks in one step; by default the call comes from the local "main" window. The
// command must have the "plugin:module|operation" form, since the parsed call is used right after
// the expectation. Commands that don't parse are tested on parse_framework_call directly.
base::Result<const Grant*> check(std::string_view command, std::string_view window = "main", bool local = true) {
    const std::optional<FrameworkCall> call = parse_framework_call(command);
    EXPECT_TRUE(call.has_value()) << command;
    return check_permission(capability(), call->module, call->operation, window, local);
}

TEST(Permissions, GrantsWhatTheInterfaceUses) {
    for (const char* command : {
             // the title bar and window modes
             "plugin:window|start_dragging", "plugin:window|start_resize_dragging", "plugin:window|minimize",
             "plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|toggle_maximize",
             "plugin:window|internal_toggle_maximize", "plugin:window|close", "plugin:window|set_size",
             "plugin:window|set_position", "plugin:window|set_min_size", "plugin:window|set_always_on_top",
             "plugin:window|is_maximized", "plugin:window|outer_size", "plugin:window|scale_factor",
             "plugin:window|hide", "plugin:window|show", "plugin:window|set_focus",
             "plugin:window|set_progress_bar", "plugin:webview|set_webview_zoom",
             // everything else the page calls through the framework
             "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|framework_version",
             "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten",
             "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text",
             "plugin:clipboard-manager|read_image", "plugin:clipboard-manager|write_image",
             "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
             "plugin:notification|notify", "plugin:notification|is_permission_granted",
             "plugin:autostart|enable", "plugin:autostart|is_enabled", "plugin:updater|check",
             "plugin:updater|download_and_install", "plugin:opener|open_url", "plugin:opener|open_path",
             "plugin:opener|reveal_item_in_dir", "plugin:tray|set_tooltip", "plugin:menu|popup",
             "plugin:path|join", "plugin:image|from_bytes", "plugin:resources|close"}) {
        const auto granted = check(command);
        ASSERT_TRUE(granted) << command << ": " << granted.error().message;
        const FrameworkCall call = *parse_framework_call(command);
        // Being granted is not enough: the grant returned has to be the one for this module and
        // operation, as the scope tests below rely on its scope.
        EXPECT_EQ((*granted)->module, call.module);
        EXPECT_EQ((*granted)->operation, call.operation);
    }
}

TEST(Permissions, RefusesWithTheAclText) {
    struct Case {
        const char* command;
        const char* window;
        bool local;
    };
    // The first ten are operations the capability doesn't list. The rest are near misses of
    // granted calls: an operation or window name in another letter case, a different window, and a
    // caller that is not local.
    const Case cases[] = {
        {"plugin:window|set_title", "main", true},
        {"plugin:window|set_decorations", "main", true},
        {"plugin:window|create", "main", true},
        {"plugin:webview|create_webview_window", "main", true},
        {"plugin:webview|print", "main", true},
        {"plugin:webview|reparent", "main", true},
        {"plugin:clipboard-manager|clear", "main", true},
        {"plugin:clipboard-manager|write_html", "main", true},
        {"plugin:window-state|save_window_state", "main", true},
        {"plugin:shell|execute", "main", true},
        {"plugin:window|Minimize", "main", true},
        {"plugin:window|minimize", "settings", true},
        {"plugin:window|minimize", "Main", true},
        {"plugin:window|minimize", "main", false},
        {"plugin:opener|open_url", "main", false},
    };
    for (const Case& c : cases) {
        const auto refused = check(c.command, c.window, c.local);
        ASSERT_FALSE(refused) << c.command << " from " << c.window;
        // The message repeats the full command but not the window or the origin, so every kind of
        // refusal reads the same.
        EXPECT_EQ(refused.error().message, std::string("Command ") + c.command + " not allowed by ACL");
    }
}

TEST(Permissions, OpenerUrlScope) {
    const Grant* open_url = check("plugin:opener|open_url").value();
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"mailto:team@example.org", true},
        {"tel:+74950000000", true},
        {"http://example.org/a/b?c=d#e", true},
        {"https://example.org/", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:example.org", false},
        {"ftp://example.org/", false},
        {"qn://localhost/index.html", false},
        {" https://example.org/", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_url->allows_url(c.url), c.allowed) << c.url;
    }
    // A grant scoped to URLs allows no path; the path grants below are checked for the reverse.
    EXPECT_FALSE(open_url->allows_path("/home/user/file.txt"));
}

TEST(Permissions, OpenerPathScopeIsEverything) {
    for (const char* command : {"plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"}) {
        const Grant* grant = check(command).value();
        // Covers the root, non-ASCII names, spaces, a hidden file and a relative path, which a
        // path pattern could easily leave out.
        for (const char* path : {"/", "/home/user/Документы/план.docx", "/tmp/a b/.hidden", "relative/x"}) {
            EXPECT_TRUE(grant->allows_path(path)) << command << " " << path;
        }
        EXPECT_FALSE(grant->allows_url("https://example.org/"));
    }
}

TEST(Permissions, FrameworkCallNames) {
    const auto call = parse_framework_call("plugin:clipboard-manager|read_text");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->module, "clipboard-manager");
    EXPECT_EQ(call->operation, "read_text");
    // In turn: no prefix, no "|", an empty module, an empty operation, and a prefix that is only
    // close to "plugin:".
    for (const char* other : {"storage_read", "plugin:window", "plugin:|minimize", "plugin:window|", "plugins:a|b"}) {
        EXPECT_FALSE(parse_framework_call(other)) << other;
    }
}

TEST(Glob, PathAndTextStyles) {
    struct Case {
        const char* pattern;
        GlobStyle style;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"main", GlobStyle::text, "main", true},
        {"main", GlobStyle::text, "main2", false},
        {"ma?n", GlobStyle::text, "main", true},
        {"http://*", GlobStyle::text, "http://a/b/c", true},
        {"*.png", GlobStyle::path, "/a/b.png", false},
        {"/a/*.png", GlobStyle::path, "/a/b.png", true},
        {"/a/*.png", GlobStyle::path, "/a/c/b.png", false},
        {"/a/**/*.png", GlobStyle::path, "/a/c/d/b.png", true},
        {"/a/?", GlobStyle::path, "/a//", false},
        {"**", GlobStyle::path, "", true},
        {"\\*", GlobStyle::text, "*", true},
        {"\\*", GlobStyle::text, "x", false},
        {"a*b*c", GlobStyle::text, "abxbxc", true},
        {"a*b*c", GlobStyle::text, "abxbx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Glob::compile(c.pattern, c.style).value().matches(c.text), c.matches)
            << c.pattern << " ~ " << c.text;
    }
    // The C++ literal is "main" and one backslash, an escape with nothing after it. Compiling
    // reports this as an error, so a broken pattern never gets as far as matching.
    const auto bad = Glob::compile("main\\", GlobStyle::text);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "glob pattern `main\\` ends with a lone \"\\\"");
}

}  // namespace
}  // namespace qn::config

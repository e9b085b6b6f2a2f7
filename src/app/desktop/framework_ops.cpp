/*
 * Carries out the page's "plugin:" commands on the main thread. run_framework_op posts the
 * request, and run_checked splits its name into module and operation, checks the permission and
 * only then reads the arguments. The updater, clipboard and notification modules have their own
 * runners; the other operations are looked up in tables of functions that take the arguments and
 * return a JSON value or an error. Opener operations also get the grant that allowed the call,
 * because they must check their target against it.
 */
#include "app/desktop/framework_ops.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "app/desktop/autostart.h"
#include "app/desktop/clipboard_ops.h"
#include "app/desktop/notification_ops.h"
#include "app/desktop/opener.h"
#include "app/desktop/updater_ops.h"
#include "app/dispatch/reply.h"
#include "app/lifecycle/records.h"
#include "base/json.h"
#include "base/text.h"
#include "config/app_context.h"
#include "config/security.h"
#include "platform/host.h"
#include "platform/known_folders.h"
#include "platform/main_thread.h"
#include "platform/process_info.h"
#include "platform/window.h"

namespace qn::app {

namespace {

using base::json::Value;
using OpResult = base::Result<Value>;
using Op = std::function<OpResult(const Value& args)>;

constexpr std::string_view plugin_prefix = "plugin:";


// The three argument readers tell a missing field, named in the error, from a value of the wrong
// type, which gets the JSON reader's own error.
base::Result<double> number_arg(const Value& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) return base::fail(std::string("missing field `") + key + "`");
    return base::json::as_f64(*it);
}

base::Result<bool> bool_arg(const Value& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) return base::fail(std::string("missing field `") + key + "`");
    return base::json::as_bool(*it);
}

base::Result<std::string> string_arg(const Value& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) return base::fail(std::string("missing field `") + key + "`");
    return base::json::as_string(*it);
}

// The answer of an operation that has nothing to report: null, which is still a success.
OpResult done() { return Value(nullptr); }

// Wraps a window function without parameters as a table entry; the arguments of the call are
// ignored.
Op plain(void (*fn)()) {
    return [fn](const Value&) {
        fn();
        return done();
    };
}

Op query(bool (*fn)()) {
    return [fn](const Value&) { return OpResult(Value(fn())); };
}

// Both numbers are read before the function is called, so a bad height leaves the window as it
// was.
Op with_size(void (*fn)(double, double)) {
    return [fn](const Value& args) -> OpResult {
        auto width = number_arg(args, "width");
        if (!width) return std::unexpected(width.error());
        auto height = number_arg(args, "height");
        if (!height) return std::unexpected(height.error());
        fn(*width, *height);
        return done();
    };
}

// The page sends the flag under the key "value" for every operation built this way.
Op with_flag(void (*fn)(bool)) {
    return [fn](const Value& args) -> OpResult {
        auto value = bool_arg(args, "value");
        if (!value) return std::unexpected(value.error());
        fn(*value);
        return done();
    };
}

Value size_value(platform::PhysicalSize size) { return Value{{"height", size.height}, {"width", size.width}}; }
Value position_value(platform::PhysicalPosition p) { return Value{{"x", p.x}, {"y", p.y}}; }

const std::map<std::string, Op, std::less<>>& window_ops() {
    using namespace qn::platform;
    // Built at the first call and kept until the program ends, so the pointers find_op takes into
    // it stay valid. The other tables work the same way.
    static const std::map<std::string, Op, std::less<>> ops{
        {"minimize", plain(window_minimize)},
        {"maximize", plain(window_maximize)},
        {"unmaximize", plain(window_unmaximize)},
        {"toggle_maximize", plain(window_toggle_maximize)},
        {"internal_toggle_maximize", plain(window_toggle_maximize)},
        {"close", plain(window_close)},
        {"show", plain(window_show)},
        {"hide", plain(window_hide)},
        {"set_focus", plain(window_set_focus)},
        {"set_fullscreen", with_flag(window_set_fullscreen)},
        {"set_always_on_top", with_flag(window_set_always_on_top)},
        {"set_size", with_size(window_set_size_logical)},
        {"set_min_size", with_size(window_set_min_size_logical)},
        {"set_position",
         [](const Value& args) -> OpResult {
             auto x = number_arg(args, "x");
             if (!x) return std::unexpected(x.error());
             auto y = number_arg(args, "y");
             if (!y) return std::unexpected(y.error());
             // Reached only when both coordinates are numbers, so the window never moves along one
             // axis alone.
             window_set_position_logical(*x, *y);
             return done();
         }},
        {"start_dragging",
         [](const Value&) -> OpResult {
             auto started = window_start_dragging();
             if (!started) return std::unexpected(started.error());
             return done();
         }},
        {"start_resize_dragging",
         [](const Value& args) -> OpResult {
             auto name = string_arg(args, "direction");
             if (!name) return std::unexpected(name.error());
             // The direction comes as text and must be parsed first; an unknown one is answered
             // with an error and no resize starts.
             auto direction = parse_resize_direction(*name);
             if (!direction) return std::unexpected(direction.error());
             auto started = window_start_resize_dragging(*direction);
             if (!started) return std::unexpected(started.error());
             return done();
         }},
        {"is_maximized", query(window_is_maximized)},
        {"is_fullscreen", query(window_is_fullscreen)},
        {"is_minimized", query(window_is_minimized)},
        {"is_focused", query(window_is_focused)},
        {"is_visible", query(window_is_visible)},
        {"is_decorated", query(window_is_decorated)},
        {"scale_factor", [](const Value&) { return OpResult(Value(window_scale_factor())); }},
        {"outer_size", [](const Value&) { return OpResult(size_value(window_outer_size())); }},
        {"inner_size", [](const Value&) { return OpResult(size_value(window_inner_size())); }},
        {"outer_position", [](const Value&) { return OpResult(position_value(window_outer_position())); }},
        {"inner_position", [](const Value&) { return OpResult(position_value(window_inner_position())); }},
        {"title", [](const Value&) { return OpResult(Value(window_title())); }},
    };
    return ops;
}

const std::map<std::string, Op, std::less<>>& app_ops() {
    static const std::map<std::string, Op, std::less<>> ops{
        {"version", [](const Value&) { return OpResult(Value(app_context().identity.version)); }},
        {"name", [](const Value&) { return OpResult(Value(app_context().identity.product_name)); }},
        {"identifier", [](const Value&) { return OpResult(Value(app_context().identity.identifier)); }},
    };
    return ops;
}

// The page's emit comes back to the page, like any native event.
const std::map<std::string, Op, std::less<>>& event_ops() {
    static const std::map<std::string, Op, std::less<>> ops{
        {"emit",
         [](const Value& args) -> OpResult {
             auto name = string_arg(args, "event");
             if (!name) return std::unexpected(name.error());
             auto payload = args.find("payload");
             // The payload is written back to JSON text for the event. Without one the event is
             // still sent, carrying the text "null".
             platform::emit_to_page(*name, payload != args.end() ? base::json::write(*payload) : "null");
             return done();
         }},
    };
    return ops;
}

// The desktop entry that starts the program with the session.
base::Result<std::filesystem::path> autostart_entry() {
    // Built from the program's identifier, so enable, disable and is_enabled all work on the same
    // file.
    auto entry = autostart_entry_path(app_context().identity.identifier);
    if (!entry) return base::fail("no settings folder for the autostart entry");
    return *entry;
}

const std::map<std::string, Op, std::less<>>& autostart_ops() {
    static const std::map<std::string, Op, std::less<>> ops{
        {"enable",
         [](const Value&) -> OpResult {
             auto entry = autostart_entry();
             if (!entry) return std::unexpected(entry.error());
             // The program's path is read at each enable, so enabling again writes the place it
             // runs from now.
             auto executable = platform::executable_path();
             if (!executable) return std::unexpected(executable.error());
             auto written = autostart_enable(*entry, app_context().identity.product_name, *executable);
             if (!written) return std::unexpected(written.error());
             return done();
         }},
        {"disable",
         [](const Value&) -> OpResult {
             auto entry = autostart_entry();
             if (!entry) return std::unexpected(entry.error());
             auto removed = autostart_disable(*entry);
             if (!removed) return std::unexpected(removed.error());
             return done();
         }},
        {"is_enabled",
         [](const Value&) -> OpResult {
             auto entry = autostart_entry();
             // Without a settings folder there can be no entry, so the answer is false rather than
             // an error.
             return OpResult(Value(entry && autostart_is_enabled(*entry)));
         }},
    };
    return ops;
}

// Opener operations check their address or path against the grant's scope.
using ScopedOp = std::function<OpResult(const Value& args, const config::Grant& grant)>;

base::Result<std::filesystem::path> scoped_path(const Value& args, const config::Grant& grant) {
    auto path = string_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    // Resolves links and dot segments, also for a path whose last parts don't exist yet. The scope
    // is checked against the result: without links, "/a/b/../c" is checked as "/a/c", so dot
    // segments can't lead out of an allowed folder.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(*path, ec);
    if (ec || !grant.allows_path(canonical.string())) return base::fail("Not allowed to open path " + *path);
    // The resolved path is returned, so what gets opened is the very path that was checked, not
    // the text the page sent.
    return canonical;
}

const std::map<std::string, ScopedOp, std::less<>>& opener_ops() {
    static const std::map<std::string, ScopedOp, std::less<>> ops{
        {"open_url",
         [](const Value& args, const config::Grant& grant) -> OpResult {
             auto url = string_arg(args, "url");
             if (!url) return std::unexpected(url.error());
             // The address must pass the grant before it is handed to the system; having the
             // permission for the operation is not enough.
             if (!grant.allows_url(*url)) return base::fail("Not allowed to open url " + *url);
             auto opened = open_external(*url);
             if (!opened) return std::unexpected(opened.error());
             return done();
         }},
        {"open_path",
         [](const Value& args, const config::Grant& grant) -> OpResult {
             auto path = scoped_path(args, grant);
             if (!path) return std::unexpected(path.error());
             auto opened = open_external(path->string());
             if (!opened) return std::unexpected(opened.error());
             return done();
         }},
        {"reveal_item_in_dir",
         [](const Value& args, const config::Grant& grant) -> OpResult {
             auto path = scoped_path(args, grant);
             if (!path) return std::unexpected(path.error());
             // Takes the same scope check as open_path, although it shows the item in its folder
             // instead of opening it.
             auto opened = reveal_in_folder(*path);
             if (!opened) return std::unexpected(opened.error());
             return done();
         }},
    };
    return ops;
}

// The framework's numbering of the base folders: Document 6, Download 7,
// Desktop 18, Home 21; the others are not offered here.
const std::map<std::string, Op, std::less<>>& path_ops() {
    static const std::map<std::string, Op, std::less<>> ops{
        {"resolve_directory",
         [](const Value& args) -> OpResult {
             auto directory = number_arg(args, "directory");
             if (!directory) return std::unexpected(directory.error());
             const auto folders = platform::known_folders();
             std::optional<std::filesystem::path> found;
             // JSON numbers are read as doubles, so 7.0 is turned into the integer 7 before it is
             // compared.
             const auto code = static_cast<long long>(*directory);
             if (code == 6) found = folders.documents;
             else if (code == 7) found = folders.downloads;
             else if (code == 18) found = folders.desktop;
             else if (code == 21) found = folders.home;
             else return base::fail("unknown path");
             // The number is known but the system has no such folder; the page gets the same error
             // as for an unknown number.
             if (!found) return base::fail("unknown path");
             return OpResult(Value(base::text::to_valid_utf8(found->string())));
         }},
    };
    return ops;
}

// The interface clamps the scale already; this keeps a stray value from making the page unusable.
const std::map<std::string, Op, std::less<>>& webview_ops() {
    static const std::map<std::string, Op, std::less<>> ops{
        {"set_webview_zoom",
         [](const Value& args) -> OpResult {
             auto value = number_arg(args, "value");
             if (!value) return std::unexpected(value.error());
             // NaN is neither below 0.5 nor above 2, so the comparisons alone would let it
             // through. The limits 0.5 and 2 themselves are accepted.
             if (!std::isfinite(*value) || *value < 0.5 || *value > 2) return base::fail("zoom out of range");
             platform::webview_set_zoom(*value);
             return done();
         }},
    };
    return ops;
}

// Gives null both for a module without a table here and for an operation its table lacks. The
// opener table is not among these, because its functions take the grant as well.
const Op* find_op(const config::FrameworkCall& name) {
    const std::map<std::string, Op, std::less<>>* table = nullptr;
    if (name.module == "window") table = &window_ops();
    else if (name.module == "app") table = &app_ops();
    else if (name.module == "event") table = &event_ops();
    else if (name.module == "autostart") table = &autostart_ops();
    else if (name.module == "path") table = &path_ops();
    else if (name.module == "webview") table = &webview_ops();
    if (table == nullptr) return nullptr;
    auto it = table->find(name.operation);
    return it != table->end() ? &it->second : nullptr;
}

// The call's arguments as an object; none after answering the refusal.
std::optional<Value> object_args(const platform::CommandRequest& request, const platform::Responder& respond) {
    auto args = base::json::parse(request.args_json);
    if (args && args->is_object()) return std::move(*args);
    // On this path the request has been answered, so callers must simply return. Text that can't
    // be parsed is reported with the parser's message, and valid JSON such as [1] with "expected
    // an object".
    respond(reject_text("invalid args for command `" + request.name + "`: " +
                        (args ? std::string("expected an object") : args.error().message)));
    return std::nullopt;
}

// The "/" after the origin matters: without it, an address whose host merely begins with the same
// text would count as the program's own page.
bool local_page(const std::string& uri) { return uri.starts_with(std::string(page_origin) + "/"); }

void run_checked(const platform::CommandRequest& request, const platform::Responder& respond) {
    auto name = config::parse_framework_call(request.name);
    if (!name) {
        respond(reject_text("Command " + request.name + " not found"));
        return;
    }
    // Comes before any use of the arguments, so a call without permission is refused whatever it
    // carries. It also depends on whether the request came from the program's own page.
    auto granted = config::check_permission(app_context().security.capability, name->module, name->operation, "main",
                                            local_page(request.page_uri));
    if (!granted) {
        respond(reject_text(granted.error().message));
        return;
    }
    // An updater operation that is_updater_op does not know falls through to the "not available"
    // answer below; the clipboard and notification modules behave alike.
    if (name->module == "updater" && is_updater_op(name->operation)) {
        auto args = object_args(request, respond);
        if (!args) return;
        // The runner gets the responder and answers by itself, so nothing may be answered here
        // after it.
        run_updater_op(name->operation, *args, respond);
        return;
    }
    if (name->module == "clipboard-manager" && is_clipboard_op(name->operation)) {
        auto args = object_args(request, respond);
        if (!args) return;
        run_clipboard_op(name->operation, *args, respond);
        return;
    }
    if (name->module == "notification" && is_notification_op(name->operation)) {
        auto args = object_args(request, respond);
        if (!args) return;
        // Unlike the two runners above, this one returns its result, and the answer is sent here.
        auto result = run_notification_op(name->operation, *args);
        respond(result ? platform::CommandReply{true, base::json::write(*result), {}, {}} : reject_text(result.error().message));
        return;
    }
    const ScopedOp* scoped = nullptr;
    if (name->module == "opener") {
        auto it = opener_ops().find(name->operation);
        if (it != opener_ops().end()) scoped = &it->second;
    }
    // At most one of the two pointers is set, and the set one decides how the operation is called.
    const Op* op = scoped != nullptr ? nullptr : find_op(*name);
    // The permission was granted, but no table has the operation. The text differs from "not
    // found" above, which is for names that can't be parsed.
    if (op == nullptr && scoped == nullptr) {
        respond(reject_text("operation " + request.name + " is not available on this system"));
        return;
    }
    auto args = object_args(request, respond);
    if (!args) return;
    // Only a scoped operation sees the grant; for the others the permission check above was the
    // whole check.
    OpResult result = scoped != nullptr ? (*scoped)(*args, **granted) : (*op)(*args);
    respond(result ? platform::CommandReply{true, base::json::write(*result), {}, {}} : reject_text(result.error().message));
}

}  // namespace

// Looks at the prefix alone; whether the operation exists is decided later, in run_checked.
bool is_framework_op(const std::string& name) { return name.starts_with(plugin_prefix); }

void run_framework_op(platform::CommandRequest request, platform::Responder respond) {
    // The window and web view functions belong to the main thread. The request and the responder
    // move into the task, so this call may return before the page has its answer.
    platform::run_on_main([request = std::move(request), respond = std::move(respond)] {
        try {
            run_checked(request, respond);
        } catch (const std::exception& e) {
            respond(reject_text(e.what()));
        } catch (...) {
            respond(reject_text("operation failed"));
        }
    });
}

}  // namespace qn::app

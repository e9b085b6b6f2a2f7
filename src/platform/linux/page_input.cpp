#include "platform/linux/page_input.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gtk_state.h"

namespace qn::platform {

namespace gtk {

namespace {

constexpr const char* message_channel = "qnMessage";

struct PageInput {
    std::function<void(const WebMessage&)> on_message;
    std::function<bool(const KeyDown&)> filter_key;
    // The drag in progress: its URIs arrive with its data, the drop itself
    // may come before or after them.
    GdkDragContext* drag = nullptr;
    std::optional<std::vector<std::string>> drag_paths;
    bool drag_dropped = false;
    std::vector<std::string> latest;
    // An outside drop of files, held here until its list comes.
    std::function<void(const OutsideDrop&)> on_outside_drop;
    WebKitWebView* view = nullptr;
    GdkDragContext* held = nullptr;
    double held_x = 0;
    double held_y = 0;
    guint held_time = 0;
    guint held_timer = 0;
};

// A slow source on a loaded machine may take seconds to send its list.
constexpr guint held_drop_limit_s = 30;

PageInput& input() {
    static PageInput instance;
    return instance;
}

std::string to_text(JSCValue* value) {
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

std::vector<std::string> string_items(JSCValue* array) {
    std::vector<std::string> out;
    if (array == nullptr || !jsc_value_is_array(array)) return out;
    JSCValue* length = jsc_value_object_get_property(array, "length");
    const auto count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (gint32 i = 0; i < count; ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(array, static_cast<guint>(i));
        out.push_back(jsc_value_is_string(item) ? to_text(item) : std::string());
        g_object_unref(item);
    }
    return out;
}

WebMessage read_message(JSCValue* value) {
    WebMessage message;
    if (jsc_value_is_string(value)) {
        message.is_text = true;
        message.text = to_text(value);
        return message;
    }
    if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return message;
    JSCValue* text = jsc_value_object_get_property(value, "message");
    if (text != nullptr && jsc_value_is_string(text)) {
        message.is_text = true;
        message.text = to_text(text);
    }
    if (text != nullptr) g_object_unref(text);
    JSCValue* files = jsc_value_object_get_property(value, "files");
    message.files = string_items(files);
    if (files != nullptr) g_object_unref(files);
    return message;
}

void on_page_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer /*unused*/) {
    if (!input().on_message) return;
    input().on_message(read_message(webkit_javascript_result_get_js_value(result)));
}

// ---------------------------------------------------------------- drops

std::vector<std::string> local_paths(GtkSelectionData* data) {
    std::vector<std::string> out;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (uris == nullptr) return out;
    for (gchar** uri = uris; *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path != nullptr && *path != '\0') out.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return out;
}

void settle_drop() {
    auto& in = input();
    if (in.drag_dropped && in.drag_paths) {
        in.latest = std::move(*in.drag_paths);
        in.drag_paths.reset();
        in.drag_dropped = false;
        in.drag = nullptr;
    }
}

void follow_drag(GdkDragContext* context) {
    auto& in = input();
    if (in.drag == context) return;
    in.drag = context;
    in.drag_paths.reset();
    in.drag_dropped = false;
    // A page asking during a new drag must not get the files of an earlier one.
    in.latest.clear();
}

bool offers_uri_list(GdkDragContext* context) {
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    }
    return false;
}

void release_held(std::vector<std::string> paths) {
    auto& in = input();
    GdkDragContext* context = in.held;
    if (context == nullptr) return;
    in.held = nullptr;
    if (in.held_timer != 0) g_source_remove(in.held_timer);
    in.held_timer = 0;
    gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, in.held_time);
    g_object_unref(context);
    if (paths.empty() || !in.on_outside_drop) return;
    const double zoom = in.view != nullptr ? webkit_web_view_get_zoom_level(in.view) : 1.0;
    const double scale = zoom > 0 ? zoom : 1.0;
    in.on_outside_drop(OutsideDrop{std::move(paths), in.held_x / scale, in.held_y / scale});
}

gboolean on_held_timeout(gpointer /*unused*/) {
    input().held_timer = 0;
    release_held({});
    return G_SOURCE_REMOVE;
}

void hold(GdkDragContext* context, gint x, gint y, guint time) {
    auto& in = input();
    release_held({});
    in.held = GDK_DRAG_CONTEXT(g_object_ref(context));
    in.held_x = x;
    in.held_y = y;
    in.held_time = time;
    in.held_timer = g_timeout_add_seconds(held_drop_limit_s, on_held_timeout, nullptr);
}

// Runs before the web view's own handler, which still gets the data.
void on_drag_data(GtkWidget* /*widget*/, GdkDragContext* context, gint /*x*/, gint /*y*/, GtkSelectionData* data,
                  guint /*info*/, guint /*time*/, gpointer /*unused*/) {
    GdkAtom target = gtk_selection_data_get_target(data);
    if (target != gdk_atom_intern_static_string("text/uri-list")) return;
    follow_drag(context);
    auto paths = local_paths(data);
    input().drag_paths = paths;
    settle_drop();
    if (input().held == context) release_held(std::move(paths));
}

// A file manager cancels a drop whose target has not answered by the time
// the button is let go, and the web view answers only after its page does:
// on a loaded machine a quick drag ended before that and the files were lost.
// Files of another program are taken by the host at the drop anyway, so they
// are accepted at once; the web view's own answer, when it comes, stands.
gboolean on_drag_motion(GtkWidget* /*widget*/, GdkDragContext* context, gint /*x*/, gint /*y*/, guint time,
                        gpointer /*unused*/) {
    if (gtk_drag_get_source_widget(context) != nullptr || !offers_uri_list(context)) return FALSE;
    const GdkDragAction offered = gdk_drag_context_get_actions(context);
    const GdkDragAction suggested = gdk_drag_context_get_suggested_action(context);
    const GdkDragAction action = (offered & GDK_ACTION_COPY) != 0 ? GDK_ACTION_COPY : suggested;
    if (action != 0) gdk_drag_status(context, action, time);
    return FALSE;  // the web view goes on with its own answer
}

gboolean on_drag_drop(GtkWidget* /*widget*/, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer /*unused*/) {
    auto& in = input();
    follow_drag(context);
    in.drag_dropped = true;
    // The web view performs a drop only with the data it asked for on entry;
    // files of another program whose list is still on its way are taken here.
    // Files of another program are taken here, not by the web view: its drop
    // reaches the page only when the page's answers to the drag came back in
    // time, which on a loaded machine they often do not, and it is lost when
    // their list is still on its way. A list of web addresses stays its own.
    if (gtk_drag_get_source_widget(context) == nullptr && offers_uri_list(context) &&
        !(in.drag_paths && in.drag_paths->empty())) {
        hold(context, x, y, time);
        if (in.drag_paths) {
            auto paths = *in.drag_paths;
            settle_drop();
            release_held(std::move(paths));
        }
        return TRUE;
    }
    settle_drop();
    return FALSE;  // the web view performs the drop
}

// ---------------------------------------------------------------- keys

KeyDown::Key key_of(guint keyval) {
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_h: return KeyDown::Key::h;
        case GDK_KEY_j: return KeyDown::Key::j;
        case GDK_KEY_r: return KeyDown::Key::r;
        case GDK_KEY_u: return KeyDown::Key::u;
        case GDK_KEY_F5: return KeyDown::Key::f5;
        default: return KeyDown::Key::other;
    }
}

// The key of the first keyboard group, so a Cyrillic layout still gives R.
guint first_group_keyval(const GdkEventKey* event) {
    guint keyval = event->keyval;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint translated = 0;
    if (keymap != nullptr &&
        gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0), 0,
                                            &translated, nullptr, nullptr, nullptr) != FALSE) {
        keyval = translated;
    }
    return keyval;
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer /*unused*/) {
    if (!input().filter_key) return FALSE;
    KeyDown key;
    key.key = key_of(first_group_keyval(event));
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    if (!input().filter_key(key)) return FALSE;
    gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
    return TRUE;
}

// ---------------------------------------------------------------- ask_page

struct Ask {
    std::function<void(std::optional<std::string>)> done;
    guint timer = 0;
    void finish(std::optional<std::string> value) {
        if (!done) return;
        auto call = std::move(done);
        done = nullptr;
        if (timer != 0) g_source_remove(timer);
        timer = 0;
        call(std::move(value));
    }
};

void on_page_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Ask>> held(static_cast<std::shared_ptr<Ask>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::string> answer;
    if (value != nullptr) {
        char* json = jsc_value_to_json(value, 0);
        answer = json != nullptr ? std::string(json) : std::string("null");
        g_free(json);
        g_object_unref(value);
    }
    g_clear_error(&error);
    (*held)->finish(std::move(answer));
}

gboolean on_ask_timeout(gpointer data) {
    auto* ask = static_cast<std::shared_ptr<Ask>*>(data);
    (*ask)->timer = 0;
    (*ask)->finish(std::nullopt);
    return G_SOURCE_REMOVE;
}

}  // namespace

void install_page_input(WebKitUserContentManager* content, WebKitWebView* view, GtkWindow* window,
                        const HostConfig& config) {
    input().on_message = config.on_web_message;
    input().filter_key = config.filter_browser_key;
    input().on_outside_drop = config.on_outside_drop;
    input().view = view;
    webkit_user_content_manager_register_script_message_handler(content, message_channel);
    g_signal_connect(content, "script-message-received::qnMessage", G_CALLBACK(on_page_message), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace gtk

std::vector<std::string> latest_drop_paths() { return gtk::input().latest; }

void ask_page(const std::string& body, unsigned timeout_ms, std::function<void(std::optional<std::string>)> done) {
    WebKitWebView* view = gtk::widgets().view;
    if (view == nullptr) {
        done(std::nullopt);
        return;
    }
    auto ask = std::make_shared<gtk::Ask>();
    ask->done = std::move(done);
    ask->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, timeout_ms, gtk::on_ask_timeout, new std::shared_ptr<gtk::Ask>(ask),
                                    [](gpointer p) { delete static_cast<std::shared_ptr<gtk::Ask>*>(p); });
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, gtk::on_page_answer,
                                                   new std::shared_ptr<gtk::Ask>(ask));
}

}  // namespace qn::platform

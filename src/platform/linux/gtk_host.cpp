// The main window on GTK 3 with its WebKitGTK web view: the page's own scheme,
// the command channel (script messages with reply, and raw bodies on the
// command scheme), events to the page, and WebDriver automation on request.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/body_parts.h"
#include "platform/folders.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/linux/body_stream.h"
#include "platform/linux/gtk_state.h"
#include "platform/linux/microphone_requests.h"
#include "platform/linux/js_text.h"
#include "platform/linux/page_input.h"
#include "base/percent.h"
#include "base/processors.h"
#include "base/text.h"
#include "base/startup_marks.h"
#include "platform/main_thread.h"

namespace qn::platform {

namespace gtk {

Widgets& widgets() {
    static Widgets instance;
    return instance;
}

namespace {

struct Host {
    HostConfig config;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    int exit_code = 0;
    bool page_committed = false;
    bool setup_done = false;
    GtkCssProvider* window_css = nullptr;
    std::deque<std::string> pending_events;  // scripts waiting for the first page
    // Counts the ends of the web process: a reply made for an earlier page
    // is not sent to the one that replaced it.
    std::atomic<std::uint64_t> page_generation{0};
    BodyAssembly body_parts;                  // bodies that come in parts
};

Host* g_host = nullptr;

// The setup step, once: after the first frame of the window, or before the
// page's first command when that comes first.
void run_setup() {
    if (g_host->setup_done) return;
    g_host->setup_done = true;
    if (g_host->config.on_setup) g_host->config.on_setup();
    base::startup_mark("setup");
}

gboolean setup_when_idle(gpointer /*unused*/) {
    run_setup();
    return G_SOURCE_REMOVE;
}

gboolean on_first_draw(GtkWidget* widget, cairo_t* /*cr*/, gpointer /*unused*/) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), nullptr);
    base::startup_mark("window_drawn");
    g_idle_add(setup_when_idle, nullptr);
    return FALSE;
}

void apply_background(const std::string& hex) {
    GdkRGBA colour;
    if (gdk_rgba_parse(&colour, hex.c_str()) == FALSE) return;
    if (widgets().view != nullptr) webkit_web_view_set_background_color(widgets().view, &colour);
    if (g_host->window_css != nullptr) {
        const std::string css = "window { background-color: " + hex + "; }";
        gtk_css_provider_load_from_data(g_host->window_css, css.c_str(), -1, nullptr);
    }
}

std::string page_origin() { return g_host->config.page_scheme + "://localhost"; }

// ---------------------------------------------------------------- responses

// The bytes of a string, handed over without a copy.
GBytes* bytes_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                      [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    const bool from_file = response.body_file.has_value();
    const auto length = static_cast<gint64>(from_file ? response.body_file->length : response.body.size());
    GInputStream* stream = from_file ? file_body_stream(std::move(*response.body_file), g_host->config.offload)
                                     : memory_body_stream(std::move(response.body));
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The header set replaces what set_content_type gave the response.
    if (!response.content_type.empty() && soup_message_headers_get_one(headers, "Content-Type") == nullptr) {
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

Headers request_headers(WebKitURISchemeRequest* request) {
    Headers out;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr) {
        return out;
    }
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    // Names are case-insensitive, and the page's Headers lower-cases them:
    // they are kept in lower case.
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string key(name);
        for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
        out[key] = value;
    }
    return out;
}

// ---------------------------------------------------------------- page scheme

// Both of the page's file schemes are answered off the main thread.
void serve_offloaded(WebKitURISchemeRequest* request,
                     const std::function<SchemeResponse(const SchemeRequest&)>& serve) {
    SchemeRequest r;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    r.method = method != nullptr ? method : "GET";
    r.uri = webkit_uri_scheme_request_get_uri(request);
    r.path = base::percent_decode(webkit_uri_scheme_request_get_path(request));
    r.headers = request_headers(request);
    if (base::startup_trace_on()) base::startup_mark("serve " + r.path);
    g_object_ref(request);
    // Decompressing a large script takes a while: never on the main thread.
    g_host->config.offload([request, &serve, r = std::move(r)] {
        SchemeResponse response;
        if (serve) {
            response = serve(r);
        } else {
            response.status = 404;
            response.content_type = "text/plain";
        }
        run_on_main([request, response = std::move(response), path = r.path]() mutable {
            if (base::startup_trace_on()) base::startup_mark("served " + path);
            finish_request(request, std::move(response));
            g_object_unref(request);
        });
    });
}

void on_page_scheme(WebKitURISchemeRequest* request, gpointer /*unused*/) {
    serve_offloaded(request, g_host->config.serve_page);
}

void on_files_scheme(WebKitURISchemeRequest* request, gpointer /*unused*/) {
    serve_offloaded(request, g_host->config.serve_files);
}

// ---------------------------------------------------------------- command scheme

Headers cors_headers() {
    return {{"Access-Control-Allow-Origin", page_origin()},
            {"Access-Control-Allow-Methods", "POST, OPTIONS"},
            {"Access-Control-Allow-Headers", "*"},
            {"Access-Control-Expose-Headers", "*"},
            // One preflight per command and page, not one per call.
            {"Access-Control-Max-Age", "86400"},
            {"Cache-Control", "no-store"}};
}

std::string reply_envelope(const CommandReply& reply) {
    std::string text = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    text += reply.json;
    text += '}';
    return text;
}

void answer_binary_call(WebKitURISchemeRequest* request, CommandReply reply) {
    SchemeResponse response;
    response.headers = cors_headers();
    if (reply.ok && reply.raw) {
        response.content_type = reply.raw_type.empty() ? "application/octet-stream" : reply.raw_type;
        response.body = std::move(*reply.raw);
    } else {
        response.content_type = "application/json";
        response.body = reply_envelope(reply);
    }
    finish_request(request, std::move(response));
}

// Exactly one reply: the responder may be called from any thread, and a
// second call is ignored.
Responder binary_responder(WebKitURISchemeRequest* request) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    g_object_ref(request);
    auto guard = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) {
        run_on_main([r] { g_object_unref(r); });
    });
    const std::uint64_t generation = g_host->page_generation.load();
    return [once, guard, generation](CommandReply reply) {
        if (once->exchange(true)) {
            return;
        }
        run_on_main([guard, generation, reply = std::move(reply)]() mutable {
            // The request of a page whose process ended was stopped with it.
            if (g_host == nullptr || g_host->page_generation.load() != generation) return;
            answer_binary_call(guard.get(), std::move(reply));
        });
    };
}

struct BodyRead {
    WebKitURISchemeRequest* request;
    GInputStream* stream;
    CommandRequest call;
    std::size_t filled = 0;
};

constexpr std::size_t body_step = 256 << 10;

// A part of a body in parts is kept and answered at once; the last one
// completes the call.
void dispatch_binary(std::unique_ptr<BodyRead> read) {
    Responder respond = binary_responder(read->request);
    g_object_unref(read->stream);
    g_object_unref(read->request);
    CommandRequest call = std::move(read->call);
    call.body->resize(read->filled);
    if (auto header = call.headers.find("qn-part"); header != call.headers.end()) {
        auto part = BodyPart::parse(header->second);
        if (!part) return respond(CommandReply{false, nlohmann::json("invalid body part").dump(), std::nullopt, {}});
        auto whole = g_host->body_parts.add(*part, std::move(*call.body), BodyAssembly::Clock::now());
        if (!whole) return respond(CommandReply{false, nlohmann::json(whole.error().message).dump(), std::nullopt, {}});
        if (!*whole) return respond(CommandReply{});
        call.body = std::move(**whole);
    }
    g_host->config.on_command(std::move(call), std::move(respond));
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data);

// The body is read straight into the string the command gets: its bytes are
// copied once, out of the web view's stream. Room for one more byte than
// announced lets the read that finds the end come back empty.
void read_more(std::unique_ptr<BodyRead> read) {
    std::string& body = *read->call.body;
    if (body.size() - read->filled == 0) body.resize(read->filled + std::max(body_step, read->filled));
    GInputStream* stream = read->stream;
    char* room = body.data() + read->filled;
    const std::size_t room_size = body.size() - read->filled;
    g_input_stream_read_async(stream, room, room_size, G_PRIORITY_DEFAULT, nullptr, on_body_read, read.release());
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* error = nullptr;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (count < 0) {
        std::string text = error != nullptr ? error->message : "body read failed";
        g_clear_error(&error);
        Responder respond = binary_responder(read->request);
        g_object_unref(read->stream);
        g_object_unref(read->request);
        respond(CommandReply{false, nlohmann::json(text).dump(), std::nullopt, {}});
        return;
    }
    if (count == 0) {
        dispatch_binary(std::move(read));
        return;
    }
    read->filled += static_cast<std::size_t>(count);
    read_more(std::move(read));
}

std::size_t announced_length(const Headers& headers) {
    auto it = headers.find("content-length");
    if (it == headers.end()) return 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(it->second.c_str(), &end, 10);
    return end != nullptr && *end == '\0' ? static_cast<std::size_t>(n) : 0;
}

void on_command_scheme(WebKitURISchemeRequest* request, gpointer /*unused*/) {
    run_setup();
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && g_strcmp0(method, "OPTIONS") == 0) {
        SchemeResponse preflight;
        preflight.status = 204;
        preflight.headers = cors_headers();
        finish_request(request, std::move(preflight));
        return;
    }
    CommandRequest call;
    std::string path = webkit_uri_scheme_request_get_path(request);
    call.name = base::percent_decode(path.starts_with('/') ? path.substr(1) : path);
    call.headers = request_headers(request);
    auto args = call.headers.find("qn-args");
    call.args_json = args != call.headers.end() ? base::percent_decode(args->second) : "{}";
    if (call.args_json.empty()) {
        call.args_json = "{}";
    }
    const gchar* page = webkit_web_view_get_uri(widgets().view);
    call.page_uri = page != nullptr ? page : "";
    call.body = std::string(announced_length(call.headers) + 1, '\0');

    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    g_object_ref(request);
    auto read = std::make_unique<BodyRead>(BodyRead{request, body, std::move(call)});
    if (body == nullptr) {
        read->stream = g_memory_input_stream_new();
    }
    read_more(std::move(read));
}

// ---------------------------------------------------------------- script messages

// The message's context is held until the answer has gone. WebKit lets go of
// its own reference once the channel has been idle for a while and makes a new
// context for the next message. When ours is the last reference, letting go of
// it destroys the context's VM outside WebKit's own release, which crashed
// inside JavaScriptCore: such a context is kept for the life of the process
// instead (about 1 MiB each, only for answers that outlived an idle channel).
void release_context(JSCContext* context) {
    static std::vector<JSCContext*> kept;
    if (G_OBJECT(context)->ref_count > 1) {
        g_object_unref(context);
    } else {
        kept.push_back(context);
    }
}

Responder message_responder(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto once = std::make_shared<std::atomic<bool>>(false);
    JSCContext* context = jsc_value_get_context(message);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    struct Held {
        JSCContext* context;
        WebKitScriptMessageReply* reply;
    };
    auto held = std::shared_ptr<Held>(new Held{context, reply}, [](Held* h) {
        run_on_main([h] {
            webkit_script_message_reply_unref(h->reply);
            release_context(h->context);
            delete h;
        });
    });
    return [once, held](CommandReply answer) {
        if (once->exchange(true)) {
            return;
        }
        run_on_main([held, answer = std::move(answer)] {
            // JSON text, parsed by the page: a structured value would lose the
            // order of its members on the way to the web process.
            GBytes* bytes = bytes_of(reply_envelope(answer));
            JSCValue* value = jsc_value_new_string_from_bytes(held->context, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(held->reply, value);
            g_object_unref(value);
        });
    };
}

// The optional member "headers": an object whose string members become
// request headers (names in lower case, as the command scheme gives them).
Headers message_headers(JSCValue* message) {
    Headers headers;
    JSCValue* object = jsc_value_object_get_property(message, "headers");
    if (object != nullptr && jsc_value_is_object(object) && !jsc_value_is_array(object)) {
        gchar** names = jsc_value_object_enumerate_properties(object);
        for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
            JSCValue* value = jsc_value_object_get_property(object, *name);
            if (jsc_value_is_string(value)) headers[base::text::lowercase_ascii(*name)] = js_text(value).str();
            g_object_unref(value);
        }
        g_strfreev(names);
    }
    if (object != nullptr) g_object_unref(object);
    return headers;
}

gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer /*unused*/) {
    run_setup();
    if (!jsc_value_is_object(message)) {
        webkit_script_message_reply_return_error_message(reply, "a command message must be an object");
        return TRUE;
    }
    CommandRequest call;
    // Both texts with their length, so that the exact match and the strict
    // reader see every byte the page sent.
    if (auto name = js_string_member(message, "cmd")) call.name = name->str();
    if (base::startup_trace_on()) base::startup_mark("cmd " + call.name);
    if (auto args = js_string_member(message, "args"); args && !args->empty()) {
        call.args_json = std::move(*args);
    } else {
        call.args_json = "{}";
    }
    call.headers = message_headers(message);
    const gchar* page = webkit_web_view_get_uri(widgets().view);
    call.page_uri = page != nullptr ? page : "";
    g_host->config.on_command(std::move(call), message_responder(message, reply));
    return TRUE;
}

// The floor of the script channel for the benchmark (automation only): a
// message that is one string, converted once and answered with its size.
gboolean on_floor_message(WebKitUserContentManager* /*manager*/, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer /*unused*/) {
    const std::size_t size = jsc_value_is_string(message) ? js_text(message).size() : 0;
    JSCValue* value = jsc_value_new_number(jsc_value_get_context(message), static_cast<double>(size));
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

// ---------------------------------------------------------------- events

void run_page_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(widgets().view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

std::string event_script(const std::string& name, const std::string& payload_json) {
    std::string quoted = nlohmann::json(name).dump();
    return "(function(n,p){var q=window.__QN__;if(!q)return;if(q.onEvent)q.onEvent(n,p);else q.queue.push([n,p]);})(" +
           quoted + "," + payload_json + ");";
}

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*unused*/) {
    if (event == WEBKIT_LOAD_STARTED) base::startup_mark("load_started");
    if (event == WEBKIT_LOAD_FINISHED) base::startup_mark("load_finished");
    if (event != WEBKIT_LOAD_COMMITTED || g_host->page_committed) {
        return;
    }
    g_host->page_committed = true;
    if (g_host->page_generation.load() == 0) base::startup_mark("page_committed");
    while (!g_host->pending_events.empty()) {
        run_page_script(g_host->pending_events.front());
        g_host->pending_events.pop_front();
    }
}

// The page's process ended; the window and everything native stay. Events
// wait for the next page, which the program loads or asks about.
void on_web_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                               gpointer /*unused*/) {
    g_host->page_generation.fetch_add(1);
    g_host->page_committed = false;
    g_host->body_parts = BodyAssembly{};
    WebProcessEnd end = WebProcessEnd::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = WebProcessEnd::exceeded_memory;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = WebProcessEnd::terminated_by_api;
    if (g_host->config.on_web_process_ended) g_host->config.on_web_process_ended(end);
}

// `processors` is the count the encoder sizes an export's filter threads by
// (the processors the program may run on): the page's own
// navigator.hardwareConcurrency is capped by WebKit and ignores the affinity,
// and would slice the keyer unlike the encoder.
std::string bridge_bootstrap(bool automation) {
    return std::string("(function(){if(window.__QN__)return;Object.defineProperty(window,'__QN__',{value:{automation:") +
           (automation ? "true" : "false") + ",processors:" + std::to_string(base::usable_processors()) +
           ",queue:[],onEvent:null},writable:false,configurable:false});})();";
}

// ---------------------------------------------------------------- window

gboolean on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer /*unused*/) {
    auto& press = widgets().press;
    press.valid = true;
    press.button = event->button;
    press.root_x = event->x_root;
    press.root_y = event->y_root;
    press.time = event->time;
    return FALSE;
}

gboolean on_button_release(GtkWidget* /*widget*/, GdkEventButton* /*event*/, gpointer /*unused*/) {
    widgets().press.valid = false;
    return FALSE;
}

void window_event(WindowEvent event) {
    if (g_host->config.on_window_event) g_host->config.on_window_event(event);
}

gboolean on_focus_in(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer /*unused*/) {
    window_event(WindowEvent::focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer /*unused*/) {
    window_event(WindowEvent::unfocused);
    return FALSE;
}

// A resize by dragging sends a configure event per step; the change is told
// once the window has held still this long.
constexpr guint kGeometrySettleMs = 400;
guint geometry_timer = 0;

gboolean on_geometry_settled(gpointer /*unused*/) {
    geometry_timer = 0;
    window_event(WindowEvent::geometry_changed);
    return G_SOURCE_REMOVE;
}

gboolean on_geometry_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer /*unused*/) {
    if (geometry_timer != 0) g_source_remove(geometry_timer);
    geometry_timer = g_timeout_add(kGeometrySettleMs, on_geometry_settled, nullptr);
    return FALSE;
}

void on_destroy(GtkWidget* /*widget*/, gpointer /*unused*/) {
    if (geometry_timer != 0) g_source_remove(geometry_timer);
    geometry_timer = 0;
    window_event(WindowEvent::destroyed);
}

// A new-window link, or a primary click with Ctrl or Shift (never with Alt or
// Meta), goes to the desktop's opener when the program takes it.
bool opened_outside(WebKitPolicyDecisionType type, WebKitNavigationAction* action, const std::string& uri) {
    if (!g_host->config.open_link_outside) return false;
    bool wanted = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (!wanted && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_get_mouse_button(action) == 1) {
        const guint mods = webkit_navigation_action_get_modifiers(action);
        const bool ctrl_or_shift = (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
        const bool alt_or_meta = (mods & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
        wanted = ctrl_or_shift && !alt_or_meta;
    }
    return wanted && g_host->config.open_link_outside(uri);
}

// Navigations and new windows of the page go through the program's guard.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer /*unused*/) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    if (opened_outside(type, action, uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_host->config.allow_navigation
                             ? g_host->config.allow_navigation(uri != nullptr ? uri : "")
                             : type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer /*unused*/) {
    window_event(WindowEvent::close_requested);
    if (g_host->config.on_close_requested) {
        g_host->config.on_close_requested();
    } else {
        exit_host(0);
    }
    return TRUE;  // the program decides; the window is never destroyed here
}

WebKitWebView* on_automation_view(WebKitAutomationSession* /*session*/, gpointer /*unused*/) {
    return widgets().view;
}

void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer /*unused*/) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, g_host->config.window.title.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

// The page's navigator.language follows the system's language list
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): "ru_RU.UTF-8" becomes "ru-RU".
void follow_system_languages(WebKitWebContext* context) {
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr; ++name) {
        std::string tag(*name);
        if (tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
        for (char& c : tag) {
            if (c == '_') c = '-';
        }
        tags.push_back(std::move(tag));
    }
    if (tags.empty()) return;
    std::vector<const gchar*> list;
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

// Without a GPU render node (or with LIBGL_ALWAYS_SOFTWARE) Mesa draws GL in
// software, and there Skia's GPU painting threads crash inside the driver under
// a heavy page (a board of a thousand cards being zoomed); the CPU paints such
// pages steadily and no slower. An explicit WEBKIT_SKIA_ENABLE_CPU_RENDERING wins.
bool has_gpu_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD")) found = true;
    }
    g_dir_close(dir);
    return found;
}

void paint_on_cpu_without_gpu() {
    if (g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") != nullptr) return;
    const gchar* soft = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    const bool software = (soft != nullptr && std::string(soft) != "0") || !has_gpu_render_node();
    if (software) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

// The web view's audio never goes to JACK's sink. Its client library keeps one
// lock database for all of a user's processes; a process killed while holding
// it leaves every later web view stuck for good in the sink's start, with the
// page frozen. The desktop's sound server (PulseAudio or PipeWire) still takes
// it. A rank for the sink given by hand wins.
void leave_jack_sink_out() {
    const gchar* ranks = g_getenv("GST_PLUGIN_FEATURE_RANK");
    if (ranks != nullptr && std::string(ranks).find("jackaudiosink") != std::string::npos) return;
    std::string joined = ranks != nullptr && ranks[0] != '\0' ? std::string(ranks) + "," : std::string();
    joined += "jackaudiosink:NONE";
    g_setenv("GST_PLUGIN_FEATURE_RANK", joined.c_str(), TRUE);
}

// The web view's page process keeps its frame-sized blocks mapped too (see
// platform/heap.h): its media and software-GL threads have arenas of their
// own, and with glibc's moving threshold those kept the pictures they freed,
// hundreds of MiB over a long session. The environment reaches it at its
// start; a threshold given by hand wins.
void keep_children_large_blocks_mapped() {
    const gchar* given = g_getenv("GLIBC_TUNABLES");
    const std::string tunables = given != nullptr ? given : "";
    if (tunables.find("glibc.malloc.mmap_threshold=") != std::string::npos) return;
    const std::string own = "glibc.malloc.mmap_threshold=" + std::to_string(large_block_threshold);
    g_setenv("GLIBC_TUNABLES", (tunables.empty() ? own : tunables + ":" + own).c_str(), TRUE);
}

WebKitWebContext* make_context(const HostConfig& config) {
    WebKitWebsiteDataManager* data = nullptr;
    auto data_dir = user_data_dir();
    auto cache_dir = user_cache_dir();
    if (config.automation || !data_dir || !cache_dir) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string d = (*data_dir / config.application_id / "webview").string();
        std::string c = (*cache_dir / config.application_id / "webview").string();
        data = webkit_website_data_manager_new("base-data-directory", d.c_str(), "base-cache-directory", c.c_str(),
                                               nullptr);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    follow_system_languages(context);
    // One page of our own whose pictures come again cheaply from the disk: the
    // browser's model keeps up to 512 MiB of resources in the page process on
    // a machine of this size, a quarter to a half of it ones no page shows.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(context, config.page_scheme.c_str(), on_page_scheme, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, config.command_scheme.c_str(), on_command_scheme, nullptr,
                                           nullptr);
    webkit_web_context_register_uri_scheme(context, config.files_scheme.c_str(), on_files_scheme, nullptr, nullptr);
    for (const auto& scheme : {config.page_scheme, config.command_scheme, config.files_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    if (config.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    return context;
}

WebKitSettings* make_settings(const HostConfig& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // Under automation the page records from WebKit's own test devices, so a
    // machine without a sound card still gives a microphone; a test that
    // brings its own sound server asks for the real devices.
    const char* real_capture = std::getenv("QN_TEST_REAL_CAPTURE");
    if (config.automation && (real_capture == nullptr || *real_capture == '\0')) {
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifndef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    // The browser argument string is Chromium's; none of its switches has a
    // WebKit counterpart, so it is recorded by the start-up and not applied.
    return settings;
}

void build_window(Host& host) {
    const WindowDescription& w = host.config.window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* win = GTK_WINDOW(window);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.width, w.height);
    gtk_window_set_decorated(win, w.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(win, w.resizable ? TRUE : FALSE);
    gtk_window_set_keep_above(win, w.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(win, w.skip_taskbar ? TRUE : FALSE);
    if (w.min_width > 0 || w.min_height > 0) {
        GdkGeometry geometry{};
        geometry.min_width = w.min_width;
        geometry.min_height = w.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (w.x && w.y) gtk_window_move(win, *w.x, *w.y);
    host.window_css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(host.window_css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_geometry_event), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_geometry_event), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         base::startup_mark("window_mapped");
                         return FALSE;
                     }), nullptr);

    host.content = webkit_user_content_manager_new();
    WebKitUserScript* bootstrap =
        webkit_user_script_new(bridge_bootstrap(host.config.automation).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(host.content, bootstrap);
    webkit_user_script_unref(bootstrap);
    if (!host.config.page_start_script.empty()) {
        WebKitUserScript* theme =
            webkit_user_script_new(host.config.page_start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(host.content, theme);
        webkit_user_script_unref(theme);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(host.content, "qn", nullptr);
    g_signal_connect(host.content, "script-message-with-reply-received::qn", G_CALLBACK(on_script_message), nullptr);
    if (host.config.automation) {
        webkit_user_content_manager_register_script_message_handler_with_reply(host.content, "qnFloor", nullptr);
        g_signal_connect(host.content, "script-message-with-reply-received::qnFloor", G_CALLBACK(on_floor_message),
                         nullptr);
    }

    WebKitSettings* settings = make_settings(host.config);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context, "user-content-manager",
                                              host.content, "settings", settings, "is-controlled-by-automation",
                                              host.config.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
    install_microphone_rule(view, host.config.page_scheme);
    base::startup_mark("view_created");
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    install_page_input(host.content, view, win, host.config);

    widgets().window = win;
    widgets().view = view;
    apply_background(host.config.background);
    // The page starts loading before the window is shown: the web process
    // starts meanwhile.
    std::string url = host.config.page_scheme + "://localhost/" + w.url;
    webkit_web_view_load_uri(view, url.c_str());

    if (w.maximized) {
        gtk_window_maximize(win);
    }
    if (w.fullscreen) {
        gtk_window_fullscreen(win);
    }
    gtk_widget_show_all(window);
    base::startup_mark("window_shown");
    if (!w.visible) {
        gtk_widget_hide(window);
    }
    if (w.focus) {
        gtk_window_present(win);
    }
    if (gtk_widget_get_visible(window)) {
        g_signal_connect_after(window, "draw", G_CALLBACK(on_first_draw), nullptr);
    } else {
        g_idle_add(setup_when_idle, nullptr);
    }
}

}  // namespace

}  // namespace gtk

void prepare_host_environment() {
    gtk::paint_on_cpu_without_gpu();
    gtk::leave_jack_sink_out();
    gtk::keep_children_large_blocks_mapped();
}

int run_host(HostConfig config) {
    // GTK may open the session bus on a worker thread while the web
    // context's class set-up asks for socket addresses on this one; with
    // both registering these types at once GLib's type locks are taken in
    // opposite orders and the start hangs. Registered here first, they are
    // only looked up later.
    g_type_ensure(G_TYPE_INET_SOCKET_ADDRESS);
    g_type_ensure(G_TYPE_PROXY_ADDRESS);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "cannot open the display: is DISPLAY set?\n");
        return 1;
    }
    auto host = std::make_unique<gtk::Host>();
    host->config = std::move(config);
    gtk::g_host = host.get();
    base::startup_mark("gtk_init");
    host->context = gtk::make_context(host->config);
    base::startup_mark("context");
    gtk::build_window(*host);
    base::startup_mark("window_built");
    gtk_main();
    // Replies and events that come after the loop find no host.
    const int code = host->exit_code;
    gtk::g_host = nullptr;
    return code;
}

void set_page_background(const std::string& hex) {
    if (gtk::g_host != nullptr) gtk::apply_background(hex);
}

void exit_host(int code) {
    run_on_main([code] {
        if (gtk::g_host != nullptr) {
            gtk::g_host->exit_code = code;
        }
        gtk_main_quit();
    });
}

void reload_page() {
    if (gtk::g_host == nullptr || gtk::widgets().view == nullptr) return;
    const std::string url = gtk::g_host->config.page_scheme + "://localhost/" + gtk::g_host->config.window.url;
    webkit_web_view_load_uri(gtk::widgets().view, url.c_str());
}

void end_web_process() {
    if (gtk::widgets().view != nullptr) webkit_web_view_terminate_web_process(gtk::widgets().view);
}

void ask_choice(ChoiceDialog dialog, std::function<void(int)> chosen) {
    GtkWindow* parent = gtk::widgets().window;
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL),
                                            dialog.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                            dialog.title.c_str());
    gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", dialog.text.c_str());
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(box), dialog.buttons[i].c_str(), static_cast<gint>(i));
    }
    if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(box), 0);
    auto* held = new std::function<void(int)>(std::move(chosen));
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
            auto* done = static_cast<std::function<void(int)>*>(data);
            auto call = std::move(*done);
            *done = nullptr;
            gtk_widget_destroy(GTK_WIDGET(self));
            if (call) call(response >= 0 ? response : -1);
        }),
        held, [](gpointer data, GClosure*) { delete static_cast<std::function<void(int)>*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show(box);
    gtk_window_present(GTK_WINDOW(box));
}

void emit_to_page(const std::string& name, const std::string& payload_json) {
    run_on_main([script = gtk::event_script(name, payload_json)] {
        if (gtk::g_host == nullptr || gtk::widgets().view == nullptr) {
            return;
        }
        if (!gtk::g_host->page_committed) {
            gtk::g_host->pending_events.push_back(script);
            return;
        }
        gtk::run_page_script(script);
    });
}

}  // namespace qn::platform

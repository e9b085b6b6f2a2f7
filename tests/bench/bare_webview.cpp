// The yardstick of the start-up benchmark: a bare GTK window with a WebKitGTK
// web view that loads a small page from a custom scheme. Once the page has
// drawn its first frame it posts a message, and the window prints
// "qn-startup <monotonic ms> usable" on the standard error stream, the way
// the program does under QN_STARTUP_TRACE=1.
//
// It then changes its text once, so that it has drawn a second frame. WebKit
// keeps a second paint buffer in the web process and in the window from the
// second frame on, for as long as the page is shown, and every window in use
// has drawn more than one. Left to itself, the page is drawn once or twice
// depending on start-up timing, and the idle memory the program is measured
// against would jump by some 18 MiB from run to run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr const char* page =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body style='background:#16130f;color:#eee;font:14px sans-serif'><p>bare</p><script>"
    "addEventListener('DOMContentLoaded',()=>requestAnimationFrame(()=>requestAnimationFrame(()=>{"
    "window.webkit.messageHandlers.bare.postMessage('ready');"
    "requestAnimationFrame(()=>{document.querySelector('p').textContent='bare, drawn again';});})));"
    "</script></body></html>";

double monotonic_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void serve(WebKitURISchemeRequest* request, gpointer /*unused*/) {
    const std::string body(page);
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), static_cast<gssize>(body.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), "text/html");
    g_object_unref(stream);
}

void mark(const char* name) {
    std::fprintf(stderr, "qn-startup %.3f %s\n", monotonic_ms(), name);
    std::fflush(stderr);
}

void on_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* /*result*/, gpointer /*unused*/) {
    mark("usable");
}

void on_load(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*unused*/) {
    if (event == WEBKIT_LOAD_STARTED) mark("load_started");
    if (event == WEBKIT_LOAD_COMMITTED) mark("page_committed");
}

}  // namespace

int main(int argc, char** argv) {
    mark("main");
    gtk_init(&argc, &argv);
    mark("gtk_init");
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    mark("context");
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bare");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
    gtk_window_set_title(GTK_WINDOW(window), "bare web view");
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         mark("window_mapped");
                         return FALSE;
                     }), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    mark("window_built");
    gtk_main();
    return 0;
}

// Print windows on WebKitGTK: an offscreen GTK window (drawn, never on the
// screen) around a web view in a web context of its own: ephemeral, with no
// custom scheme, no script-message handler and no automation, scripts off.
// The page goes to GTK's file printer through a WebKit print operation.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/percent.h"
#include "base/file_read.h"
#include "platform/print_window.h"

namespace qn::platform {

namespace {

constexpr const char* kBroken = "печать оборвалась";
constexpr const char* kNotWritten = "движок не смог записать PDF";
constexpr const char* kPageProcessGone = "движок печати недоступен: процесс страницы завершился";

// One print operation. It may outlive its window: a window closed while it
// prints is destroyed only once the operation has finished with it, and its
// answer waits for that end too, so that nothing writes the file after it.
struct PrintJob {
    // The window is looked up again by id when the operation finishes, since it may have been
    // closed by then.
    PrintWindowId id = 0;
    std::string target;
    PrintDoneHandler printed;
    // The first failure reported; empty while none has been.
    std::optional<std::string> error;
    // Set when the window is closed during the print: the job then has to destroy this widget.
    GtkWidget* orphan = nullptr;
};

struct PrintWindow {
    std::string label;
    std::string page;  // the page's address, decoded and without fragment
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Called at most once, then emptied.
    std::function<void()> loaded;
    PrintJob* job = nullptr;  // owned by the operation's signal handlers
    // Once set it stays set, and later prints of this window are answered with a failure.
    bool page_gone = false;
};

std::map<PrintWindowId, PrintWindow>& print_windows() {
    static std::map<PrintWindowId, PrintWindow> windows;
    return windows;
}

PrintWindowId g_next_print_window = 1;

// Signal handlers carry the id itself in the pointer, not the address of an entry. After a close
// the lookup finds nothing, and there is no allocation to free.
gpointer id_data(PrintWindowId id) { return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)); }
PrintWindowId id_of(gpointer data) { return static_cast<PrintWindowId>(reinterpret_cast<std::uintptr_t>(data)); }

PrintWindow* print_window(PrintWindowId id) {
    auto it = print_windows().find(id);
    return it == print_windows().end() ? nullptr : &it->second;
}

std::string comparable_address(const std::string& uri) {
    return base::percent_decode(std::string_view(uri).substr(0, uri.find('#')));
}

// Shared by every print window; nothing of it is kept on disk.
WebKitWebContext* print_context() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = webkit_web_context_new_ephemeral();
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

WebKitSettings* print_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

// Empties the job's handler before calling it, so a second answer for the same job does nothing.
// That happens when the page process dies during a print and the operation finishes afterwards.
void answer_print(PrintJob& job, PrintOutcome outcome) {
    auto printed = std::move(job.printed);
    job.printed = nullptr;
    if (printed) printed(std::move(outcome));
}

// Only records the error; WebKit emits "finished" after "failed", and the answer is given there.
void on_print_failed(WebKitPrintOperation* /*operation*/, GError* error, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    if (job->error) return;
    if (error != nullptr && error->domain == WEBKIT_PRINT_ERROR && error->code == WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND) {
        job->error = std::string("печать не запустилась: ") + error->message;
    } else {
        job->error = kNotWritten;
    }
}

// Decides the outcome in order: a window closed meanwhile, then a recorded error, then a missing
// or empty file. If none applies, the outcome keeps its initial value.
void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* job = static_cast<PrintJob*>(data);
    PrintOutcome outcome;
    if (job->orphan != nullptr) {
        gtk_widget_destroy(job->orphan);
        job->orphan = nullptr;
        outcome = base::fail(kBroken);
    } else if (job->error) {
        outcome = base::fail(*job->error);
    } else if (auto info = base::file_read::path_info(job->target); !info || info->size == 0) {
        outcome = base::fail(kNotWritten);
    }
    // The job is detached before the answer, so that the handler can start another print of the
    // same window. A closed window is no longer in the map and is skipped.
    if (PrintWindow* window = print_window(job->id); window != nullptr && window->job == job) window->job = nullptr;
    answer_print(*job, std::move(outcome));
    // Gives up the reference from print_window_to_pdf. The job is deleted along with the
    // "finished" connection, not here.
    g_object_unref(operation);
}

// WebKit also reports a finished load after a failed one, so `loaded` means that loading has
// ended, not that it succeeded.
void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    PrintWindow* window = print_window(id_of(data));
    if (window == nullptr || !window->loaded) return;
    // Moved out first, because the handler may close the window and with it the entry that
    // `window` points to.
    auto loaded = std::move(window->loaded);
    window->loaded = nullptr;
    loaded();
}

// The window shows its own page and nothing else: no other address, no new window.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decisions, such as those on responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request =
        webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
    const gchar* uri = webkit_uri_request_get_uri(request);
    PrintWindow* window = print_window(id_of(data));
    // Fragments are ignored in the comparison, so jumps within the page still pass.
    if (window != nullptr && uri != nullptr && comparable_address(uri) == window->page) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// Answers a running print at once instead of waiting for the operation to end. The job stays
// attached, because the operation's handlers still use it.
void on_page_process_gone(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/, gpointer data) {
    PrintWindow* window = print_window(id_of(data));
    if (window == nullptr) return;
    window->page_gone = true;
    if (window->job != nullptr) answer_print(*window->job, base::fail(kPageProcessGone));
}

}  // namespace

// `loaded` is called later, from the load signal, and not at all if the window is closed first.
base::Result<PrintWindowId> open_print_window(const PrintWindowRequest& request, std::function<void()> loaded) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (request.url.rfind("file://", 0) != 0) return base::fail("страница печати не файл: " + request.url);
    const PrintWindowId id = g_next_print_window++;
    WebKitSettings* settings = print_settings();
    // The context can be given only at construction, hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", print_context(), "settings",
                                              settings, nullptr));
    g_object_unref(settings);
    if (view == nullptr) return base::fail("веб-вид не создан");
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_widget_set_name(window, request.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), request.width, request.height);
    gtk_widget_set_size_request(GTK_WIDGET(view), request.width, request.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The entry must be complete before the load starts: the policy handler refuses every
    // navigation whose id or page it cannot find there.
    PrintWindow& entry = print_windows()[id];
    entry.label = request.label;
    entry.page = comparable_address(request.url);
    entry.window = window;
    entry.view = view;
    entry.loaded = std::move(loaded);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), id_data(id));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), id_data(id));
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_gone), id_data(id));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, request.url.c_str());
    return id;
}

// A returned failure means `done` will not be called; a returned success only means that the
// outcome comes through `done`.
base::Result<void> print_window_to_pdf(PrintWindowId id, const std::string& path, PrintDoneHandler done) {
    PrintWindow* window = print_window(id);
    if (window == nullptr) return base::fail("окна нет");
    if (window->job != nullptr) return base::fail("окно уже печатает");
    if (window->page_gone) {
        // Answered from the loop, as a print's outcome always is.
        auto* held = new PrintDoneHandler(std::move(done));
        g_idle_add(+[](gpointer data) -> gboolean {
            std::unique_ptr<PrintDoneHandler> answer(static_cast<PrintDoneHandler*>(data));
            (*answer)(base::fail(kPageProcessGone));
            return G_SOURCE_REMOVE;
        }, held);
        return {};
    }
    // Fails for a path that is not absolute.
    gchar* output = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (output == nullptr) return base::fail("путь PDF не переводится в адрес");
    GtkPrintSettings* settings = gtk_print_settings_new();
    // GTK's file printer, by the name its backend gives it in this language.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, output);
    g_free(output);
    WebKitPrintOperation* operation = webkit_print_operation_new(window->view);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    auto* job = new PrintJob{id, path, std::move(done), std::nullopt, nullptr};
    // Attached before printing starts, so that a second print is refused and a close knows to
    // leave the widget alive.
    window->job = job;
    g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), job);
    // This connection owns the job and deletes it when it is removed; "failed" only borrows the
    // same pointer.
    g_signal_connect_data(operation, "finished", G_CALLBACK(on_print_finished), job,
                          [](gpointer data, GClosure*) { delete static_cast<PrintJob*>(data); },
                          static_cast<GConnectFlags>(0));
    webkit_print_operation_print(operation);
    return {};
}

// Closing an unknown or already closed id does nothing.
void close_print_window(PrintWindowId id) {
    auto it = print_windows().find(id);
    if (it == print_windows().end()) return;
    PrintWindow window = std::move(it->second);
    print_windows().erase(it);
    // The widget may live on for a running print, so its handlers are cut off here; all three were
    // connected with this id as their data.
    g_signal_handlers_disconnect_by_data(window.view, id_data(id));
    if (window.job != nullptr) {
        // The operation still needs the view. on_print_finished destroys the widget and reports
        // the print as broken off, even if the file was written.
        window.job->orphan = window.window;
    } else {
        gtk_widget_destroy(window.window);
    }
}

// Labels come in ascending order of id. A window closed during its print is already missing here,
// though its widget still exists.
std::vector<std::string> print_window_labels() {
    std::vector<std::string> labels;
    for (const auto& [id, window] : print_windows()) labels.push_back(window.label);
    return labels;
}

}  // namespace qn::platform

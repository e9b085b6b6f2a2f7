#pragma once
// The desktop host: one window with its web view, the page's custom schemes,
// the command channel and events to the page. Callers above the platform
// layer see only this header; the Linux implementation lives in linux/.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/shared_text.h"

namespace qn::platform {

// Request headers by name in lower case (names are case-insensitive).
using Headers = std::map<std::string, std::string>;

// What the host needs to create the one main window.
struct WindowDescription {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    std::optional<int> x;  // unset: the system places the window
    std::optional<int> y;
    bool decorations = true;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    // The browser argument string of the start-up. The Linux web view takes no
    // Chromium switches: only what has a WebKit setting is mapped.
    std::string browser_args;
};

// A request of the page on one of its own schemes (the embedded interface).
struct SchemeRequest {
    std::string method;
    std::string path;  // percent-decoded path, leading "/"
    std::string uri;
    Headers headers;
};

// `length` bytes of a file the handler opened and checked, from `offset`.
// The host reads it in large chunks off the main thread, so the file that is
// served is the one that was checked, whatever its path names meanwhile. A
// file that ends early fails the load.
struct FileBody {
    std::shared_ptr<const base::Fd> fd;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    Headers headers;
    // When set, the body comes from this file instead of `body`.
    std::optional<FileBody> body_file;
};

// One call of the page on the command channel. `args_json` is the JSON text
// of the argument object, every byte as the page sent it (a script message's
// text stays in the one buffer the web view converted it into); a call on
// the command scheme carries its raw body in `body` and its request headers
// in `headers`.
struct CommandRequest {
    std::string name;
    base::SharedText args_json;
    std::optional<std::string> body;
    Headers headers;
    std::string page_uri;  // URI of the page that made the call
};

// Exactly one reply per call. `json` is the JSON text of the value (ok) or of
// the error; `raw` answers a call on the command scheme with its bytes as
// the response body instead of JSON, of type `raw_type` (bytes when empty).
struct CommandReply {
    bool ok = true;
    std::string json = "null";
    std::optional<std::string> raw;
    std::string raw_type;
};

using Responder = std::function<void(CommandReply)>;

// geometry_changed: the size, place or state settled after a change (once per
// burst, so a drag-resize gives one).
enum class WindowEvent { focused, unfocused, close_requested, destroyed, geometry_changed };

// Why the web view's page process ended under a live window.
enum class WebProcessEnd { crashed, exceeded_memory, terminated_by_api };

// A message the page posts on its message channel,
// window.webkit.messageHandlers.qnMessage.postMessage(value): either a string,
// or {message: string, files: [name, ...]} with the names of the File objects
// that go with it (WebKit hands the host no files, only their names).
struct WebMessage {
    bool is_text = false;  // the message (or its `message` member) is a string
    std::string text;
    std::vector<std::string> files;
};

// Files dropped on the web view from another program: the host takes the
// drop (the web view's own loses it on a loaded machine) and hands it over
// with the point it fell on, in page pixels.
struct OutsideDrop {
    std::vector<std::string> paths;
    double x = 0;
    double y = 0;
};

// A key-down of the web view, named by the key of the first keyboard group
// (so Ctrl+R is the same on every layout).
struct KeyDown {
    enum class Key { other, h, j, r, u, f5 };
    Key key = Key::other;
    bool ctrl = false;
    bool alt = false;
};

struct HostConfig {
    std::string application_id;  // names the web view's data folders
    WindowDescription window;
    bool automation = false;     // WebKit automation for WebDriver
    std::string page_scheme = "qn";
    std::string command_scheme = "ipc";
    std::string files_scheme = "asset";
    // Serves the embedded interface; runs on a worker (see `offload`).
    std::function<SchemeResponse(const SchemeRequest&)> serve_page;
    // Serves the storage-file protocol; runs on a worker (see `offload`).
    std::function<SchemeResponse(const SchemeRequest&)> serve_files;
    // Receives every command; may answer later from any thread.
    std::function<void(CommandRequest, Responder)> on_command;
    // Runs once on the main thread after the window exists: once it has been
    // drawn (or at once for a hidden window), and at the latest before the
    // page's first command.
    std::function<void()> on_setup;
    // Runs when the user or the page asks to close the main window; the host
    // closes nothing by itself.
    std::function<void()> on_close_requested;
    // Every focus change and close request of the main window, before
    // on_close_requested.
    std::function<void(WindowEvent)> on_window_event;
    // Decides every navigation of the main web view; refused when false.
    std::function<bool(const std::string& url)> allow_navigation;
    // A link the page opens in a new window, or clicked with Ctrl or Shift:
    // true when it was opened outside the program.
    std::function<bool(const std::string& url)> open_link_outside;
    // Runs blocking work off the main thread (the runtime's blocking pool).
    std::function<void(std::function<void()>)> offload;
    // Every message of the page's message channel. Main thread.
    std::function<void(const WebMessage&)> on_web_message;
    // A drop of another program's files (see OutsideDrop). Main thread.
    std::function<void(const OutsideDrop&)> on_outside_drop;
    // True: the key skips the window's own key handling and goes only to the
    // page. Main thread.
    std::function<bool(const KeyDown&)> filter_browser_key;
    // "#rrggbb" of the window and the web view until the page paints, so that
    // no frame shows another colour than the page's background.
    std::string background = "#14120f";
    // Runs at the start of every page load, before the page's own scripts.
    std::string page_start_script;
    // The page's web process ended while the window lives. Main thread. The
    // host shows nothing by itself: the program reloads or asks.
    std::function<void(WebProcessEnd)> on_web_process_ended;
};

// Sets the environment the web view's processes read at their start. First
// thing in the process: setting variables is unsafe once other threads run.
void prepare_host_environment();

// Runs the window event loop until `exit_host` is called; returns its code.
int run_host(HostConfig config);

// Ends the event loop; the process then returns the code from `run_host`.
void exit_host(int code);

// Paints the window and the web view behind the page in "#rrggbb" (the page
// background of the theme now shown). Main thread.
void set_page_background(const std::string& hex);

// Loads the interface's first page anew (after its web process ended). Main thread.
void reload_page();

// Ends the page's web process, as a crash would (tests). Main thread.
void end_web_process();

// A native message dialog over the main window, answered without a nested
// loop: `chosen` runs once on the main thread with the index of the button,
// or -1 when the dialog was closed otherwise.
struct ChoiceDialog {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    // A warning asks before an action; otherwise the dialog reports an error.
    bool warning = false;
};
void ask_choice(ChoiceDialog dialog, std::function<void(int)> chosen);

// Sends an event to the page. `payload_json` must be valid JSON. Any thread.
void emit_to_page(const std::string& name, const std::string& payload_json);

// The local paths of the files of the latest drop on the web view, in drop
// order (file URIs only). Main thread.
std::vector<std::string> latest_drop_paths();

// Runs `body` in the page as the body of an async function and hands its
// value as JSON text to `done`, or nothing when it failed, the page is not
// there or `timeout_ms` passed first. Main thread; `done` runs there once.
void ask_page(const std::string& body, unsigned timeout_ms, std::function<void(std::optional<std::string>)> done);

}  // namespace qn::platform

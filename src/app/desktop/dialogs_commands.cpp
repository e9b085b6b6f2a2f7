/*
 * Runs the folder, save and open dialogs without blocking the calling thread. Each pick function
 * logs the opening, wraps the caller's completion in a DialogAnswer and posts a task that shows
 * the dialog; the dialog later calls that answer, which cleans the text, logs the outcome and
 * completes the command. The overloads without a DialogService use the system's one. Tasks copy
 * what they need from the service, since it may be gone before they run.
 */
#include "app/desktop/dialogs_commands.h"

#include <memory>
#include <mutex>
#include <utility>

#include "base/text.h"
#include "platform/main_thread.h"
#include "projects/placement.h"
#include "support/actionlog.h"

namespace qn::app {

namespace {

// The two overloads let DialogAnswer treat a single path and a list alike: no path and an empty
// list both mean nothing was chosen.
bool picked(const std::optional<std::string>& path) { return path.has_value(); }
bool picked(const std::vector<std::string>& paths) { return !paths.empty(); }
// File names may hold bytes that are not UTF-8, while the answer travels to the page as JSON text.
void make_valid(std::optional<std::string>& path) {
    if (path) path = base::text::to_valid_utf8(*path);
}
void make_valid(std::vector<std::string>& paths) {
    for (std::string& path : paths) path = base::text::to_valid_utf8(path);
}

// The answer of one dialog: logged and delivered once. When every copy is
// dropped unanswered (the main loop ended first) it answers nothing chosen.
template <class T>
class DialogAnswer {
public:
    // The state sits behind a shared pointer because the answer is copied into the posted task and
    // into the dialog's callback; all copies must share one `answered` flag.
    DialogAnswer(const DialogService& service, std::string kind, Completion<T> done)
        : state_(std::make_shared<State>(service.log, std::move(kind), std::move(done))) {}

    void operator()(T chosen) const { state_->answer(std::move(chosen)); }

private:
    struct State {
        State(std::function<void(std::string_view, std::string_view)> log_to, std::string kind_name, Completion<T> completion)
            : log(std::move(log_to)), kind(std::move(kind_name)), done(std::move(completion)) {}
        // Runs when the last copy is gone. T{} is no path or an empty list; after a real answer
        // the flag makes this call return at once.
        ~State() { answer(T{}); }
        void answer(T chosen) {
            {
                // The lock covers only the flag. Logging and the completion run after it is
                // released, so a completion that leads to a second answer finds the flag set
                // instead of waiting on its own lock.
                std::lock_guard lock(mutex);
                if (answered) return;
                answered = true;
            }
            make_valid(chosen);
            if (log) log("dialog.result", "kind=" + kind + " picked=" + (picked(chosen) ? "true" : "false"));
            if (done) done(std::move(chosen));
        }
        std::function<void(std::string_view, std::string_view)> log;
        std::string kind;
        Completion<T> done;
        std::mutex mutex;
        bool answered = false;
    };
    std::shared_ptr<State> state_;
};

// Called before the task is posted, so the opening is logged even if the main loop never shows the
// dialog.
void log_open(const DialogService& service, std::string_view kind) {
    if (service.log) service.log("dialog.open", "kind=" + std::string(kind));
}

}  // namespace

DialogService system_dialogs() {
    DialogService service;
    service.folder = platform::show_folder_dialog;
    service.save = platform::show_save_dialog;
    service.open = platform::show_open_dialog;
    service.open_many = platform::show_open_files_dialog;
    service.post = platform::run_on_main;
    service.log = [](std::string_view name, std::string_view detail) {
        // The fixed "app" and "ui" mark the entry's origin; callers give only the name and the
        // detail.
        support::actionlog_append("app", "ui", name, detail, std::nullopt);
    };
    return service;
}

platform::FileTypeFilter save_filter_for(const std::optional<std::string>& ext) {
    // "Png" gives the label "PNG" with the extension "png"; without an extension the result is
    // "JSON" with "json".
    const std::string lower = base::text::lowercase(ext.value_or("json"));
    return platform::FileTypeFilter{base::text::uppercase(lower), {lower}};
}

void pick_directory(const DialogService& service, PickDirectoryArgs args, Completion<std::optional<std::string>> done) {
    log_open(service, "folder");
    // A folder the user chose may take the files the page places next.
    auto remembering = [done = std::move(done)](base::Result<std::optional<std::string>> chosen) {
        // The folder is remembered before `done` runs, so it is already known when the page reacts
        // to the answer. A failure or a dismissed dialog remembers nothing. The text remembered is
        // the one the page gets, since DialogAnswer has cleaned it by now.
        if (chosen && *chosen) projects::chosen_folders().remember(**chosen);
        done(std::move(chosen));
    };
    DialogAnswer<std::optional<std::string>> answer(service, "folder", std::move(remembering));
    platform::FolderDialogRequest request{std::move(args.title)};
    // The dialog function is copied out of the service: with the short overload the service is a
    // temporary that ends when this call returns.
    service.post([folder = service.folder, request = std::move(request), answer]() mutable {
        folder(std::move(request), answer);
    });
}

void pick_directory(PickDirectoryArgs args, Completion<std::optional<std::string>> done) {
    pick_directory(system_dialogs(), std::move(args), std::move(done));
}

void pick_save_file(const DialogService& service, PickSaveFileArgs args, Completion<std::optional<std::string>> done) {
    // Only the arguments differ from pick_save_path, which does the logging and posting, so
    // nothing is logged here.
    pick_save_path(service, platform::SaveDialogRequest{std::move(args.default_name), {save_filter_for(args.ext)}, {}},
                   std::move(done));
}

void pick_save_path(const DialogService& service, platform::SaveDialogRequest request,
                    Completion<std::optional<std::string>> done) {
    // Whatever command asked for it, the kind is "save" both here and in the answer, so the two
    // log entries can be matched.
    log_open(service, "save");
    DialogAnswer<std::optional<std::string>> answer(service, "save", std::move(done));
    service.post([save = service.save, request = std::move(request), answer]() mutable {
        save(std::move(request), answer);
    });
}

void pick_save_file(PickSaveFileArgs args, Completion<std::optional<std::string>> done) {
    pick_save_file(system_dialogs(), std::move(args), std::move(done));
}

namespace {

// Moves the title and the filters out of `args`, so callers must not read those two afterwards.
platform::OpenDialogRequest open_request(PickOpenFileArgs& args) {
    platform::OpenDialogRequest request{std::move(args.title), {}};
    for (OpenFilterArg& filter : args.filters) {
        // An extension is matched as a plain name: no separators or wildcards;
        // a filter of the one extension "*" stands for every file.
        if (filter.extensions == std::vector<std::string>{"*"}) {
            request.filters.push_back({std::move(filter.name), {"*"}});
            continue;
        }
        // Only a list that is exactly "*" was kept above. Here {"*", "png"} and {"png", "a/b"}
        // both shrink to {"png"}.
        std::erase_if(filter.extensions, [](const std::string& ext) {
            return ext.empty() || ext.find_first_of("/\\*?[]") != std::string::npos;
        });
        // A filter that lost all its extensions is dropped whole. If none remains, the request
        // carries no filters.
        if (!filter.extensions.empty()) request.filters.push_back({std::move(filter.name), std::move(filter.extensions)});
    }
    return request;
}

}  // namespace

void pick_open_file(const DialogService& service, PickOpenFileArgs args, Completion<std::optional<std::string>> done) {
    platform::OpenDialogRequest request = open_request(args);
    log_open(service, "open");
    DialogAnswer<std::optional<std::string>> answer(service, "open", std::move(done));
    // The lambda is mutable so that the request can be moved into the dialog call.
    service.post([open = service.open, request = std::move(request), answer]() mutable {
        open(std::move(request), answer);
    });
}

void pick_open_file(PickOpenFileArgs args, Completion<std::optional<std::string>> done) {
    pick_open_file(system_dialogs(), std::move(args), std::move(done));
}

void pick_open_files(const DialogService& service, PickOpenFileArgs args, Completion<std::vector<std::string>> done) {
    platform::OpenDialogRequest request = open_request(args);
    log_open(service, "open-many");
    DialogAnswer<std::vector<std::string>> answer(service, "open-many", std::move(done));
    // Differs from the single-file version in using `open_many`, whose answer is a list, so a
    // dismissed dialog gives an empty one.
    service.post([open = service.open_many, request = std::move(request), answer]() mutable {
        open(std::move(request), answer);
    });
}

void pick_open_any(PickOpenFileArgs args, Completion<base::json::Value> done) {
    // A missing `multiple` counts as false.
    if (args.multiple.value_or(false)) {
        pick_open_files(system_dialogs(), std::move(args), [done = std::move(done)](base::Result<std::vector<std::string>> r) {
            if (!r) return done(std::unexpected(r.error()));
            // An empty list becomes null, so the page sees a dismissed dialog the same way in both
            // modes. One chosen file still arrives as a list of one.
            done(r->empty() ? base::json::Value(nullptr) : base::json::Value(*r));
        });
        return;
    }
    pick_open_file(std::move(args), [done = std::move(done)](base::Result<std::optional<std::string>> r) {
        if (!r) return done(std::unexpected(r.error()));
        // The outer `*` takes the path out of the result and the inner one out of the optional; no
        // path becomes null.
        done(*r ? base::json::Value(**r) : base::json::Value(nullptr));
    });
}

}  // namespace qn::app

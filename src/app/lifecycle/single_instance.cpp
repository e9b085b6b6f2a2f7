/*
 * Gathers project file paths from command lines into one mutex-guarded list and keeps them until
 * the page asks. Both this process's arguments and those of a later start enter through
 * project_arg_from_argv, and qnproject_pending empties the list. The event sent to the page
 * carries no path, so the list must be filled before the event goes out.
 */
#include "app/lifecycle/single_instance.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "platform/host.h"
#include "platform/window.h"

namespace qn::app {

namespace {

bool regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool has_project_suffix(std::string_view arg) {
    const std::string lower = base::text::lowercase(arg);
    return lower.ends_with(".qnproject") || lower.ends_with(".qnd");
}

void PendingProjects::add_from_argv(std::span<const std::string> args,
                                    const std::function<bool(const std::string&)>& is_file) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg.starts_with('-')) continue;
        if (!has_project_suffix(arg) || !is_file(arg)) continue;
        // Compares the text only, so "a.qnd" and "./a.qnd" are both kept.
        if (std::find(paths_.begin(), paths_.end(), arg) != paths_.end()) continue;
        paths_.push_back(arg);
    }
}

std::vector<std::string> PendingProjects::take() {
    std::lock_guard lock(mutex_);
    // The swap under the lock hands a stored path to one caller; a second call gets only what
    // arrived since.
    return std::exchange(paths_, {});
}

PendingProjects& pending_projects() {
    static PendingProjects instance;
    return instance;
}

void project_arg_from_argv(std::span<const std::string> args) { pending_projects().add_from_argv(args, regular_file); }

void second_instance(const platform::SecondStart& start) {
    project_arg_from_argv(start.args);
    platform::emit_to_page(std::string(project_open_event), "null");
    platform::window_show();
    platform::window_set_focus();  // also leaves the minimised state
}

std::vector<std::string> qnproject_pending() { return pending_projects().take(); }

}  // namespace qn::app

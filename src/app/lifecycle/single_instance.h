#pragma once
// Project files handed to the program: on its own command line, or by a
// later start that hands its arguments over and ends.
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/single_instance.h"

namespace qn::app {

inline constexpr std::string_view project_open_event = "qnproject-open";

// True for a name ending in ".qnproject" or ".qnd", in any letter case.
bool has_project_suffix(std::string_view arg);

// Paths as given (not made absolute), in order of arrival, without exact
// duplicates. Any thread.
class PendingProjects {
public:
    // Skips args[0] (the program) and options; keeps existing regular files
    // with a project suffix. `is_file` answers for a path as given.
    void add_from_argv(std::span<const std::string> args, const std::function<bool(const std::string&)>& is_file);
    std::vector<std::string> take();

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

PendingProjects& pending_projects();

// Relative paths are tested against this process's working folder.
void project_arg_from_argv(std::span<const std::string> args);

// A later start handed its arguments over: list its files, tell the page and
// bring the window forward. Main thread.
void second_instance(const platform::SecondStart& start);

// The command: the whole list, which is left empty.
std::vector<std::string> qnproject_pending();

}  // namespace qn::app

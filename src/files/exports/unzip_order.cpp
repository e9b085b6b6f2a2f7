#include "files/exports/unzip_order.h"

#include "base/text.h"

namespace qn::files {

namespace {

// The last component, as a path's file name is read: trailing separators and
// "." components do not count.
std::string_view last_component(std::string_view path) {
    while (true) {
        if (!path.empty() && path.back() == '/') {
            path.remove_suffix(1);
        } else if (path == "." || path.ends_with("/.")) {
            path.remove_suffix(1);
        } else {
            break;
        }
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool unzip_sort_key(std::string_view path) {
    const std::string_view name = last_component(path);
    if (name.empty() || name == "..") return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return true;
    return base::text::lowercase(name.substr(dot + 1)) != "qnd";
}

}  // namespace qn::files

#include "base/file_name.h"

namespace qn::base::file_name {

namespace {

// The index of the dot that splits stem from extension, if any.
std::optional<std::size_t> split_dot(std::string_view name) {
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return dot;
}

}  // namespace

std::optional<std::string_view> name_of(std::string_view path) {
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!last.empty() && last != ".") {
            if (last == "..") return std::nullopt;
            return last;
        }
        if (slash == std::string_view::npos) return std::nullopt;
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

std::optional<std::string_view> extension_of_name(std::string_view name) {
    auto dot = split_dot(name);
    if (!dot) return std::nullopt;
    return name.substr(*dot + 1);
}

std::string_view stem_of_name(std::string_view name) {
    auto dot = split_dot(name);
    return dot ? name.substr(0, *dot) : name;
}

std::optional<std::string_view> extension_of(std::string_view path) {
    auto name = name_of(path);
    if (!name) return std::nullopt;
    return extension_of_name(*name);
}

}  // namespace qn::base::file_name

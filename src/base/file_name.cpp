/*
 * Cuts names out of path text by character search alone, without asking the file system. name_of
 * reduces a path to one component, and extension_of and stem_of both split that at its last dot,
 * so their answers fit together. Their views point into the caller's text and must not outlive it.
 * The device functions cut at the first dot instead.
 */
#include "base/file_name.h"

namespace qn::base::file_name {

std::string_view name_of(std::string_view path) {
    // One pass can uncover another ending: "x/./" loses its slash, then its dot, and the "x/" left
    // over goes round again to give "x".
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path == "/" || path == "." || path.empty()) return {};
        if (!path.ends_with("/.")) break;
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name == ".." ? std::string_view{} : name;
}

std::optional<std::string_view> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return name;
    return name.substr(0, dot);
}

bool names_device(std::string_view name) {
    std::string_view part = name.substr(0, name.find('.'));
    while (part.ends_with(' ')) part.remove_suffix(1);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    auto starts = [&](std::string_view word) {
        if (part.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (upper(part[i]) != word[i]) return false;
        }
        return true;
    };
    for (std::string_view word : {"CON", "PRN", "AUX", "NUL"}) {
        if (part.size() == 3 && starts(word)) return true;
    }
    if (!starts("COM") && !starts("LPT")) return false;
    const std::string_view digit = part.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // The superscript digits take two bytes each in UTF-8, so the one-byte test above cannot match
    // them.
    return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

std::string mend_device_name(std::string name) {
    if (!names_device(name)) return name;
    const std::size_t dot = name.find('.');
    name.insert(dot == std::string::npos ? name.size() : dot, 1, '_');
    return name;
}

}  // namespace qn::base::file_name

/*
 * Turns the text of a copied file list into local paths. Both list forms are split into lines, and
 * each line that is neither empty nor a comment goes through path_of_file_uri, which drops what is
 * not a local file. A bad line is left out without failing the rest.
 */
#include <cstring>
#include <system_error>

#include "base/percent.h"
#include "platform/clipboard.h"

namespace qn::platform {

namespace {

// The views point into `text`, which must outlive them. A final newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// `prefix` must be given in lower case, as only `text` is folded, and only its ASCII letters.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::vector<std::string> paths_of_lines(const std::vector<std::string_view>& lines, std::size_t first) {
    std::vector<std::string> paths;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const auto line = lines[i];
        if (line.empty() || line.starts_with('#')) continue;
        if (auto path = path_of_file_uri(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace

std::string clipboard_os_error(int errnum) {
    return "OSError(" + std::to_string(errnum) + "): " + std::error_code(errnum, std::generic_category()).message();
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    if (!starts_with_no_case(uri, "file:")) return std::nullopt;
    uri.remove_prefix(5);
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        const auto slash = uri.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const auto host = uri.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        uri.remove_prefix(slash);
    }
    if (!uri.starts_with('/')) return std::nullopt;
    // A query or fragment is not part of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    // Decoding comes after the cut, so a "%3F" in a file name stays part of the path as "?".
    auto path = base::percent_decode(uri);
    // A "%00" decodes to a NUL, which would end the path early in system calls.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> paths_of_uri_list(std::string_view text) { return paths_of_lines(lines_of(text), 0); }

std::vector<std::string> paths_of_gnome_copied_files(std::string_view text) {
    auto lines = lines_of(text);
    // Without the "copy" or "cut" line the first line is read as a URI too.
    if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return paths_of_lines(lines, 0);
    return paths_of_lines(lines, 1);
}

}  // namespace qn::platform

/*
 * Turns a local path into a single file name through steps whose order matters. Replacing comes
 * before trimming, so a control character at the end becomes "_" and is not trimmed away as white
 * space; the device guard comes before the cut, so its "_" counts towards the length limit.
 */
#include "fb/outgoing_version.h"

#include "base/text.h"

namespace qn::fb {

namespace {

namespace text = base::text;

constexpr std::size_t max_name_chars = 120;
constexpr std::size_t max_extension_bytes = 10;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Walks by decoded character, so multi-byte characters are copied whole. Bytes that do not decode
// are copied as they stand unless they are one of the listed signs.
std::string replace_unsafe(std::string_view name) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const auto d = text::decode_at(name, at);
        const std::string_view piece = name.substr(at, d.length);
        at += d.length;
        if ((d.valid && is_control(d.scalar)) || (piece.size() == 1 && std::string_view("<>:\"|?*").find(piece[0]) !=
                                                                           std::string_view::npos)) {
            out.push_back('_');
        } else {
            out.append(piece);
        }
    }
    return out;
}

std::string_view trimmed(std::string_view name) {
    name = text::trim_unicode(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

bool is_device_name(std::string_view name) {
    // Only the text before the first dot counts, so "NUL.tar.gz" is a device name too.
    const std::string head = text::lowercase_ascii(name.substr(0, name.find('.')));
    if (head == "con" || head == "prn" || head == "aux" || head == "nul") return true;
    return head.size() == 4 && (head.starts_with("com") || head.starts_with("lpt")) && head[3] >= '0' && head[3] <= '9';
}

std::string cut_long(const std::string& name) {
    if (text::scalar_count(name) <= max_name_chars) return name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= max_extension_bytes) {
        const std::string_view extension = std::string_view(name).substr(dot);
        // The extension includes its dot: ".pdf" leaves 116 characters for the stem. At most 10
        // bytes means at most 10 characters, so this subtraction cannot go below 110.
        const std::size_t keep = max_name_chars - text::scalar_count(extension);
        return std::string(text::cut_chars(std::string_view(name).substr(0, dot), keep)) + std::string(extension);
    }
    return std::string(text::cut_chars(name, max_name_chars));
}

}  // namespace

std::string safe_file_name(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::string replaced = replace_unsafe(path);
    std::string name(trimmed(replaced));
    if (name.empty()) return "file";
    if (is_device_name(name)) name.insert(0, "_");
    return cut_long(name);
}

}  // namespace qn::fb

#include "fb/path_rules.h"

#include <system_error>
#include <vector>

#include "base/text.h"

namespace qn::fb {

namespace fs = std::filesystem;

base::PathParts path_key_components(const fs::path& path) {
    // Names set aside on the way up, the deepest last.
    std::vector<fs::path> aside;
    fs::path probe = path;
    for (;;) {
        std::error_code ec;
        fs::path real = fs::canonical(probe, ec);
        if (!ec) {
            // `real` has no link left and the names aside do not exist, so
            // taking ".." back by text is what the system would do.
            for (auto it = aside.rbegin(); it != aside.rend(); ++it) real /= *it;
            return base::lexical_parts(real);
        }
        fs::path parent = probe.parent_path();
        if (parent.empty() || parent == probe) break;
        if (fs::path name = probe.filename(); !name.empty()) aside.push_back(std::move(name));
        probe = std::move(parent);
    }
    return base::lexical_parts(path);
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
    return base::parts_below(path_key_components(folder), path_key_components(path));
}

std::string strip_verbatim_prefix(std::string_view text) {
    constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
    constexpr std::string_view kVerbatim = "\\\\?\\";
    if (text.starts_with(kVerbatimUnc)) return "\\\\" + std::string(text.substr(kVerbatimUnc.size()));
    if (text.size() >= 6 && text.starts_with(kVerbatim) && text[5] == ':') return std::string(text.substr(kVerbatim.size()));
    return std::string(text);
}

std::optional<std::string> next_lower_component(const base::PathParts& parts, std::size_t& at) {
    if (at >= parts.size()) return std::nullopt;
    return base::text::lowercase_full(parts[at++]);
}

}  // namespace qn::fb

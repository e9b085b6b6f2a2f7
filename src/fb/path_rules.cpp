#include "fb/path_rules.h"

#include <system_error>
#include <vector>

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

}  // namespace qn::fb

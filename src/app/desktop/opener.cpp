/*
 * Tells by its scheme whether a link may leave the program, and starts xdg-open for addresses and
 * folders. The opening functions do not apply the scheme test themselves, so a caller holding a
 * link decides first.
 */
#include "app/desktop/opener.h"

#include <array>

#include "base/process.h"
#include "base/text.h"

namespace qn::app {

bool opens_outside(std::string_view url) {
    static constexpr std::array<std::string_view, 4> schemes{"http:", "https:", "mailto:", "tel:"};
    // Eight characters are enough, as the longest scheme, "mailto:", has seven: "MAILTO:a@b"
    // becomes "mailto:a" and matches.
    const std::string lower = base::text::lowercase_ascii(url.substr(0, 8));
    for (auto scheme : schemes) {
        if (std::string_view(lower).starts_with(scheme)) return true;
    }
    return false;
}

base::Result<void> open_external(const std::string& target) {
    base::ProcessSpec spec;
    spec.program = "xdg-open";
    spec.args = {target};
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::discard();
    // The browser or viewer it starts belongs to the user, not to us.
    spec.tied = false;
    auto child = base::Child::spawn(spec, {});
    if (!child) return std::unexpected(child.error());
    return {};
}

base::Result<void> reveal_in_folder(const std::filesystem::path& path) {
    // "/a/b.txt" opens "/a"; a bare "b.txt" has no parent part and is passed on itself.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
    return open_external(folder.string());
}

}  // namespace qn::app

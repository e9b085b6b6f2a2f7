/*
 * Decides whether one dotted version is newer than another and whether a package address suits a
 * system. Versions become lists of numbers compared from the left, and addresses are sorted by
 * file ending. Neither rule reports errors: a version part without leading digits counts as 0, and
 * an unknown ending is let through.
 */
#include "update/version.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/text.h"

namespace qn::update {
namespace {

std::uint64_t part_number(std::string_view part) {
    std::uint64_t value = 0;
    for (char c : part) {
        // Stops at the first other character: "12-beta" gives 12, while "v2" gives 0.
        if (c < '0' || c > '9') break;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently to a small, wrong
        // number.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;  // beyond 64 bits
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint64_t> version_parts(std::string_view text) {
    text = base::text::trim_unicode(text);
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    // Runs at least once, so an empty text gives one part, 0, and "1..2" gives 1, 0, 2.
    while (true) {
        const auto dot = text.find('.', start);
        parts.push_back(part_number(text.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                      : dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

enum class Kind { none, windows, macos, linux_kind };

Kind package_kind(std::string_view url) {
    // The query and fragment are cut first, so "app.deb?f=a.exe" is judged by ".deb".
    const std::string lower = base::text::lowercase_ascii(url.substr(0, url.find_first_of("?#")));
    struct Ending {
        std::string_view text;
        Kind kind;
    };
    // No ending here is the tail of another, so their order does not matter. A bare ".zip" or
    // ".tar.gz" stays Kind::none.
    static constexpr std::array endings{
        Ending{".exe", Kind::windows},       Ending{".msi", Kind::windows},
        Ending{".dmg", Kind::macos},         Ending{".app.zip", Kind::macos},
        Ending{".app.tar.gz", Kind::macos},  Ending{".appimage", Kind::linux_kind},
        Ending{".deb", Kind::linux_kind},    Ending{".rpm", Kind::linux_kind},
        Ending{".appimage.tar.gz", Kind::linux_kind},
    };
    for (const auto& ending : endings) {
        if (std::string_view(lower).ends_with(ending.text)) return ending.kind;
    }
    return Kind::none;
}

}  // namespace

bool version_newer(std::string_view current, std::string_view candidate) {
    const auto a = version_parts(current);
    const auto b = version_parts(candidate);
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        // The first difference decides: from "1.9.5" to "1.10", 9 against 10 is newer and the 5 is
        // never reached. "1.2" and "1.2.0" are equal.
        if (x != y) return y > x;
    }
    return false;
}

bool package_kind_fits(std::string_view url, std::string_view system) {
    const Kind kind = package_kind(url);
    // Written as exclusions so that Kind::none passes on each system.
    if (system == "windows") return kind != Kind::macos && kind != Kind::linux_kind;
    if (system == "macos" || system == "darwin") return kind != Kind::windows && kind != Kind::linux_kind;
    return kind != Kind::windows && kind != Kind::macos;
}

}  // namespace qn::update

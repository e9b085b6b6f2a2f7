#pragma once
// A part rebuilt from one doc/ already holds: an edit of one record sends
// that record and where it goes, not the whole text of its area.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qn::storage {

// `edits` holds triples in UTF-16 code units (at, cut, count): at unit `at`
// of `base`, `cut` units go and the next `count` units of `sent` come in.
// The edits go up the base without overlapping and use all of `sent`; none
// when they do not fit the texts or would split a surrogate pair.
std::optional<std::string> patched_text(std::string_view base, std::string_view sent,
                                        std::span<const std::uint64_t> edits);

}  // namespace qn::storage

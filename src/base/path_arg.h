#pragma once
// Texts from the page that become paths or parts of paths (names, stamps,
// folders). The system reads a path only up to its first NUL, so such a text
// would name another file than the one it shows: it is refused before any
// file operation.
#include <string_view>

#include "base/error.h"

namespace qn::base {

// The refusal of a plain path argument that has no naming rule of its own.
inline constexpr std::string_view nul_in_path_text = "путь содержит символ NUL";

bool holds_nul(std::string_view text);

// Nothing, or `refusal` when `text` holds a NUL.
Result<void> refuse_nul(std::string_view text, std::string_view refusal = nul_in_path_text);

}  // namespace qn::base

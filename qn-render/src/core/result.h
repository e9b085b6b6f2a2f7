#pragma once
// Results of the render engine: a value or the text of what failed.
#include <expected>
#include <string>

namespace qn::render {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qn::render

#pragma once
// The one server-sent-events splitter: fed the body piece by piece as it
// arrives, it keeps the unfinished rest and hands back the data of every
// event that is complete.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qn::ai {

// The data texts of the events this piece completed, in body order. The
// buffer keeps only the unfinished rest; a final event without its blank
// line stays there.
std::vector<std::string> sse_take_events(std::string& buffer, std::string_view piece);

// A rest longer than this is a line or event that never ends.
inline constexpr std::size_t sse_rest_cap = 16u << 20;

}  // namespace qn::ai

#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), strict on reading:
// padding required and canonical, no white space, no set bits after the
// content. The decoder's messages reach the interface inside error texts, so
// they are fixed: "Invalid symbol {byte}, offset {index}.",
// "Invalid last symbol {byte}, offset {index}.", "Invalid padding",
// "Invalid input length: {count}".
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::base::base64 {

// Padded to a multiple of four characters, no line breaks; "" for no bytes.
std::string encode(std::string_view bytes);

// The bytes, or the first fault in the order the checks run: a stray last
// character of a text one longer than whole quads, then every character
// before the final quad, then the final quad (a misplaced "=", a character
// after padding, a lone data character, missing padding, set low bits).
Result<std::string> decode(std::string_view text);

}  // namespace qn::base::base64

#pragma once
// Percent-encoding of URI components.
#include <string>
#include <string_view>

namespace qn::base {

// Decodes %XX escapes; a malformed escape is kept as it is. "+" stays "+".
std::string percent_decode(std::string_view text);

// Encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~), and
// "/" too unless `keep_slash`.
std::string percent_encode(std::string_view text, bool keep_slash = false);

// application/x-www-form-urlencoded: A-Z a-z 0-9 * - . _ kept, a blank as
// "+", every other byte as %XX.
std::string form_urlencode(std::string_view text);

}  // namespace qn::base

#pragma once
// The one error of the review code: what a failed call to the review service
// or a review command gives back, and its four-key JSON form that commands
// reject with and review events carry as `err`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qn::fb {

struct FbError {
    std::uint16_t http = 0;  // status of the reply that carried it; 0 without one
    std::string code;        // "net:timeout", "http:404", "fb_off", the service's own code …
    std::string message;     // the service's text, at most 400 characters; empty for local errors
    base::json::Value data;  // the error reply's other members; null for local errors
};

template <class T>
using FbResult = std::expected<T, FbError>;

inline constexpr std::size_t kFbMessageChars = 400;

// The service's message as the error keeps it: its first 400 characters
// (Unicode scalar values, so Cyrillic is never cut inside a letter).
std::string cut_fb_message(std::string_view message);

// A locally made error: http 0, empty message, data null.
FbError fb_error(std::string_view code);
// The same as the failure of a result.
inline std::unexpected<FbError> fb_fail(std::string_view code) { return std::unexpected(fb_error(code)); }

// {"http", "code", "message", "data"}, all four always present.
base::json::Value error_to_json(const FbError& error);

}  // namespace qn::fb

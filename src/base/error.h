#pragma once
// Errors are values: every fallible operation returns Result<T>.
#include <expected>
#include <string>
#include <utility>

namespace qn::base {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// "<message> (os error N)" with the system's own message for errno value N.
Error os_error(int errnum);
// The same for the current errno.
Error last_os_error();

}  // namespace qn::base

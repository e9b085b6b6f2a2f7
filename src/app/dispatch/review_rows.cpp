/*
 * Turns a review call's error, or the message of an exception caught around its body, into the
 * shell's review error, so both reach the page in one shape.
 */
#include "app/dispatch/review_rows.h"

#include <string>

namespace qn::app {

ReviewError review_error_of(const fb::FbError& error) {
    return ReviewError{error.code, error.message, static_cast<std::int64_t>(error.http), error.data};
}

namespace detail {

platform::CommandReply review_internal(std::string_view why) {
    return reject_review(ReviewError{"internal", std::string(why), 0, nullptr});
}

}  // namespace detail

}  // namespace qn::app

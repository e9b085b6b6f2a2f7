/*
 * Pins the text made from a system error number, given directly or taken from errno: the system's
 * message, then the number in brackets.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "base/error.h"

namespace {

TEST(OsError, SystemMessageAndNumber) {
    struct Case {
        int errnum;
        const char* message;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory (os error 2)"},
        {EACCES, "Permission denied (os error 13)"},
        {ENOSPC, "No space left on device (os error 28)"},
        {99999, "Unknown error 99999 (os error 99999)"},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::base::os_error(c.errnum).message, c.message);
}

TEST(OsError, LastOsErrorReadsErrno) {
    // Set right before the call, because library calls in between may change errno.
    errno = EEXIST;
    EXPECT_EQ(qn::base::last_os_error().message, "File exists (os error 17)");
}

}  // namespace

#pragma once
// The calendar credentials kept in the credential store, in their stored
// form: {"access_token":…,"refresh_token":…,"expires_at":…}, compact.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::calendar {

struct TokenBlob {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;  // Unix seconds from which the access token counts as expired
};

base::Result<std::string> write_token_blob(const TokenBlob& blob);

// All three members required, others skipped; a repeated member, a wrong
// type or trailing text fails with the reader's description and position.
base::Result<TokenBlob> read_token_blob(std::string_view text);

// now + expires_in - 60, held at the limits of a signed 64-bit integer.
std::int64_t expires_at_from(std::int64_t now, std::int64_t expires_in);

// The answer's `expires_in` when it is an integer that fits a signed 64-bit
// integer, else 3600.
std::int64_t expires_in_of(const base::json::Record& answer);

}  // namespace qn::calendar

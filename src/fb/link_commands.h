#pragma once
// The share link commands: each is one call to the service with the body
// built from the page's arguments after trimming, answered as the service
// answered. None keeps anything; the page asks for the links again after.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::size_t kLinkAliasChars = 40;

// A text trimmed of Unicode white space at both ends; none when absent or
// blank.
std::optional<std::string> given_text(const std::optional<std::string>& text);

// {code, share_email: true, email} when sharing with an e-mail that is not
// blank, else {code, share_email: false}; code and e-mail trimmed.
base::json::Value link_request_body(std::string_view code, bool share_email, const std::optional<std::string>& email);

struct LinkTerms {
    std::optional<std::string> until;  // "YYYY-MM-DD" from the page; not checked here
    std::optional<std::string> label;
};

FbResult<base::json::Value> link_request(const FbState* state, std::string_view code, bool share_email,
                                         const std::optional<std::string>& email,
                                         const KeySource& key = account_key_source());
// The code is sent trimmed even when that leaves it empty.
FbResult<base::json::Value> link_preapprove(const FbState* state, std::string_view code, const LinkTerms& terms,
                                            const KeySource& key = account_key_source());
// A refusal sends {allow: false} alone, whatever the terms say.
FbResult<base::json::Value> link_decide(const FbState* state, std::int64_t link_id, bool allow, const LinkTerms& terms,
                                        const KeySource& key = account_key_source());
FbResult<base::json::Value> link_until(const FbState* state, std::int64_t link_id, const LinkTerms& terms,
                                       const KeySource& key = account_key_source());
// The alias cut to its first 40 characters; none or blank clears it.
FbResult<base::json::Value> link_alias(const FbState* state, std::int64_t link_id,
                                       const std::optional<std::string>& alias,
                                       const KeySource& key = account_key_source());
FbResult<base::json::Value> link_remove(const FbState* state, std::int64_t link_id,
                                        const KeySource& key = account_key_source());

}  // namespace qn::fb

#pragma once
// Signing in with the account key from the settings: the key checked with
// the review profile call, kept in the credential store only when the
// service did not refuse it, checked again later, and removed on signing
// out. The key itself is never answered, logged or put into an event.
//
// A check answers one of
//   {"state": "signed_in", "name", "email", "code"}  the service knows the key
//   {"state": "refused", "http", "code"}           401 or 403: the key does not fit
//   {"state": "offline", "code"}                   no answer ("net:…")
//   {"state": "unchecked", "http", "code"}         another answer, or the exchange
//                                                  switched off here ("fb_off"):
//                                                  the key could not be checked
//   {"state": "none"}                              no key is stored (account_key_check)
#include <string>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

// The key's own refusal before anything is sent: blank, or holding a control
// character that no header may carry.
inline constexpr std::string_view kBadKeyCode = "key_bad";

// How long one check waits for the service.
inline constexpr std::chrono::seconds kKeyCheckTimeout{15};

// The check of `key` alone; nothing stored. With a store whose exchange is
// switched off nothing is sent (the program does not call the review
// service then) and the answer is "unchecked" with "fb_off".
base::json::Value check_account_key(const std::string& key, const FbState* state);

// account_key_save {key}: the key trimmed, checked, and stored unless it
// was refused; the check's answer with "stored". "key_bad" for a blank key
// or one with control characters, "key_store" when storing fails.
FbResult<base::json::Value> save_account_key(const std::string& key, const FbState* state);

// account_key_check: the stored key checked again, {"state": "none"}
// without one; "key_store" when the store fails.
FbResult<base::json::Value> recheck_account_key(const FbState* state, const KeySource& key = account_key_source());

// account_key_state: {"present": whether a key is stored}; nothing is sent.
FbResult<base::json::Value> account_key_presence(const KeySource& key = account_key_source());

// account_key_remove: the stored key removed ("Выйти"); no key is no error.
FbResult<void> sign_out();

}  // namespace qn::fb

#pragma once
// The user's own profile on the review service: a new share code, the name
// and the request switch saved, and the profile deleted, after which this
// computer's queue and cache are emptied and the exchange is off here.
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/store/cache.h"

namespace qn::fb {

inline constexpr std::size_t kProfileNameChars = 60;

// `name` trimmed and cut to 60 characters ("" when blank) and
// `requests_enabled`, each only when given; {} with neither.
base::json::Value me_save_body(const std::optional<std::string>& name, std::optional<bool> requests_enabled);

// fb_rotate_code: the service's answer; the cached profile keeps the old
// code until it is loaded or saved again.
FbResult<base::json::Value> rotate_code(const FbState* state, const KeySource& key = account_key_source());

// fb_me_save: the saved profile as the service answered it ("net:parse"
// with status 200 when that is no profile), also into the cache when there
// is a store.
FbResult<base::json::Value> me_save(const FbState* state, const std::optional<std::string>& name,
                                    std::optional<bool> requests_enabled, const KeySource& key = account_key_source());

// fb_me_delete: DELETE /v1/fb/me, then under the store lock `off_at` first,
// an empty journal and an empty cache, and "fb.me.delete" with the counts;
// the "off" event once `off_at` is kept, and the online flag cleared. A store
// file left unwritten makes the answer "disk:io" with `unsaved` (the files)
// and `answer` (the service's) in its data. Received files, sent copies, the
// registry and the drafts stay.
FbResult<base::json::Value> me_delete(FbState* state, const KeySource& key = account_key_source(),
                                      SecondsClock clock = nullptr);

}  // namespace qn::fb

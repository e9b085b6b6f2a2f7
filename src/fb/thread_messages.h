#pragma once
// The discussion of a review thread: messages queued in the journal and
// sent at once, read, reacted to and deleted. Only sending keeps anything
// locally; the other three are one call to the service each.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "fb/api/api_call.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::size_t kMessageMaxChars = 4000;

// Refuses a thread id below 1 and a text of no or more than 4,000 scalar
// values ("bad_request"); else appends a new job under the store lock and
// answers its id ("disk:io" when the journal cannot be saved).
FbResult<std::string> queue_message(const std::filesystem::path& folder, std::int64_t thread_id, std::string text,
                                    std::optional<std::int64_t> version_id, std::optional<base::json::Value> anchor);

// Under the store lock: every message job with this id leaves the journal;
// a journal that cannot be saved is ignored.
void journal_remove_msg(const std::filesystem::path& folder, std::string_view job_id);

// {"emoji": the trimmed text} for 1 to 16 UTF-8 bytes, else {"emoji": null},
// which clears the reaction.
base::json::Value react_body(std::optional<std::string_view> emoji);

// "after" and then "changes_since", each only when above 0.
std::vector<std::pair<std::string, std::string>> messages_query(std::optional<std::int64_t> after,
                                                                std::optional<std::int64_t> changes_since);

// The request with the key fetched after the off check.
FbResult<FbRequest> keyed_request(const FbState* state, const KeySource& key, std::string_view method,
                                  std::string_view path_template, std::int64_t id,
                                  std::optional<base::json::Value> body = std::nullopt);
// The same request sent once; the answer as it came.
FbResult<base::json::Value> direct_call(const FbState* state, const KeySource& key, std::string_view method,
                                        std::string_view path_template, std::int64_t id,
                                        std::optional<base::json::Value> body = std::nullopt,
                                        std::vector<std::pair<std::string, std::string>> query = {});

struct MessageSend {
    std::int64_t thread_id = 0;
    std::string text;
    std::optional<std::int64_t> version_id;
    std::optional<base::json::Value> anchor;
};

// fb_message_send: the call context first (so nothing is queued while the
// exchange is off or without a key), then the job and one try. {id, job}
// once sent; {queued: true, job, err} after a transient failure, which
// wakes the engine; any other failure is the answer, the job left stuck.
FbResult<base::json::Value> message_send(FbState* state, MessageSend message,
                                         const KeySource& key = account_key_source());
FbResult<base::json::Value> messages_reply(const FbState* state, std::int64_t thread_id,
                                           std::optional<std::int64_t> after, std::optional<std::int64_t> changes_since,
                                           const KeySource& key = account_key_source());
// Logged as "fb.msg.react" with the call's outcome.
FbResult<base::json::Value> message_react(const FbState* state, std::int64_t message_id,
                                          std::optional<std::string> emoji, const KeySource& key = account_key_source());
FbResult<base::json::Value> message_delete(const FbState* state, std::int64_t message_id,
                                           const KeySource& key = account_key_source());

}  // namespace qn::fb

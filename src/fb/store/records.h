#pragma once
// The records of the review journal, shared by the store, the service client,
// the engine and the review commands. Members stand in the order the journal
// writer puts them (and the order of each record's array form).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/engine_hooks.h"

namespace qn::fb {

// Where one file's bytes go. The empty target until the job is declared.
struct UpFile {
    std::int64_t file_id = 0;
    std::string url;  // pre-signed: never in a log line or a reply
    std::vector<std::pair<std::string, std::string>> headers;  // likewise
    std::int64_t expires_at = 0;
    bool done = false;
    bool renew = false;
};

// One local file of an upload job.
struct UpSrc {
    std::string path;
    std::string name;
    std::string mime;
    std::uint64_t size = 0;
    std::string sha256;
    std::string role;
    std::optional<std::string> item_id;
    std::optional<std::string> group_id;
    UpFile up;
};

// One queued upload: a version, a re-upload (kind "version" with
// `reupload`) or an answer.
struct UpJob {
    std::string id;
    std::string idem;
    std::string kind;
    std::string session;
    std::int64_t link_id = 0;
    std::string title;
    std::string thread_kind;
    std::optional<std::int64_t> version_id;
    bool share_effect_settings = false;
    std::optional<std::int64_t> addition;
    std::optional<std::string> source;
    std::optional<std::string> preset;
    base::json::Value layout;  // null when missing
    std::optional<std::int64_t> thread_id;
    std::optional<std::int64_t> declared_id;
    std::optional<std::int64_t> n;
    std::vector<UpSrc> files;
    bool committed = false;
    std::int64_t created_at = 0;
    std::uint32_t fails = 0;
    std::string last_err;
    bool stuck = false;
    bool new_thread = false;
    std::optional<Prep> prep;
    std::optional<std::int64_t> reupload;
};

inline constexpr std::size_t kUpJobMembers = 25;

// One file of a received item.
struct DlFile {
    std::int64_t file_id = 0;
    std::string name;
    std::string mime;
    std::string role;
    std::optional<std::string> item_id;
    std::optional<std::string> group_id;
    std::uint64_t size = 0;
    std::string sha256;
    bool done = false;
};

// One received version or answer still to download; named by (kind, id).
struct DlJob {
    std::string kind;  // "version" or "answer"
    std::int64_t id = 0;
    std::int64_t thread_id = 0;
    std::int64_t n = 0;
    std::vector<DlFile> files;
    std::optional<std::int64_t> expires_at;
    base::json::Value layout;
    std::int64_t created_at = 0;
    std::uint32_t fails = 0;
    std::string last_err;
    bool no_space = false;
    // Checksum mismatches, counted apart from `fails`: a body that keeps
    // arriving wrong is no network trouble that waiting cures.
    std::uint32_t mismatches = 0;
    // Set on a failure that trying again will not cure; the engine leaves
    // the job alone until a retry clears it.
    bool stuck = false;
};

// One outgoing message the service has not taken yet.
struct MsgJob {
    std::string id;
    std::string idem;
    std::int64_t thread_id = 0;
    std::string text;
    std::optional<std::int64_t> version_id;
    std::optional<base::json::Value> anchor;  // never a null value when present
    std::int64_t created_at = 0;
    std::uint32_t fails = 0;
    std::string last_err;
    bool stuck = false;
};

// journal.json: the offline queue. `v` is kept as read, never judged.
struct Journal {
    std::uint32_t v = 0;
    std::vector<UpJob> ups;
    std::vector<DlJob> dls;
    std::vector<MsgJob> msgs;

    bool empty() const { return ups.empty() && dls.empty() && msgs.empty(); }
};

// The preparation the interface asks for with a version.
struct PrepReq {
    std::string kind;
    base::json::Value snapshot;
    double dur = 0;
};

// ---- Creating and reading jobs -------------------------------------------

// A new upload job of `kind` with what every creator sets: one fresh
// identifier as `id` and `idem`, `created_at` = `now`, no failures, not
// committed, not declared. The creator fills in the rest.
UpJob new_up_job(std::string kind, std::int64_t now);
// An answer's `addition`: kept only when above 0.
std::optional<std::int64_t> answer_addition(std::optional<std::int64_t> requested);
// A new message job: one fresh identifier as `id` and `idem`.
MsgJob new_msg_job(std::int64_t thread_id, std::string text, std::optional<std::int64_t> version_id,
                   std::optional<base::json::Value> anchor, std::int64_t now);

// The words after `idem` and a full stop in the "Idempotency-Key" header.
enum class IdemLabel { thread, version, reupload, answer, message };
std::string idempotency_key(std::string_view idem, IdemLabel label);
// What declaring `job` is: "answer", "reupload" or "version".
IdemLabel declare_label(const UpJob& job);

// What the engine does next with an upload job, tested in this order.
enum class UpState { stuck, waiting_for_prep, committed, needs_thread, needs_declaration, uploading, ready_to_commit };
UpState up_job_state(const UpJob& job);

// `prep` of a send request: null (or missing) for none. `kind` must be a
// string; `dur`, when given, a number (null refused).
base::Result<std::optional<PrepReq>> de_prep_req(const base::json::Value& prep);
// The job's preparation from a request: `dur` below or at 0 gives 0.
Prep prep_from_request(const PrepReq& request, std::string out);

}  // namespace qn::fb

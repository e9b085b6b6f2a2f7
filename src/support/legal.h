#pragma once
// The consent state: which legal documents and consents the user accepted
// and at which version, the model licences acknowledged, the choice on
// anonymous crash reports, the versions the maker's service publishes, and
// the consent actions still to be delivered to it. One instance per process
// behind the consent lock, mirrored in legal.json in the settings folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::support {

struct Acceptance {
    std::string version;
    std::string ui_text_sha256;
    std::string lang;
    std::string at;

    bool operator==(const Acceptance&) const = default;
};

// One consent action waiting for delivery.
struct Pending {
    std::string action;  // "accept" or "revoke"
    std::string doc;
    std::string version;
    std::string ui_text_sha256;
    std::string lang;
    std::string app_version;
    std::string at;
    std::string email;  // accept records of "consent_mailing" only

    bool operator==(const Pending&) const = default;
};

struct LegalFile {
    std::map<std::string, Acceptance> accepted;
    std::map<std::string, std::string> models;  // model id -> moment of the acknowledgement
    std::vector<Pending> queue;                 // oldest first
    std::map<std::string, std::optional<std::string>> versions;  // none: published without a usable version
    std::map<std::string, std::string> urls;
    std::string versions_at;
    std::optional<bool> crash_anon;  // none: never chosen, read as true
    std::map<std::string, std::string> asked;
    // Where the state is saved; never written into the file. Unset: the state
    // lives in memory only.
    std::optional<std::filesystem::path> path;

    bool operator==(const LegalFile&) const = default;
};

inline constexpr std::string_view kEmbeddedVersion = "1.1";
inline constexpr std::size_t kLegalQueueLimit = 64;
inline constexpr std::string_view kLegalFileName = "legal.json";
inline constexpr std::string_view kAcceptAction = "accept";
inline constexpr std::string_view kRevokeAction = "revoke";
inline constexpr std::string_view kMailingConsent = "consent_mailing";

// The live state and its lock; hold the lock only briefly.
std::mutex& consent_lock();
LegalFile& live_legal_state();

// One of the seven names the state knows, compared byte for byte.
bool legal_doc_known(std::string_view doc);
// "неизвестный документ: {doc}".
base::Error unknown_doc_error(std::string_view doc);

// ---- Version texts -------------------------------------------------------------

// Numbers separated by "." or "-", each decimal with an optional leading "+"
// and within 64 bits, white space trimmed around the whole; none otherwise.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text);
// `have` is not lower than `floor`; an empty floor and equal texts always
// pass, a text that does not parse fails otherwise. A longer list that
// starts with the shorter is the greater.
bool version_at_least(std::string_view have, std::string_view floor);
// The version an acceptance of `doc` records now: the published one, or
// "1.1" when none is published, when it is blank, and for "license" and
// "offer" when it is below "1.1".
std::string legal_required_version(const LegalFile& state, std::string_view doc);

// ---- Moments -----------------------------------------------------------------------

using LegalClock = std::chrono::system_clock;
// RFC 3339 in UTC with "+00:00", the fraction only as long as needed.
std::string legal_moment(LegalClock::time_point moment);
std::string legal_now();

// ---- The file ------------------------------------------------------------------------

// The strict reading: one JSON object, no byte-order mark, nothing after it,
// every value of its type, the required keys of each record there, no key
// repeated at the top or inside a record (a name repeated inside a map: the
// later wins). Unknown keys are dropped. The path stays unset.
base::Result<LegalFile> legal_file_parse(std::string_view text);
// Two-space indentation, one key per line, the keys in the file's order, maps
// in byte order, `email` left out when empty; ends with a newline.
std::string legal_file_text(const LegalFile& state);
// The maps as JSON objects in byte order of their keys (the file and the
// summary write them alike); a version without a value is null.
base::json::Record legal_accepted_json(const std::map<std::string, Acceptance>& accepted);
base::json::Record legal_versions_json(const std::map<std::string, std::optional<std::string>>& versions);
base::json::Record legal_texts_json(const std::map<std::string, std::string>& texts);
// Writes the state through the atomic write when its path is set; a failure
// changes nothing (the next save writes it all). The caller holds the lock.
void legal_save(const LegalFile& state);

// Replaces the live state with legal.json of `folder` (none: the state stays
// in memory only, empty). An absent file gives the empty state; an unusable
// one is renamed to "legal.json.bad-<unix seconds>", named on standard error
// and in the action log ("legal.file_bad"), and the state starts empty.
enum class LegalLoad { no_folder, absent, loaded, set_aside };
LegalLoad legal_load(const std::optional<std::filesystem::path>& folder,
                     LegalClock::time_point now = LegalClock::now());

// ---- Changes (the caller holds the lock) ----------------------------------------

// Appends `record`; past 64 records the oldest accept record goes, or the
// oldest revocation when no accept record is left, with the action-log entry
// "legal.queue_drop". A revocation never gives way to an acceptance.
void legal_queue_add(LegalFile& state, Pending record);
// Removes the document's acceptance and its undelivered accept records, and
// queues a revoke record, unless an accept record was removed while no
// delivery runs and nothing of the document is left queued (the service
// never heard of it then).
void legal_revoke_local(LegalFile& state, std::string_view doc, std::string_view lang, std::string_view at,
                        bool delivery_running);

}  // namespace qn::support

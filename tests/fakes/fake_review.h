#pragma once
// A loopback double of the maker's review service: the "/v1/fb/" routes
// answered from plain records kept in memory, answers scripted per method
// and path (once or always) ahead of them, and a record of every request.
// Later review work adds its routes to answer_builtin().
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_google.h"
#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kReviewMePath = "/v1/fb/me";
inline constexpr const char* kReviewKeyHeader = "x-qn-key";

struct ReviewThread {
    std::int64_t id = 0;
    std::int64_t link_id = 0;
    std::string kind = "design";
    std::string title;
    std::string status = "open";
    // Thread talk: who receives the works ("in": this user), and the marks.
    std::string direction = "in";
    std::int64_t seen_upto = 0;
    std::int64_t read_upto_me = 0;
    std::int64_t read_upto_peer = 0;
};

struct ReviewVersion {
    std::int64_t id = 0;
    std::int64_t thread_id = 0;
    std::int64_t n = 0;
    std::string status = "declared";
    std::vector<std::int64_t> file_ids;
    std::int64_t created_at = 0;
};

struct ReviewAnswer {
    std::int64_t id = 0;
    std::int64_t version_id = 0;
    std::vector<std::int64_t> file_ids;
};

struct ReviewMessage {
    std::int64_t id = 0;
    std::int64_t thread_id = 0;
    std::string text;
    std::optional<std::int64_t> version_id;
    std::string from = "me";  // "me" or "peer"
    nlohmann::ordered_json anchor;  // null when none
    std::int64_t created_at = 0;
    std::int64_t changed_at = 0;
    bool deleted = false;
    nlohmann::ordered_json reactions = nlohmann::ordered_json::object();  // side → emoji
};

// A share link as this user sees it: on the `send_to` side the user sends
// works to the other user, on the `accept_from` side the user receives them.
struct ReviewLink {
    std::int64_t id = 0;
    std::string side = "send_to";  // or "accept_from"
    std::string code;              // the other user's share code
    std::string name;              // the other user's name
    std::optional<std::string> email;  // what the other user shares
    std::optional<std::string> label;
    std::optional<std::string> alias;
    std::string status = "pending";    // "pending", "allowed", "declined", "preapproved", "expired", "disabled"
    std::optional<std::string> until;
    std::int64_t created_at = 0;
    std::int64_t extend_asked_at = 0;
    std::optional<std::int64_t> extend_retry_at;
    bool shares_email = false;  // this user's e-mail shared on a request
};

// Another user the double knows by share code, whom a link request can reach.
struct ReviewPeer {
    std::string name;
    bool requests_enabled = true;
};

// Where a declared file goes: a pre-signed address and what reached it.
struct StorageTarget {
    std::int64_t file_id = 0;
    std::string url;
    std::string bytes;
    bool done = false;
    std::string mime;
    std::uint64_t size = 0;                      // as declared
    std::map<std::string, std::string> headers;  // of the last PUT, names in lower case
    int puts = 0;
    std::vector<int> refuse;                     // statuses answered to the next PUTs, in turn
};

struct ReviewState {
    nlohmann::ordered_json me;  // the profile of GET /v1/fb/me
    std::vector<ReviewThread> threads;
    std::vector<ReviewVersion> versions;
    std::vector<ReviewAnswer> answers;
    std::vector<ReviewMessage> messages;
    std::vector<ReviewLink> links;
    std::map<std::string, ReviewPeer> peers;  // share code → user
    std::int64_t extend_every = 86400;        // the least seconds between two asks to extend one link
    std::int64_t link_now = 0;                // the clock of links and asks; 0: the real one
    bool me_deleted = false;                  // after DELETE /v1/fb/me the profile routes answer 404
    std::vector<StorageTarget> targets;
    std::int64_t next_id = 1000;
    std::map<std::string, std::int64_t> message_keys;  // Idempotency-Key → message id
    std::map<std::string, std::int64_t> thread_keys;   // Idempotency-Key → thread id
    std::map<std::string, std::int64_t> declare_keys;  // Idempotency-Key → version or answer id
    std::int64_t upload_expires_at = 0;                // of every target handed out; 0: an hour ahead
    std::vector<int> commit_refusals;                  // commits answered "upload_incomplete" anyway, in turn
    std::vector<std::int64_t> committed;               // version and answer ids, in commit order
    std::chrono::milliseconds put_hold{0};              // every storage PUT's answer waits this long
    // What GET /v1/fb/inbox answers: these thread records and this time.
    nlohmann::ordered_json inbox = nlohmann::ordered_json::array();
    std::int64_t server_time = 1000;
    // With it the inbox also lists the double's own threads with their
    // versions and unread messages, after the planted records.
    bool live_inbox = false;
    // What each answer of GET …/messages offers as reactions.
    nlohmann::ordered_json reactions_allowed = nlohmann::ordered_json::array({"👍", "❤️", "🔥", "😂", "👀", "✅"});
};

// A file of a received version or answer: listed by GET …/files and served
// from storage at "/storage/dl/<file_id>" with the route's behaviour.
struct ReviewDlFile {
    std::int64_t file_id = 0;
    std::string name;
    std::shared_ptr<FileRoute> route;
    std::optional<std::string> sha256;  // what the listing declares; none: the digest of the bytes
    std::optional<std::uint64_t> size;  // none: the length of the bytes
    std::string mime = "video/mp4";
    std::string role = "main";
};

// A received item the double offers: "version" or "answer" and its id.
struct ReviewDlItem {
    std::string kind = "version";
    std::int64_t id = 0;
    std::vector<ReviewDlFile> files;
    nlohmann::ordered_json layout = nullptr;
    int acknowledged = 0;  // POST …/downloaded requests that reached it
};

// The lower-case hex SHA-256 of `bytes`.
std::string review_sha256(std::string_view bytes);

// What the double hands out where the service draws at random: a share code
// of 26 base-32 letters (130 bits) and a link id below 2^53, the largest
// integer the page reads exactly.
std::string random_share_code();
std::int64_t random_link_id();

// A profile with every field and a few limits, as the service sends it.
nlohmann::ordered_json default_review_profile();

struct ReviewReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool once = false;                   // used by one request, then gone
    std::chrono::milliseconds delay{0};  // before the head
    bool drop = false;                   // the head, then the connection ends mid-body
    std::function<void()> on_send;       // run on the double's thread just before the answer goes out

    static ReviewReply json(int status, const nlohmann::ordered_json& body, bool once = false);
    static ReviewReply text(int status, std::string body, std::string type = "text/plain", bool once = false);
};

struct ReviewRequest {
    std::string method;
    std::string path;  // decoded
    Members query;     // in the order sent, "+" read as a blank
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class FakeReview {
public:
    FakeReview();
    explicit FakeReview(FakeService::Options options);
    ~FakeReview();
    FakeReview(const FakeReview&) = delete;
    FakeReview& operator=(const FakeReview&) = delete;

    unsigned port() const { return service_.port(); }
    std::string base_url() const { return service_.base_url(); }
    const std::filesystem::path& ca_file() const { return service_.ca_file(); }
    FakeService& service() { return service_; }

    // Answers `method` at `path` (a pattern) ahead of the built-in routes.
    // A later script for the same route is tried first; a once-script is
    // used up by its request.
    void script(const std::string& method, const std::string& path, ReviewReply reply);

    // Requests to "/v1/fb/" in arrival order (optionally of one method and path).
    std::vector<ReviewRequest> requests() const;
    std::vector<ReviewRequest> requests(const std::string& method, const std::string& path) const;
    // Lists `item` under GET /v1/fb/{versions|answers}/{id}/files, answers
    // its POST …/downloaded, and serves each file's route from storage;
    // replaces an item of the same kind and id.
    void offer_item(ReviewDlItem item);
    // The address a listed file is fetched from.
    std::string storage_url(std::int64_t file_id) const;
    // Where a declared file's bytes go.
    std::string upload_url(std::int64_t file_id) const;
    int acknowledged(const std::string& kind, std::int64_t id) const;

    // Forgets the requests and the scripts; the records stay.
    void clear();

    // The records under the double's lock.
    template <class F>
    auto with_state(F&& f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }

    void stop();

private:
    struct Script {
        std::string method;
        std::string path;
        ReviewReply reply;
    };
    void answer(const ReviewRequest& request, ReviewReply& out);
    bool answer_builtin(const std::string& method, const std::string& path, ReviewReply& out);
    // Threads, declarations, target renewal, commits and the storage PUT
    // targets at "/storage/up/<file_id>" (fake_review_uploads.cpp).
    bool answer_uploads(const ReviewRequest& request, ReviewReply& out);
    void serve_upload_storage();
    // Messages, reactions, deletion and the thread marks (fake_review_threads.cpp).
    bool answer_thread_talk(const ReviewRequest& request, ReviewReply& out);
    // The inbox: the planted records, then, when live, the double's own threads.
    nlohmann::ordered_json inbox_threads() const;
    // Share links and asks to extend them (fake_review_links.cpp).
    bool answer_links(const ReviewRequest& request, ReviewReply& out);
    // The own profile saved, its code rotated and the profile deleted
    // (fake_review_account.cpp).
    bool answer_account(const ReviewRequest& request, ReviewReply& out);

    FakeService service_;
    mutable std::mutex mutex_;
    ReviewState state_;
    std::vector<Script> scripts_;  // newest first
    std::vector<ReviewDlItem> items_;
    bool answer_item(const std::string& method, const std::string& path, ReviewReply& out);
    std::atomic<bool> stopping_{false};
};

}  // namespace qn::fakes

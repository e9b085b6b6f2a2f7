/*
 * Plays the service over a FakeService: one handler, registered for five methods, copies an HTTP
 * request into a ReviewRequest, has answer() fill a ReviewReply and then acts it out, delay or
 * broken connection included. answer() holds mutex_ and tries the scripts, then each route group
 * until one takes the request, and ends in a 404. mutex_ guards scripts_, state_ and items_ alike;
 * stopping_ is atomic so that a waiting handler sees a stop without it. The request log belongs to
 * the service, and requests() filters it on each call.
 */
#include "fakes/fake_review.h"

#include <httplib.h>

#include <openssl/sha.h>

#include <ctime>
#include <regex>
#include <thread>

namespace qn::fakes {
namespace {

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};

std::string lower_name(std::string name) {
    for (auto& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

nlohmann::ordered_json not_found() { return {{"error", "not_found"}, {"message", "нет такого пути"}}; }

}  // namespace

// server_time is read when the profile is built; the constructor does that once, so the stored
// profile keeps that second.
nlohmann::ordered_json default_review_profile() {
    return {{"code", "QN-7K2P"},
            {"name", "Тестовый дизайнер"},
            {"email", "designer@example.test"},
            {"requests_enabled", true},
            {"folder_hint", nullptr},
            {"limits",
             {{"video_bytes", 2147483648ULL},
              {"answer_bytes", 52428800},
              {"image_bytes", 26214400},
              {"images_max", 20},
              {"per_day", 50},
              {"video_bytes_high", nullptr},
              {"keep_days", 30},
              {"keep_days_high", nullptr}}},
            {"server_time", static_cast<std::int64_t>(std::time(nullptr))}};
}

ReviewReply ReviewReply::json(int status, const nlohmann::ordered_json& body, bool once) {
    ReviewReply r;
    r.status = status;
    r.body = body.dump();
    r.once = once;
    return r;
}

ReviewReply ReviewReply::text(int status, std::string body, std::string type, bool once) {
    ReviewReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    r.once = once;
    return r;
}

FakeReview::FakeReview() : FakeReview(FakeService::Options{}) {}

FakeReview::FakeReview(FakeService::Options options) : service_(std::move(options)) {
    state_.me = default_review_profile();
    for (const char* method : kMethods) {
        service_.handle(method, "/v1/fb/.*", [this, method](const httplib::Request& req, httplib::Response& res) {
            ReviewRequest request{method, req.path, {}, {}, req.body};
            if (const auto q = req.target.find('?'); q != std::string::npos) request.query = decode_members(req.target.substr(q + 1));
            for (const auto& [name, value] : req.headers) request.headers.emplace(lower_name(name), value);
            ReviewReply reply;
            // answer() has released mutex_ when it returns, so on_send may call with_state() or
            // script(), and a delayed reply does not hold up other requests.
            answer(request, reply);
            if (reply.on_send) reply.on_send();
            // The wait goes in slices of 10 ms so that stop() can cut it short: a delay of 25 ms
            // ends after the third slice, at about 30 ms.
            const auto until = std::chrono::steady_clock::now() + reply.delay;
            while (std::chrono::steady_clock::now() < until && !stopping_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.status = reply.status;
            if (reply.drop) {
                // A length announced and never sent: the connection ends mid-answer.
                res.set_content_provider(64, reply.content_type,
                                         [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            }
            res.set_content(reply.body, reply.content_type);
        });
    }
    serve_upload_storage();
}

// service_ is declared first and destroyed last, so without stop() here a handler could still
// reach mutex_ or state_ after they are gone.
FakeReview::~FakeReview() { stop(); }

void FakeReview::stop() {
    stopping_.store(true);
    service_.stop();
}

// Going in at the front makes the newest script win: after an always-500 and then a once-200 for
// one route, the first request gets 200 and the next ones 500.
void FakeReview::script(const std::string& method, const std::string& path, ReviewReply reply) {
    std::lock_guard lock(mutex_);
    scripts_.insert(scripts_.begin(), Script{method, path, std::move(reply)});
}

void FakeReview::answer(const ReviewRequest& request, ReviewReply& out) {
    const std::string& method = request.method;
    const std::string& path = request.path;
    std::lock_guard lock(mutex_);
    // regex_match wants the whole path, so "/v1/fb/inbox" does not cover "/v1/fb/inbox/5"; the
    // query is not part of the path.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->method != method || !std::regex_match(path, std::regex(it->path))) continue;
        out = it->reply;
        // The reply is copied out before this, since erase() invalidates `it`; the return keeps
        // the loop from using it again.
        if (it->reply.once) scripts_.erase(it);
        return;
    }
    // These run with mutex_ held and must not lock it again. answer_account() has to come before
    // answer_builtin(), which would still hand out the profile after its deletion.
    if (answer_uploads(request, out)) return;
    if (answer_thread_talk(request, out)) return;
    if (answer_links(request, out)) return;
    if (answer_account(request, out)) return;
    if (!answer_builtin(method, path, out)) out = ReviewReply::json(404, not_found());
}

bool FakeReview::answer_builtin(const std::string& method, const std::string& path, ReviewReply& out) {
    if (path == kReviewMePath && method == "GET") {
        out = ReviewReply::json(200, state_.me);
        return true;
    }
    if (path == "/v1/fb/inbox" && method == "GET") {
        out = ReviewReply::json(200, {{"server_time", state_.server_time}, {"threads", inbox_threads()}});
        return true;
    }
    return answer_item(method, path, out);
}

// ---- Received items: listings, acknowledgements, storage --------------------

std::string review_sha256(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first: 0xAF gives 10, "a", then 15, "f". The bytes are unsigned, so the shift
        // stays within 0 to 15.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

void FakeReview::offer_item(ReviewDlItem item) {
    // Storage routes go up before the item is listed, so that a listed address is already served.
    for (const auto& file : item.files) service_.serve_file("/storage/dl/" + std::to_string(file.file_id), file.route);
    std::lock_guard lock(mutex_);
    // Must run before the move below, as it reads `item`. A replaced item's acknowledgement count
    // goes with it.
    std::erase_if(items_, [&](const ReviewDlItem& i) { return i.kind == item.kind && i.id == item.id; });
    items_.push_back(std::move(item));
}

std::string FakeReview::storage_url(std::int64_t file_id) const {
    return "https://localhost:" + std::to_string(port()) + "/storage/dl/" + std::to_string(file_id);
}

int FakeReview::acknowledged(const std::string& kind, std::int64_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
        if (item.kind == kind && item.id == id) return item.acknowledged;
    }
    return 0;
}

bool FakeReview::answer_item(const std::string& method, const std::string& path, ReviewReply& out) {
    static const std::regex kItemPath(R"(/v1/fb/(versions|answers)/(\d+)/(files|downloaded))");
    std::smatch m;
    if (!std::regex_match(path, m, kItemPath)) return false;
    const std::string kind = m[1] == "versions" ? "version" : "answer";
    const std::int64_t id = std::stoll(m[2]);
    const bool listing = m[3] == "files";
    // A wrong method or an unknown id returns false, which ends in the 404 of answer().
    if ((listing && method != "GET") || (!listing && method != "POST")) return false;
    auto item = std::ranges::find_if(items_, [&](const ReviewDlItem& i) { return i.kind == kind && i.id == id; });
    if (item == items_.end()) return false;
    if (!listing) {
        item->acknowledged += 1;
        out = ReviewReply::json(200, nlohmann::ordered_json::object());
        return true;
    }
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : item->files) {
        // Each offered file needs a route, as it is read here even when size and sha256 are
        // declared; declared values win over the real ones, so a listing can disagree with the
        // bytes.
        const std::string& bytes = f.route->bytes;
        files.push_back({{"file_id", f.file_id},
                         {"url", storage_url(f.file_id)},
                         {"name", f.name},
                         {"size", f.size.value_or(bytes.size())},
                         {"sha256", f.sha256.value_or(review_sha256(bytes))},
                         {"mime", f.mime},
                         {"role", f.role},
                         {"item_id", nullptr},
                         {"group_id", nullptr},
                         {"expires_at", 2000000000}});
    }
    out = ReviewReply::json(200, {{"files", std::move(files)}, {"layout", item->layout}});
    return true;
}

std::vector<ReviewRequest> FakeReview::requests() const {
    std::vector<ReviewRequest> out;
    for (const auto& r : service_.received()) {
        if (!r.path.starts_with("/v1/fb/")) continue;
        out.push_back(ReviewRequest{r.method, r.path, decode_members(r.query), r.headers, r.body});
    }
    return out;
}

std::vector<ReviewRequest> FakeReview::requests(const std::string& method, const std::string& path) const {
    std::vector<ReviewRequest> out;
    for (auto& r : requests()) {
        if (r.method == method && r.path == path) out.push_back(std::move(r));
    }
    return out;
}

void FakeReview::clear() {
    service_.clear_received();
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

}  // namespace qn::fakes

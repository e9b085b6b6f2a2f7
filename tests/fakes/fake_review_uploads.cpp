// The review double's side of sending: threads and declarations kept once
// per idempotency key, one PUT target per declared file on the double's own
// storage, renewals, commits that name the files whose bytes have not
// arrived ("upload_incomplete"), re-uploads of a known version (new targets,
// the same id and number) and withdrawals.
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <thread>

#include "fakes/fake_review.h"

namespace qn::fakes {
namespace {

using nlohmann::ordered_json;

// An empty string stands for "no key". Callers must test for it before they look a key up or save
// one, or all requests without a key would count as repeats of each other.
std::string idem_of(const ReviewRequest& request) {
    const auto at = request.headers.find("idempotency-key");
    return at == request.headers.end() ? std::string() : at->second;
}

}  // namespace

// The port is read when a file is declared, and the finished address is kept in its target. The
// storage handler takes the file id from the path alone.
std::string FakeReview::upload_url(std::int64_t file_id) const {
    return "https://localhost:" + std::to_string(port()) + "/storage/up/" + std::to_string(file_id) + "?sig=s3cr3t";
}

// Each PUT goes through two locked steps with an unlocked wait between them: first it is counted
// and the hold time read, then it is refused or stored. A test can therefore see the put counted
// while its answer is still held back.
void FakeReview::serve_upload_storage() {
    service_.handle("PUT", "/storage/up/.*", [this](const httplib::Request& req, httplib::Response& res) {
        static const std::regex route(R"(/storage/up/(\d+))");
        std::smatch m;
        const std::string path = req.path;
        // A path whose last part is not all digits leaves -1 here, finds no target and ends in the
        // 404 below.
        std::int64_t id = -1;
        if (std::regex_match(path, m, route)) id = std::stoll(m[1].str());
        std::chrono::milliseconds hold{0};
        {
            std::lock_guard lock(mutex_);
            auto target = std::ranges::find(state_.targets, id, &StorageTarget::file_id);
            if (target != state_.targets.end()) target->puts += 1;
            hold = state_.put_hold;
        }
        // The bytes have arrived; the answer waits, as a stalling storage's would.
        const auto until = std::chrono::steady_clock::now() + hold;
        // Sleeps in short steps without the mutex, so other requests go on during a long hold and
        // a stopping double waits about 10 ms instead of the whole hold.
        while (std::chrono::steady_clock::now() < until && !stopping_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(mutex_);
        // Looked up again because the list may have grown during the wait, and growth of a vector
        // would leave the earlier iterator dangling.
        auto target = std::ranges::find(state_.targets, id, &StorageTarget::file_id);
        if (target == state_.targets.end()) {
            res.status = 404;
            return;
        }
        // Only the latest PUT's headers are kept, under lower-case names so that tests need not
        // care how the client spelled them. They are recorded for refused PUTs too.
        target->headers.clear();
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            target->headers[lower] = value;
        }
        // Each PUT uses up one scripted status. With refuse holding 503 and 403, the first two
        // PUTs get those and the third is stored; until then bytes and done stay as they were.
        if (!target->refuse.empty()) {
            res.status = target->refuse.front();
            target->refuse.erase(target->refuse.begin());
            return;
        }
        target->bytes = req.body;
        target->done = true;
        res.status = 200;
    });
}

// Returns true when out holds the answer. False, with out untouched, means the method, the path or
// the id named in it is not known here, and the caller has to answer.
bool FakeReview::answer_uploads(const ReviewRequest& request, ReviewReply& out) {
    static const std::regex declare_route(R"(/v1/fb/(threads|versions)/(\d+)/(versions|answer|reupload))");
    static const std::regex renew_route(R"(/v1/fb/files/(\d+)/upload-url)");
    static const std::regex commit_route(R"(/v1/fb/(versions|answers)/(\d+)/commit)");
    static const std::regex withdraw_route(R"(/v1/fb/versions/(\d+)/withdraw)");
    if (request.method != "POST") return false;
    std::smatch m;
    const auto body = ordered_json::parse(request.body, nullptr, false);
    // A test can fix the expiry with a nonzero value; otherwise it is one hour from now, worked
    // out anew for each request, so a renewal gets a later time than the declaration did.
    const std::int64_t expires =
        state_.upload_expires_at != 0 ? state_.upload_expires_at : static_cast<std::int64_t>(std::time(nullptr)) + 3600;
    auto upload_json = [&](const StorageTarget& t, std::size_t index) {
        return ordered_json{{"file_id", t.file_id},   {"index", index},
                            {"method", "PUT"},        {"url", t.url},
                            {"headers", {{"Content-Type", t.mime}}}, {"expires_at", expires}};
    };

    if (request.path == "/v1/fb/threads") {
        const std::string key = idem_of(request);
        if (auto known = state_.thread_keys.find(key); !key.empty() && known != state_.thread_keys.end()) {
            out = ReviewReply::json(200, {{"thread_id", known->second}});
            return true;
        }
        ReviewThread thread;
        thread.id = state_.next_id++;
        // Threads made here are the user's own, which is why closing or reopening them in the
        // thread talk is refused with 409.
        thread.direction = "out";
        if (body.is_object()) {
            thread.link_id = body.value("link_id", std::int64_t{0});
            thread.title = body.value("title", std::string());
            thread.kind = body.value("kind", std::string("design"));
        }
        state_.threads.push_back(thread);
        if (!key.empty()) state_.thread_keys[key] = thread.id;
        out = ReviewReply::json(200, {{"thread_id", thread.id}});
        return true;
    }
    if (std::regex_match(request.path, m, withdraw_route)) {
        const std::int64_t id = std::stoll(m[1].str());
        auto v = std::ranges::find(state_.versions, id, &ReviewVersion::id);
        if (v == state_.versions.end()) return false;
        v->status = "withdrawn";
        out = ReviewReply::json(200, {{"ok", true}, {"status", v->status}});
        return true;
    }
    if (std::regex_match(request.path, m, declare_route)) {
        const bool answer = m[3] == "answer";
        const bool reupload = m[3] == "reupload";
        const std::int64_t parent = std::stoll(m[2].str());
        const std::string key = idem_of(request);
        // A re-upload sends new bytes for a version the double knows.
        const auto again = std::ranges::find(state_.versions, parent, &ReviewVersion::id);
        if (reupload && again == state_.versions.end()) return false;
        std::vector<std::int64_t> file_ids;
        std::int64_t id = 0;
        std::int64_t n = 0;
        // A repeat makes nothing new: it takes the saved id and collects the files that version or
        // answer has now, so the reply lists the same targets unless a re-upload has replaced them
        // since.
        if (auto known = state_.declare_keys.find(key); !key.empty() && known != state_.declare_keys.end()) {
            id = known->second;
            for (const auto& v : state_.versions) {
                if (v.id == id) file_ids = v.file_ids, n = v.n;
            }
            for (const auto& a : state_.answers) {
                if (a.id == id) file_ids = a.file_ids;
            }
        } else {
            // The id is drawn before the file ids. With next_id at 20 and two files, the
            // declaration gets 20 and the files 21 and 22. A re-upload draws an id as well but
            // drops it for the known version's id, which leaves a gap.
            id = state_.next_id++;
            if (body.is_object() && body.contains("files") && body["files"].is_array()) {
                for (const auto& f : body["files"]) {
                    StorageTarget t;
                    t.file_id = state_.next_id++;
                    t.url = upload_url(t.file_id);
                    t.mime = f.value("mime", std::string("application/octet-stream"));
                    t.size = f.value("size", std::uint64_t{0});
                    file_ids.push_back(t.file_id);
                    state_.targets.push_back(std::move(t));
                }
            }
            if (reupload) {
                id = again->id;
                n = again->n;
                // The old targets stay in the list, but the commit only checks the ids held here,
                // so bytes sent before do not count. The status falls back to "declared" until the
                // next commit.
                again->file_ids = file_ids;
                again->status = "declared";
            } else if (answer) {
                state_.answers.push_back(ReviewAnswer{id, parent, file_ids});
            } else {
                std::int64_t thread_id = parent;
                // Under "versions" the number in the path is a version, so its thread has to be
                // found. If version 12 belongs to thread 5, a new version declared under 12 goes
                // to thread 5.
                if (m[1] == "versions") {
                    for (const auto& v : state_.versions) {
                        if (v.id == parent) thread_id = v.thread_id;
                    }
                }
                // Counted before the new version is added: with two in the thread, this one is
                // number 3. Withdrawn versions stay in the list and still count, so a number is
                // not given twice.
                n = 1 + std::ranges::count_if(state_.versions, [&](const ReviewVersion& v) { return v.thread_id == thread_id; });
                state_.versions.push_back(ReviewVersion{id, thread_id, n, "declared", file_ids, static_cast<std::int64_t>(std::time(nullptr))});
            }
            if (!key.empty()) state_.declare_keys[key] = id;
        }
        auto uploads = ordered_json::array();
        for (std::size_t k = 0; k < file_ids.size(); ++k) {
            // The result of find is used without a check, so each id in file_ids must have a
            // target. Declarations add both together; a version planted by a test needs its
            // targets planted too. The position k becomes the index that ties an upload to its
            // place in "files".
            uploads.push_back(upload_json(*std::ranges::find(state_.targets, file_ids[k], &StorageTarget::file_id), k));
        }
        out = answer ? ReviewReply::json(200, {{"answer_id", id}, {"uploads", uploads}})
                     : ReviewReply::json(200, {{"version_id", id}, {"n", n}, {"uploads", uploads}});
        return true;
    }
    if (std::regex_match(request.path, m, renew_route)) {
        const std::int64_t file_id = std::stoll(m[1].str());
        auto t = std::ranges::find(state_.targets, file_id, &StorageTarget::file_id);
        if (t == state_.targets.end()) return false;
        // A renewal keeps the file id, the address and any bytes already stored; only the expiry
        // is new. The index is 0 here, whatever the file's place in its declaration.
        out = ReviewReply::json(200, upload_json(*t, 0));
        return true;
    }
    if (std::regex_match(request.path, m, commit_route)) {
        const std::int64_t id = std::stoll(m[2].str());
        std::vector<std::int64_t> file_ids;
        bool known = false;
        for (const auto& v : state_.versions) {
            if (m[1] == "versions" && v.id == id) file_ids = v.file_ids, known = true;
        }
        for (const auto& a : state_.answers) {
            if (m[1] == "answers" && a.id == id) file_ids = a.file_ids, known = true;
        }
        if (!known) return false;
        auto missing = ordered_json::array();
        for (const auto fid : file_ids) {
            auto t = std::ranges::find(state_.targets, fid, &StorageTarget::file_id);
            // Only a target that exists and has no bytes yet counts as missing. A declaration
            // without files has nothing to miss and commits at once.
            if (t != state_.targets.end() && !t->done) missing.push_back(fid);
        }
        // A scripted refusal forgets the bytes of the first file, as a lost object would.
        if (missing.empty() && !state_.commit_refusals.empty() && !file_ids.empty()) {
            // One refusal is used per commit, and only when all the bytes are there. With two
            // scripted and files 21 and 22, the first commit names 21 as missing, a new PUT of 21
            // is followed by a second such refusal, and after one more PUT the third commit
            // passes.
            state_.commit_refusals.erase(state_.commit_refusals.begin());
            auto t = std::ranges::find(state_.targets, file_ids.front(), &StorageTarget::file_id);
            t->done = false;
            missing.push_back(file_ids.front());
        }
        if (!missing.empty()) {
            out = ReviewReply::json(409, {{"error", "upload_incomplete"}, {"message", "не все файлы"}, {"missing", missing}});
            return true;
        }
        // A repeated commit answers ok again but is listed once, so tests can count what was
        // committed.
        if (std::ranges::find(state_.committed, id) == state_.committed.end()) state_.committed.push_back(id);
        for (auto& v : state_.versions) {
            // "ready" is what the live inbox shows as "waiting". Answers and versions declared
            // here draw ids from one counter, so committing such an answer changes no such
            // version.
            if (v.id == id) v.status = "ready";
        }
        out = ReviewReply::json(200, {{"ok", true}});
        return true;
    }
    return false;
}

}  // namespace qn::fakes

// The review double's own profile: saving the name and the request switch,
// a new share code drawn at random, and deletion, after which the profile
// routes answer 404 and the user's threads and links are gone.
#include "fakes/fake_review.h"

namespace qn::fakes {
namespace {

using nlohmann::ordered_json;

ReviewReply account_refusal(int status, const char* code, const char* message) {
    return ReviewReply::json(status, {{"error", code}, {"message", message}});
}

}  // namespace

bool FakeReview::answer_account(const ReviewRequest& request, ReviewReply& out) {
    const std::string& path = request.path;
    if (path != kReviewMePath && path != "/v1/fb/me/rotate-code") return false;
    if (state_.me_deleted) return out = account_refusal(404, "not_found", "профиль удалён"), true;
    if (path == kReviewMePath && request.method == "GET") return false;

    if (path == kReviewMePath && request.method == "DELETE") {
        std::int64_t deleted = 0;
        std::int64_t kept = 0;
        for (const auto& thread : state_.threads) (thread.direction == "in" ? kept : deleted) += 1;
        state_.threads.clear();
        state_.links.clear();
        state_.me_deleted = true;
        out = ReviewReply::json(200, {{"threads_deleted", deleted}, {"threads_kept_by_peer", kept}});
        return true;
    }
    if (request.method != "POST") return false;
    if (path == "/v1/fb/me/rotate-code") {
        state_.me["code"] = random_share_code();
        return out = ReviewReply::json(200, {{"code", state_.me["code"]}}), true;
    }
    const auto body = ordered_json::parse(request.body, nullptr, false);
    if (!body.is_object() || (body.contains("name") && !body["name"].is_string()) ||
        (body.contains("requests_enabled") && !body["requests_enabled"].is_boolean())) {
        return out = account_refusal(400, "bad_request", "неверный профиль"), true;
    }
    if (body.contains("name")) state_.me["name"] = body["name"];
    if (body.contains("requests_enabled")) state_.me["requests_enabled"] = body["requests_enabled"];
    out = ReviewReply::json(200, state_.me);
    return true;
}

}  // namespace qn::fakes

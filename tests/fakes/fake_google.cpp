/*
 * Plays back programmed answers per route and turns the service's raw request record into parsed
 * requests. Each program() call gives its route its own list and position, shared by that route's
 * calls under a mutex. Nothing is parsed on arrival: requests() decodes the whole record anew each
 * time it is called.
 */
#include "fakes/fake_google.h"

#include <httplib.h>

#include <memory>
#include <mutex>

namespace qn::fakes {

GoogleAnswer GoogleAnswer::json(int status, const nlohmann::ordered_json& body) {
    return GoogleAnswer{status, body.dump(), "application/json", false};
}

GoogleAnswer GoogleAnswer::html(int status) {
    return GoogleAnswer{status, "<!DOCTYPE html><html><body>Error</body></html>", "text/html", false};
}

GoogleAnswer GoogleAnswer::dropped() { return GoogleAnswer{200, "", "application/json", true}; }

// Splits before decoding, so an escaped "&" or "=" stays inside its name or value. For "a=1&b=%20"
// the parts start at 0 and 4, then `at` becomes 10, past the size of 9, and the loop ends. Empty
// text gives no members, but a trailing "&" adds one with empty name and value.
Members decode_members(const std::string& text) {
    Members out;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        const std::size_t amp = std::min(text.find('&', at), text.size());
        const std::string part = text.substr(at, amp - at);
        const std::size_t eq = part.find('=');
        out.emplace_back(httplib::detail::decode_url(part.substr(0, eq), true),
                         eq == std::string::npos ? "" : httplib::detail::decode_url(part.substr(eq + 1), true));
        at = amp + 1;
    }
    return out;
}

FakeGoogle::FakeGoogle() : service_(FakeService::Options{true, {"localhost"}, {}}) {}

// `answers` must not be empty, or the first call throws from at().
void FakeGoogle::program(const std::string& method, const std::string& path, std::vector<GoogleAnswer> answers) {
    struct Turns {
        std::mutex mutex;
        std::vector<GoogleAnswer> answers;
        std::size_t next = 0;
    };
    // Shared because the handler is stored as a copyable function, which a mutex captured by value
    // would prevent.
    auto turns = std::make_shared<Turns>();
    turns->answers = std::move(answers);
    service_.handle(method, path, [turns](const httplib::Request&, httplib::Response& res) {
        GoogleAnswer a;
        {
            std::lock_guard lock(turns->mutex);
            // With two answers, successive calls take indexes 0, 1, 1 and so on.
            a = turns->answers.at(std::min(turns->next, turns->answers.size() - 1));
            ++turns->next;
        }
        res.status = a.status;
        if (a.drop) {
            // A length announced and never sent: the client sees the connection end mid-answer.
            res.set_content_provider(64, a.content_type, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(a.body, a.content_type);
    });
}

std::vector<GoogleRequest> FakeGoogle::requests() const {
    std::vector<GoogleRequest> out;
    for (const auto& r : service_.received()) {
        GoogleRequest g{r.method, r.path, r.target, r.headers, decode_members(r.query), {}, std::nullopt};
        // Matched by prefix below, so a type followed by "; charset=utf-8" counts too.
        const auto type = r.headers.contains("content-type") ? r.headers.at("content-type") : std::string();
        if (type.starts_with("application/x-www-form-urlencoded")) g.form = decode_members(r.body);
        // With exceptions off, a malformed body yields a discarded JSON value, not an empty
        // optional.
        if (type.starts_with("application/json")) g.json = nlohmann::ordered_json::parse(r.body, nullptr, false);
        out.push_back(std::move(g));
    }
    return out;
}

// The path is a prefix: asking for the events path also returns requests for single events.
std::vector<GoogleRequest> FakeGoogle::requests(const std::string& method, const std::string& path) const {
    std::vector<GoogleRequest> out;
    for (auto& r : requests()) {
        if (r.method == method && r.path.starts_with(path)) out.push_back(std::move(r));
    }
    return out;
}

}  // namespace qn::fakes

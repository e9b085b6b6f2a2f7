/*
 * Sends requests to Google and offers small helpers for building forms and reading answers. Form
 * posts are assembled here and handed to the general sender, which fills in common transport
 * settings and turns a transport failure into text. HTTP refusals are not failures at this level:
 * callers receive the response and test its status themselves.
 */
#include "calendar/google_http.h"

#include "base/json.h"
#include "base/percent.h"
#include "net/http_client.h"

namespace qn::calendar {

// Names and values are encoded separately, so "&" or "=" inside a value cannot split a pair. The
// members (a, 1) and (b, 2) give "a=1&b=2"; no members give an empty body.
std::string form_body(const FormMembers& members) {
    std::string out;
    for (const auto& [name, value] : members) {
        if (!out.empty()) out += '&';
        out += base::percent_encode(name) + "=" + base::percent_encode(value);
    }
    return out;
}

std::string http_failure_text(const net::TransportError& error, std::string_view url) {
    std::string text = error.description;
    text += " for url (";
    text += url;
    text += ")";
    return text;
}

// Takes its own copy of the request, so a caller can send the same one again, as the page loop of
// the event list does.
std::expected<net::HttpResponse, std::string> gcal_send(net::HttpRequest request, std::string_view prefix) {
    if (!request.client) request.client = net::client_for_url("");
    request.accept_compressed = true;
    request.protocols = "http,https";
    auto answer = net::send(request);
    if (answer) return std::move(*answer);
    // The error names the prepared URL; if that cannot be built, the URL as given takes its place.
    const auto url = net::prepared_url(request);
    return std::unexpected(std::string(prefix) + http_failure_text(answer.error(), url ? *url : request.url));
}

std::expected<net::HttpResponse, std::string> gcal_post_form(const std::string& url, const FormMembers& members,
                                                             std::string_view prefix) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = form_body(members);
    return gcal_send(std::move(request), prefix);
}

base::Result<base::json::Record> read_answer(const std::string& body) { return base::json::parse_ordered(body); }

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// A missing member, a member of another type and a value that is no object all give nullopt. An
// empty string is returned as a value, so callers that need text must test for it.
std::optional<std::string> string_member(const base::json::Record& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace qn::calendar

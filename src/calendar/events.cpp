/*
 * Lists, reads, creates, changes and deletes events of the primary calendar over HTTP. Each call
 * first obtains a bearer token, which may itself renew and store one, then builds a request and
 * sends it through the shared Google sender. Calls that expect JSON go through one exchange helper
 * that settles transport, parse and refusal errors in that order; deletion handles its answer
 * separately. Event fields are passed on as given, without checking dates or titles here.
 */
#include "calendar/events.h"

#include <optional>

#include "base/json.h"
#include "base/percent.h"
#include "calendar/access_token.h"
#include "calendar/google_http.h"

namespace qn::calendar {
namespace json = base::json;
namespace {

constexpr const char* kBadCalendarAnswerText = "Некорректный ответ Google Calendar: ";
constexpr const char* kRefusedText = "Google Calendar вернул ошибку";
constexpr const char* kDeleteRefusedText = "Google Calendar вернул ошибку при удалении";

std::string events_url(const GcalContext& context) { return context.api_base + "/calendar/v3/calendars/primary/events"; }

// The id is percent-encoded so that characters such as "/" or "?" in it are not read as URL
// structure. Pass it raw: an id encoded beforehand would be encoded twice.
std::string event_url(const GcalContext& context, const std::string& event_id) {
    return events_url(context) + "/" + base::percent_encode(event_id);
}

// `error`.`message` of a refusal, when the service sent one.
std::optional<std::string> service_message(const json::Record& answer) {
    // The shape is checked at each level, so an answer that is an array, or whose "error" is a
    // plain string, gives no message instead of a failed access.
    if (!answer.is_object()) return std::nullopt;
    auto it = answer.find("error");
    if (it == answer.end() || !it->is_object()) return std::nullopt;
    return string_member(*it, "message");
}

// The request with the client and the bearer token of the signed-in user.
base::Result<net::HttpRequest> authorised(const GcalContext& context, const std::string& client_id, std::string method,
                                          std::string url) {
    // Comes first, so a user who is not connected gets that error, with its marker if it has one,
    // and no calendar request is sent.
    auto token = gcal_access_token(context, client_id);
    if (!token) return std::unexpected(token.error());
    net::HttpRequest request;
    request.client = token->client;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = {{"Authorization", "Bearer " + token->token}, {"Accept", "application/json"}};
    return request;
}

// Sends and reads the JSON answer of a list, read, create or update.
base::Result<json::Record> json_exchange(const net::HttpRequest& request, std::string_view prefix) {
    auto sent = gcal_send(request, prefix);
    if (!sent) return base::fail(sent.error());
    auto answer = read_answer(sent->body);
    if (!answer) return base::fail(kBadCalendarAnswerText + answer.error().message);
    if (!is_success(sent->status())) return base::fail(service_message(*answer).value_or(kRefusedText));
    return std::move(*answer);
}

// Shared by create and update, which differ in method, URL and prefix. The content type is added
// here because requests without a body do not need it.
base::Result<json::Record> send_event(const GcalContext& context, const std::string& client_id, std::string method,
                                      std::string url, const json::Record& body, std::string_view prefix) {
    auto request = authorised(context, client_id, std::move(method), std::move(url));
    if (!request) return std::unexpected(request.error());
    request->headers.emplace_back("Content-Type", "application/json");
    request->body = json::write(body);
    return json_exchange(*request, prefix);
}

// One flag governs both ends, so start and end always use the same kind of time.
json::Record event_body(const std::string& title, const std::string& start, const std::string& end, bool all_day) {
    json::Record body = json::Record::object();
    body["end"] = gcal_event_time(all_day, end);
    body["start"] = gcal_event_time(all_day, start);
    body["summary"] = title;
    return body;
}

}  // namespace

json::Record gcal_event_time(bool all_day, const std::string& text) {
    json::Record time = json::Record::object();
    time[all_day ? "date" : "dateTime"] = text;
    return time;
}

// Follows "nextPageToken" from page to page and returns once an answer has none or an empty one.
// The bearer token is fetched once, before the first page, and serves all of them.
base::Result<std::vector<json::Record>> gcal_list_events(const GcalContext& context, const ListEventsArgs& args) {
    constexpr std::string_view prefix = "Не удалось получить события Google Calendar: ";
    auto request = authorised(context, args.client_id, "GET", events_url(context));
    if (!request) return std::unexpected(request.error());
    // Every page, or a failure: a partial list would make the sync take
    // events on later pages for deleted ones.
    std::vector<json::Record> items;
    std::string page_token;
    for (int page = 0; page < kMaxEventPages; ++page) {
        // The query is assigned afresh for each page, which removes the previous page token;
        // appending alone would pile them up. "singleEvents" turns recurring events into single
        // instances, which Google requires for ordering by start time.
        request->query = {{"timeMin", args.time_min},
                          {"timeMax", args.time_max},
                          {"singleEvents", "true"},
                          {"orderBy", "startTime"}};
        if (!page_token.empty()) request->query.emplace_back("pageToken", page_token);
        auto answer = json_exchange(*request, prefix);
        if (!answer) return std::unexpected(answer.error());
        if (answer->is_object()) {
            // A page without an "items" array adds nothing, yet its page token is still followed.
            auto it = answer->find("items");
            if (it != answer->end() && it->is_array()) {
                for (auto& item : *it) items.push_back(std::move(item));
            }
        }
        auto next = string_member(*answer, "nextPageToken");
        if (!next || next->empty()) return items;
        page_token = std::move(*next);
    }
    // Reached when the last permitted page still names another one. The collected items are
    // dropped, since returning them would pass off a partial list as complete.
    return base::fail(kRefusedText);
}

base::Result<json::Record> gcal_get_primary_calendar(const GcalContext& context, const ClientIdArgs& args) {
    auto request = authorised(context, args.client_id, "GET", context.api_base + "/calendar/v3/calendars/primary");
    if (!request) return std::unexpected(request.error());
    return json_exchange(*request, "Не удалось получить календарь Google: ");
}

// Returns the service's answer as parsed, which is where the caller finds the new event's id.
base::Result<json::Record> gcal_create_event(const GcalContext& context, const CreateEventArgs& args) {
    return send_event(context, args.client_id, "POST", events_url(context),
                      event_body(args.title, args.start, args.end, args.all_day),
                      "Не удалось создать событие в Google Calendar: ");
}

// PATCH changes the members present in the body, here title, start and end; other properties of
// the event stay as they are.
base::Result<json::Record> gcal_update_event(const GcalContext& context, const UpdateEventArgs& args) {
    return send_event(context, args.client_id, "PATCH", event_url(context, args.event_id),
                      event_body(args.title, args.start, args.end, args.all_day),
                      "Не удалось обновить событие в Google Calendar: ");
}

// Does not use the JSON exchange helper because a successful delete normally has an empty body,
// which would fail to parse. The body is read on refusals alone, to find the service's message.
base::Result<void> gcal_delete_event(const GcalContext& context, const DeleteEventArgs& args) {
    auto request = authorised(context, args.client_id, "DELETE", event_url(context, args.event_id));
    if (!request) return std::unexpected(request.error());
    auto sent = gcal_send(*request, "Не удалось удалить событие в Google Calendar: ");
    if (!sent) return base::fail(sent.error());
    // Gone already (410) is what the delete wanted.
    if (is_success(sent->status()) || sent->status() == 410) return {};
    auto answer = read_answer(sent->body);
    if (!answer) return base::fail(kDeleteRefusedText);
    return base::fail(service_message(*answer).value_or(kDeleteRefusedText));
}

}  // namespace qn::calendar

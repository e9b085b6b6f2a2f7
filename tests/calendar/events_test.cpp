/*
 * Tests the calls that list, create, change and delete events and fetch the primary calendar,
 * against programmed answers of the double. SetUp stores a token that is still valid, so the calls
 * go straight to the calendar address unless a test replaces that record. The tests then compare
 * what came back with what the double received: query, body, encoded path and bearer header.
 * Failures are covered at three levels: the token, Google's answer and the connection.
 */
#include <gmock/gmock.h>

#include "calendar/events.h"
#include "calendar/token_blob.h"
#include "calendar_fixture.h"

namespace qn::calendar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Pair;
using ::testing::StartsWith;

class EventsTest : public CalendarTest {
protected:
    void SetUp() override {
        CalendarTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // store_entry would go on to use context.store, which is still null when the keyring was
        // not ready.
        if (HasFatalFailure()) return;
        // The clock stands still, so 600 seconds of life last for the whole test and no renewal
        // gets into the request log.
        store_entry(kTokensEntry, *write_token_blob({"bearer-1", "r", now + 600}));
    }

    // Builds one page of a listing. Without `next` the body has no nextPageToken, which is what
    // marks the last page.
    static ordered_json page(std::vector<std::string> ids, std::optional<std::string> next) {
        ordered_json items = ordered_json::array();
        for (const auto& id : ids) items.push_back({{"id", id}, {"summary", "S " + id}, {"status", "confirmed"}});
        ordered_json body = {{"kind", "calendar#events"}, {"items", items}};
        if (next) body["nextPageToken"] = *next;
        return body;
    }

    std::string event_path(const std::string& encoded) const { return std::string(fakes::kGoogleEventsPath) + "/" + encoded; }
};

TEST_F(EventsTest, ListFollowsEveryPage) {
    // The answers are served in order, one for each request, so three pages mean three GETs.
    google->program("GET", fakes::kGoogleEventsPath,
                    {GoogleAnswer::json(200, page({"a", "b"}, "p2")), GoogleAnswer::json(200, page({"c"}, "p3")),
                     GoogleAnswer::json(200, page({"d"}, std::nullopt))});
    auto list = gcal_list_events(context, {"id", "2026-01-01T00:00:00Z", "2026-03-01T00:00:00Z"});
    ASSERT_TRUE(list.has_value()) << list.error().message;
    std::vector<std::string> ids;
    for (const auto& item : *list) ids.push_back(item.at("id"));
    EXPECT_THAT(ids, ElementsAre("a", "b", "c", "d"));
    EXPECT_EQ((*list)[0].dump(), R"({"id":"a","summary":"S a","status":"confirmed"})");  // as sent
    auto sent = google->requests("GET", fakes::kGoogleEventsPath);
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_THAT(sent[0].query, ElementsAre(Pair("timeMin", "2026-01-01T00:00:00Z"), Pair("timeMax", "2026-03-01T00:00:00Z"),
                                           Pair("singleEvents", "true"), Pair("orderBy", "startTime")));
    // The third request repeats the first one's filters and adds "p3", the token that came with
    // the second page. The first request has no pageToken.
    EXPECT_THAT(sent[2].query, ElementsAre(Pair("timeMin", "2026-01-01T00:00:00Z"), Pair("timeMax", "2026-03-01T00:00:00Z"),
                                           Pair("singleEvents", "true"), Pair("orderBy", "startTime"), Pair("pageToken", "p3")));
    EXPECT_EQ(sent[1].headers.at("authorization"), "Bearer bearer-1");
}

TEST_F(EventsTest, ListAnswersThatAreNoFullList) {
    struct Case {
        std::vector<GoogleAnswer> answers;
        std::optional<std::string> error;  // nullopt: an empty list
        std::size_t calls = 1;
    };
    // A missing `items`, or one that is not an array, counts as an empty list. A failure on a
    // later page loses the events already read: no partial list is returned. The page that names
    // "again" is served over and over, so the call gives up with an error after kMaxEventPages
    // requests. An `error` that is a plain string has no message to show, so the fixed text
    // appears.
    const Case cases[] = {
        {{GoogleAnswer::json(200, {{"kind", "calendar#events"}})}, std::nullopt},
        {{GoogleAnswer::json(200, {{"items", "none"}})}, std::nullopt},
        {{GoogleAnswer::json(200, page({"a"}, "p2")), GoogleAnswer::json(500, {{"error", {{"message", "Backend Error"}}}})},
         "Backend Error", 2},
        {{GoogleAnswer::json(200, page({"a"}, "again"))}, "Google Calendar вернул ошибку", kMaxEventPages},  // never ends
        {{GoogleAnswer::json(403, {{"error", "forbidden"}})}, "Google Calendar вернул ошибку"},
        {{GoogleAnswer::html(502)}, "Некорректный ответ Google Calendar: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        // Empties the request log, so that the count at the end of the loop belongs to this case
        // alone.
        google->clear();
        google->program("GET", fakes::kGoogleEventsPath, c.answers);
        auto list = gcal_list_events(context, {"id", "a", "b"});
        if (!c.error) {
            ASSERT_TRUE(list.has_value()) << list.error().message;
            EXPECT_TRUE(list->empty());
        } else {
            ASSERT_FALSE(list.has_value()) << *c.error;
            EXPECT_EQ(list.error().message, *c.error);
        }
        EXPECT_EQ(google->requests().size(), c.calls) << c.error.value_or("");
    }
}

TEST_F(EventsTest, CreateAndUpdateSendTheEventBody) {
    const ordered_json created = {{"id", "ev1"}, {"updated", "2026-01-02T03:04:05.000Z"}, {"summary", "T"}};
    google->program("POST", fakes::kGoogleEventsPath, {GoogleAnswer::json(200, created)});
    auto made = gcal_create_event(context, {"id", "Встреча", "2026-01-05", "2026-01-06", true});
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_EQ(made->dump(), created.dump());
    google->program("PATCH", fakes::kGoogleEventPattern, {GoogleAnswer::json(200, created)});
    // The id holds a slash and a space. Unencoded, the slash would split the path, so the raw
    // target must show a%2Fb%20c while the decoded path gives the id back.
    auto changed = gcal_update_event(context, {"id", "a/b c", "T", "2026-01-05T09:00:00.000Z", "not a time", false});
    ASSERT_TRUE(changed.has_value()) << changed.error().message;
    auto sent = google->requests();
    ASSERT_EQ(sent.size(), 2U);
    // The last argument picks the key: true sends the day under `date`, false sends `dateTime`.
    // The values go out as given; even "not a time" in the update is left for Google to judge.
    EXPECT_EQ(sent[0].json->dump(), R"({"end":{"date":"2026-01-06"},"start":{"date":"2026-01-05"},"summary":"Встреча"})");
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[1].target, event_path("a%2Fb%20c"));
    EXPECT_EQ(sent[1].path, event_path("a/b c"));
    EXPECT_EQ(sent[1].json->dump(),
              R"({"end":{"dateTime":"not a time"},"start":{"dateTime":"2026-01-05T09:00:00.000Z"},"summary":"T"})");
    EXPECT_EQ(sent[1].headers.at("authorization"), "Bearer bearer-1");
}

TEST_F(EventsTest, Refusals) {
    google->program("PATCH", fakes::kGoogleEventPattern, {GoogleAnswer::html(500)});
    auto update = gcal_update_event(context, {"id", "e", "T", "s", "e", false});
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(update.error().message, "Некорректный ответ Google Calendar: expected value at line 1 column 1");
    google->program("GET", fakes::kGoogleCalendarPath, {GoogleAnswer::json(401, {{"error", {{"message", "Invalid Credentials"}}}})});
    auto calendar = gcal_get_primary_calendar(context, {"id"});
    ASSERT_FALSE(calendar.has_value());
    EXPECT_EQ(calendar.error().message, "Invalid Credentials");
    EXPECT_EQ(google->requests("POST", fakes::kGoogleTokenPath).size(), 0U);  // a 401 here renews nothing
}

TEST_F(EventsTest, Delete) {
    struct Case {
        GoogleAnswer answer;
        std::optional<std::string> error;
    };
    // An empty 204 is success, and so is a 410, since the event is already gone; a 404 is still an
    // error. Unlike the other calls, a deletion answered with HTML gives the fixed text and not
    // the parser's message.
    const Case cases[] = {
        {GoogleAnswer{204, "", "text/plain", false}, std::nullopt},
        {GoogleAnswer::json(410, {{"error", {{"message", "Resource has been deleted"}}}}), std::nullopt},
        {GoogleAnswer::json(404, {{"error", {{"code", 404}, {"message", "Not Found"}}}}), "Not Found"},
        {GoogleAnswer::json(400, {{"error", "bad"}}), "Google Calendar вернул ошибку при удалении"},
        {GoogleAnswer::html(500), "Google Calendar вернул ошибку при удалении"},
    };
    for (const auto& c : cases) {
        google->program("DELETE", fakes::kGoogleEventPattern, {c.answer});
        auto removed = gcal_delete_event(context, {"id", "ev/1"});
        if (!c.error) {
            EXPECT_TRUE(removed.has_value()) << removed.error().message;
        } else {
            ASSERT_FALSE(removed.has_value());
            EXPECT_EQ(removed.error().message, *c.error);
        }
    }
    EXPECT_EQ(google->requests().back().target, event_path("ev%2F1"));
}

TEST_F(EventsTest, TokenFailuresPassUnchanged) {
    store_entry(kSecretEntry, "sec");
    // Replaces the record from SetUp with one that expires right now, so the listing has to renew
    // first. The refusal comes back without the listing's own prefix, and no events are requested.
    store_entry(kTokensEntry, *write_token_blob({"old", "r", now}));
    google->program("POST", fakes::kGoogleTokenPath, {GoogleAnswer::json(400, {{"error", "invalid_grant"}})});
    auto list = gcal_list_events(context, {"id", "a", "b"});
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message, "[reauth] Не удалось обновить токен Google");
    EXPECT_TRUE(google->requests("GET", fakes::kGoogleEventsPath).empty());
}

TEST_F(EventsTest, TransportFailures) {
    google->program("GET", fakes::kGoogleEventsPath, {GoogleAnswer::dropped()});
    auto dropped = gcal_list_events(context, {"id", "a", "b"});
    ASSERT_FALSE(dropped.has_value());
    EXPECT_THAT(dropped.error().message, StartsWith("Не удалось получить события Google Calendar: "));
    EXPECT_THAT(dropped.error().message, EndsWith(")"));

    // Has to come after the dropped-connection case, which needs the double, and before `events`,
    // which is built from the new base.
    context.api_base = closed_base();
    const std::string events = context.api_base + fakes::kGoogleEventsPath;
    struct Case {
        base::Result<void> result;
        std::string prefix;
        std::string url;
    };
    // The calls return different value types. This drops the value and keeps the error, so that
    // they fit into one table; deletion already returns Result<void>.
    auto unit = [](auto r) { return r ? base::Result<void>{} : base::Result<void>(std::unexpected(r.error())); };
    // The calls run while the table is being built; the loop below only inspects their results.
    // The listing's address includes its query string.
    const Case cases[] = {
        {unit(gcal_list_events(context, {"id", "a", "b"})), "Не удалось получить события Google Calendar: ",
         events + "?timeMin=a&timeMax=b&singleEvents=true&orderBy=startTime"},
        {unit(gcal_get_primary_calendar(context, {"id"})), "Не удалось получить календарь Google: ",
         context.api_base + fakes::kGoogleCalendarPath},
        {unit(gcal_create_event(context, {"id", "T", "s", "e", false})), "Не удалось создать событие в Google Calendar: ", events},
        {unit(gcal_update_event(context, {"id", "x", "T", "s", "e", false})),
         "Не удалось обновить событие в Google Calendar: ", events + "/x"},
        {gcal_delete_event(context, {"id", "x"}), "Не удалось удалить событие в Google Calendar: ", events + "/x"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.has_value()) << c.prefix;
        EXPECT_THAT(c.result.error().message, StartsWith(c.prefix));
        EXPECT_THAT(c.result.error().message, EndsWith(" for url (" + c.url + ")"));
        // The token is sent in a header and must not show up in the message.
        EXPECT_EQ(c.result.error().message.find("bearer-1"), std::string::npos);
    }
}

}  // namespace
}  // namespace qn::calendar::testing

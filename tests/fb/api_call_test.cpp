// The review service call against the review double: every kind of answer
// turned into the value or one FbError, the routes and the cool-down of the
// network client, and the account key kept out of everything but its header.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fb/api/api_call.h"
#include "fb/review_fixture.h"
#include "net/net_fixture.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
using base::json::Value;
using fakes::ReviewReply;
using nlohmann::ordered_json;

// Sends fb_api_call through the real network client to a review double and checks what comes back
// and what is recorded on the way. A test scripts the double's reply, or points the service at a
// closed port, a dead address or an untrusted certificate, makes the call, then reads the result,
// the network journal, the action log and the cool-down. A call tries the DNS route and then the
// pinned one, and an HTTP answer from a route ends it. Cool-down, last working route and logs are
// shared state, so tests clear or freeze them before relying on exact values.
constexpr const char* kKey = "qk-7f3a9c-SECRET";

// The path serves as its own template because it has no variable part. Tests change single fields
// of the returned request, such as the key, method or timeout.
FbRequest get_me(std::string key = kKey) {
    FbRequest r;
    r.method = "GET";
    r.path_template = r.path = fakes::kReviewMePath;
    r.key = std::move(key);
    r.timeout = 5s;
    return r;
}

void point_at_port(unsigned port) {
    net::ServiceSettings s;
    s.host = std::string(net::testing::kTestHost) + ":" + std::to_string(port);
    s.pinned_address = "127.0.0.1";
    s.default_resolve = s.host + ":127.0.0.1";
    net::configure_service(s);
}

class FbCallTest : public testing::ReviewDoubleTest {
protected:
    void SetUp() override {
        ReviewDoubleTest::SetUp();
        // As the program does: failed attempts reach the action log.
        net::set_net_fail_sink([](std::string_view d) { support::actionlog_append("app", "net", "net.fail", d, false); });
    }

    // Drops the first two blank-separated fields of each line, so "x y фидбэк GET" becomes "фидбэк
    // GET". A line with fewer than two blanks comes back whole, because npos + 1 wraps to 0. The
    // order of the journal is kept, which lets tests use back() for the latest line.
    static std::vector<std::string> journal() {
        std::vector<std::string> out;
        for (const auto& line : net::netlog_tail(net::kNetlogCapacity)) {
            auto first = line.find(' ');
            out.push_back(line.substr(line.find(' ', first + 1) + 1));
        }
        return out;
    }
    // "name detail" of each entry.
    static std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.name == "app.start") continue;
            out.push_back(e.name + " " + e.detail.value_or(""));
        }
        return out;
    }
    // Whether the host's cool-down entry is gone: the next total failure gives 10 s again.
    static bool cooldown_restarts_at_ten() {
        const auto host = net::service_host();
        net::cooldown_fail(host);
        return net::cooldown_left(host) == 10;
    }

    std::string host() const { return net::service_host(); }
};

// One scripted reply and its outcome. A filled value means success, and the error fields below it
// are then not compared; a Value(nullptr) still counts as filled, which is how empty bodies are
// expected.
struct ReplyCase {
    const char* what;
    int status;
    std::string body;
    std::string type;
    // A success value, or the error's fields.
    std::optional<Value> value;
    std::uint16_t http = 0;
    std::string code;
    std::string message;
    Value data;
    // Kept apart from code because the log shows a reduced form of it: an empty code is logged as
    // "other".
    std::optional<std::string> fail_detail;  // of "fb.req.fail"; none: no entry
};

TEST_F(FbCallTest, EveryKindOfAnswerBecomesTheValueOrOneError) {
    const std::string json = "application/json";
    const std::string long_latin(1000, 'a');
    std::string long_cyrillic;
    // The letter takes two bytes in UTF-8, so 400 characters are 800 bytes; a cut by bytes would
    // leave 200 letters and fail the row.
    for (int i = 0; i < 1000; ++i) long_cyrillic += "ж";
    std::string cyrillic_400;
    for (int i = 0; i < 400; ++i) cyrillic_400 += "ж";
    const Value empty = Value::object();
    // A text in "error" becomes the code, even an empty one. Otherwise a 5xx gives server_error
    // and another status http:<status>: 409 with the number 5 gives http:409, 502 with the number
    // 7 gives server_error. Members other than error and message go to data, which is an empty
    // object when there are none, but null when a 2xx body is not JSON.
    const std::vector<ReplyCase> cases = {
        {"2xx object", 200, R"({"b":1,"a":[true]})", json, Value{{"a", {true}}, {"b", 1}}, 0, "", "", nullptr, std::nullopt},
        {"2xx empty", 200, "", json, Value(nullptr), 0, "", "", nullptr, std::nullopt},
        {"2xx blanks and line breaks", 201, " \r\n\t \n", json, Value(nullptr), 0, "", "", nullptr, std::nullopt},
        {"204", 204, "", json, Value(nullptr), 0, "", "", nullptr, std::nullopt},
        {"2xx not JSON", 200, "<html>ok</html>", "text/html", std::nullopt, 200, "net:parse", "", nullptr,
         "code=net:parse http=200"},
        {"4xx with error object", 404, R"({"error":"not_found","message":"Ветка не найдена"})", json, std::nullopt, 404,
         "not_found", "Ветка не найдена", empty, "code=not_found http=404"},
        {"404 plain text", 404, "Not Found", "text/plain", std::nullopt, 404, "http:404", "", empty,
         "code=http:404 http=404"},
        {"error as a number", 409, R"({"error":5,"message":"занято"})", json, std::nullopt, 409, "http:409", "занято",
         empty, "code=http:409 http=409"},
        {"5xx without error text", 503, R"({"message":"обслуживание"})", json, std::nullopt, 503, "server_error",
         "обслуживание", empty, "code=server_error http=503"},
        {"5xx error as a number", 502, R"({"error":7})", json, std::nullopt, 502, "server_error", "", empty,
         "code=server_error http=502"},
        {"5xx with the service's code", 500, R"({"error":"db_down"})", json, std::nullopt, 500, "db_down", "", empty,
         "code=db_down http=500"},
        {"1000 characters cut to 400", 400, ordered_json{{"error", "bad"}, {"message", long_latin}}.dump(), json,
         std::nullopt, 400, "bad", std::string(400, 'a'), empty, "code=bad http=400"},
        {"Cyrillic cut by characters", 400, ordered_json{{"error", "bad"}, {"message", long_cyrillic}}.dump(), json,
         std::nullopt, 400, "bad", cyrillic_400, empty, "code=bad http=400"},
        {"extra members in data", 429,
         R"({"error":"rate_limited","message":"позже","retry_after":30,"limit":{"per_day":5}})", json, std::nullopt,
         429, "rate_limited", "позже", Value{{"retry_after", 30}, {"limit", {{"per_day", 5}}}},
         "code=rate_limited http=429"},
        {"empty error text kept", 400, R"({"error":"","n":1})", json, std::nullopt, 400, "", "", Value{{"n", 1}},
         "code=other http=400"},
        {"array body", 401, "[1,2]", json, std::nullopt, 401, "http:401", "", empty, "code=http:401 http=401"},
        {"body in the charset of its type", 400, "{\"error\":\"bad\",\"message\":\"\xCE\xF8\xE8\xE1\xEA\xE0\"}",
         "application/json; charset=windows-1251", std::nullopt, 400, "bad", "Ошибка", empty, "code=bad http=400"},
        {"malformed UTF-8 replaced", 200, "{\"a\":\"x\xFFy\"}", json, Value{{"a", "x\uFFFDy"}}, 0, "", "", nullptr,
         std::nullopt},
        {"fb_disabled writes no fb.req.fail", 403, R"({"error":"fb_disabled"})", json, std::nullopt, 403,
         "fb_disabled", "", empty, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The double's requests and the action log are emptied for each case, since the counts and
        // the list below are exact.
        review->clear();
        support::action_log().clear();
        review->script("GET", fakes::kReviewMePath, ReviewReply::text(c.status, c.body, c.type));
        auto got = fb_api_call(get_me());
        // Whatever the status, the first route's answer ends the call.
        EXPECT_EQ(review->requests().size(), 1u);
        std::vector<std::string> expected_log;
        // A status past 299 makes the route itself write net.fail, before the call adds its own
        // entry. The 200 that is not JSON therefore has just fb.req.fail, and fb_disabled just
        // net.fail.
        if (c.status > 299) expected_log.push_back("net.fail entry=dns code=http:" + std::to_string(c.status));
        if (c.fail_detail) expected_log.push_back("fb.req.fail " + *c.fail_detail);
        EXPECT_EQ(log_lines(), expected_log);
        if (c.value) {
            ASSERT_TRUE(got) << got.error().code;
            EXPECT_EQ(*got, *c.value);
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().http, c.http);
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().message, c.message);
        EXPECT_EQ(got.error().data, c.data);
    }
}

TEST_F(FbCallTest, RequestCarriesKeyIdempotencyQueryAndSortedBodyAndTheKeyGoesNowhereElse) {
    review->script("POST", "/v1/fb/threads/42/close", ReviewReply::json(200, {{"ok", true}}));
    FbRequest r;
    r.method = "POST";
    // The template goes into the journal's label and the path into the URL, so calls for different
    // threads share one label.
    r.path_template = "/v1/fb/threads/{id}/close";
    r.path = "/v1/fb/threads/42/close";
    // Members are given out of order on purpose. They must be sent sorted by byte value, at the
    // nested level too, which puts "Mid" before "alpha" because capitals come first.
    r.body = Value{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}, {"Mid", "x y"}};
    r.idempotency_key = "5b0c7e9e-2f4d-4c1a-9a51-0d6f3b2e8c11.close";
    // Unlike the body, the query keeps the order given here. It is form-encoded: the blank becomes
    // +, & becomes %26, = becomes %3D, and ё its two UTF-8 bytes %D1%91.
    r.query = {{"q", "a b"}, {"z", "1"}, {"a", "&=ё"}};
    r.key = kKey;
    auto got = fb_api_call(r);
    ASSERT_TRUE(got) << got.error().code;
    EXPECT_EQ((*got)["ok"], true);

    const auto sent = review->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headers.at("x-qn-key"), kKey);
    EXPECT_EQ(sent[0].headers.at("idempotency-key"), *r.idempotency_key);
    EXPECT_EQ(sent[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(sent[0].body, R"({"Mid":"x y","alpha":{"a":1,"b":2},"zeta":1})");
    // The raw text pins the encoding, and the decoded members below show that it reads back to the
    // same pairs.
    EXPECT_EQ(review->service().received().at(0).query, "q=a+b&z=1&a=%26%3D%D1%91");
    EXPECT_EQ(sent[0].query, (fakes::Members{{"q", "a b"}, {"z", "1"}, {"a", "&=ё"}}));
    EXPECT_EQ(journal(), std::vector<std::string>{
                             "фидбэк POST /v1/fb/threads/{id}/close: https://svc.qn.test/v1/fb/threads/42/close "
                             "[путь: DNS] -> HTTP 200 OK"});

    // A refused call and one whose key cannot be sent, in the same run.
    review->script("GET", fakes::kReviewMePath, ReviewReply::json(403, {{"error", "forbidden"}, {"message", kKey}}));
    auto refused = fb_api_call(get_me());
    ASSERT_FALSE(refused);
    EXPECT_EQ(journal().back(), "фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS] -> HTTP 403 Forbidden");
    // A line break cannot stand in a header value, so the call fails and its error text is one
    // more place where the key could show up.
    ASSERT_FALSE(fb_api_call(get_me(std::string(kKey) + "\n")));

    std::string everything;
    for (const auto& line : net::netlog_tail(net::kNetlogCapacity)) everything += line + "\n";
    for (const auto& e : support::actionlog_entries_copy()) everything += e.name + " " + e.detail.value_or("") + "\n";
    // Looks for the tail of the key, so a shortened or partly masked copy that keeps the tail is
    // caught too. The next check proves that the logs were really filled and this one didn't pass
    // on empty text.
    EXPECT_EQ(everything.find("SECRET"), std::string::npos) << everything;
    EXPECT_NE(everything.find("fb.req.fail code=forbidden http=403"), std::string::npos) << everything;
}

TEST_F(FbCallTest, FailedDnsRouteFallsBackToPinnedWhichGoesFirstNextTime) {
    net::testing::point_service_at(review->service(), "127.0.0.2");  // the name leads nowhere
    auto first = fb_api_call(get_me());
    ASSERT_TRUE(first) << first.error().code;
    EXPECT_EQ((*first)["code"], "QN-7K2P");
    EXPECT_EQ(net::route_last_working(), net::kRoutePinned);
    auto lines = journal();
    ASSERT_EQ(lines.size(), 2u);
    // Only the beginning is compared, because the text in brackets describes the connection
    // failure and may differ between systems.
    EXPECT_TRUE(lines[0].starts_with("фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS] -> net:connect ("))
        << lines[0];
    EXPECT_EQ(lines[1], "фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS+свой адрес] -> HTTP 200 OK");
    // The failed route is logged, but there is no fb.req.fail, as the call as a whole succeeded.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"net.fail entry=dns code=net:connect"});

    net::netlog_clear();
    ASSERT_TRUE(fb_api_call(get_me()));
    // A single line means that the remembered route was taken at once, without trying DNS again.
    EXPECT_EQ(journal(), std::vector<std::string>{
                             "фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS+свой адрес] -> HTTP 200 OK"});
    EXPECT_EQ(review->requests().size(), 2u);
}

// An error status is still an answer from the host, so it must wipe the failure history and
// remember the route just as a success does.
TEST_F(FbCallTest, ServerErrorClearsTheCooldownAndKeepsItsRoute) {
    auto now = std::chrono::steady_clock::now();
    net::set_cooldown_clock([&] { return now; });
    net::cooldown_fail(host());
    net::cooldown_fail(host());  // the next step would be 40 s
    // The second failure set a 20 s wait; 21 s puts the call past it while the entry is still
    // held.
    now += 21s;
    review->script("GET", fakes::kReviewMePath, ReviewReply::json(500, {{"message", "упало"}}));
    auto got = fb_api_call(get_me());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "server_error");
    EXPECT_EQ(net::route_last_working(), net::kRouteDns);
    EXPECT_TRUE(cooldown_restarts_at_ten());
}

TEST_F(FbCallTest, CooldownRefusesWithWholeSecondsLeftAndSendsBelowOne) {
    auto now = std::chrono::steady_clock::now();
    // The clock reads the local variable by reference, so adding to now moves the cool-down's time
    // without sleeping.
    net::set_cooldown_clock([&] { return now; });
    const unsigned port = review->port();
    point_at_port(fakes::closed_port());
    auto refused = fb_api_call(get_me());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "net:connect");
    EXPECT_EQ(refused.error().http, 0);
    EXPECT_EQ(refused.error().data, Value(nullptr));
    // The exact list shows the order: one entry for each failed route, then one for the whole
    // call.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"net.fail entry=dns code=net:connect",
                                                     "net.fail entry=pinned code=net:connect",
                                                     "fb.req.fail code=net:connect http=0"}));
    EXPECT_EQ(net::cooldown_left(host()), 10u);

    now += 10s;  // over: the second failure moves the step to 20 s
    ASSERT_FALSE(fb_api_call(get_me()));
    // 20 s less 7.3 s leaves 12.7 s, and the code carries the whole seconds, rounded down to 12.
    now += 7300ms;  // 12.7 s left
    net::netlog_clear();
    support::action_log().clear();
    auto cooling = fb_api_call(get_me());
    ASSERT_FALSE(cooling);
    EXPECT_EQ(cooling.error().code, "net:cooldown:12");
    EXPECT_EQ(cooling.error().http, 0);
    EXPECT_EQ(journal(), std::vector<std::string>{"фидбэк GET /v1/fb/me: ждём 12 с до следующей попытки"});
    // The log drops the seconds from the code, so waits of different length share one slug. There
    // is no net.fail, since no route was attempted.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"fb.req.fail code=net:cooldown http=0"});
    EXPECT_EQ(net::cooldown_left(host()), 12u);  // not extended

    now += 12300ms;  // 0.4 s left: sent
    net::testing::point_service_at(review->service());
    ASSERT_EQ(net::service_host(), std::string(net::testing::kTestHost) + ":" + std::to_string(port));
    auto sent = fb_api_call(get_me());
    ASSERT_TRUE(sent) << sent.error().code;
    EXPECT_EQ(review->requests().size(), 1u);
}

// A bad certificate is not treated like a failed connection: the pinned route is not tried, hence
// one journal line, yet the host's cool-down still starts.
TEST_F(FbCallTest, UntrustedCertificateEndsAtTheFirstRouteAndExtendsTheCooldown) {
    net::testing::point_service_at(review->service(), "127.0.0.1", /*trust=*/false);
    auto got = fb_api_call(get_me());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "net:cert");
    EXPECT_EQ(got.error().http, 0);
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"net.fail entry=dns code=net:cert", "fb.req.fail code=net:cert http=0"}));
    EXPECT_GE(net::cooldown_left(host()), 9u);  // extended: 10 s, a fraction of it gone
    // The handshake failed, so no request, and no key in its header, got as far as the double.
    EXPECT_TRUE(review->requests().empty());
}

TEST_F(FbCallTest, SlowAnswerTimesOutOnEveryRoute) {
    ReviewReply slow = ReviewReply::json(200, {{"late", true}});
    // Three times the request's limit of 1 s, so a route cannot finish in time. The timeout moves
    // the call on to the pinned route, where it happens again.
    slow.delay = 3s;
    review->script("GET", fakes::kReviewMePath, slow);
    auto request = get_me();
    request.timeout = 1s;
    auto got = fb_api_call(request);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "net:timeout");
    EXPECT_EQ(got.error().http, 0);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"net.fail entry=dns code=net:timeout",
                                                     "net.fail entry=pinned code=net:timeout",
                                                     "fb.req.fail code=net:timeout http=0"}));
}

// Once a status has arrived the route counts as having answered, even if the body is unusable. The
// call stops there, but http is 0 because there is no whole answer to report.
TEST_F(FbCallTest, BodyThatBreaksOffOrRunsPastTheCapIsTheRoutesAnswerWithoutStatus) {
    auto now = std::chrono::steady_clock::now();
    net::set_cooldown_clock([&] { return now; });
    net::cooldown_fail(host());
    now += 11s;  // over, the entry kept
    ReviewReply cut = ReviewReply::json(200, {});
    // The status line still gets through, as the journal shows 200, and the connection ends before
    // the body is complete.
    cut.drop = true;
    review->script("GET", fakes::kReviewMePath, cut);
    auto broken = fb_api_call(get_me());
    ASSERT_FALSE(broken);
    // Just the prefix is checked, as the test does not settle which network code a broken body
    // gives.
    EXPECT_TRUE(broken.error().code.starts_with("net:")) << broken.error().code;
    EXPECT_EQ(broken.error().http, 0);
    EXPECT_EQ(review->requests().size(), 1u);  // the other route is not tried
    EXPECT_EQ(journal(), std::vector<std::string>{"фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS] -> HTTP 200 OK"});
    // The kept entry from the failure above would give a 20 s step here, so 10 shows that the
    // answer cleared it. The helper leaves a new failure behind, which is cleared next so that the
    // following call is sent.
    EXPECT_TRUE(cooldown_restarts_at_ten());
    net::cooldown_clear(host());

    net::netlog_clear();
    support::action_log().clear();
    // One byte past the cap of 33554432, which is 32 MiB. This body's exact size appears in the
    // journal; for the packed one further down the message can just say that it is larger.
    review->script("GET", fakes::kReviewMePath, ReviewReply::text(200, std::string(kFbReplyLimit + 1, ' '), "application/octet-stream"));
    auto huge = fb_api_call(get_me());
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().code, "net:other");
    EXPECT_EQ(huge.error().http, 0);
    EXPECT_EQ(journal(), std::vector<std::string>{"фидбэк GET /v1/fb/me: https://svc.qn.test/v1/fb/me [путь: DNS] -> "
                                                  "HTTP 200 OK (ответ 33554433 байт, больше 33554432)"});
    EXPECT_EQ(log_lines(), std::vector<std::string>{"fb.req.fail code=net:other http=0"});

    // Packed on the way, the size is the unpacked one.
    review->script("GET", fakes::kReviewMePath, ReviewReply::text(200, std::string(kFbReplyLimit + 1, ' ')));
    ASSERT_FALSE(fb_api_call(get_me()));
    EXPECT_TRUE(journal().back().ends_with("HTTP 200 OK (ответ больше 33554432 байт)")) << journal().back();

    // Exactly at the cap it is read.
    review->script("GET", fakes::kReviewMePath, ReviewReply::text(200, std::string(kFbReplyLimit, ' ')));
    auto full = fb_api_call(get_me());
    ASSERT_TRUE(full) << full.error().code;
    // The body is all blanks, so at the cap it reads as an empty answer and gives null, without
    // needing 32 MiB of JSON.
    EXPECT_EQ(*full, Value(nullptr));
}

// The request cannot be built on either route, so the journal has a line for each without a URL.
// The action log has no net.fail because nothing was sent, but the cool-down is extended as for a
// total failure.
TEST_F(FbCallTest, KeyWithAControlByteFailsEveryRouteToBuildAndExtendsTheCooldown) {
    auto got = fb_api_call(get_me(std::string(kKey) + "\x01"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "net:other");
    EXPECT_EQ(got.error().http, 0);
    EXPECT_TRUE(review->requests().empty());
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "фидбэк GET /v1/fb/me: [путь: DNS] -> net:other (invalid value of the header x-qn-key)",
                             "фидбэк GET /v1/fb/me: [путь: DNS+свой адрес] -> net:other (invalid value of the header x-qn-key)"}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"fb.req.fail code=net:other http=0"});
    EXPECT_GE(net::cooldown_left(host()), 9u);  // extended: 10 s, a fraction of it gone

    // A horizontal tab is a valid header byte.
    net::cooldown_clear(host());
    // The cool-down had to be cleared first, or this call would be refused for waiting and say
    // nothing about the tab.
    ASSERT_TRUE(fb_api_call(get_me("a\tb")));
}

TEST_F(FbCallTest, OnceScriptedAnswerGivesWayToTheDoublesProfile) {
    // The reply is used up by one request; the second call then gets the profile that the double
    // serves by itself.
    review->script("GET", fakes::kReviewMePath, ReviewReply::json(503, {{"error", "maintenance"}}, /*once=*/true));
    auto refused = fb_api_call(get_me());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "maintenance");
    auto profile = fb_api_call(get_me());
    ASSERT_TRUE(profile) << profile.error().code;
    EXPECT_EQ((*profile)["code"], "QN-7K2P");
    EXPECT_EQ((*profile)["limits"]["images_max"], 20);
    EXPECT_EQ((*profile)["limits"]["keep_days_high"], nullptr);
    // The lambda is called on the spot to change both path fields of a fresh request. For a path
    // it doesn't know the double answers with not_found.
    auto unknown = fb_api_call([] {
        auto r = get_me();
        r.path_template = r.path = "/v1/fb/nowhere";
        return r;
    }());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, "not_found");
}

// The blank makes the method invalid, and it is checked ahead of routes, journal and action log.
// Unlike the other failures here, this one leaves no fb.req.fail.
TEST_F(FbCallTest, MethodThatIsNoTokenFailsBeforeAnything) {
    auto request = get_me();
    request.method = "GE T";
    auto bad = fb_api_call(request);
    ASSERT_FALSE(bad);
    // Compared as JSON so that all the fields error_to_json writes are checked at once.
    EXPECT_EQ(error_to_json(bad.error()), error_to_json(fb_error("net:other")));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(log_lines().empty());

}

TEST(FbRequestFailureNote, SlugsOfTheCodes) {
    struct Case {
        FbError error;
        std::optional<std::string> detail;
    };
    // The slug keeps ASCII letters, the underscore and the colon, drops blanks, "!" and Cyrillic,
    // and is cut to 40 characters. So "лимит_day" leaves "_day", and "ошибка" leaves nothing and
    // becomes "other". The seconds of a cool-down go, but the number in http:404 stays.
    const std::vector<Case> cases = {
        {FbError{403, "fb_disabled", "", nullptr}, std::nullopt},
        {FbError{0, "net:cooldown:30", "", nullptr}, "code=net:cooldown http=0"},
        {FbError{404, "http:404", "", nullptr}, "code=http:404 http=404"},
        {FbError{400, "ошибка", "", nullptr}, "code=other http=400"},
        {FbError{400, "лимит_day", "", nullptr}, "code=_day http=400"},
        {FbError{422, std::string(60, 'x'), "", nullptr}, "code=" + std::string(40, 'x') + " http=422"},
        {FbError{400, "bad code!", "", nullptr}, "code=badcode http=400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.code);
        // The action log is global and this test has no fixture to reset it, so it is emptied
        // before each case and once more at the end.
        support::action_log().clear();
        FbError back = note_fb_request_failure(c.error);
        EXPECT_EQ(error_to_json(back), error_to_json(c.error));  // given back unchanged
        std::vector<std::string> details;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.name != "fb.req.fail") continue;
            EXPECT_EQ(e.area, "review");
            EXPECT_EQ(e.kind, "net");
            EXPECT_EQ(e.ok, false);
            details.push_back(e.detail.value_or(""));
        }
        // Comparing the list also catches a second entry for one error, and for fb_disabled an
        // entry where there should be none.
        EXPECT_EQ(details, c.detail ? std::vector<std::string>{*c.detail} : std::vector<std::string>{});
    }
    support::action_log().clear();
}

}  // namespace
}  // namespace qn::fb

#include <gtest/gtest.h>

#include <chrono>

#include "net/http_client.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

using namespace std::chrono_literals;
using testing::ServiceTest;

ServiceCall ping(std::string label = "проверка") {
    ServiceCall call;
    call.label = std::move(label);
    call.path = "/v1/ping";
    call.timeout = 5s;
    return call;
}

// Every service call goes nowhere: both routes are refused at once.
void point_at_closed_port() {
    ServiceSettings s;
    s.host = std::string(testing::kTestHost) + ":" + std::to_string(fakes::closed_port());
    s.pinned_address = "127.0.0.1";
    s.default_resolve = s.host + ":127.0.0.1";
    configure_service(s);
}

TEST_F(ServiceTest, FirstCallOverDnsRemembersTheRouteAndLogsOneAnswerLine) {
    fake->answer("GET", "/v1/ping", {200, R"({"ok":true})"});
    auto answer = service_call(ping());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status(), 200u);
    EXPECT_EQ(read_json_answer(*answer).value()["ok"], true);
    EXPECT_EQ(route_last_working(), kRouteDns);
    EXPECT_TRUE(fail_details().empty());
    const auto port = std::to_string(fake->port());
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"проверка: https://svc.qn.test/v1/ping [путь: DNS] -> HTTP 200"});
    ASSERT_EQ(fake->received("/v1/ping").size(), 1u);
    EXPECT_TRUE(fake->received("/v1/ping")[0].headers.at("user-agent").starts_with("QN-Veduzade/"));
}

TEST_F(ServiceTest, FailedDnsRouteFallsBackToPinnedAndPinnedGoesFirstNextTime) {
    testing::point_service_at(*fake, "127.0.0.2");  // the name leads nowhere; the pinned address works
    fake->answer("GET", "/v1/ping", {200, "{}"});
    auto first = service_call(ping());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(route_last_working(), kRoutePinned);
    EXPECT_EQ(fail_details(), std::vector<std::string>{"entry=dns code=net:connect"});
    auto lines = journal_texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("проверка: https://svc.qn.test/v1/ping [путь: DNS] -> net:connect (")) << lines[0];
    EXPECT_EQ(lines[1], "проверка: https://svc.qn.test/v1/ping [путь: DNS+свой адрес] -> HTTP 200");

    EXPECT_EQ(service_routes(), (std::vector<RouteId>{kRoutePinned, kRouteDns}));
    netlog_clear();
    ASSERT_TRUE(service_call(ping()));
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"проверка: https://svc.qn.test/v1/ping [путь: DNS+свой адрес] -> HTTP 200"});
    // The update address of the service now goes over the pinned client; other hosts do not.
    EXPECT_EQ(client_for_url("  https://svc.qn.test:" + std::to_string(fake->port()) + "/v1/update ")->kind(),
              ClientKind::pinned);
    EXPECT_EQ(client_for_url("https://example.org/?next=svc.qn.test")->kind(), ClientKind::default_client);
}

TEST_F(ServiceTest, CooldownGrowsFrom10To180SecondsAndRefusesWithoutSending) {
    auto now = std::chrono::steady_clock::now();
    set_cooldown_clock([&] { return now; });
    point_at_closed_port();
    const std::vector<std::uint64_t> expected = {10, 20, 40, 80, 160, 180, 180};
    for (auto seconds : expected) {
        auto failed = service_call(ping());
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "net:connect");
        EXPECT_EQ(cooldown_left(service_host()), seconds);
        now += std::chrono::seconds(seconds) - 500ms;  // 0.5 s left: counts as none
        EXPECT_EQ(cooldown_left(service_host()), 0u);
        now += 500ms;
    }
    // Two failure lines and two net.fail entries per total failure.
    EXPECT_EQ(fail_details().size(), 2 * expected.size());
    EXPECT_EQ(fail_details()[1], "entry=pinned code=net:connect");

    ASSERT_FALSE(service_call(ping()));
    now += 1s;
    netlog_clear();
    const auto fails_before = fail_details().size();
    auto refused = service_call(ping("заметки выпусков"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "net:cooldown:179");
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"заметки выпусков: ждём 179 с до следующей попытки"});
    EXPECT_EQ(fail_details().size(), fails_before);
}

// The refusal says what the user can act on: after one failure that there is
// no connection, and only after failures in a row that trying often lengthens
// the wait.
TEST_F(ServiceTest, RefusalAfterOneFailureRepeatsItsCodeAndNamesTheCooldownOnlyAfterRepeats) {
    auto now = std::chrono::steady_clock::now();
    set_cooldown_clock([&] { return now; });
    point_at_closed_port();
    auto first = service_call(ping());
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "net:connect");
    now += 3s;
    netlog_clear();
    const auto fails_before = fail_details().size();
    auto again = service_call(ping());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "net:connect");
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"проверка: ждём 7 с до следующей попытки"});
    EXPECT_EQ(fail_details().size(), fails_before);  // refused: nothing was sent
    EXPECT_EQ(cooldown_left(service_host()), 7u);   // and nothing lengthened

    now += 7s;
    ASSERT_FALSE(service_call(ping()));  // the second failure in a row: 20 s
    now += 5s;
    auto cooling = service_call(ping());
    ASSERT_FALSE(cooling);
    EXPECT_EQ(cooling.error().message, "net:cooldown:15");

    // An answer forgets the failures: the next single failure is plain again.
    now += 15s;
    fake->answer("GET", "/v1/ping", {200, "{}"});
    testing::point_service_at(*fake);
    ASSERT_TRUE(service_call(ping()));
    point_at_closed_port();
    ASSERT_FALSE(service_call(ping()));
    now += 1s;
    EXPECT_EQ(service_call(ping()).error().message, "net:connect");
}

TEST_F(ServiceTest, HttpErrorAnswerClearsCooldownAndIsHandedToTheCaller) {
    cooldown_fail(service_host());
    auto now = std::chrono::steady_clock::now() + 11s;
    set_cooldown_clock([&] { return now; });
    fake->answer("GET", "/v1/ping", {404, "gone"});
    auto answer = service_call(ping());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), 404u);
    EXPECT_EQ(read_json_answer(*answer).error().message, "http:404");
    EXPECT_EQ(fail_details(), std::vector<std::string>{"entry=dns code=http:404"});
    // Cleared: the next total failure starts again at 10 s.
    point_at_closed_port();
    ASSERT_FALSE(service_call(ping()));
    EXPECT_EQ(cooldown_left(service_host()), 10u);
}

TEST_F(ServiceTest, UntrustedCertificateStopsAfterTheFirstRoute) {
    testing::point_service_at(*fake, "127.0.0.1", /*trust=*/false);
    fake->answer("GET", "/v1/ping", {200, "{}"});
    auto failed = service_call(ping());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "net:cert");
    EXPECT_EQ(journal_texts().size(), 1u);
    EXPECT_EQ(fail_details(), std::vector<std::string>{"entry=dns code=net:cert"});
    EXPECT_GE(cooldown_left(service_host()), 9u);
    EXPECT_EQ(route_last_working(), kNoRoute);
}

TEST_F(ServiceTest, SilentServerTimesOutOnEveryRoute) {
    fakes::SilentListener silent;
    ServiceSettings s;
    s.host = std::string(testing::kTestHost) + ":" + std::to_string(silent.port());
    s.pinned_address = "127.0.0.1";
    s.default_resolve = s.host + ":127.0.0.1";
    configure_service(s);
    auto call = ping();
    call.timeout = 1s;
    // The listener never answers: each route ends at the call's bound.
    auto failed = service_call(call);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "net:timeout");
    EXPECT_EQ(fail_details(), (std::vector<std::string>{"entry=dns code=net:timeout", "entry=pinned code=net:timeout"}));
}

TEST_F(ServiceTest, PostCarriesJsonBodyQueryAndHeaders) {
    fake->answer("POST", "/v1/support/close", {200, "{}"});
    ServiceCall call;
    call.label = "закрытие обращения";
    call.method = "POST";
    call.path = "/v1/support/close";
    call.query = {{"lang", "ru ru"}};
    call.json = base::json::Value{{"ticket", "t-1"}};
    call.headers = {{"Idempotency-Key", "k-42"}};
    ASSERT_TRUE(service_call(call));
    auto got = fake->received("/v1/support/close");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, R"({"ticket":"t-1"})");
    EXPECT_EQ(got[0].query, "lang=ru%20ru");
    EXPECT_EQ(got[0].headers.at("idempotency-key"), "k-42");
    EXPECT_EQ(got[0].headers.at("content-type"), "application/json");
    // The journal line keeps neither the port nor the query.
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"закрытие обращения: https://svc.qn.test/v1/support/close [путь: DNS] -> HTTP 200"});
}

TEST_F(ServiceTest, KeyedGetUsesTheServiceClientAndSetsTheKey) {
    fake->answer("GET", "/v1/update", {200, "{}"});
    auto request = service_get_keyed(fake->base_url() + "/v1/update", "key-1", 5s);
    request.url = "https://" + host() + "/v1/update";
    auto answer = send(request);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(fake->received("/v1/update").at(0).headers.at("x-qn-key"), "key-1");
    EXPECT_TRUE(journal_texts().empty());
}

TEST(UrlLogText, KeepsSchemeHostAndPathOnly) {
    EXPECT_EQ(url_log_text("https://user:pw@svc.example:8443/v1/a?key=1#frag"), "https://svc.example/v1/a");
    EXPECT_EQ(url_log_text("http://127.0.0.1:9/"), "http://127.0.0.1/");
}

}  // namespace
}  // namespace qn::net

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/http_request.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

struct HostCase {
    const char* url;
    bool local;
};

TEST(ClientForUrl, LoopbackHostsGetTheLocalClient) {
    testing::reset_network_state();
    const HostCase cases[] = {
        {"http://127.0.0.1:8080/v1/models", true},
        {"http://[::1]:11434/api", true},
        {"http://0.0.0.0/", true},
        {"HTTP://LOCALHOST/x", true},
        {"http://llm.localhost:9000/", true},
        {"http://user:pw@localhost/", true},
        {"localhost:3000/x", true},
        {"http://[::]/", true},
        {"http://192.168.1.10/", false},
        {"http://127.example/", false},
        {"http://127.0.0/", false},
        {"not a url at all", false},
        {"https://localhost.example.com/", false},
        {"https://store.example/put?next=http://127.0.0.1/x", false},
        {"https://store.example?u=http://localhost/", false},
        {"https://store.example#http://localhost/", false},
        {"http://localhost?next=https://store.example/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client_for_url(c.url)->kind() == ClientKind::local, c.local) << c.url;
    }
}

TEST(ClientForUrl, PinnedOnlyForTheServiceHostWhileThePinnedRouteWorks) {
    testing::reset_network_state();
    ServiceSettings s;
    s.host = "svc.qn.test";
    s.pinned_address = "127.0.0.1";
    configure_service(s);
    const std::string update = " https://svc.qn.test/v1/update ";
    EXPECT_EQ(client_for_url(update)->kind(), ClientKind::default_client);
    route_set_working(kRouteDns);
    EXPECT_EQ(client_for_url(update)->kind(), ClientKind::default_client);
    route_set_working(kRoutePinned);
    EXPECT_EQ(client_for_url(update)->kind(), ClientKind::pinned);
    EXPECT_EQ(client_for_url("https://SVC.QN.TEST/x")->kind(), ClientKind::pinned);
    // Mentioning the host is not enough: these must keep the proxy.
    EXPECT_EQ(client_for_url("https://mirror.example/svc.qn.test/file")->kind(), ClientKind::default_client);
    EXPECT_EQ(client_for_url("https://svc.qn.test.evil.example/")->kind(), ClientKind::default_client);
    EXPECT_EQ(client_for_url("https://svc.qn.test@evil.example/")->kind(), ClientKind::default_client);
    testing::reset_network_state();
}

TEST(ClientForUrl, PinnedClientWithoutAUsableAddressIsAPlainClient) {
    ServiceSettings s;
    s.host = "svc.qn.test";
    s.pinned_address = "not-an-address";
    configure_service(s);
    EXPECT_TRUE(service_client_pinned()->config().resolve.empty());
    EXPECT_TRUE(service_client_pinned()->config().use_proxy);
    s.pinned_address = "10.1.2.3";
    configure_service(s);
    EXPECT_EQ(service_client_pinned()->config().resolve, std::vector<std::string>{"svc.qn.test:443:10.1.2.3"});
    EXPECT_FALSE(service_client_pinned()->config().use_proxy);
}

TEST(LocalClient, SendsNoUserAgentAndDefaultClientDoes) {
    fakes::FakeService::Options plain;
    plain.tls = false;
    fakes::FakeService fake(plain);
    fake.answer("GET", "/a", {200, "x", "text/plain"});
    HttpRequest request;
    request.url = fake.base_url() + "/a";
    auto local = send(request);
    ASSERT_TRUE(local) << local.error().description;
    EXPECT_EQ(local->body, "x");
    EXPECT_EQ(fake.received("/a").at(0).headers.count("user-agent"), 0u);

    request.client = service_client_default();
    ASSERT_TRUE(send(request));
    EXPECT_EQ(fake.received("/a").at(1).headers.at("user-agent"), user_agent_text());
    drop_shared_clients();
}

}  // namespace
}  // namespace qn::net

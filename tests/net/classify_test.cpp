#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/classify.h"
#include "net/http_request.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

using namespace std::chrono_literals;

TEST(ClassifyNetError, CodesAndDescriptions) {
    struct Case {
        int code;
        const char* description;
        const char* expected;
    };
    const Case cases[] = {
        {CURLE_OPERATION_TIMEDOUT, "Connection timed out after 15001 milliseconds", "net:timeout"},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: unable to get local issuer certificate", "net:cert"},
        {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: x.invalid", "net:dns"},
        {CURLE_SSL_CONNECT_ERROR, "error:0A00010B:SSL routines::wrong version number", "net:tls"},
        {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Connection refused", "net:connect"},
        {CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", "net:connect"},
        {CURLE_PARTIAL_FILE, "transfer closed with 10 bytes remaining to read", "net:other"},
        // Unknown codes fall back to the text, groups in order.
        {9999, "TLS alert, then connection reset", "net:tls"},
        {9999, "CERTIFICATE rejected while dns lookup", "net:cert"},
        {9999, "Сертификат отозван", "net:cert"},
        {9999, "no such host is known", "net:dns"},
        {9999, "network unreachable", "net:connect"},
        {9999, "something else", "net:other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_net_error({c.code, c.description}), c.expected) << c.description;
    }
}

TEST(TransportWords, RussianWhereTheCodeSaysItPlainly) {
    EXPECT_EQ(transport_words({CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9: Connection refused"}),
              "по этому адресу никто не отвечает — сервер не запущен или слушает другой порт");
    EXPECT_EQ(transport_words({CURLE_OPERATION_TIMEDOUT, "Operation timed out after 3000 milliseconds"}),
              "сервер не ответил вовремя");
    EXPECT_EQ(transport_words({CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: x.invalid"}), "имя сервера не нашлось");
    // Nothing plain to say: the library's own text stays.
    EXPECT_EQ(transport_words({CURLE_PARTIAL_FILE, "transfer closed"}), "transfer closed");
}

// Real failures of real requests on loopback.
TEST(ClassifyNetError, RealTransportFailures) {
    fakes::FakeService tls_fake;
    fakes::FakeService::Options plain_options;
    plain_options.tls = false;
    fakes::FakeService plain_fake(plain_options);
    fakes::SilentListener silent;
    tls_fake.answer("GET", "/", {200, "{}"});

    ClientConfig trusting;
    trusting.ca_file = tls_fake.ca_file().string();
    trusting.use_proxy = false;
    trusting.total_timeout = 1s;
    auto trust = std::make_shared<HttpClient>(trusting);
    ClientConfig strict = trusting;
    strict.ca_file.clear();
    auto untrusting = std::make_shared<HttpClient>(strict);
    ClientConfig renamed = trusting;
    renamed.resolve = {"other.qn.test:" + std::to_string(tls_fake.port()) + ":127.0.0.1"};
    auto wrong_name = std::make_shared<HttpClient>(renamed);

    struct Real {
        ClientPtr client;
        std::string url;
        const char* expected;
    };
    const std::string tls_port = std::to_string(tls_fake.port());
    const Real cases[] = {
        {trust, "https://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/", "net:connect"},
        {untrusting, "https://127.0.0.1:" + tls_port + "/", "net:cert"},
        {wrong_name, "https://other.qn.test:" + tls_port + "/", "net:cert"},
        {trust, "https://127.0.0.1:" + std::to_string(plain_fake.port()) + "/", "net:tls"},
        {trust, "https://127.0.0.1:" + std::to_string(silent.port()) + "/", "net:timeout"},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.client = c.client;
        request.url = c.url;
        auto answer = send(request);
        ASSERT_FALSE(answer) << c.url;
        EXPECT_EQ(classify_net_error(answer.error()), c.expected) << c.url << ": " << answer.error().description;
    }
    HttpRequest ok;
    ok.client = trust;
    ok.url = "https://127.0.0.1:" + tls_port + "/";
    EXPECT_TRUE(send(ok));
}

}  // namespace
}  // namespace qn::net

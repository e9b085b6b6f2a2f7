#include <gtest/gtest.h>

#include <future>

#include "net/http_client.h"
#include "net/report.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

using testing::ServiceTest;

TEST_F(ServiceTest, ReportBeforeAnyCall) {
    const auto lines = lines_of(network_report());
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "QN Veduzade — отчёт о сети");
    EXPECT_EQ(lines[1], "версия: " + std::string(app_version()));
    EXPECT_TRUE(lines[2].starts_with("система: "));
    EXPECT_EQ(lines[4], "имя: " + host());
    EXPECT_TRUE(lines[5].starts_with("разрешение имени: ")) << lines[5];
    EXPECT_EQ(lines[8], "точка входа, сработавшая последней: ни одна");
    EXPECT_EQ(lines[9], "остывание: нет");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "последние строки сетевого журнала:");
    EXPECT_EQ(lines[12], "  (пусто — запросов в этом сеансе не было)");
}

TEST_F(ServiceTest, ReportAfterPinnedAnswerProbesThePinnedAddress) {
    fake->answer("GET", "/v1/ping", {200, "{}"});
    route_set_working(kRoutePinned);
    for (int i = 0; i < 35; ++i) netlog_push("строка " + std::to_string(i));
    cooldown_fail(service_host());
    const auto lines = lines_of(network_report());
    EXPECT_EQ(lines[7], "сертификат: рукопожатие удалось, издатель: QN Test / QN Test CA");
    EXPECT_EQ(lines[8], "точка входа, сработавшая последней: путь: DNS+свой адрес");
    EXPECT_TRUE(lines[9].starts_with("остывание: ") && lines[9].ends_with(" с до следующей попытки")) << lines[9];
    ASSERT_EQ(lines.size(), 12u + 20u);
    EXPECT_TRUE(lines[12].starts_with("  ") && lines[12].ends_with(" строка 15")) << lines[12];
    EXPECT_TRUE(lines.back().ends_with(" строка 34"));
}

TEST_F(ServiceTest, TlsProbeFailuresAreLines) {
    testing::point_service_at(*fake, "127.0.0.1", /*trust=*/false);
    route_set_working(kRoutePinned);
    EXPECT_TRUE(tls_probe().starts_with("рукопожатие не удалось: ")) << tls_probe();

    fakes::SilentListener silent;
    ServiceSettings s;
    s.host = std::string(testing::kTestHost) + ":" + std::to_string(silent.port());
    s.pinned_address = "127.0.0.1";
    configure_service(s);
    set_probe_limits({1s, 1s, 300ms});
    EXPECT_TRUE(tls_probe().starts_with("рукопожатие не удалось: ")) << tls_probe();
    set_probe_limits({});

    s.host = std::string(testing::kTestHost) + ":" + std::to_string(fakes::closed_port());
    configure_service(s);
    EXPECT_TRUE(tls_probe().starts_with("соединение не установилось: ")) << tls_probe();
}

TEST_F(ServiceTest, NetReportCommandAnswersAString) {
    std::promise<base::Result<base::json::Value>> answer;
    net_report([&](base::Result<base::json::Value> r) { answer.set_value(std::move(r)); });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto value = future.get();
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->is_string());
    EXPECT_TRUE(value->get<std::string>().starts_with("QN Veduzade — отчёт о сети\n"));
}

TEST(DerFindString, ShortFormOnly) {
    const std::uint8_t cn[] = {0x06, 0x03, 0x55, 0x04, 0x03};
    const std::vector<std::uint8_t> good = {0x30, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x02, 'A', 'B', 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'Z'};
    EXPECT_EQ(der_find_string(good, cn), "AB");
    std::vector<std::uint8_t> long_form = {0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x80};
    long_form.resize(7 + 128, 'x');
    EXPECT_FALSE(der_find_string(long_form, cn));
    const std::vector<std::uint8_t> truncated = {0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x05, 'a'};
    EXPECT_FALSE(der_find_string(truncated, cn));
    const std::vector<std::uint8_t> not_utf8 = {0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 0xFF};
    EXPECT_FALSE(der_find_string(not_utf8, cn));
}

}  // namespace
}  // namespace qn::net

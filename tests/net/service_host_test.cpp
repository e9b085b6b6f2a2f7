// The service host chosen without rebuilding: service.json of the settings
// folder, held to the build's rule, read at start, written atomically, used
// from the next request on, and beaten by QN_SERVICE_HOST.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "config/build_settings.h"
#include "net/net_fixture.h"
#include "net/service_host.h"

namespace qn::net {
namespace {

// A row is the whole text given as a host, so what passes is a name with an optional port. The
// port rows sit on both edges of the range: 1 and 65535 pass, 0 and 65536 fail. A colon without a
// name or digits, a second colon, a scheme, a path, a space and letters outside ASCII are refused
// too.
TEST(ServiceHostRule, TheBuildsRuleWithAPortInRange) {
    struct Case {
        const char* host;
        bool valid;
    };
    const Case cases[] = {
        {"api.example.com", true},    {"svc-2.qn.test:8443", true}, {"localhost:1", true},
        {"localhost:65535", true},    {"", false},                  {":443", false},
        {"api.example.com:", false},  {"api.example.com:0", false}, {"api.example.com:65536", false},
        {"https://api.example.com", false}, {"api.example.com/v1", false}, {"апи.рф", false},
        {"api example.com", false},   {"host:44x", false},          {"a:1:2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_service_host(c.host), c.valid) << c.host;
}

// The chosen host and its settings folder outlive a test, since free functions hold them. Each
// test therefore works in its own temporary folder, and the teardown resets both for the next one.
class ServiceHostFile : public testing::ServiceTest {
protected:
    void SetUp() override {
        // The variable is removed after the base setup, because a host from the environment would
        // win over the file these tests write.
        ServiceTest::SetUp();
        ::unsetenv("QN_SERVICE_HOST");
        // mkdtemp writes the real name over the X characters in place, so it needs this writable
        // buffer, and the folder's path is read back from it.
        std::string pattern = (std::filesystem::temp_directory_path() / "qn-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ::unsetenv("QN_SERVICE_HOST");
        // The folder is forgotten and the chosen host emptied before the files go, so that no
        // later test saves into or reads from a removed folder.
        load_service_host_file(std::nullopt);
        set_chosen_service_host("");
        std::error_code ec;
        // The error_code overload is used so that a failed removal doesn't throw out of the
        // teardown.
        std::filesystem::remove_all(dir_, ec);
        ServiceTest::TearDown();
    }
    const std::filesystem::path& dir() const { return dir_; }
    // The stream is a temporary, closed at the end of the statement, so the text is on file before
    // a following load reads it.
    void write_file(const std::string& text) { std::ofstream(dir() / "service.json") << text; }
    // The double's certificate names localhost too, which resolves without DNS.
    std::string fake_host() const { return "localhost:" + std::to_string(fake->port()); }
    // No host is given in the call, so where the request arrives shows which host is in use at
    // that moment.
    base::Result<HttpResponse> ping() {
        ServiceCall call;
        call.label = "проверка";
        call.path = "/v1/ping";
        call.timeout = std::chrono::seconds(5);
        return service_call(call);
    }

    std::filesystem::path dir_;
};

TEST_F(ServiceHostFile, AValidFileHostReplacesTheBuildsAndABadOneLeavesIt) {
    // The spaces inside the quotes are part of the case: the host is trimmed before it is checked
    // and reported.
    write_file(R"({"host": "  svc.example.org:8443 "})");
    load_service_host_file(dir());
    auto choice = service_host_choice();
    EXPECT_EQ(choice.host, "svc.example.org:8443");
    EXPECT_EQ(choice.source, "file");
    EXPECT_EQ(choice.chosen, "svc.example.org:8443");
    EXPECT_EQ(choice.build, config::service_host());

    for (const char* bad : {R"({"host": "https://svc.example.org"})", R"({"host": 7})", "not json"}) {
        SCOPED_TRACE(bad);
        // Each round starts again from the build's host and an empty journal. Otherwise a host
        // left from the round before could hide a wrong fallback, and the comparison with exactly
        // one journal line would fail on the second round.
        set_chosen_service_host("");
        configure_service(ServiceSettings{std::string(config::service_host()), "", "", ""});
        netlog_clear();
        write_file(bad);
        load_service_host_file(dir());
        EXPECT_EQ(service_host_choice().source, "build");
        EXPECT_EQ(service_host(), config::service_host());
        EXPECT_EQ(journal_texts(), std::vector<std::string>{"service.json: адрес не подходит, остаётся адрес сборки"});
    }
}

TEST_F(ServiceHostFile, ChoosingWritesTheFileAndTheNextRequestGoesThere) {
    fake->answer("GET", "/v1/ping", {200, R"({"ok":true})"});
    load_service_host_file(dir());
    const std::string reachable = fake_host();

    // A port nothing listens on: the request fails there, not at the double.
    auto away = choose_service_host("localhost:" + std::to_string(fakes::closed_port()));
    ASSERT_TRUE(away) << away.error().message;
    EXPECT_EQ(away->source, "file");
    EXPECT_FALSE(ping());
    EXPECT_TRUE(fake->received("/v1/ping").empty());

    ASSERT_TRUE(choose_service_host(" " + reachable + " "));
    std::ifstream in(dir() / "service.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Whole values are compared, so the file must hold the trimmed host and no other key.
    EXPECT_EQ(base::json::parse(text).value(), (base::json::Value{{"host", reachable}}));
    auto answered = ping();
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(answered->status(), 200u);
    EXPECT_EQ(fake->received("/v1/ping").size(), 1u);

    // None removes the file and puts the build's host back.
    auto cleared = choose_service_host(std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->source, "build");
    EXPECT_EQ(cleared->host, config::service_host());
    EXPECT_FALSE(std::filesystem::exists(dir() / "service.json"));
}

TEST_F(ServiceHostFile, RefusalsLeaveEverythingAsItWas) {
    load_service_host_file(dir());
    const std::string before = service_host();
    auto refused = choose_service_host("api.example.com/v1");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("адрес сервиса"), std::string::npos);
    EXPECT_EQ(service_host(), before);
    EXPECT_FALSE(std::filesystem::exists(dir() / "service.json"));

    // Without a folder even a valid host is refused, because it could not be kept for the next
    // start.
    load_service_host_file(std::nullopt);
    auto nowhere = choose_service_host("api.example.com");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().message, "адрес сервиса не сохранить: папка настроек неизвестна");
}

TEST_F(ServiceHostFile, TheEnvironmentWinsOverTheFile) {
    ::setenv("QN_SERVICE_HOST", "env.qn.test:9", 1);
    // The environment's host is put in use by hand here; the load that follows must leave it
    // there.
    configure_service(ServiceSettings{"env.qn.test:9", "", "", ""});
    write_file(R"({"host": "file.qn.test"})");
    load_service_host_file(dir());
    auto choice = service_host_choice();
    EXPECT_EQ(choice.host, "env.qn.test:9");
    EXPECT_EQ(choice.source, "env");
    // The file's host is still reported as chosen, though it is not the one in use.
    EXPECT_EQ(choice.chosen, "file.qn.test");
    // Choosing succeeds under the variable too, but requests keep going to the environment's host.
    ASSERT_TRUE(choose_service_host("other.qn.test"));
    EXPECT_EQ(service_host(), "env.qn.test:9");
}

}  // namespace
}  // namespace qn::net

#include "support/telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/json.h"
#include "base/text.h"

namespace {

using qn::support::cut_chars;

TEST(CutChars, CutsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string out;
    } cases[] = {
        {"слон", 2, "сл"},        // eight bytes, two letters kept as four bytes
        {"слон", 10, "слон"},     // a limit above the length
        {"слон", 0, ""},
        {"abc", 3, "abc"},
        {"", 5, ""},
        {"a😀b", 2, "a😀"},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_chars(c.text, c.n), c.out) << c.text << " " << c.n;
}

TEST(UnixNowSecs, WholeSecondsAndZeroBefore1970) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(qn::support::unix_now_secs(epoch - seconds(5)), 0);
    EXPECT_EQ(qn::support::unix_now_secs(epoch - milliseconds(1)), 0);
    EXPECT_EQ(qn::support::unix_now_secs(epoch + milliseconds(1999)), 1);
    EXPECT_EQ(qn::support::unix_now_secs(epoch + seconds(1'700'000'000)), 1'700'000'000);
    EXPECT_GT(qn::support::unix_now_secs(), 1'700'000'000);
}

TEST(TelemetryIdentityJson, MembersInByteOrderAndCuts) {
    std::string cyrillic;
    for (int i = 0; i < 5000; ++i) cyrillic += "ж";
    qn::support::CrashRecord record{std::string(40, 'v'), "panic", cyrillic, 17};
    auto bare = qn::support::telemetry_identity_json(record, std::nullopt, std::nullopt);
    std::vector<std::string> keys;
    for (auto it = bare.begin(); it != bare.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "error_message", "error_type"}));
    EXPECT_EQ(bare["app_version"], std::string(30, 'v'));
    const auto& message = bare["error_message"].get_ref<const std::string&>();
    EXPECT_EQ(qn::base::text::scalar_count(message), 3000u);
    EXPECT_EQ(message.size(), 6000u);

    qn::support::TelemetryIdentity identity{"  ", "hw"};
    auto full = qn::support::telemetry_identity_json(record, identity, qn::base::json::Value{{"schema", 1}});
    EXPECT_EQ(qn::base::json::write(full).substr(0, 32), R"({"app_version":"vvvvvvvvvvvvvvvv)");
    keys.clear();
    for (auto it = full.begin(); it != full.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "diag", "error_message", "error_type", "hardware_hash", "key"}));
    EXPECT_EQ(full["key"], "  ");
}

TEST(ConsentTelemetryOn, OffWithTheEmptyConsentState) { EXPECT_FALSE(qn::support::consent_telemetry_on()); }

}  // namespace

/*
 * Checks the helpers that prepare crash and usage data: text cutting, clock reading, JSON
 * building, random delays and the identity sent with each body. The plain functions are tested
 * from tables with the clock passed in, so their results are fixed. The identity tests go through
 * a source that is set for the whole process: a fixture installs an account key and a list of
 * machine id files, the code under test reads them, and teardown puts an empty source back.
 */
#include "support/telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "common/temp_folder.h"
#include "net/sha256.h"

namespace {

using qn::support::cut_chars;

// The limit counts characters, not bytes, so a multi-byte letter is kept or dropped whole. In the
// last row a limit of 2 keeps "a" and the emoji, which is 1 + 4 = 5 bytes.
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
    // Times before 1970 clamp to 0 instead of going negative. One millisecond before the epoch
    // would be -1 if rounded down, and 1999 ms after it drops the fraction and gives 1.
    EXPECT_EQ(qn::support::unix_now_secs(epoch - seconds(5)), 0);
    EXPECT_EQ(qn::support::unix_now_secs(epoch - milliseconds(1)), 0);
    EXPECT_EQ(qn::support::unix_now_secs(epoch + milliseconds(1999)), 1);
    EXPECT_EQ(qn::support::unix_now_secs(epoch + seconds(1'700'000'000)), 1'700'000'000);
    EXPECT_GT(qn::support::unix_now_secs(), 1'700'000'000);
}

TEST(TelemetryIdentityJson, MembersInByteOrderAndCuts) {
    // Each "ж" takes two bytes, so a cut at 3000 characters must leave 6000 bytes. A cut by bytes
    // would fail one of the two checks on the message below.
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

    // A blank key is still written as given: deciding whether an identity is usable happens before
    // this call, not in it.
    qn::support::TelemetryIdentity identity{"  ", "hw"};
    auto full = qn::support::telemetry_identity_json(record, identity, qn::base::json::Value{{"schema", 1}});
    // The first 32 characters are 16 of opening brace, member name and quote, then 16 of the 30
    // kept letters.
    EXPECT_EQ(qn::base::json::write(full).substr(0, 32), R"({"app_version":"vvvvvvvvvvvvvvvv)");
    keys.clear();
    for (auto it = full.begin(); it != full.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "diag", "error_message", "error_type", "hardware_hash", "key"}));
    EXPECT_EQ(full["key"], "  ");
}

// Grants nothing first, so it relies on the process still being in its starting consent state.
TEST(ConsentTelemetryOn, OffWithTheEmptyConsentState) { EXPECT_FALSE(qn::support::consent_telemetry_on()); }

}  // namespace

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// The result is low plus the count of nanoseconds within the second, cut to 100 ns steps, modulo
// high - low + 1. For 999'999'900 and a span of 601 the remainder is 207, giving 3507. Reversed
// bounds and a clock before 1970 both give low.
TEST(RandomBetween, TakesTheSubSecondPartOfTheClock) {
    const Clock::time_point second{std::chrono::seconds(1'700'000'000)};
    struct Case {
        std::uint64_t low, high;
        Clock::time_point at;
        std::uint64_t out;
    } cases[] = {
        {10, 30, second, 10},                            // ns 0
        {10, 30, second + 2100ns, 10 + 2100 % 21},      // 100 ns steps: 2100
        {10, 30, second + 2150ns, 10 + 2100 % 21},      // below a step is dropped
        {3300, 3900, second + 999'999'900ns, 3300 + 999'999'900 % 601},
        {5, 5, second + 12'300ns, 5},
        {7, 3, second + 12'300ns, 7},
        {10, 30, Clock::time_point{-1500ms}, 10},       // before 1970
    };
    for (const auto& c : cases) EXPECT_EQ(qn::support::random_between(c.low, c.high, c.at), c.out) << c.low << ".." << c.high;
    for (int i = 0; i < 200; ++i) {
        const auto got = qn::support::random_between(10, 30);
        ASSERT_GE(got, 10u);
        ASSERT_LE(got, 30u);
    }
}

class Identity : public qn::testing::TempFolderTest {
protected:
    // The source outlives a test object, so it is emptied here, before the base class finishes
    // with the folder its paths point into.
    void TearDown() override {
        qn::support::set_telemetry_identity_source({});
        TempFolderTest::TearDown();
    }
    // Writing an existing name replaces its content. The temporary stream closes at the end of its
    // statement, so the bytes are in place before the path is returned, and binary mode keeps the
    // newline that goes into the hash.
    std::filesystem::path file(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    void source(std::optional<std::string> key, std::vector<std::filesystem::path> files) {
        qn::support::TelemetryIdentitySource s;
        s.application_id = "com.vestra.kestrixapp";
        s.account_key = [key] { return key; };
        s.machine_id_files = std::move(files);
        qn::support::set_telemetry_identity_source(std::move(s));
    }
};

TEST_F(Identity, MachineIdentifierHashesTheFirstReadableFile) {
    const auto id = file("machine-id", "4c4c4544004b\n");
    const auto blank = file("blank", " \n");
    const std::string want = qn::net::sha256_text("com.vestra.kestrixapp\n4c4c4544004b\n");
    EXPECT_EQ(qn::support::machine_identifier("com.vestra.kestrixapp", {id}), want);
    // A missing file and a blank one are both passed over, and the third is used. Its trailing
    // newline is hashed too, as the expected text shows.
    EXPECT_EQ(qn::support::machine_identifier("com.vestra.kestrixapp", {dir_ / "missing", blank, id}), want);
    EXPECT_EQ(want.size(), 64u);
    EXPECT_EQ(want.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Another program on the same machine gets another identifier.
    EXPECT_NE(qn::support::machine_identifier("com.example.other", {id}), want);
    EXPECT_EQ(qn::support::machine_identifier("com.vestra.kestrixapp", {dir_ / "missing", blank}), "");
}

TEST_F(Identity, BothBlankIsNoneAndTextsStayUntrimmed) {
    const auto id = file("machine-id", "abc\n");
    source(std::nullopt, {dir_ / "missing"});
    EXPECT_FALSE(qn::support::telemetry_identity().has_value());
    // A blank key counts as no key here, but once a machine hash exists the identity is valid and
    // carries the blank key unchanged.
    source("   ", {dir_ / "missing"});
    EXPECT_FALSE(qn::support::telemetry_identity().has_value());
    source("   ", {id});
    const auto identity = qn::support::telemetry_identity();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->key, "   ");
    EXPECT_EQ(identity->hardware_hash, qn::support::machine_identifier("com.vestra.kestrixapp", {id}));
    // Computed once: a changed file does not change it within the process.
    file("machine-id", "other\n");
    EXPECT_EQ(qn::support::telemetry_identity()->hardware_hash, identity->hardware_hash);
}

}  // namespace

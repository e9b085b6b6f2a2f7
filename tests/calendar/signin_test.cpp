/*
 * Tests the device sign-in: starting it, polling until tokens arrive, and keeping the client
 * secret and the token record as two separate store entries. A poll needs the secret first, so
 * tests that expect a request store it beforehand. The double then answers as Google would, and
 * the tests check the returned state, the form that was sent and the exact text of the stored
 * record. Most of them use the real Secret Service; StoreFailures switches to the in-memory store,
 * which can be told to fail.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <limits>

#include "calendar/signin.h"
#include "calendar_fixture.h"

namespace qn::calendar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// What secret-tool, another client of the Secret Service, finds under the entry.
std::string secret_tool_lookup(const char* entry) {
    const std::string command = std::string("secret-tool lookup service com.vestra.kestrixapp account ") + entry;
    std::string out;
    // If the command cannot be started, the result is an empty string, and the comparison in the
    // test fails. Output is added by byte count and not trimmed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

using SignInTest = CalendarTest;

TEST_F(SignInTest, StartPassesTheDeviceAnswerOnAndSendsTheScope) {
    const ordered_json device = {{"device_code", "dev-1"},      {"user_code", "ABCD-EFGH"},
                                 {"verification_url", "https://www.google.com/device"},
                                 {"expires_in", 1800},          {"interval", 5}};
    google->program("POST", fakes::kGoogleDevicePath, {GoogleAnswer::json(200, device)});
    auto answer = gcal_start_device_auth(context, {"client-1.apps"});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    // Equal dumps mean that the same fields came back in the same order, with nothing renamed or
    // dropped.
    EXPECT_EQ(answer->dump(), device.dump());
    auto sent = google->requests("POST", fakes::kGoogleDevicePath);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_THAT(sent[0].form, ElementsAre(Pair("client_id", "client-1.apps"),
                                          Pair("scope", "https://www.googleapis.com/auth/calendar")));
}

TEST_F(SignInTest, StartRefusals) {
    struct Case {
        GoogleAnswer answer;
        std::string error;
    };
    // A string in error_description is used as it is, even an empty one, which gives an empty
    // message. A missing one, or one that is not a string such as 5, gives the fixed text. HTML
    // gives the parser's message.
    const Case cases[] = {
        {GoogleAnswer::json(400, {{"error", "invalid_client"}, {"error_description", "The OAuth client was not found."}}),
         "The OAuth client was not found."},
        {GoogleAnswer::json(400, {{"error", "invalid_client"}}), "Google вернул ошибку при запуске авторизации"},
        {GoogleAnswer::json(400, {{"error_description", 5}}), "Google вернул ошибку при запуске авторизации"},
        {GoogleAnswer::json(403, {{"error_description", ""}}), ""},
        {GoogleAnswer::html(500), "Некорректный ответ Google: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        google->program("POST", fakes::kGoogleDevicePath, {c.answer});
        auto answer = gcal_start_device_auth(context, {"id"});
        ASSERT_FALSE(answer.has_value()) << c.answer.body;
        EXPECT_EQ(answer.error().message, c.error) << c.answer.body;
    }
}

TEST_F(SignInTest, PollAnswersPendingForBothWaitingCodes) {
    // Without a stored secret the poll would fail before sending anything.
    store_entry(kSecretEntry, "s3cret");
    // Both codes mean that the user has not finished yet. They come with an error status, but the
    // poll returns them as a successful "pending".
    for (const char* code : {"authorization_pending", "slow_down"}) {
        google->program("POST", fakes::kGoogleTokenPath, {GoogleAnswer::json(428, {{"error", code}})});
        auto answer = gcal_poll_device_auth(context, {"id", "dev"});
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(*answer, "pending");
    }
    EXPECT_FALSE(gcal_is_connected(context));
}

TEST_F(SignInTest, PollConnectsAndStoresTheCompactRecord) {
    // The & and = separate fields in a form body, so the secret arrives whole only if it is
    // encoded.
    store_entry(kSecretEntry, "s3cret&=");
    google->program("POST", fakes::kGoogleTokenPath,
                    {GoogleAnswer::json(200, {{"access_token", "ya29.\"a\""},
                                              {"refresh_token", "1//r"},
                                              {"expires_in", 3599},
                                              {"scope", "https://www.googleapis.com/auth/calendar"}})});
    auto answer = gcal_poll_device_auth(context, {"client-1", "dev-9"});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, "connected");
    // The quotes inside the token are escaped, `scope` is left out, and the expiry is 1700000000 +
    // 3599 - 60 = 1700003539.
    const std::string expected = R"({"access_token":"ya29.\"a\"","refresh_token":"1//r","expires_at":1700003539})";
    EXPECT_EQ(stored(kTokensEntry), expected);
    // Reads the entry through a separate program, which shows that it can be found by its service
    // and account attributes and not just by this code.
    EXPECT_EQ(secret_tool_lookup(kTokensEntry), expected);
    EXPECT_TRUE(gcal_is_connected(context));
    auto sent = google->requests("POST", fakes::kGoogleTokenPath);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_THAT(sent[0].form,
                ElementsAre(Pair("client_id", "client-1"), Pair("client_secret", "s3cret&="), Pair("device_code", "dev-9"),
                            Pair("grant_type", "urn:ietf:params:oauth:grant-type:device_code")));
}

TEST_F(SignInTest, ExpiryOfTheStoredRecord) {
    store_entry(kSecretEntry, "s");
    struct Case {
        // Kept as text so that 3599.5 and numbers beyond 64 bits reach the parser exactly as
        // written.
        std::string expires_in;  // JSON text, empty: absent
        std::int64_t now;
        std::int64_t expires_at;
    };
    // The expiry is now + expires_in - 60, limited to the 64-bit range only at the end. With the
    // largest value and now = 1000 the result is kMax; limiting now + expires_in first would give
    // kMax - 60. With the smallest value it is kMin + 940; limiting expires_in - 60 first would
    // give kMin + 1000. A fraction, an absent value or one that does not fit counts as 3600, so
    // 1000 becomes 4540.
    const Case cases[] = {
        {"0", 1000, 940},
        {"3599.5", 1000, 1000 + 3600 - 60},
        {"", 1000, 1000 + 3600 - 60},
        {"-5", 1000, 935},
        {"9223372036854775807", 1000, kMax},
        {"-9223372036854775808", 1000, kMin + 940},
        {"-9223372036854775808", 0, kMin},
        {"9223372036854775807", -1000, kMax - 1060},
        {"9223372036854775808", 1000, 1000 + 3600 - 60},  // does not fit: absent
    };
    for (const auto& c : cases) {
        // context.now reads this member at each call, so the poll below sees the case's time.
        now = c.now;
        std::string body = R"({"access_token":"a","refresh_token":"r")";
        if (!c.expires_in.empty()) body += R"(,"expires_in":)" + c.expires_in;
        body += "}";
        google->program("POST", fakes::kGoogleTokenPath, {GoogleAnswer{200, body, "application/json", false}});
        auto answer = gcal_poll_device_auth(context, {"id", "dev"});
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(stored(kTokensEntry),
                  R"({"access_token":"a","refresh_token":"r","expires_at":)" + std::to_string(c.expires_at) + "}")
            << c.expires_in;
    }
}

TEST_F(SignInTest, PollRefusalsStoreNothing) {
    store_entry(kSecretEntry, "s");
    struct Case {
        GoogleAnswer answer;
        std::string error;
    };
    // An empty description is again used as it is. An array has no fields to read and gives the
    // fixed text. A 200 whose access_token is missing, empty or a number is refused like an error,
    // even when a refresh token came with it.
    const Case cases[] = {
        {GoogleAnswer::json(400, {{"error", "access_denied"}, {"error_description", "Denied"}}), "Denied"},
        {GoogleAnswer::json(400, {{"error", "access_denied"}, {"error_description", ""}}), ""},
        {GoogleAnswer::json(400, {{"error", "expired_token"}}), "Google вернул ошибку авторизации"},
        {GoogleAnswer::json(400, ordered_json::object()), "Google вернул ошибку авторизации"},
        {GoogleAnswer::json(400, ordered_json::array({1})), "Google вернул ошибку авторизации"},
        {GoogleAnswer::html(400), "Некорректный ответ Google: expected value at line 1 column 1"},
        // A success without a usable token is no sign-in.
        {GoogleAnswer::json(200, {{"refresh_token", "r"}}), "Google вернул ошибку авторизации"},
        {GoogleAnswer::json(200, {{"access_token", ""}, {"refresh_token", "r"}}), "Google вернул ошибку авторизации"},
        {GoogleAnswer::json(200, {{"access_token", 7}}), "Google вернул ошибку авторизации"},
    };
    for (const auto& c : cases) {
        google->program("POST", fakes::kGoogleTokenPath, {c.answer});
        auto answer = gcal_poll_device_auth(context, {"id", "dev"});
        ASSERT_FALSE(answer.has_value()) << c.answer.body;
        EXPECT_EQ(answer.error().message, c.error) << c.answer.body;
        EXPECT_EQ(stored(kTokensEntry), std::nullopt) << c.answer.body;
    }
}

TEST_F(SignInTest, PollWithoutSecretSendsNothing) {
    // This answer would connect if it were fetched, so the failure below comes from the missing
    // secret alone.
    google->program("POST", fakes::kGoogleTokenPath, {GoogleAnswer::json(200, {{"access_token", "a"}})});
    auto answer = gcal_poll_device_auth(context, {"id", "dev"});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "Google Client Secret не задан. Добавьте его в настройках.");
    EXPECT_TRUE(google->requests().empty());
}

TEST_F(SignInTest, EntriesAreIndependent) {
    EXPECT_FALSE(gcal_has_client_secret(context));
    ASSERT_TRUE(gcal_set_client_secret(context, {""}).has_value());
    EXPECT_TRUE(gcal_has_client_secret(context));  // an empty secret counts
    // Replaces the empty secret; the spaces around the new one must be kept, not trimmed.
    ASSERT_TRUE(gcal_set_client_secret(context, {"  second  "}).has_value());
    EXPECT_EQ(gcal_client_secret(context), "  second  ");
    store_entry(kTokensEntry, "{}");
    // Disconnecting removes the token record only. The secret stays, so signing in again does not
    // require entering it anew.
    ASSERT_TRUE(gcal_disconnect(context).has_value());
    EXPECT_FALSE(gcal_is_connected(context));
    EXPECT_TRUE(gcal_has_client_secret(context));
    ASSERT_TRUE(gcal_clear_client_secret(context).has_value());
    EXPECT_FALSE(gcal_has_client_secret(context));
    // Nothing stored: still success.
    EXPECT_TRUE(gcal_clear_client_secret(context).has_value());
    EXPECT_TRUE(gcal_disconnect(context).has_value());
}

TEST_F(SignInTest, StoreFailures) {
    // Has to come before the entries are stored, because store_entry and the final wipe go through
    // context.store.
    use_memory_store();
    EXPECT_TRUE(gcal_clear_client_secret(context).has_value());  // nothing stored is no failure
    EXPECT_TRUE(gcal_disconnect(context).has_value());
    store_entry(kSecretEntry, "s");
    store_entry(kTokensEntry, "t");
    memory.failure = "The name org.freedesktop.secrets was not provided";
    EXPECT_FALSE(gcal_has_client_secret(context));
    EXPECT_FALSE(gcal_is_connected(context));
    // The list is complete before the loop starts, so all three calls run while `failure` is set.
    // They pass the store's message on, whereas the two questions above can only answer false.
    for (auto result : {gcal_set_client_secret(context, {"x"}), gcal_clear_client_secret(context), gcal_disconnect(context)}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, *memory.failure);
    }
    // Reading the secret fails as a missing one; nothing is sent.
    auto poll = gcal_poll_device_auth(context, {"id", "dev"});
    ASSERT_FALSE(poll.has_value());
    EXPECT_EQ(poll.error().message, kNoSecretText);
    EXPECT_TRUE(google->requests().empty());
    // Storing the won tokens fails with the store's message.
    memory.failure.reset();
    memory.store_failure = "the collection is locked";
    // `failure` is cleared so that the secret can be read again, while `store_failure` still stops
    // writing. The answer has no refresh token, yet the poll gets as far as storing. The old
    // record "t" must survive the failed write.
    google->program("POST", fakes::kGoogleTokenPath, {GoogleAnswer::json(200, {{"access_token", "a"}})});
    auto stored_poll = gcal_poll_device_auth(context, {"id", "dev"});
    ASSERT_FALSE(stored_poll.has_value());
    EXPECT_EQ(stored_poll.error().message, "the collection is locked");
    EXPECT_EQ(memory.values.at({std::string(kGcalService), kTokensEntry}), "t");
}

TEST_F(SignInTest, TransportFailuresNameTheAddress) {
    store_entry(kSecretEntry, "s");
    context.oauth_base = closed_base();
    auto start = gcal_start_device_auth(context, {"id"});
    ASSERT_FALSE(start.has_value());
    EXPECT_THAT(start.error().message, StartsWith("Не удалось связаться с Google: "));
    EXPECT_THAT(start.error().message, ::testing::EndsWith(" for url (" + context.oauth_base + "/device/code)"));
    auto poll = gcal_poll_device_auth(context, {"id", "dev"});
    ASSERT_FALSE(poll.has_value());
    EXPECT_THAT(poll.error().message, ::testing::EndsWith(" for url (" + context.oauth_base + "/token)"));
    // This works for the poll only: its address ends in /token, while the address used to start
    // contains "device" and would match "dev" by itself.
    EXPECT_EQ(poll.error().message.find("dev"), std::string::npos);  // no request body in an error
}

}  // namespace
}  // namespace qn::calendar::testing

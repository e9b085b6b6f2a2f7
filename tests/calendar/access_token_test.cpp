/*
 * Tests that gcal_access_token hands out a stored token while it lasts, renews an expired one at
 * the token path, and reports what goes wrong; the last test checks the record's reader and writer
 * alone. A typical test stores a record, programs the double's answer, makes the call, then looks
 * at the result, the store and the request log. Record and answer have to be in place before the
 * call. The clock is the fixture's fixed `now`, so expiry times can be compared exactly.
 */
#include <gmock/gmock.h>

#include "calendar/access_token.h"
#include "calendar/token_blob.h"
#include "calendar_fixture.h"

namespace qn::calendar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class AccessTokenTest : public CalendarTest {
protected:
    void keep(const TokenBlob& blob) { store_entry(kTokensEntry, *write_token_blob(blob)); }
};

TEST_F(AccessTokenTest, ValidTokenIsHandedOutWithoutAsking) {
    // One second left is enough for a token to count as valid. The next test sets expires_at equal
    // to now, and that already leads to a renewal.
    keep({"live", "r", now + 1});
    auto token = gcal_access_token(context, "id");
    // The streamed message is evaluated only on failure, so error() is not called on a result that
    // holds a value.
    ASSERT_TRUE(token.has_value()) << token.error().message;
    EXPECT_EQ(token->token, "live");
    EXPECT_EQ(token->client, net::client_for_url(""));
    EXPECT_TRUE(google->requests().empty());
}

TEST_F(AccessTokenTest, TokenExpiringNowIsRenewedOnceKeepingTheRefreshToken) {
    store_entry(kSecretEntry, "sec");
    keep({"old", "1//refresh", now});
    // The answer also brings a refresh token, "other"; the record checked below must still hold
    // the old "1//refresh".
    google->program("POST", fakes::kGoogleTokenPath,
                    {GoogleAnswer::json(200, {{"access_token", "new"}, {"expires_in", 3600}, {"refresh_token", "other"}})});
    auto token = gcal_access_token(context, "client-7");
    ASSERT_TRUE(token.has_value()) << token.error().message;
    EXPECT_EQ(token->token, "new");
    auto sent = google->requests();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, fakes::kGoogleTokenPath);
    EXPECT_THAT(sent[0].form, ElementsAre(Pair("client_id", "client-7"), Pair("client_secret", "sec"),
                                          Pair("refresh_token", "1//refresh"), Pair("grant_type", "refresh_token")));
    // The expiry is now + 3600 - 60 = now + 3540: a minute is taken off the lifetime, so the token
    // is renewed before its stated end.
    EXPECT_EQ(stored(kTokensEntry),
              R"({"access_token":"new","refresh_token":"1//refresh","expires_at":)" + std::to_string(now + 3540) + "}");
}

TEST_F(AccessTokenTest, RefusalsKeepTheRecordAndMarkLostAuthorization) {
    store_entry(kSecretEntry, "sec");
    // Expiry 0 lies far before the fixture's clock, so each call below has to try a renewal.
    const TokenBlob old{"old", "r", 0};
    struct Case {
        GoogleAnswer answer;
        std::string error;
    };
    // A 401, or a 400 with invalid_grant or unauthorized_client, puts [reauth] in front of the
    // message; invalid_request and the 503 do not. The text is error_description where there is
    // one, else a fixed sentence. A body that is not JSON gives the parser's message instead.
    const Case cases[] = {
        {GoogleAnswer::json(401, ordered_json::object()), "[reauth] Не удалось обновить токен Google"},
        {GoogleAnswer::json(400, {{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}),
         "[reauth] Token has been expired or revoked."},
        {GoogleAnswer::json(400, {{"error", "unauthorized_client"}}), "[reauth] Не удалось обновить токен Google"},
        {GoogleAnswer::json(401, ordered_json::array()), "[reauth] Не удалось обновить токен Google"},
        {GoogleAnswer::json(400, {{"error", "invalid_request"}}), "Не удалось обновить токен Google"},
        {GoogleAnswer::json(503, {{"error", "unavailable"}, {"error_description", "Busy"}}), "Busy"},
        {GoogleAnswer::html(502), "Некорректный ответ Google: expected value at line 1 column 1"},
        // Success without a token: not stored, not handed out.
        {GoogleAnswer::json(200, {{"expires_in", 3600}}), "Не удалось обновить токен Google"},
        {GoogleAnswer::json(200, {{"access_token", ""}}), "Не удалось обновить токен Google"},
    };
    for (const auto& c : cases) {
        keep(old);
        google->program("POST", fakes::kGoogleTokenPath, {c.answer});
        auto token = gcal_access_token(context, "id");
        ASSERT_FALSE(token.has_value()) << c.answer.body;
        EXPECT_EQ(token.error().message, c.error) << c.answer.body;
        EXPECT_EQ(stored(kTokensEntry), *write_token_blob(old)) << c.answer.body;
    }
}

TEST_F(AccessTokenTest, WhatIsMissingBeforeAnyRequest) {
    // No tokens: not connected, whether or not a secret is stored.
    auto none = gcal_access_token(context, "id");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, "Google Calendar не подключён.");
    // A damaged record: the reader's message.
    store_entry(kTokensEntry, R"({"access_token":"a","refresh_token":"r"})");
    auto damaged = gcal_access_token(context, "id");
    ASSERT_FALSE(damaged.has_value());
    // The stored text is 40 characters long, so the place named is its closing brace, where the
    // object ends without the field.
    EXPECT_EQ(damaged.error().message, "missing field `expires_at` at line 1 column 40");
    // An expired record without a secret.
    keep({"a", "r", 0});
    auto no_secret = gcal_access_token(context, "id");
    ASSERT_FALSE(no_secret.has_value());
    EXPECT_EQ(no_secret.error().message, kNoSecretText);
    EXPECT_TRUE(google->requests().empty());
}

TEST_F(AccessTokenTest, RenewalTransportFailure) {
    store_entry(kSecretEntry, "sec");
    keep({"a", "r", 0});
    // Replaces the double's address that SetUp chose; the expired record then makes the call try
    // to connect here.
    context.oauth_base = closed_base();
    auto token = gcal_access_token(context, "id");
    ASSERT_FALSE(token.has_value());
    EXPECT_THAT(token.error().message, ::testing::StartsWith("Не удалось обновить токен Google: "));
    EXPECT_THAT(token.error().message, ::testing::EndsWith(" for url (" + context.oauth_base + "/token)"));
    // The client secret travels in the form body and must not turn up in an error text.
    EXPECT_EQ(token.error().message.find("sec"), std::string::npos);
}

TEST(TokenBlob, ReaderFaultsNameTheirPlace) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: read
    };
    // Columns count from 1 and name the last character read. In the duplicate case the second
    // `access_token` key ends at column 69; in the integer case the 1 stands at column 17, after
    // the 16 characters of the brace, the key and the colon.
    const Case cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_at":5})", nullptr},
        {" {\n \"extra\": [1, {\"x\": \"}\"}], \"expires_at\": -5, \"refresh_token\": \"r\", \"access_token\": \"a\" } ",
         nullptr},
        {R"({"access_token":"a","refresh_token":"r","expires_at":5,"access_token":"b"})",
         "duplicate field `access_token` at line 1 column 69"},
        {R"({"access_token":"a","refresh_token":"r"})", "missing field `expires_at` at line 1 column 40"},
        {R"({"access_token":1,"refresh_token":"r","expires_at":5})",
         "invalid type: integer `1`, expected a string at line 1 column 17"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":1.5})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 56"},
        {R"({"access_token":"a","refresh_token":"r","expires_at":5} x)", "trailing characters at line 1 column 57"},
        {"[]", "invalid type: sequence, expected struct TokenBlob at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto blob = read_token_blob(c.text);
        if (c.error == nullptr) {
            EXPECT_TRUE(blob.has_value()) << c.text << ": " << blob.error().message;
        } else {
            ASSERT_FALSE(blob.has_value()) << c.text;
            EXPECT_EQ(blob.error().message, c.error) << c.text;
        }
    }
    auto odd = read_token_blob(R"({"access_token":"a\u00e9\n","refresh_token":"","expires_at":-9223372036854775808})");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(write_token_blob(*odd), R"({"access_token":"aé\n","refresh_token":"","expires_at":-9223372036854775808})");
}

}  // namespace
}  // namespace qn::calendar::testing

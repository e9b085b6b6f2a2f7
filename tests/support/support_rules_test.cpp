// The shared support rules: message and picture checks, the account key,
// reaction emojis, the retry key header, the status mappings and the
// reading of the inbox answer.
#include "support/support_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "net/service_call.h"

namespace {

namespace support = qn::support;
using qn::base::json::Value;

// The count is in pieces, not bytes: "ж" takes two bytes in UTF-8, so 4000 of them make 8000
// bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Folds a result into one string, so a table needs a single expected column for successes and
// refusals. The "ok:" prefix keeps an accepted text apart from an error code.
std::string outcome(const qn::base::Result<std::string>& r) { return r ? "ok:" + *r : r.error().message; }
// There is no value to show here, so success is a bare "ok".
std::string outcome(const qn::base::Result<void>& r) { return r ? "ok" : r.error().message; }

// The limit of 4000 applies to characters after trimming. 4000 Cyrillic letters pass at 8000
// bytes, also with four blanks around them, while 4001 Latin letters are refused at only 4001
// bytes. A text of nothing but blanks counts as empty.
TEST(SupportText, TrimsUnicodeBlanksAndCountsScalarValues) {
    const std::string cyrillic4000 = repeat("ж", 4000);
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {cyrillic4000, "ok:" + cyrillic4000},  // 8000 bytes, 4000 characters
        {" \n" + cyrillic4000 + "\t\r\n", "ok:" + cyrillic4000},
        {cyrillic4000 + "ж", "support:too_long"},
        {repeat("a", 4001), "support:too_long"},
        {"\xE3\x80\x80 Привет\xC2\xA0", "ok:Привет"},  // U+3000 and U+00A0 are white space too
        {" \n\t\r ", "support:empty"},
        {"", "support:empty"},
    };
    // On failure the byte count is printed beside the case, as the input itself may run to
    // thousands of characters.
    for (const Case& c : cases) EXPECT_EQ(outcome(support::support_text_check(c.text)), c.expected) << c.text.size();
}

// Blanks decide only whether there is a key at all; a key with visible characters comes back with
// its outer blanks in place.
TEST(SupportAccountKey, BlankOrMissingIsNoKeyAndTheKeyStaysUntrimmed) {
    struct Case {
        std::optional<std::string> stored;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "support:no_key"},
        {"", "support:no_key"},
        {" \t\n", "support:no_key"},
        {" key-1 ", "ok: key-1 "},
    };
    for (const Case& c : cases) {
        support::SupportHooks hooks;
        // The hook refers to the current row and is called within the same pass of the loop, so
        // the reference holds.
        hooks.account_key = [&] { return c.stored; };
        support::set_support_hooks(hooks);
        EXPECT_EQ(outcome(support::support_account_key()), c.expected) << c.stored.value_or("(none)");
    }
    // The hooks are shared by the whole process, and the last one refers to this test's local
    // table, so it must go before the test ends. An absent hook also has to read as no key.
    support::set_support_hooks({});
    EXPECT_EQ(outcome(support::support_account_key()), "support:no_key");
}

// An attachment may come as an object, where unknown fields are ignored, or as an array of exactly
// two strings with the mime first. The error texts are compared word for word, so a change of
// wording in from_json fails here.
TEST(SupportAttach, ReadsObjectsAndPairsAndNamesTheRecordOnAWrongLength) {
    struct Case {
        const char* json;
        std::string expected;  // "mime|data" or the error
    };
    const Case cases[] = {
        {R"({"mime":"image/png","data":"QQ==","extra":1})", "image/png|QQ=="},
        {R"(["image/jpeg","QUI="])", "image/jpeg|QUI="},
        {R"(["image/jpeg"])", "invalid length 1, expected struct Attach with 2 elements"},
        {R"(["image/jpeg","QUI=","x"])", "invalid length 3, expected struct Attach with 2 elements"},
        {R"({"mime":"image/png"})", "missing field `data`"},
        {R"({"data":"QQ=="})", "missing field `mime`"},
        {R"({"mime":5,"data":"QQ=="})", "invalid type: integer `5`, expected a string"},
        {R"([1,"QQ=="])", "invalid type: integer `1`, expected a string"},
        {R"("image/png")", "invalid type: string \"image/png\", expected struct Attach"},
    };
    for (const Case& c : cases) {
        auto value = qn::base::json::parse(c.json);
        // Stops on a malformed row, so that an error below can only come from reading the record
        // and not from the JSON parser.
        ASSERT_TRUE(value) << c.json;
        auto a = support::Attach::from_json(*value);
        EXPECT_EQ(a ? a->mime + "|" + a->data : a.error().message, c.expected) << c.json;
    }
}

// Each emoji has one stored form: the heart carries the selector U+FE0F, the thumbs up does not.
// Input may have the selector missing or doubled and still ends in that form.
TEST(SupportEmoji, CanonicalFormsWithAndWithoutTheirSelector) {
    const std::string heart = "\xE2\x9D\xA4";
    const std::string fe0f = "\xEF\xB8\x8F";
    const std::string thumbs = "\xF0\x9F\x91\x8D";
    // An expected nullopt stands both for nothing given and for a refused emoji; this function
    // does not tell the two apart.
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {heart, heart + fe0f},
        {heart + fe0f, heart + fe0f},
        {heart + fe0f + fe0f, heart + fe0f},
        {thumbs + fe0f, thumbs},
        {"  \xF0\x9F\x94\xA5\n", "\xF0\x9F\x94\xA5"},
        {" \xF0\x9F\x8E\x89 ", "\xF0\x9F\x8E\x89"},
        {"\xF0\x9F\x91\x80", "\xF0\x9F\x91\x80"},
        {thumbs + "\xF0\x9F\x8F\xBD", std::nullopt},  // a skin tone
        {heart + "\xEF\xB8\x8E", std::nullopt},       // the text selector
        {"\xF0\x9F\x99\x82", std::nullopt},           // U+1F642, outside the set
        {thumbs + thumbs, std::nullopt},
        {" ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(support::support_emoji_ok(c.text), c.expected) << c.text.value_or("(none)");
    // Pins the size of the set, so adding or removing an emoji has to be done here as well.
    EXPECT_EQ(support::support_reaction_emojis().size(), 12u);
}

// support_emoji_ok answers nullopt for blank and for foreign input alike, but the request must
// part them: blank gives a body with a null emoji, foreign input gives an error and no body.
TEST(SupportReactArgs, CanonicalEmojiNullWhenBlankAndRefusalOutsideTheSet) {
    // The message id is 2^53 + 1, the first whole number a double cannot hold. If it passed
    // through a double it would come out as 9007199254740992, and the check below would fail.
    auto body = support::support_react_args("k", 9'007'199'254'740'993, std::string("\xE2\x9D\xA4"));
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["emoji"], "\xE2\x9D\xA4\xEF\xB8\x8F");
    EXPECT_EQ((*body)["message_id"].get<std::int64_t>(), 9'007'199'254'740'993);
    EXPECT_EQ((*body)["license_key"], "k");
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
        auto cleared = support::support_react_args("k", 1, none);
        ASSERT_TRUE(cleared);
        // The field has to be present as null and not left out of the body.
        EXPECT_TRUE((*cleared)["emoji"].is_null());
    }
    // A thumbs up followed by the skin tone U+1F3FB is a different emoji from the plain one in the
    // set.
    auto bad = support::support_react_args("k", 1, std::string("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "support:react_bad");
}

// One status can mean different things by mapping: 400 is a text too long in two of them but a bad
// reaction for a message, and 409 is a closed ticket only in the server mapping.
TEST(SupportStatus, EveryMapping) {
    // Picks the function under test for a row. Only the server mapping takes the words the server
    // sent.
    enum Mapping { server, plain, message };
    struct Case {
        Mapping mapping;
        std::uint16_t status;
        std::optional<std::string> said;
        std::string expected;
    };
    // The server's words are passed on for 400, 409 and 413 only. A 404 names the key whatever was
    // said, and a 500 keeps its number even with words, so "сбой" is not shown.
    const Case cases[] = {
        {server, 404, "нет ключа", "support:unknown_key"},
        {server, 404, std::nullopt, "support:unknown_key"},
        {server, 400, "слишком много", "support:said:слишком много"},
        {server, 409, "закрыто", "support:said:закрыто"},
        {server, 413, "велико", "support:said:велико"},
        {server, 409, std::nullopt, "support:closed"},
        {server, 400, std::nullopt, "support:too_long"},
        {server, 413, std::nullopt, "support:too_long"},
        {server, 500, "сбой", "http:500"},
        {server, 429, std::nullopt, "http:429"},
        {plain, 400, std::nullopt, "support:too_long"},
        {plain, 413, std::nullopt, "support:too_long"},
        {plain, 404, std::nullopt, "support:unknown_key"},
        {plain, 409, std::nullopt, "http:409"},
        {plain, 503, std::nullopt, "http:503"},
        {message, 400, std::nullopt, "support:react_bad"},
        {message, 404, std::nullopt, "support:msg_gone"},
        {message, 413, std::nullopt, "support:too_long"},
        {message, 409, std::nullopt, "http:409"},
        {message, 429, std::nullopt, "http:429"},
    };
    for (const Case& c : cases) {
        const std::string got = c.mapping == server ? support::support_server_error(c.status, c.said)
                                : c.mapping == plain ? support::http_status_error(c.status)
                                                     : support::support_message_error(c.status);
        // The mapping prints as its number: 0 for server, 1 for plain, 2 for message.
        EXPECT_EQ(got, c.expected) << c.mapping << " " << c.status;
    }
}

// A 404 can mean an unknown key or a path the server does not have. Blank bodies and JSON without
// the error "not_found" speak for the key; that error, or text that is not JSON, speaks for the
// path.
TEST(SupportStatus, A404NamesTheKeyUnlessTheAddressIsMissing) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"  ", false},
        {"{}", false},
        {R"({"error":"unknown_key"})", false},
        {R"({"error":"нет ключа"})", false},
        {R"({"error":"not_found","message":"нет такого пути"})", true},
        {"<html><body>404 Not Found</body></html>", true},
        {"Not Found", true},
    };
    for (const auto& [body, missing] : cases) {
        EXPECT_EQ(support::support_route_missing(404, body), missing) << body;
        // The body is weighed only for a 404: with status 400 even the HTML page does not count as
        // a missing path.
        EXPECT_FALSE(support::support_route_missing(400, body)) << body;
    }
}

// An unusable key leaves the request without the header and raises no error.
TEST(SupportRetryKey, HeaderOnlyForAUsableKey) {
    struct Case {
        std::optional<std::string> key;
        std::optional<std::string> header;
    };
    // Outer blanks are trimmed first, then up to 64 ASCII letters, digits and hyphens are
    // accepted: 64 pass, 65 do not. Letters beyond hexadecimal are fine, as "3f2c-key" shows.
    const Case cases[] = {
        {"3f2c-AB-09", "3f2c-AB-09"},
        {"  3f2c-key \n", "3f2c-key"},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::nullopt},
        {"key_with_underscore", std::nullopt},
        {"key with blank", std::nullopt},
        {"ключ", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        qn::net::ServiceCall call;
        support::with_idempotency_key(call, c.key);
        std::optional<std::string> header;
        for (const auto& [name, value] : call.headers) {
            if (name == "Idempotency-Key") header = value;
        }
        EXPECT_EQ(header, c.header) << c.key.value_or("(none)");
        // Also catches a refused key that was added under some other header name.
        EXPECT_LE(call.headers.size(), 1u);
    }
}

// The expected sizes are three quarters of the length without trailing white space, rounded down,
// less at most two padding signs. "QUJDRA==" gives 6 - 2 = 4 and unpadded "QUI" gives 2. "Q==="
// gives 3 - 2 = 1, so the third sign is not taken off.
TEST(SupportAttachments, SizeEstimateFromTheBase64Length) {
    struct Case {
        std::string data;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"", 0},        {"QQ==", 1},      {"QUI=", 2},      {"QUJD", 3},   {"QQ", 1},
        {"QUI", 2},     {"QUJD\r\n ", 3}, {"QQ==\n", 1},    {"Q===", 1},   {"QUJDRA==", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(support::base64_decoded_size(c.data), c.size) << c.data;
}

// The count is checked before anything else, then the attachments one after another in list order,
// type before size. The first breach decides the error.
TEST(SupportAttachments, CountTypesAndSizesInTheirOrder) {
    const support::Attach small{"image/png", "QUJD"};
    // 8 MiB is 8,388,608 bytes, and 11,184,812 * 3 / 4 lands one above it.
    const support::Attach over{"image/jpeg", std::string(11'184'812, 'A')};   // 8,388,609 bytes
    // Three quarters of this length is 8,388,607.5, which rounds down to one byte under the limit.
    const support::Attach under{"image/webp", std::string(11'184'810, 'A')};  // 8,388,607 bytes
    // The division drops a remainder of 1, so this is 7,340,031 bytes, one short of 7 MiB. Each
    // passes alone; only a limit on the sum can refuse three of them.
    const support::Attach seven{"image/png", std::string(7 * 1024 * 1024 / 3 * 4, 'A')};
    // 8 MiB does not divide by three: whole groups reach 8,388,606 bytes, and "AAA=" adds the last
    // two.
    const support::Attach at_limit{"image/png", std::string(8 * 1024 * 1024 / 3 * 4, 'A') + "AAA="};  // 8 MiB exactly
    // Confirms the constructed size first, as the "exactly 8 MiB" row would prove nothing if it
    // were off.
    ASSERT_EQ(support::base64_decoded_size(at_limit.data), 8u * 1024 * 1024);
    struct Case {
        const char* what;
        std::vector<support::Attach> list;
        std::string expected;
    };
    // Types must match exactly, so capitals and a parameter are refused here, although the inbox
    // reader lowers the case of what it receives. The two rows pairing a gif with a big file
    // differ only in order, and so does their error.
    const Case cases[] = {
        {"none", {}, "ok"},
        {"ten", std::vector<support::Attach>(10, small), "ok"},
        {"eleven valid", std::vector<support::Attach>(11, small), "support:att_many"},
        {"eleven of a wrong type", std::vector<support::Attach>(11, support::Attach{"image/gif", ""}), "support:att_many"},
        {"a gif first", {{"image/gif", "QUJD"}, small}, "support:att_kind"},
        {"upper case", {{"image/JPEG", "QUJD"}}, "support:att_kind"},
        {"with a parameter", {{"image/png; q=1", "QUJD"}}, "support:att_kind"},
        {"one byte over 8 MiB", {over}, "support:att_big"},
        {"one byte under 8 MiB", {under}, "ok"},
        {"exactly 8 MiB", {at_limit}, "ok"},
        {"too big before a wrong type", {over, {"image/gif", ""}}, "support:att_big"},
        {"a wrong type before a big one", {{"image/gif", ""}, over}, "support:att_kind"},
        {"two of 7 MiB", {seven, seven}, "ok"},
        {"three of 7 MiB", {seven, seven, seven}, "support:att_big"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(support::support_attachments_check(c.list)), c.expected) << c.what;
}

// One inbox answer with the elements and attachments of both edge lists.
constexpr const char* kInbox = R"({"other": 1, "items": [
  {"ticket_id": 1, "author": "user", "text": "первое", "at": 1700000000, "status": "open", "id": 11,
   "deleted": false, "reactions": {"user": "\u2764", "support": "\ud83d\udc4d\ufe0f"},
   "attachments": [
     {"id": 42, "name": " shot.png ", "size": 1024, "mime": "  Image/PNG ", "inline_safe": true},
     {"id": "   ", "name": "blank"},
     {"id": "x", "size": -5, "mime": 7, "inline_safe": "true"},
     {"id": 0, "size": 1.5},
     "a string entry",
     {"id": "ID201"},
     {"id": "ID200"}
   ]},
  {"ticket_id": "2", "text": "a string id"},
  {"ticket_id": 12.0, "text": "a fraction"},
  {"text": "no ticket"},
  "not an object",
  {"ticket_id": -3, "author": "", "at": "2024-01-02T03:04:05Z", "id": 9223372036854775808,
   "reactions": {"user": " \ud83d\udd25 ", "support": "\ud83d\ude42"}},
  {"ticket_id": 4, "at": null, "deleted": true, "text": "удалено",
   "reactions": {"user": "\ud83d\udc4d"}, "attachments": [{"id": "f1"}]},
  {"ticket_id": 5, "deleted": "yes", "reactions": [], "attachments": {}},
  {"ticket_id": 9223372036854775807, "at": 1.5, "id": -7}
]})";

// Builds ids of a given length for the two placeholders in the inbox text.
std::string id_of(std::size_t bytes) { return std::string(bytes, 'i'); }

TEST(SupportInbox, ReadsElementsAndAttachmentsByTheirRules) {
    std::string text = kInbox;
    // Each placeholder occurs once in the text. They sit on both sides of the id limit: 201 bytes
    // drops the attachment, 200 keeps it.
    text.replace(text.find("ID201"), 5, id_of(201));
    text.replace(text.find("ID200"), 5, id_of(200));
    auto answer = qn::base::json::parse(text);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto items = support::support_inbox_items(*answer);
    // Five of the nine elements remain. A ticket id written as a string or as 12.0, a missing one,
    // and an element that is no object each drop the element without failing the others.
    ASSERT_EQ(items.size(), 5u);

    const support::InboxMessage& first = items[0];
    EXPECT_EQ(first.ticket_id, 1);
    EXPECT_EQ(first.author, "user");
    // A time sent as a number is kept as its text, a string stays as it came, and null becomes
    // empty.
    EXPECT_EQ(first.at, "1700000000");
    EXPECT_EQ(first.id, 11);
    EXPECT_EQ(first.reactions.user, "\xE2\x9D\xA4\xEF\xB8\x8F");
    EXPECT_EQ(first.reactions.support, "\xF0\x9F\x91\x8D");
    // Four of seven entries remain: the blank id, the bare string and the id of 201 bytes are
    // gone.
    ASSERT_EQ(first.attachments.size(), 4u);
    EXPECT_EQ(first.attachments[0].id, "42");
    // The name keeps its outer blanks, while the mime is trimmed and put in lower case.
    EXPECT_EQ(first.attachments[0].name, " shot.png ");
    EXPECT_EQ(first.attachments[0].size, 1024u);
    EXPECT_EQ(first.attachments[0].mime, "image/png");
    EXPECT_TRUE(first.attachments[0].inline_safe);
    EXPECT_EQ(first.attachments[1].id, "x");
    // A field of the wrong type or range falls back to its empty value and does not cost the
    // attachment: -5 becomes 0, and the string "true" is not true.
    EXPECT_EQ(first.attachments[1].size, 0u);
    EXPECT_EQ(first.attachments[1].mime, "");
    EXPECT_FALSE(first.attachments[1].inline_safe);
    // The number 0 is a real id and must not be mistaken for a missing one.
    EXPECT_EQ(first.attachments[2].id, "0");
    EXPECT_EQ(first.attachments[2].size, 0u);
    EXPECT_EQ(first.attachments[3].id, id_of(200));

    const support::InboxMessage& negative = items[1];
    EXPECT_EQ(negative.ticket_id, -3);
    // An author sent as an empty string stays empty; only a missing one becomes "support", as in
    // the deleted message below.
    EXPECT_EQ(negative.author, "");
    EXPECT_EQ(negative.text, "");
    EXPECT_EQ(negative.at, "2024-01-02T03:04:05Z");
    EXPECT_EQ(negative.status, "");
    // The id sent is 9223372036854775808, one more than a signed 64-bit integer holds, so it is
    // dropped and not wrapped to a negative number.
    EXPECT_EQ(negative.id, std::nullopt);
    EXPECT_EQ(negative.reactions.user, "\xF0\x9F\x94\xA5");
    // U+1F642 is outside the set, so this reaction is lost while the user's own survives.
    EXPECT_EQ(negative.reactions.support, std::nullopt);

    // The JSON gives this message a reaction and an attachment; being deleted strips both but
    // leaves the text.
    const support::InboxMessage& deleted = items[2];
    EXPECT_TRUE(deleted.deleted);
    EXPECT_EQ(deleted.text, "удалено");
    EXPECT_EQ(deleted.author, "support");
    EXPECT_EQ(deleted.at, "");
    EXPECT_EQ(deleted.reactions.user, std::nullopt);
    EXPECT_TRUE(deleted.attachments.empty());

    // Only a JSON true deletes a message, so "yes" does not. Reactions sent as an array and
    // attachments sent as an object read as none.
    EXPECT_FALSE(items[3].deleted);
    EXPECT_EQ(items[3].reactions.user, std::nullopt);
    EXPECT_TRUE(items[3].attachments.empty());
    EXPECT_EQ(items[4].ticket_id, 9'223'372'036'854'775'807);
    EXPECT_EQ(items[4].at, "1.5");
    EXPECT_EQ(items[4].id, -7);
}

// An answer of another shape gives an empty list and no error, even when the top level is not an
// object.
TEST(SupportInbox, AnswersWithoutAnItemsArrayAreEmpty) {
    for (const char* text : {R"({"items": []})", "{}", R"({"items": {}})", R"({"items": null})", "[]", "5", "null"}) {
        auto answer = qn::base::json::parse(text);
        ASSERT_TRUE(answer) << text;
        EXPECT_TRUE(support::support_inbox_items(*answer).empty()) << text;
    }
}

TEST(SupportInbox, TheWalkersSkipUnreadableEntriesAndEndOnce) {
    auto array = qn::base::json::parse(R"([1, {"ticket_id": 7}, "x", {"ticket_id": 8}, {}])");
    ASSERT_TRUE(array);
    // The walk holds a pointer into the parsed array, so the array must outlive it, and it
    // remembers its place between calls.
    support::ArrayWalk walk{&*array};
    EXPECT_EQ(support::support_ticket_parse(walk)->ticket_id, 7);
    EXPECT_EQ(support::support_ticket_parse(walk)->ticket_id, 8);
    EXPECT_FALSE(support::support_ticket_parse(walk));
    // A finished walk stays finished: asking again neither starts over nor reads past the end.
    EXPECT_FALSE(support::support_ticket_parse(walk));
}

}  // namespace

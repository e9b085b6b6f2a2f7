// The support commands against the loopback double of the maker's service:
// what each sends, the one resend without diagnostics, the answers they
// read and the error code of every refusal.
#include "support/support_commands.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"

#include "support/support_fixture.h"

namespace {

namespace support = qn::support;
using qn::base::json::Value;
using qn::fakes::Answer;
using support::testing::kKey;

// The fixture supplies the loopback service as fake and double_, the licence key and the helpers
// that change the key or the hooks.
class SupportCommands : public support::testing::SupportTest {};

// The smallest message that passes the checks, with just a kind and a text, to which a test adds
// what it needs.
support::SupportSendArgs send_args(std::string text = "Не открывается проект") {
    support::SupportSendArgs a;
    a.kind = "bugreport";
    a.text = std::move(text);
    return a;
}

// Folds a result into one string, "ok" or the error code, so that a table can list successes and
// refusals in the same column. The value of a success is not looked at.
template <class T>
std::string error_of(const qn::base::Result<T>& r) {
    return r ? "ok" : r.error().message;
}

TEST_F(SupportCommands, SendPostsTheCheckedMessageWithTheKeyAndTheRetryHeader) {
    // The blanks round the text and the retry key are trimmed before sending. An address of blanks
    // alone counts as none and goes out as null.
    auto a = send_args("  \n Не открывается проект\t ");
    a.email = "   ";
    a.attachments = std::vector<support::Attach>{{"image/png", "QUJD"}, {"image/webp", "QQ=="}};
    a.diag = Value{{"schema", 1}, {"area", "manage"}};
    a.retry_key = "  e2e-key-01 ";
    auto sent = support::support_send(std::move(a));
    ASSERT_TRUE(sent) << sent.error().message;
    // The double gives its first request the number 1001 and that request's message 5001. Other
    // tests here use these numbers directly, so they must send one message first when they rely on
    // the double's own answers.
    EXPECT_EQ(sent->id, 1001);
    EXPECT_FALSE(sent->diag_dropped);
    EXPECT_EQ(sent->message_id, 5001);

    const auto requests = fake->received(qn::fakes::kSupportSendPath);
    ASSERT_EQ(requests.size(), 1u);
    // The key travels in the header and not in the body, and at() fails the test if the header is
    // absent.
    EXPECT_EQ(requests[0].headers.at("idempotency-key"), "e2e-key-01");
    const Value body = Value::parse(requests[0].body);
    // The whole body is compared, so a key too many is noticed as well as one that is missing.
    EXPECT_EQ(body, (Value{{"license_key", kKey},
                           {"kind", "bugreport"},
                           {"text", "Не открывается проект"},
                           {"email", nullptr},
                           {"attachments", Value::array({Value{{"mime", "image/png"}, {"data", "QUJD"}},
                                                         Value{{"mime", "image/webp"}, {"data", "QQ=="}}})},
                           {"diag", Value{{"schema", 1}, {"area", "manage"}}}}));
}

TEST_F(SupportCommands, SendLeavesOutWhatWasNotGivenAndTrimsTheAddress) {
    auto a = send_args();
    a.email = " user@example.com ";
    // An empty list and a null value count as not given: their keys are left out of the body, not
    // sent empty.
    a.attachments = std::vector<support::Attach>{};
    a.diag = Value(nullptr);
    // A retry key that isn't acceptable is dropped without an error, and the message still goes
    // out, without the header.
    a.retry_key = "bad_key";
    ASSERT_TRUE(support::support_send(std::move(a)));
    const auto requests = fake->received(qn::fakes::kSupportSendPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].headers.contains("idempotency-key"));
    const Value body = Value::parse(requests[0].body);
    EXPECT_EQ(body["email"], "user@example.com");
    EXPECT_FALSE(body.contains("attachments"));
    EXPECT_FALSE(body.contains("diag"));
}

TEST_F(SupportCommands, ARefusedDiagnosticsIsResentOnceWithoutIt) {
    struct Case {
        const char* what;
        bool with_diag;
        std::vector<Answer> answers;
        std::size_t requests;
        std::string expected;
    };
    // Only a 400 to a message with diagnostics leads to a second request, and a 400 to that one is
    // final. The final refusal gives the service's own words, trimmed, or the general code when
    // there are none. In the last row the first 400 is already final, so its second answer must
    // stay unused.
    const Case cases[] = {
        {"accepted without it", true, {Answer(400, "{}"), Answer(200, R"({"id": 17})")}, 2, "ok"},
        {"refused again with a text", true, {Answer(400, "{}"), Answer(400, R"({"error": " велико "})")}, 2,
         "support:said:велико"},
        {"refused again without one", true, {Answer(400, "{}"), Answer(400, "")}, 2, "support:too_long"},
        {"no diagnostics to drop", false, {Answer(400, "{}"), Answer(200, R"({"id": 17})")}, 1, "support:too_long"},
    };
    for (const Case& c : cases) {
        // The request count below is for this case alone, so the requests of the case before are
        // forgotten first.
        fake->clear_received();
        double_->script(qn::fakes::kSupportSendPath, c.answers);
        auto a = send_args();
        if (c.with_diag) a.diag = Value{{"schema", 1}};
        a.retry_key = "k-1";
        auto sent = support::support_send(std::move(a));
        EXPECT_EQ(error_of(sent), c.expected) << c.what;
        const auto requests = fake->received(qn::fakes::kSupportSendPath);
        ASSERT_EQ(requests.size(), c.requests) << c.what;
        if (c.requests == 2) {
            EXPECT_TRUE(Value::parse(requests[0].body).contains("diag")) << c.what;
            EXPECT_FALSE(Value::parse(requests[1].body).contains("diag")) << c.what;
            // The resend carries the same key as the first try, so a service that honours it can
            // tell that both are one message.
            EXPECT_EQ(requests[1].headers.at("idempotency-key"), "k-1") << c.what;
        }
        // Only the first row gets here. The caller must be told that the diagnostics were left
        // out, and message_id is empty because the answer had none.
        if (sent) {
            EXPECT_TRUE(sent->diag_dropped);
            EXPECT_EQ(sent->id, 17);
            EXPECT_EQ(sent->message_id, std::nullopt);
        }
        // The last row uses one of its two answers, so the script is emptied at the end of a pass.
        double_->script(qn::fakes::kSupportSendPath, {});
    }
}

TEST_F(SupportCommands, SendReadsTheNewIdStrictly) {
    struct Case {
        const char* body;
        std::string expected;  // "id message_id" or the error
    };
    // The id must be a JSON integer that fits a signed 64-bit number: 17.0 and "17" are refused,
    // and so is 9223372036854775808, one above the largest, while -4 passes. The message_id is
    // optional, so a wrong type or a number too large only leaves it empty.
    const Case cases[] = {
        {R"({"id": 17})", "17 null"},
        {R"({"id": 17, "message_id": 9})", "17 9"},
        {R"({"id": 17, "message_id": "9"})", "17 null"},
        {R"({"id": -4, "message_id": 18446744073709551615})", "-4 null"},
        {R"({"id": "17"})", "net:parse"},
        {R"({"id": 17.0})", "net:parse"},
        {R"({"id": 9223372036854775808})", "net:parse"},
        {"{}", "net:parse"},
        {"[17]", "net:parse"},
        {"not json", "net:parse"},
    };
    for (const Case& c : cases) {
        // The scripted status is 201, so success here isn't tied to 200 alone.
        double_->script(qn::fakes::kSupportSendPath, {Answer(201, c.body)});
        auto sent = support::support_send(send_args());
        const std::string got =
            sent ? std::to_string(sent->id) + " " + (sent->message_id ? std::to_string(*sent->message_id) : "null")
                 : sent.error().message;
        EXPECT_EQ(got, c.expected) << c.body;
    }
}

TEST_F(SupportCommands, ChecksComeInTheirOrderAndNothingIsSentOnAFailure) {
    // Without a key every case below has at least this fault, so a code other than support:no_key
    // proves that an earlier check stopped the call.
    set_key(std::nullopt);
    struct Case {
        const char* what;
        std::string kind, text;
        std::vector<support::Attach> attachments;
        std::string expected;
    };
    const std::vector<support::Attach> eleven(11, support::Attach{"image/gif", ""});
    // Each row mends the fault that the row before it reported and keeps the later ones, so the
    // codes show the order: kind, text, pictures, key. The kind is matched with its letter case,
    // as "Support" is refused.
    const Case cases[] = {
        {"kind first", "Support", " ", eleven, "support:kind"},
        {"then the text", "support", " \n", eleven, "support:empty"},
        {"then the pictures", "suggestion", "x", eleven, "support:att_many"},
        {"then the key", "support", "x", {{"image/png", "QQ=="}}, "support:no_key"},
    };
    for (const Case& c : cases) {
        support::SupportSendArgs a;
        a.kind = c.kind;
        a.text = c.text;
        a.attachments = c.attachments;
        EXPECT_EQ(error_of(support::support_send(std::move(a))), c.expected) << c.what;
    }
    support::SupportReplyArgs r;
    r.ticket_id = 1001;
    r.text = "ответ";
    EXPECT_EQ(error_of(support::support_reply(std::move(r))), "support:no_key");
    EXPECT_EQ(error_of(support::support_inbox()), "support:no_key");
    // This emoji is refused as support:react_bad when a key is present, so the answer here shows
    // that the key is checked before the emoji.
    EXPECT_EQ(error_of(support::support_react({5001, std::string("\xF0\x9F\x99\x82")})), "support:no_key");
    EXPECT_EQ(error_of(support::support_delete({5001})), "support:no_key");
    EXPECT_EQ(error_of(support::support_close({1001})), "support:no_key");
    EXPECT_EQ(error_of(support::account_email_delete()), "support:no_key");
    // With no path given, the list covers requests to any address, so not one of the calls above
    // reached the service.
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(SupportCommands, ReplyReadsALenientAnswer) {
    ASSERT_TRUE(support::support_send(send_args()));
    struct Case {
        Answer answer;
        std::string expected;  // "ok dropped message_id"
    };
    // A reply has succeeded once the status says so. The body only adds details: ok is false just
    // for a JSON false, and an empty or unreadable body counts as true. This differs from
    // support_send(), which fails without an id.
    const Case cases[] = {
        {Answer(200, "", "text/plain"), "true false null"},
        {Answer(200, R"({"ok": false, "message_id": 77})"), "false false 77"},
        {Answer(200, R"({"ok": "no"})"), "true false null"},
        {Answer(204, "not json"), "true false null"},
    };
    for (const Case& c : cases) {
        double_->script(qn::fakes::kSupportReplyPath, {c.answer});
        support::SupportReplyArgs r;
        r.ticket_id = 1001;
        r.text = " ответ ";
        auto replied = support::support_reply(std::move(r));
        ASSERT_TRUE(replied) << replied.error().message;
        // The three members are joined into one text to compare with the row: ok false, nothing
        // dropped and number 77 give "false false 77".
        EXPECT_EQ(std::string(replied->ok ? "true" : "false") + (replied->diag_dropped ? " true " : " false ") +
                      (replied->message_id ? std::to_string(*replied->message_id) : "null"),
                  c.expected)
            << c.answer.body;
    }
    const auto sent = bodies(qn::fakes::kSupportReplyPath);
    // Four cases make four requests, so no lenient answer caused a resend.
    ASSERT_EQ(sent.size(), 4u);
    // The text is trimmed as in a first message, and the keys for things not given are left out.
    EXPECT_EQ(sent[0], (Value{{"license_key", kKey}, {"ticket_id", 1001}, {"text", "ответ"}}));
}

TEST_F(SupportCommands, ReplyToAClosedTicketAndItsOwnMessages) {
    ASSERT_TRUE(support::support_send(send_args()));
    // The request must exist in the double before it can be closed, so the order of these calls
    // matters.
    ASSERT_TRUE(support::support_close({1001}));
    support::SupportReplyArgs r;
    r.ticket_id = 1001;
    r.text = "ещё";
    EXPECT_EQ(error_of(support::support_reply(std::move(r))), "support:closed");
    // The first arguments were moved from, so the second reply builds its own.
    support::SupportReplyArgs unknown;
    unknown.ticket_id = 4;
    unknown.text = "ещё";
    // No request 4 was opened. The service's own wording is passed on after the support:said:
    // prefix, so the user reads the reason as given.
    EXPECT_EQ(error_of(support::support_reply(std::move(unknown))), "support:said:нет такого обращения");
    // The double knows the fixture's key only, and a message under another one is refused as an
    // unknown key.
    set_key("another-key");
    EXPECT_EQ(error_of(support::support_send(send_args())), "support:unknown_key");
}

TEST_F(SupportCommands, EachActionMapsItsRefusals) {
    using Action = std::function<qn::base::Result<bool>()>;
    // Each call is wrapped in a function without arguments, so one table can drive the four
    // actions with their different parameters.
    const Action react = [] { return support::support_react({5001, std::string("\xF0\x9F\x91\x8D")}); };
    const Action remove = [] { return support::support_delete({5001}); };
    const Action close = [] { return support::support_close({1001}); };
    const Action email = [] { return support::account_email_delete(); };
    struct Case {
        const char* what;
        const char* path;
        Action action;
        Answer answer;
        std::string expected;
    };
    // The same status means different things to different actions. A 404 is a vanished message for
    // react and delete but an unknown key for close and e-mail, unless the body shows that the
    // address itself doesn't exist. A 409 means closed only for close. The service's own words are
    // passed on for close at 400 and 409, not for react or e-mail, and never for a 502.
    const Case cases[] = {
        {"react 400", qn::fakes::kSupportReactPath, react, Answer(400, R"({"error":"x"})"), "support:react_bad"},
        {"react 404", qn::fakes::kSupportReactPath, react, Answer(404, ""), "support:msg_gone"},
        {"react 409", qn::fakes::kSupportReactPath, react, Answer(409, ""), "http:409"},
        {"react 413", qn::fakes::kSupportReactPath, react, Answer(413, ""), "support:too_long"},
        {"react 429", qn::fakes::kSupportReactPath, react, Answer(429, ""), "http:429"},
        {"delete 400", qn::fakes::kSupportDeletePath, remove, Answer(400, ""), "support:react_bad"},
        {"delete 404", qn::fakes::kSupportDeletePath, remove, Answer(404, ""), "support:msg_gone"},
        {"delete 500", qn::fakes::kSupportDeletePath, remove, Answer(500, ""), "http:500"},
        {"close 400 said", qn::fakes::kSupportClosePath, close, Answer(400, R"({"error":"нельзя"})"), "support:said:нельзя"},
        {"close 400 blank", qn::fakes::kSupportClosePath, close, Answer(400, R"({"error":"  "})"), "support:too_long"},
        {"close 404", qn::fakes::kSupportClosePath, close, Answer(404, R"({"error":"x"})"), "support:unknown_key"},
        // An address the service lacks is no fault of the key.
        {"close 404 no such path", qn::fakes::kSupportClosePath, close,
         Answer(404, R"({"error":"not_found","message":"нет такого пути"})"), "support:no_route"},
        {"email 404 web page", qn::fakes::kAccountEmailDeletePath, email, Answer(404, "<html>Not Found</html>"),
         "support:no_route"},
        {"close 409", qn::fakes::kSupportClosePath, close, Answer(409, ""), "support:closed"},
        {"close 409 said", qn::fakes::kSupportClosePath, close, Answer(409, R"({"error":"уже закрыто"})"),
         "support:said:уже закрыто"},
        {"close 413 said", qn::fakes::kSupportClosePath, close, Answer(413, R"({"error":5})"), "support:too_long"},
        {"close 502", qn::fakes::kSupportClosePath, close, Answer(502, R"({"error":"x"})"), "http:502"},
        {"email 400", qn::fakes::kAccountEmailDeletePath, email, Answer(400, R"({"error":"x"})"), "support:too_long"},
        {"email 404", qn::fakes::kAccountEmailDeletePath, email, Answer(404, ""), "support:unknown_key"},
        {"email 409", qn::fakes::kAccountEmailDeletePath, email, Answer(409, R"({"error":"x"})"), "http:409"},
    };
    for (const Case& c : cases) {
        // The scripted answer takes the place of the double's own, so message 5001 and request
        // 1001 needn't exist in this test.
        double_->script(c.path, {c.answer});
        EXPECT_EQ(error_of(c.action()), c.expected) << c.what;
    }
}

TEST_F(SupportCommands, ActionsAnswerTheServicesOkAndSendTheirBodies) {
    // Creates request 1001 with message 5001, which the react, delete and close calls at the end
    // act on.
    ASSERT_TRUE(support::support_send(send_args()));
    struct Case {
        Answer answer;
        bool expected;
    };
    // Only a JSON false turns the answer to false. A missing ok, a text in its place, an empty
    // body or an array still count as done.
    const Case cases[] = {
        {Answer(200, R"({"ok": false})"), false},
        {Answer(200, "{}"), true},
        {Answer(200, "", "text/plain"), true},
        {Answer(200, R"({"ok": "no"})"), true},
        {Answer(200, "[false]"), true},
    };
    for (const Case& c : cases) {
        double_->script(qn::fakes::kAccountEmailDeletePath, {c.answer});
        auto answered = support::account_email_delete();
        ASSERT_TRUE(answered) << answered.error().message;
        // A false is a successful call whose answer is no, not an error, which is why the result
        // is checked first and its value second.
        EXPECT_EQ(*answered, c.expected) << c.answer.body;
    }
    EXPECT_EQ(bodies(qn::fakes::kAccountEmailDeletePath).back(), (Value{{"license_key", kKey}}));

    // The double's own answers: each action changes what the inbox lists.
    EXPECT_EQ(support::support_react({5001, std::string("\xE2\x9D\xA4")}), true);
    // The heart was given without the variation selector, and the body carries it with the bytes
    // EF B8 8F added, so the service sees one spelling whichever the caller used.
    EXPECT_EQ(bodies(qn::fakes::kSupportReactPath).back(),
              (Value{{"license_key", kKey}, {"message_id", 5001}, {"emoji", "\xE2\x9D\xA4\xEF\xB8\x8F"}}));
    // Blanks and no emoji at all mean the same, and both reach the service as null.
    EXPECT_EQ(support::support_react({5001, std::string("  ")}), true);
    EXPECT_TRUE(bodies(qn::fakes::kSupportReactPath).back()["emoji"].is_null());
    EXPECT_EQ(support::support_react({5001, std::nullopt}), true);
    EXPECT_TRUE(bodies(qn::fakes::kSupportReactPath).back()["emoji"].is_null());
    // The deletion must come after the reactions, since they need the message to be there.
    EXPECT_EQ(support::support_delete({5001}), true);
    EXPECT_EQ(bodies(qn::fakes::kSupportDeletePath).back(), (Value{{"license_key", kKey}, {"message_id", 5001}}));
    EXPECT_EQ(support::support_close({1001}), true);
    EXPECT_EQ(bodies(qn::fakes::kSupportClosePath).back(), (Value{{"license_key", kKey}, {"ticket_id", 1001}}));
    // The first deletion took the message out of the double, so a repeat is told that it is gone.
    EXPECT_EQ(error_of(support::support_delete({5001})), "support:msg_gone");
}

TEST_F(SupportCommands, AReactionOutsideTheSetIsRefusedBeforeAnyRequest) {
    EXPECT_EQ(error_of(support::support_react({1, std::string("\xF0\x9F\x99\x82")})), "support:react_bad");
    // The first four bytes alone are an accepted reaction. With a skin tone after them they are
    // not, so the whole text is matched and not just its beginning.
    EXPECT_EQ(error_of(support::support_react({1, std::string("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")})), "support:react_bad");
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(SupportCommands, InboxAnswersTheDoublesMessagesAndMapsItsRefusals) {
    ASSERT_TRUE(support::support_send(send_args("первое")));
    // Puts a support answer into request 1001 and returns its number, which the reaction and the
    // listing below refer to.
    const std::int64_t answer_id = double_->add_support_message(1001, "ответ поддержки");
    ASSERT_TRUE(support::support_react({answer_id, std::string("\xF0\x9F\x91\x8D\xEF\xB8\x8F")}));
    auto inbox = support::support_inbox();
    ASSERT_TRUE(inbox) << inbox.error().message;
    ASSERT_EQ(inbox->size(), 2u);
    EXPECT_EQ((*inbox)[0].author, "user");
    EXPECT_EQ((*inbox)[0].text, "первое");
    EXPECT_EQ((*inbox)[1].author, "support");
    EXPECT_EQ((*inbox)[1].id, answer_id);
    // The reaction was given with the variation selector and is listed without it: for this emoji
    // the accepted form has none, unlike the heart, which gains one.
    EXPECT_EQ((*inbox)[1].reactions.user, "\xF0\x9F\x91\x8D");
    EXPECT_EQ(bodies(qn::fakes::kSupportInboxPath).back(), (Value{{"license_key", kKey}}));

    struct Case {
        Answer answer;
        std::string expected;
    };
    // The inbox must be JSON, so an unreadable body is an error here, though a reply would accept
    // it. An items value that isn't an array doesn't fail the call.
    const Case cases[] = {
        {Answer(200, "not json", "text/plain"), "net:parse"},
        {Answer(404, ""), "support:unknown_key"},
        {Answer(413, ""), "support:too_long"},
        {Answer(500, ""), "http:500"},
        {Answer(200, R"({"items": {}})"), "ok"},
    };
    for (const Case& c : cases) {
        double_->script(qn::fakes::kSupportInboxPath, {c.answer});
        EXPECT_EQ(error_of(support::support_inbox()), c.expected) << c.answer.status;
    }
}

// The program accepts packed answers; a double that packed a large inbox
// with brotli at its top quality spent seconds on every poll.
TEST_F(SupportCommands, ALargeInboxComesBackWholeAndUnpacked) {
    std::string items = "[";
    for (int i = 0; i < 3000; ++i) {
        // Record i goes to request 5000 + i % 300, so 300 requests get ten messages each: i = 301
        // gives request 5001 and message 100301. The comma stands before each record but the
        // first, which keeps the array valid.
        items += (i ? "," : "") + std::string(R"({"ticket_id":)") + std::to_string(5000 + i % 300) + R"(,"id":)" +
                 std::to_string(100000 + i) + R"(,"author":"support","text":"Сообщение поддержки с двумя строками\nвторая","at":1700000000,"status":"","reactions":{},"attachments":[]})";
    }
    // The closing bracket is added as the text is captured, and the callback owns its copy, so it
    // doesn't depend on the local variable.
    double_->items_from([items = items + "]"] { return items; });
    auto inbox = support::support_inbox();
    ASSERT_TRUE(inbox) << inbox.error().message;
    EXPECT_EQ(inbox->size(), 3000u);

    // The command returns only the parsed messages, which can't show how the body travelled, so a
    // second client asks the double directly.
    httplib::SSLClient client("127.0.0.1", static_cast<int>(fake->port()));
    client.enable_server_certificate_verification(false);
    // The client offers three kinds of packing, so an answer without Content-Encoding is the
    // double's own choice and not a lack of an offer.
    const httplib::Headers accepts = {{"Accept-Encoding", "br, gzip, deflate"}};
    auto answer = client.Post(qn::fakes::kSupportInboxPath, accepts, std::string(R"({"license_key":")") + kKey + "\"}",
                              "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->has_header("Content-Encoding"));
    // 3000 records of well over 100 bytes each make more than 300,000 bytes, which a cut or packed
    // body would not reach.
    EXPECT_GT(answer->body.size(), 300'000u);
}

// The earlier requests stay readable while the service cannot be reached,
// and only for the account that fetched them.
TEST_F(SupportCommands, TheLastGoodInboxIsKeptForItsAccountAndOutlivesTheService) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-supinbox-XXXXXX").string();
    // mkdtemp() writes the final name over the X characters, so it needs a string that may be
    // changed, and the path is taken from it afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path data = pattern;
    support::SupportHooks more;
    // The hook holds the path by value, because it is kept by the installed hooks and called later
    // from inside the commands.
    more.local_data_dir = [data] { return std::optional<std::filesystem::path>(data); };
    install_hooks(std::move(more));

    EXPECT_FALSE(support::support_inbox_saved().has_value()) << "a copy before any answer";
    ASSERT_TRUE(support::support_send(send_args("первое")));
    double_->add_support_message(1001, "ответ поддержки");
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(support::support_inbox());
    const auto file = data / support::kSavedInboxFile;
    ASSERT_TRUE(std::filesystem::exists(file));
    // The mask leaves just the permission bits, which must be exactly read and write for the
    // owner, since the file holds private messages.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The copy has to be tied to its account without containing the key, and the checks with other
    // keys below prove that it is tied.
    EXPECT_EQ(qn::base::file_io::read_all(file).value_or("").find(kKey), std::string::npos) << "the key is in the file";

    // A refused or failed load keeps the last good copy.
    double_->script(qn::fakes::kSupportInboxPath, {Answer(500, "")});
    // Two kinds of failure are tried in turn, an error answer while the port is open and then no
    // connection at all. Neither may replace or remove the saved copy.
    EXPECT_EQ(error_of(support::support_inbox()), "http:500");
    fake->close_port();
    EXPECT_EQ(error_of(support::support_inbox()), "net:connect");
    auto saved = support::support_inbox_saved();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->items.size(), 2u);
    EXPECT_EQ(saved->items[0].text, "первое");
    EXPECT_EQ(saved->items[1].text, "ответ поддержки");
    const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(saved->saved_at));
    // saved_at counts milliseconds while the clock may be finer, so a rounded time could fall just
    // before the one noted above. One second of slack allows for that.
    EXPECT_GE(at + std::chrono::seconds(1), before);

    // Only the key changes and the file stays the same, so the refusal comes from the account
    // check. Having no key counts as another account too.
    set_key(std::string("another-account-key"));
    EXPECT_FALSE(support::support_inbox_saved().has_value()) << "another account reads this one's requests";
    set_key(std::nullopt);
    EXPECT_FALSE(support::support_inbox_saved().has_value());
    // The right key is put back first, so the cut to ten bytes is the only reason left for
    // refusing the file.
    set_key(std::string(kKey));
    std::filesystem::resize_file(file, 10);
    EXPECT_FALSE(support::support_inbox_saved().has_value()) << "a cut file is read";
    std::filesystem::remove_all(data);
}

TEST_F(SupportCommands, ServiceCallCodesPassThrough) {
    // With the port closed the inbox call fails first, and the send that follows at once must give
    // the same code as a real failed connection.
    fake->close_port();
    EXPECT_EQ(error_of(support::support_inbox()), "net:connect");
    // Refused within the first failure's cool-down: still told as no connection.
    auto cooling = support::support_send(send_args());
    ASSERT_FALSE(cooling);
    EXPECT_EQ(cooling.error().message, "net:connect");
}

}  // namespace

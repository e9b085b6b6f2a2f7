// The update offer, the update check and the release notes against the
// service double, with this system's key and name.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "base/json.h"
#include "net/net_fixture.h"
#include "update/release_notes.h"
#include "update/update_check.h"
#include "update/update_offer.h"

namespace qn::update {
namespace {

using net::testing::ServiceTest;

// The version goes in as raw JSON, so callers bring their own quotes, and extra must start with a
// comma. Platforms is a list of members without the outer braces. Doubled braces in the format
// string come out as single ones.
std::string manifest(const std::string& version, const std::string& platforms, const std::string& extra = "") {
    return fmt::format(R"({{"version":{},"notes":"Новое"{},"platforms":{{{}}}}})", version, extra, platforms);
}

// Gives one member with no braces around it, so several can be joined with commas. Nothing is
// escaped, so the arguments must not contain quotes or backslashes.
std::string entry(const std::string& key, const std::string& url, const std::string& signature = "c2ln") {
    return fmt::format(R"("{}":{{"signature":"{}","url":"{}"}})", key, signature, url);
}

// The path names system, processor and current version, so these tests expect a build for 64-bit
// x86 Linux.
const std::string kOffered = "/v1/updater/linux/x86_64/0.9.296";

class UpdateOfferTest : public ServiceTest {};

TEST_F(UpdateOfferTest, Table) {
    using fakes::Answer;
    struct Case {
        const char* name;
        Answer answer;
        std::optional<std::string> url;  // the offered package; none: null
        std::string error;               // expected failure code, "" for none
    };
    const std::string ours = "linux-x86_64";
    // The rows separate "nothing to offer" from "unreadable". A 204, an empty object, or an entry
    // that is missing, blank, unsigned or meant for another system is a success without an offer.
    // A null or wrongly typed member, a repeated one, or text that is not JSON is net:parse.
    // Versions compare part by part as numbers, so 0.10 is newer than 0.9.296 because 10 > 9,
    // although as text it would sort lower.
    const Case cases[] = {
        {"204 whatever the body", Answer(204, "garbage"), std::nullopt, ""},
        {"empty object", Answer(200, "{}"), std::nullopt, ""},
        {"only other systems", Answer(200, manifest(R"("0.9.297")", entry("windows-x86_64", "https://d/a.zip") + "," +
                                                                        entry("linux-x86_64-deb", "https://d/a.zip"))),
         std::nullopt, ""},
        {"blank url", Answer(200, manifest(R"("0.9.297")", entry(ours, "  "))), std::nullopt, ""},
        {"no signature", Answer(200, manifest(R"("0.9.297")", R"("linux-x86_64":{"url":"https://d/a"})")),
         std::nullopt, ""},
        {"same version", Answer(200, manifest(R"("0.9.296")", entry(ours, "https://d/a"))), std::nullopt, ""},
        {"next patch", Answer(200, manifest(R"("0.9.297")", entry(ours, "https://d/qn"))), "https://d/qn", ""},
        {"0.10", Answer(200, manifest(R"("0.10")", entry(ours, "https://d/a.zip"))), "https://d/a.zip", ""},
        {"other member ignored", Answer(200, manifest(R"("0.9.297")", entry(ours, "https://d/qn-1"), R"(,"pub_date":5)")),
         "https://d/qn-1", ""},
        {"exe is not for this system", Answer(200, manifest(R"("0.9.297")", entry(ours, "https://d/a.exe"))),
         std::nullopt, ""},
        {"null notes", Answer(200, R"({"version":"0.9.297","notes":null})"), std::nullopt, "net:parse"},
        {"numeric version", Answer(200, R"({"version":297})"), std::nullopt, "net:parse"},
        {"repeated version", Answer(200, R"({"version":"1","version":"2"})"), std::nullopt, "net:parse"},
        {"not JSON", Answer(200, "update!"), std::nullopt, "net:parse"},
        {"empty body", Answer(200, ""), std::nullopt, "net:parse"},
        {"404", Answer(404, "{}"), std::nullopt, "http:404"},
        {"500", Answer(500, "{}"), std::nullopt, "http:500"},
    };
    for (const auto& c : cases) {
        fake->answer("GET", kOffered, c.answer);
        // The padded version must be trimmed before it goes into the path, otherwise the request
        // would miss the answer set above.
        auto offer = update_offer_check(" 0.9.296\t");
        if (!c.error.empty()) {
            ASSERT_FALSE(offer) << c.name;
            EXPECT_EQ(offer.error().message, c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(offer) << c.name << ": " << offer.error().message;
        // The result has two layers: the outer one says whether the check worked, the inner one
        // whether there is a package.
        ASSERT_EQ(offer->has_value(), c.url.has_value()) << c.name;
        if (c.url) {
            EXPECT_EQ((*offer)->url, *c.url) << c.name;
            EXPECT_EQ((*offer)->notes, "Новое") << c.name;
        }
    }
    // Every call asked the trimmed path.
    EXPECT_GE(fake->received(kOffered).size(), std::size(cases));
    // Equal totals show that no request went to any other path. The check before it allows more
    // requests than rows, so a repeated one does not fail the test.
    EXPECT_EQ(fake->received().size(), fake->received(kOffered).size());
}

TEST_F(UpdateOfferTest, PackageOfAnotherSystemIsSkippedWithAJournalLine) {
    // The ending is matched whatever its letter case and with the query set aside. The query is
    // also left out of the journal line, so its parameters are not recorded.
    fake->answer("GET", kOffered, {200, manifest(R"("0.9.297")", entry("linux-x86_64", "https://d/qn.DMG?sig=1"))});
    auto offer = update_offer_check("0.9.296");
    ASSERT_TRUE(offer) << offer.error().message;
    EXPECT_FALSE(offer->has_value());
    const auto lines = journal_texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "обновление: https://d/qn.DMG не для этой системы (linux) — пропущено");
}

// An empty current version leaves the path ending in a slash, and 1.0.0 still counts as newer than
// it. Spaces around the version do not stop the comparison, yet version and url are handed on
// exactly as received.
TEST_F(UpdateOfferTest, EmptyCurrentAsksAnEmptySegmentAndKeepsTextsUntrimmed) {
    fake->answer("GET", "/v1/updater/linux/x86_64/",
                 {200, manifest(R"(" 1.0.0 ")", entry("linux-x86_64", " https://d/qn "))});
    auto offer = update_offer_check("");
    ASSERT_TRUE(offer && offer->has_value());
    EXPECT_EQ((*offer)->version, " 1.0.0 ");
    EXPECT_EQ((*offer)->url, " https://d/qn ");
    EXPECT_EQ(base::json::write(base::json::Record{{"version", (*offer)->version}}), R"({"version":" 1.0.0 "})");
}

class UpdateCheckTest : public ServiceTest {};

TEST_F(UpdateCheckTest, Table) {
    using fakes::Answer;
    struct Case {
        const char* current;
        Answer answer;
        std::optional<std::string> url;  // answered url; none: null
        std::string error;
    };
    const Case cases[] = {
        {"0.9.296", Answer(200, R"({"version":"0.9.297","url":"https://d/a.exe","notes":"n"})"), "", ""},
        {"0.9.296", Answer(200, R"({"version":"0.9.297","url":"https://d/a.deb?x=1"})"), "https://d/a.deb?x=1", ""},
        {"0.9.296", Answer(200, R"({"version":"0.9.297","url":"https://d/a.zip"})"), "https://d/a.zip", ""},
        {"0.9.297.0", Answer(200, R"({"version":"0.9.297","url":"https://d/a.zip"})"), std::nullopt, ""},
        {"0.9.299", Answer(200, R"({"version":"0.9.297","url":"   "})"), std::nullopt,
         "манифест обновлений неполон: нужны version и url"},
        {"0.9.296", Answer(200, R"({"version":"0.9.297","url":"https://d/a","notes":null})"), std::nullopt,
         "манифест обновлений не разбирается: "},
        {"0.9.296", Answer(200, R"({"version":"0.9.297"})"), std::nullopt, "манифест обновлений не разбирается: "},
        {"0.9.296", Answer(200, R"({"version":"1","url":"u"} x)"), std::nullopt, "манифест обновлений не разбирается: "},
        {"0.9.296", Answer(204, ""), std::nullopt, "манифест обновлений не разбирается: "},
        {"0.9.296", Answer(404, "{}"), std::nullopt, "манифест обновлений: HTTP 404 Not Found"},
        {"0.9.296", Answer(503, "{}"), std::nullopt, "манифест обновлений: HTTP 503 Service Unavailable"},
        {"0.9.296", Answer(599, "{}"), std::nullopt, "манифест обновлений: HTTP 599 <unknown status code>"},
    };
    for (const auto& c : cases) {
        fake->answer("GET", "/v1/update", c.answer);
        auto info = update_check(c.current);
        const std::string name = c.answer.body;
        if (!c.error.empty()) {
            ASSERT_FALSE(info) << name;
            // Only the start is compared, because the parse message goes on after the colon with a
            // detail that the table does not fix.
            EXPECT_TRUE(info.error().message.starts_with(c.error)) << name << ": " << info.error().message;
            continue;
        }
        ASSERT_TRUE(info) << name << ": " << info.error().message;
        ASSERT_EQ(info->has_value(), c.url.has_value()) << name;
        if (c.url) {
            EXPECT_EQ((*info)->url, *c.url) << name;
            EXPECT_EQ((*info)->version, "0.9.297") << name;
        }
    }
    // One plain request each: no journal lines, no cool-down.
    EXPECT_TRUE(journal_texts().empty());
    EXPECT_EQ(update_manifest_url(), "https://" + host() + "/v1/update");
}

TEST_F(UpdateCheckTest, NoReplyIsUnavailable) {
    // Destroys the service double so that nothing answers. From here on the test must not use
    // fake.
    fake.reset();
    auto info = update_check("0.9.296");
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().message.starts_with("манифест обновлений недоступен: ")) << info.error().message;
}

class ReleaseNotesTest : public ServiceTest {};

// Both bounds are trimmed before they go into the query, including U+3000, a wide space outside
// ASCII. Of three items the one with a blank version is dropped. " 0.9.2" keeps its space, its
// unknown member is ignored and its absent English notes read as empty.
TEST_F(ReleaseNotesTest, AsksTheTrimmedRangeForThisSystemAndKeepsNonBlankVersions) {
    fake->answer("GET", "/v1/release-notes",
                 {200, R"({"platform":"x","items":[{"version":"0.9.3","notes":"а","notes_en":"a","released_at":1700000000},
                          {"version":"  "},{"version":" 0.9.2","extra":[1]}]})"});
    auto notes = release_notes({" 0.9.1 ", "0.9.3\u3000"});
    ASSERT_TRUE(notes) << notes.error().message;
    ASSERT_EQ(notes->size(), 2u);
    EXPECT_EQ((*notes)[0].released_at, 1700000000);
    EXPECT_EQ((*notes)[1].version, " 0.9.2");
    EXPECT_EQ((*notes)[1].notes_en, "");
    const auto asked = fake->received("/v1/release-notes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "platform=linux&from=0.9.1&to=0.9.3");
    EXPECT_EQ(journal_texts().size(), 1u);
}

// One blank bound is enough to skip the request. The caller gets an empty list as a success, not
// an error.
TEST_F(ReleaseNotesTest, BlankBoundsAskNothing) {
    for (auto [from, to] : {std::pair{"", "0.9.3"}, std::pair{"0.9.1", "  "}}) {
        auto notes = release_notes({from, to});
        ASSERT_TRUE(notes);
        EXPECT_TRUE(notes->empty());
    }
    EXPECT_TRUE(fake->received().empty());
    EXPECT_TRUE(journal_texts().empty());
}

TEST_F(ReleaseNotesTest, StatusesAndUnreadableReplies) {
    using fakes::Answer;
    struct Case {
        Answer answer;
        std::string error;  // "" answers the empty list
    };
    // Absent items mean an empty list, but null items are an error. A single bad entry fails the
    // whole reply: a version that is absent (a blank one is merely dropped), a fractional time, or
    // null notes. The last row holds 2^63, one more than a signed 64-bit integer can store, and
    // must be refused rather than wrapped.
    const Case cases[] = {
        {Answer(204, "garbage"), ""},
        {Answer(200, "{}"), ""},
        {Answer(200, R"({"items":[]})"), ""},
        {Answer(404, "{}"), "http:404"},
        {Answer(200, ""), "net:parse"},
        {Answer(200, R"({"items":null})"), "net:parse"},
        {Answer(200, R"({"items":[{"notes":"x"}]})"), "net:parse"},
        {Answer(200, R"({"items":[{"version":"1","released_at":1.5}]})"), "net:parse"},
        {Answer(200, R"({"items":[{"version":"1","notes_en":null}]})"), "net:parse"},
        {Answer(200, R"({"items":[{"version":"1","released_at":9223372036854775808}]})"), "net:parse"},
    };
    for (const auto& c : cases) {
        fake->answer("GET", "/v1/release-notes", c.answer);
        auto notes = release_notes({"0.0.0", "0.9.296"});
        if (c.error.empty()) {
            ASSERT_TRUE(notes) << c.answer.body << ": " << notes.error().message;
            EXPECT_TRUE(notes->empty()) << c.answer.body;
        } else {
            ASSERT_FALSE(notes) << c.answer.body;
            EXPECT_EQ(notes.error().message, c.error) << c.answer.body;
        }
    }
}

}  // namespace
}  // namespace qn::update

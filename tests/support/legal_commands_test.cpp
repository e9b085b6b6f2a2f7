// The legal commands over the live consent state and legal.json, and the
// delivery of the queued actions to the loopback double of the maker's
// service (the background deliveries run on threads the tests join).
#include "support/legal_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "common/temp_folder.h"
#include "fakes/fake_legal.h"
#include "net/net_fixture.h"
#include "net/sha256.h"
#include "support/actionlog.h"
#include "support/crash.h"
#include "support/legal_send.h"
#include "support/telemetry.h"

namespace {

namespace fs = std::filesystem;
namespace support = qn::support;
using qn::base::json::Value;
using support::LegalFile;
using support::Pending;

// The default key of the account_key hook. The body checks build their expected JSON from it, and
// the mailing test searches both logs for this exact text.
constexpr const char* kLegalKey = "legal-key-93b1";

// Fixture that binds the process-wide consent state to a temporary legal.json and sends deliveries
// to a loopback service. The hooks replace key lookup, event emission and thread start, so a test
// can withhold the key, collect announcements and join each background delivery before it checks
// results.
class Legal : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        qn::net::testing::reset_network_state();
        fake = std::make_unique<qn::fakes::FakeService>();
        legal = std::make_unique<qn::fakes::FakeLegal>(*fake);
        qn::net::testing::point_service_at(*fake);
        {
            // The live state outlives a single test, so it is replaced whole, under its lock.
            // Setting the path makes later saves land in the temporary folder; the file itself
            // does not exist until a command writes it, which several tests rely on.
            std::lock_guard lock(support::consent_lock());
            support::live_legal_state() = LegalFile{};
            support::live_legal_state().path = file();
        }
        support::LegalSendHooks hooks;
        // Called from delivery threads as well as from the test thread, hence the lock. An empty
        // optional stands for an account without a key.
        hooks.account_key = [this]() -> std::optional<std::string> {
            std::lock_guard lock(mutex);
            return key;
        };
        // Name and payload are joined by one space, so an announcement compares as a single string
        // such as legal-sent {"docs":["offer"]}.
        hooks.emit = [this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex);
            events.push_back(name + " " + payload);
        };
        // The run gets a real thread, kept in background so that settle can join it. Destroying a
        // std::thread that is still joinable would end the process.
        hooks.start = [this](std::function<void()> run) {
            std::lock_guard lock(mutex);
            background.emplace_back(std::move(run));
        };
        support::set_legal_send_hooks(std::move(hooks));
        (void)support::actionlog_clear();
    }
    void TearDown() override {
        // The release has to come before settle: a delivery whose answer is still held could not
        // finish, and the join would hang. The hooks capture this fixture, so they are replaced
        // only after the threads are done.
        legal->release();
        settle();
        support::set_legal_send_hooks({});
        qn::net::testing::reset_network_state();
        qn::net::drop_shared_clients();
        fake.reset();
        legal.reset();
        {
            std::lock_guard lock(support::consent_lock());
            support::live_legal_state() = LegalFile{};
        }
        // Comes after the live state is back to its defaults, so that a test that switched crash
        // reports off does not leave the flag off for the next one.
        support::crash_reports_flag_refresh();
        TempFolderTest::TearDown();
    }

    fs::path file() const { return dir_ / "legal.json"; }
    // Changes the answer of the account_key hook for deliveries that ask from now on. std::nullopt
    // means no key, which keeps queued records in place for inspection.
    void set_key(std::optional<std::string> k) {
        std::lock_guard lock(mutex);
        key = std::move(k);
    }
    // Waits for every background delivery started so far.
    void settle() {
        for (;;) {
            std::vector<std::thread> started;
            {
                // The list is swapped out under the lock but joined outside it. The hooks take the
                // same mutex on the delivery threads, so joining while holding it would deadlock.
                // The outer loop goes round again to pick up threads started during the joins.
                std::lock_guard lock(mutex);
                started.swap(background);
            }
            if (started.empty()) return;
            for (auto& t : started) t.join();
        }
    }
    // Hands over the collected announcements and leaves the list empty, so a second call in the
    // same test sees just what came after the first.
    std::vector<std::string> taken_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    // Returns a copy taken under the lock, so a test can check several fields of one consistent
    // state while deliveries may still be changing the live one.
    static LegalFile live() {
        std::lock_guard lock(support::consent_lock());
        return support::live_legal_state();
    }
    // Replaces the queue in memory alone: nothing is saved and no delivery starts. A test that
    // uses it must call legal_flush itself, and legal.json stays absent or out of date until some
    // command writes it.
    static void queue(std::vector<Pending> records) {
        std::lock_guard lock(support::consent_lock());
        support::live_legal_state().queue = std::move(records);
    }
    // legal.json as it stands matches the live state.
    void expect_file_matches_state() const {
        // Read in binary so that no newline translation hides a difference: the comparison with
        // the serialised live state is byte for byte. Call it when no delivery is running, or the
        // state may move between the two reads.
        std::ifstream in(file(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, support::legal_file_text(live()));
    }
    // Shortens each record to action, document and version, for example "accept privacy 1.1", in
    // queue order. Digest, language and address are left out and need checks of their own.
    static std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const auto& p : live().queue) out.push_back(p.action + " " + p.doc + " " + p.version);
        return out;
    }
    // Bodies the service received on one path, in the order it recorded them, parsed so that tests
    // compare JSON values and not raw text.
    std::vector<Value> bodies(const char* path) const {
        std::vector<Value> out;
        for (const auto& r : fake->received(path)) out.push_back(Value::parse(r.body));
        return out;
    }

    std::unique_ptr<qn::fakes::FakeService> fake;
    std::unique_ptr<qn::fakes::FakeLegal> legal;
    // Guards key, events and background, which the hooks touch from delivery threads. The consent
    // state has its own lock and is not covered by this one.
    std::mutex mutex;
    std::optional<std::string> key = std::string(kLegalKey);
    std::vector<std::string> events;
    std::vector<std::thread> background;
};

// Builds a record as if queued earlier, at version 1.1. An acceptance gets a made-up digest of 64
// "c" characters, a revocation an empty one, matching what legal_revoke queues.
Pending queued_record(const char* action, const char* doc) {
    return Pending{action, doc, "1.1", action == std::string("accept") ? std::string(64, 'c') : "", "ru", "0.9.296", "t", ""};
}

// ---- Accepting and revoking ---------------------------------------------------------

TEST_F(Legal, AcceptRecordsTheAcceptanceAndAnAcceptRecordEachTime) {
    // With no key the records stay queued, so pending counts up: 1 after the first acceptance, 2
    // after the second. Accepting the same document again overwrites its entry in accepted but
    // adds a record, so both digests remain to be sent.
    set_key(std::nullopt);
    auto first = support::legal_queue_action("privacy", "Текст 1", "ru", std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->pending, 1u);
    // The address passed along with privacy is dropped: the record compared below has an empty
    // e-mail field.
    auto second = support::legal_queue_action("privacy", "Текст 2", "en", std::string("ignored@example.org"));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->pending, 2u);
    const auto mailing = support::legal_queue_action("consent_mailing", "Рассылка", "ru", std::string("  a@b.example \t"));
    ASSERT_TRUE(mailing.has_value());
    settle();

    const LegalFile state = live();
    ASSERT_EQ(state.queue.size(), 3u);
    const auto& kept = state.accepted.at("privacy");
    EXPECT_EQ(kept.ui_text_sha256, qn::net::sha256_text("Текст 2"));
    EXPECT_EQ(kept.lang, "en");
    EXPECT_EQ(kept.version, "1.1");
    EXPECT_TRUE(kept.at.ends_with("+00:00")) << kept.at;
    EXPECT_EQ(state.queue[0].ui_text_sha256, qn::net::sha256_text("Текст 1"));
    // The record shares digest, language and timestamp with the acceptance it was made from, so
    // the two cannot tell different stories about one click.
    EXPECT_EQ(state.queue[1], (Pending{"accept", "privacy", "1.1", kept.ui_text_sha256, "en", "0.9.296", kept.at, ""}));
    EXPECT_EQ(state.queue[2].email, "a@b.example");
    EXPECT_EQ(mailing->accepted.at("consent_mailing").version, "1.1");
    expect_file_matches_state();
}

// The published version, where there is one, is recorded in place of the built-in 1.1: license
// goes in as 1.2 and consent_telemetry as 2. Accepting also erases the asked entry, so an earlier
// answer about version 1 has no further effect.
TEST_F(Legal, AnAcceptanceRecordsThePublishedVersionAndClearsItsReask) {
    set_key(std::nullopt);
    {
        std::lock_guard lock(support::consent_lock());
        auto& s = support::live_legal_state();
        s.versions["license"] = "1.2";
        s.versions["consent_telemetry"] = "2";
        s.asked["consent_telemetry"] = "1";
    }
    ASSERT_TRUE(support::legal_queue_action("license", "t", "ru", std::nullopt).has_value());
    ASSERT_TRUE(support::legal_queue_action("consent_telemetry", "t", "ru", std::nullopt).has_value());
    settle();
    EXPECT_EQ(queued(), (std::vector<std::string>{"accept license 1.2", "accept consent_telemetry 2"}));
    EXPECT_FALSE(live().asked.contains("consent_telemetry"));
}

TEST_F(Legal, AMailingAddressThatCannotTakeALetterQueuesNothing) {
    set_key(std::nullopt);
    // Each address breaks a different rule: nothing after or before the at sign, no dot in the
    // domain, a doubled at sign, a space, an empty domain label, a label starting with a hyphen.
    // The refusal comes before the state or the file is touched.
    for (const char* bad : {"abc@", "not an email", "me@example", "@example.org", "me@@example.org", "me@exa mple.org",
                            "me@example..org", "me@-x.org"}) {
        auto accepted = support::legal_queue_action("consent_mailing", "Рассылка", "ru", std::string(bad));
        ASSERT_FALSE(accepted.has_value()) << bad;
        EXPECT_EQ(accepted.error().message, std::string("адрес e-mail не подходит для писем: «") + bad + "»");
    }
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(live().queue.empty());
    // Blank is no address, and the address rule is the mailing consent's alone.
    ASSERT_TRUE(support::legal_queue_action("consent_mailing", "Рассылка", "ru", std::string("  ")).has_value());
    ASSERT_TRUE(support::legal_queue_action("privacy", "t", "ru", std::string("abc@")).has_value());
    // Letters outside ASCII are allowed on both sides of the at sign, and the surrounding spaces
    // are trimmed before the address is stored.
    ASSERT_TRUE(support::legal_queue_action("consent_mailing", "Рассылка", "ru", std::string(" имя@почта.рф ")).has_value());
    settle();
    const LegalFile state = live();
    ASSERT_EQ(state.queue.size(), 3u);
    EXPECT_EQ(state.queue[0].email, "");
    EXPECT_EQ(state.queue[1].email, "");
    EXPECT_EQ(state.queue[2].email, "имя@почта.рф");
}

// Names are matched exactly, so "License" with a capital is as unknown as the empty name. Both
// commands refuse before saving or starting a delivery, which the missing file, the untouched
// state and the empty background list show.
TEST_F(Legal, AnUnknownDocumentChangesNothing) {
    for (const char* doc : {"License", "cookies", ""}) {
        auto accepted = support::legal_queue_action(doc, "t", "ru", std::nullopt);
        ASSERT_FALSE(accepted.has_value());
        EXPECT_EQ(accepted.error().message, std::string("неизвестный документ: ") + doc);
        auto revoked = support::legal_revoke(doc, "ru");
        ASSERT_FALSE(revoked.has_value());
        EXPECT_EQ(revoked.error().message, std::string("неизвестный документ: ") + doc);
    }
    EXPECT_FALSE(fs::exists(file()));
    LegalFile empty;
    empty.path = file();
    EXPECT_EQ(live(), empty);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(background.empty());
}

TEST_F(Legal, AnAcceptanceTheServiceNeverHeardOfIsRevokedWithoutARecord) {
    set_key(std::nullopt);
    ASSERT_TRUE(support::legal_queue_action("offer", "t", "ru", std::nullopt).has_value());
    // The delivery started by the acceptance must be over before the revocation. While a run is
    // active the command has to assume that the record may be on its way and queues a revocation
    // instead, as the next test shows. Here the unsent acceptance is simply dropped and pending
    // falls to 0.
    settle();
    auto revoked = support::legal_revoke("offer", "ru");
    ASSERT_TRUE(revoked.has_value());
    settle();
    EXPECT_EQ(revoked->pending, 0u);
    EXPECT_TRUE(live().accepted.empty());
    EXPECT_TRUE(fake->received().empty());
    expect_file_matches_state();
}

TEST_F(Legal, RevokingWhileADeliveryRunsQueuesARevocation) {
    // Holding the answers freezes the delivery in mid-request; wait_held(1) returns once one
    // request has arrived. Without that wait the revocation could come before or after the run,
    // and the result would depend on timing.
    legal->hold();
    ASSERT_TRUE(support::legal_queue_action("offer", "t", "ru", std::nullopt).has_value());
    ASSERT_TRUE(legal->wait_held(1));
    ASSERT_TRUE(support::legal_delivery_running());
    auto revoked = support::legal_revoke("offer", "ru");
    ASSERT_TRUE(revoked.has_value());
    // The acceptance record has already left the queue although its request is unanswered; the
    // revocation stands alone. When the run ends it must not remove this newer record.
    EXPECT_EQ(queued(), std::vector<std::string>{"revoke offer 1.1"});
    legal->release();
    settle();
    // The acceptance went out and is announced; the revocation waits for the next run.
    EXPECT_EQ(taken_events(), std::vector<std::string>{R"(legal-sent {"docs":["offer"]})"});
    EXPECT_EQ(queued(), std::vector<std::string>{"revoke offer 1.1"});
    EXPECT_EQ(support::legal_flush(), 0u);
    // A revocation body carries the document and the key but no version, although the queued
    // record has one.
    EXPECT_EQ(bodies(qn::fakes::kLegalRevokePath), (std::vector<Value>{Value::parse(std::string(R"({"doc":"offer","license_key":")") + kLegalKey + "\"}")}));
}

// A revocation is queued even where no acceptance is on record. Its version is then the current
// one: the built-in 1.1 for privacy, which has nothing published, and 2.0 for third_party, taken
// from the published map. No text was shown, so the digest is empty.
TEST_F(Legal, RevokingADocumentNeverAcceptedQueuesItsCurrentVersion) {
    set_key(std::nullopt);
    ASSERT_TRUE(support::legal_revoke("privacy", "ru").has_value());
    {
        std::lock_guard lock(support::consent_lock());
        support::live_legal_state().versions["third_party"] = "2.0";
    }
    ASSERT_TRUE(support::legal_revoke("third_party", "en").has_value());
    settle();
    EXPECT_EQ(queued(), (std::vector<std::string>{"revoke privacy 1.1", "revoke third_party 2.0"}));
    const LegalFile file = live();
    const Pending& r = file.queue[1];
    EXPECT_EQ(r.lang, "en");
    EXPECT_EQ(r.ui_text_sha256, "");
    EXPECT_EQ(r.app_version, "0.9.296");
    expect_file_matches_state();
}

// ---- The other changes ----------------------------------------------------------------

TEST_F(Legal, ClosingAReaskRevokesOnlyStaleConsents) {
    set_key(std::nullopt);
    ASSERT_TRUE(support::legal_queue_action("consent_telemetry", "t", "ru", std::nullopt).has_value());
    ASSERT_TRUE(support::legal_queue_action("license", "t", "ru", std::nullopt).has_value());
    // Empties the queue of the two acceptances, so that the pending count below shows just what
    // closing the reask adds.
    queue({});

    // Nothing is revoked: telemetry is current and mailing was never accepted. Both consents are
    // still noted in asked, with an empty version because none is published. The licence is no
    // consent, so it gets no entry.
    auto current = support::legal_reask_done({"consent_telemetry", "license", "consent_mailing"}, "ru");
    EXPECT_EQ(current.pending, 0u);
    EXPECT_TRUE(current.accepted.contains("consent_telemetry"));
    EXPECT_EQ(live().asked, (std::map<std::string, std::string>{{"consent_mailing", ""}, {"consent_telemetry", ""}}));

    {
        std::lock_guard lock(support::consent_lock());
        // Publishing 2 makes the accepted 1.1 stale, and the noted empty version differs from 2,
        // so the question comes up again. Closing it revokes the consent at 1.1, the version that
        // had been accepted, and notes 2 as asked.
        support::live_legal_state().versions["consent_telemetry"] = "2";
    }
    ASSERT_EQ(support::legal_state().reask, std::vector<std::string>{"consent_telemetry"});
    auto stale = support::legal_reask_done({"consent_telemetry"}, "en");
    settle();
    EXPECT_FALSE(stale.accepted.contains("consent_telemetry"));
    EXPECT_TRUE(stale.stale.empty());
    EXPECT_TRUE(stale.reask.empty());
    EXPECT_TRUE(stale.accepted.contains("license"));
    EXPECT_EQ(live().asked.at("consent_telemetry"), "2");
    EXPECT_EQ(queued(), std::vector<std::string>{"revoke consent_telemetry 1.1"});
    expect_file_matches_state();
}

// Consent is worked out from the accepted and published versions at the time of the call.
// Publishing 2 turns it off with no command run, since 1.1 is now too low; accepting again records
// 2 and turns it back on.
TEST_F(Legal, TelemetryConsentHoldsWhileCurrent) {
    set_key(std::nullopt);
    EXPECT_FALSE(support::consent_telemetry_on());
    ASSERT_TRUE(support::legal_queue_action("consent_telemetry", "t", "ru", std::nullopt).has_value());
    EXPECT_TRUE(support::consent_telemetry_on());
    {
        std::lock_guard lock(support::consent_lock());
        support::live_legal_state().versions["consent_telemetry"] = "2";
    }
    EXPECT_FALSE(support::consent_telemetry_on());
    ASSERT_TRUE(support::legal_queue_action("consent_telemetry", "t", "ru", std::nullopt).has_value());
    EXPECT_TRUE(support::consent_telemetry_on());
    ASSERT_TRUE(support::legal_revoke("consent_telemetry", "ru").has_value());
    EXPECT_FALSE(support::consent_telemetry_on());
    settle();
}

// The setting is on until changed. Storing false also switches crash reports off at once, with no
// restart or separate refresh. It is a local choice, so no delivery is started for it.
TEST_F(Legal, CrashAnonymityIsSavedAndGovernsCrashReports) {
    EXPECT_TRUE(support::legal_state().crash_anon);
    EXPECT_FALSE(support::legal_set_crash_anon(false).crash_anon);
    EXPECT_FALSE(support::crash_reports_on());
    expect_file_matches_state();
    EXPECT_EQ(live().crash_anon, std::optional<bool>(false));
    EXPECT_TRUE(support::legal_set_crash_anon(true).crash_anon);
    EXPECT_TRUE(support::crash_reports_on());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(background.empty());
}

TEST_F(Legal, ModelLicencesAreAcknowledgedForCatalogueIdsOnly) {
    // Stands in for the model catalogue. Unknown ids are skipped without an error, and the known
    // ids of one call share a single timestamp.
    const auto known = [](std::string_view id) { return id == "rmbg" || id == "depth"; };
    auto none = support::legal_ack_models({"nope", "other"}, known);
    EXPECT_TRUE(none.models.empty());
    ASSERT_TRUE(fs::exists(file()));  // rewritten all the same
    auto some = support::legal_ack_models({"depth", "nope", "rmbg"}, known);
    EXPECT_EQ(some.models.size(), 2u);
    const std::string first = some.models.at("depth");
    EXPECT_TRUE(first.ends_with("+00:00"));
    EXPECT_EQ(some.models.at("rmbg"), first);
    expect_file_matches_state();
}

TEST_F(Legal, PublishedVersionsReplaceTheStoredOnes) {
    set_key(std::nullopt);
    ASSERT_TRUE(support::legal_queue_action("license", "t", "ru", std::nullopt).has_value());
    ASSERT_TRUE(support::legal_queue_action("offer", "t", "ru", std::nullopt).has_value());
    // The licence version is trimmed to 1.2, above the accepted 1.1, so the licence is needed
    // again. Offer has a number for a version, privacy is not an object and cookies is empty: all
    // three stay in the map with no version.
    legal->set_versions(R"({"documents": {"license": {"version": " 1.2 ", "url": " /legal/license.html"},
                                          "offer": {"version": 3, "url": 7}, "privacy": "1.0", "cookies": {}}})");
    auto fetched = support::legal_versions();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message;
    EXPECT_TRUE(fetched->needs_license);
    EXPECT_FALSE(fetched->needs_offer);  // a numeric version counts as none published
    EXPECT_EQ(fetched->versions, (std::map<std::string, std::optional<std::string>>{
                                     {"cookies", std::nullopt}, {"license", "1.2"}, {"offer", std::nullopt}, {"privacy", std::nullopt}}));
    // Unlike versions, the address is kept untrimmed, with its leading space. The numeric one of
    // offer is left out.
    EXPECT_EQ(fetched->urls, (std::map<std::string, std::string>{{"license", " /legal/license.html"}}));
    const std::string at = live().versions_at;
    EXPECT_TRUE(at.ends_with("+00:00")) << at;
    expect_file_matches_state();

    // A failed fetch changes nothing.
    for (const auto& [status, body, error] : {std::tuple{500, std::string("{}"), "http:500"},
                                             std::tuple{200, std::string("<html>"), "net:parse"}}) {
        legal->set_versions(body, status);
        auto failed = support::legal_versions();
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message, error);
        EXPECT_EQ(live().versions_at, at);
        EXPECT_EQ(live().versions.at("license"), std::optional<std::string>("1.2"));
    }

    // An answer without "documents" empties both maps.
    legal->set_versions(R"({"documents_v2": {}})");
    auto emptied = support::legal_versions();
    ASSERT_TRUE(emptied.has_value());
    EXPECT_TRUE(emptied->versions.empty());
    EXPECT_TRUE(emptied->urls.empty());
    EXPECT_FALSE(emptied->needs_license);
    EXPECT_FALSE(emptied->needs_offer);
    EXPECT_EQ(fake->received(qn::fakes::kLegalVersionsPath).at(0).body, "");
    EXPECT_FALSE(fake->received(qn::fakes::kLegalVersionsPath).at(0).headers.contains("x-qn-key"));
}

// Each fetch writes at most one entry here, naming the bad documents in alphabetical order: the
// second answer lists offer first, the log licence first. The unreadable privacy version is not
// reported.
TEST_F(Legal, AnUnparsablePublishedOfferOrLicenceIsLogged) {
    legal->set_versions(R"({"documents": {"offer": {"version": "2024-beta"}, "license": {"version": "1.2"},
                                          "privacy": {"version": "draft"}}})");
    ASSERT_TRUE(support::legal_versions().has_value());
    legal->set_versions(R"({"documents": {"offer": {"version": "x"}, "license": {"version": "y"}}})");
    ASSERT_TRUE(support::legal_versions().has_value());
    std::vector<std::string> logged;
    for (const auto& e : support::actionlog_entries_copy()) logged.push_back(e.name + " " + e.detail.value_or(""));
    EXPECT_EQ(logged, (std::vector<std::string>{"legal.version_bad doc=offer", "legal.version_bad doc=license doc=offer"}));
}

// ---- Delivery ---------------------------------------------------------------------------

TEST_F(Legal, DeliveredAcceptancesLeaveTheQueueAndAreAnnounced) {
    // Each record goes out as its own request, but the run makes one announcement that lists the
    // accepted documents in queue order.
    queue({queued_record("accept", "offer"), queued_record("accept", "license")});
    EXPECT_EQ(support::legal_flush(), 0u);
    EXPECT_EQ(taken_events(), std::vector<std::string>{R"(legal-sent {"docs":["offer","license"]})"});
    const auto sent = bodies(qn::fakes::kLegalAcceptPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Value::parse(std::string(R"({"docs":[{"doc":"offer","version":"1.1"}],"source":"app","license_key":")") +
                                    kLegalKey + R"(","meta":{"ui":")" + std::string(64, 'c') + R"(","lang":"ru","app_version":"0.9.296"}})"));
    expect_file_matches_state();
}

TEST_F(Legal, RefusedRecordsStayAndOnlyAcceptancesAreAnnounced) {
    // The refused acceptance stays and is not announced, and it does not stop the revocation
    // behind it, which is delivered and leaves the queue without an event. The return value is the
    // number of records left: 1.
    legal->set_status(qn::fakes::kLegalAcceptPath, 500);
    queue({queued_record("accept", "offer"), queued_record("revoke", "privacy")});
    EXPECT_EQ(support::legal_flush(), 1u);
    EXPECT_TRUE(taken_events().empty());
    EXPECT_EQ(queued(), std::vector<std::string>{"accept offer 1.1"});
    legal->set_status(qn::fakes::kLegalAcceptPath, 200);
    legal->set_status(qn::fakes::kLegalRevokePath, 400);
    queue({queued_record("revoke", "privacy")});
    EXPECT_EQ(support::legal_flush(), 1u);  // a refused revocation is tried again next time
    EXPECT_EQ(support::legal_flush(), 1u);
    // One revocation delivered by the first flush plus two refused attempts.
    EXPECT_EQ(fake->received(qn::fakes::kLegalRevokePath).size(), 3u);
}

// A key of blanks counts as no key. The flush returns the full queue length, 2, without a request
// and without writing the file.
TEST_F(Legal, WithoutAKeyNothingIsSent) {
    set_key(std::string(" \t"));
    queue({queued_record("accept", "offer"), queued_record("revoke", "privacy")});
    EXPECT_EQ(support::legal_flush(), 2u);
    EXPECT_TRUE(fake->received().empty());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Legal, OneRunAtATime) {
    queue({queued_record("accept", "offer"), queued_record("revoke", "privacy")});
    legal->hold();
    // 99 is a value the flush cannot return here, so a result that was never assigned would show
    // up in the check.
    std::size_t first = 99;
    std::thread run([&] { first = support::legal_flush(); });
    ASSERT_TRUE(legal->wait_held(1));
    // The second caller does not wait for the active run; it returns at once with the 2 records
    // still queued. The total of two requests at the end shows that no record was sent twice.
    EXPECT_EQ(support::legal_flush(), 2u);
    legal->release();
    run.join();
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(fake->received().size(), 2u);
}

// A run works through the records that were queued when it began. The privacy acceptance made in
// the meantime is left for later, so the first flush returns 1, and each run announces its own
// document.
TEST_F(Legal, AnAcceptanceDuringARunGoesOutInTheNext) {
    queue({queued_record("accept", "offer")});
    legal->hold();
    std::size_t first = 99;
    std::thread run([&] { first = support::legal_flush(); });
    ASSERT_TRUE(legal->wait_held(1));
    ASSERT_TRUE(support::legal_queue_action("privacy", "t", "ru", std::nullopt).has_value());
    settle();  // the acceptance's own run: returns at once
    EXPECT_EQ(fake->received().size(), 1u);
    legal->release();
    run.join();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(queued(), std::vector<std::string>{"accept privacy 1.1"});
    EXPECT_EQ(support::legal_flush(), 0u);
    EXPECT_EQ(taken_events(), (std::vector<std::string>{R"(legal-sent {"docs":["offer"]})", R"(legal-sent {"docs":["privacy"]})"}));
}

TEST_F(Legal, TheMailingAddressTravelsOnlyInItsBody) {
    ASSERT_TRUE(support::legal_queue_action("consent_mailing", "t", "ru", std::nullopt).has_value());
    ASSERT_TRUE(support::legal_queue_action("consent_mailing", "t", "ru", std::string(" user@example.org ")).has_value());
    settle();
    // The second acceptance may have found the first delivery still running, in which case its own
    // run returned without sending. This flush delivers whatever is left, so two bodies are
    // certain below.
    EXPECT_EQ(support::legal_flush(), 0u);
    const auto sent = bodies(qn::fakes::kLegalAcceptPath);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]["meta"].contains("email"));
    EXPECT_EQ(sent[1]["meta"]["email"], "user@example.org");
    EXPECT_EQ(fake->received(qn::fakes::kLegalAcceptPath)[1].headers.count("x-qn-key"), 0u);
    // Delivered and removed: the state holds no address any more.
    std::ifstream in(file(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("user@example.org"), std::string::npos);
    std::string journal;
    for (const auto& line : qn::net::testing::netlog_texts()) journal += line + "\n";
    std::string log;
    for (const auto& e : support::actionlog_entries_copy()) log += e.name + " " + e.detail.value_or("") + "\n";
    // Neither the key nor any part of the address may appear in the network journal or the action
    // log. The domain is searched alone, so a partly masked address would fail too.
    for (const std::string& written : {journal, log}) {
        EXPECT_EQ(written.find(kLegalKey), std::string::npos) << written;
        EXPECT_EQ(written.find("example.org"), std::string::npos) << written;
    }
    // Proves that the journal did record the acceptance; an empty one would pass the searches
    // above without showing anything.
    EXPECT_NE(journal.find("принятие документа"), std::string::npos) << journal;
}

// An answer of the wrong shape gives empty maps. Otherwise every document name is kept, known or
// not, and a version that is blank, missing or not a string becomes an entry with no value: 1.5 as
// a number is dropped, "2" as text is kept. A url is stored as written, and left out unless it is
// a string.
TEST(LegalVersionsParse, ReadsDocumentsAsTheServiceWritesThem) {
    const struct {
        const char* answer;
        support::PublishedVersions parsed;
    } cases[] = {
        {R"([1])", {}},
        {R"({"documents": []})", {}},
        {R"({"documents": {"offer": {"version": "  1.3 ", "url": "  /o.html "}, "privacy": 5, "x": {"version": ""}}})",
         {{{"offer", "1.3"}, {"privacy", std::nullopt}, {"x", std::nullopt}}, {{"offer", "  /o.html "}}}},
        {R"({"documents": {"third_party": {"version": 1.5, "url": null}, "License": {"version": "2", "extra": {}}}})",
         {{{"License", "2"}, {"third_party", std::nullopt}}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(support::legal_versions_parse(Value::parse(c.answer)), c.parsed) << c.answer;
}

}  // namespace

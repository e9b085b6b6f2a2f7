// Signing in with the account key against the review double: the key is
// checked with the profile call before it is kept, a refused key is not
// kept, no connection keeps it for a later check, the exchange switched off
// sends nothing, and the key never reaches the journal or the action log.
#include <gtest/gtest.h>

#include "fakes/memory_credentials.h"
#include "fakes/test_keyring.h"
#include "fb/account_sign_in.h"
#include "fb/api/account_key.h"
#include "fb/review_fixture.h"
#include "net/netlog.h"

namespace qn::fb {
namespace {

using base::json::Value;
using fakes::ReviewReply;

// Distinctive enough that key_nowhere can look for it as a plain substring without chance hits.
constexpr const char* kSignInKey = "qk_live_sign_in_93ac17";
const platform::CredentialEntry kKeyEntry{"com.vestra.kestrixapp", "account-key"};

// Puts an in-memory credential store under the sign-in calls and gives the review double a profile
// to answer with. Tests read the store directly to see what was really kept, whatever the answer
// claims.
class SignIn : public testing::ThreadTest {
protected:
    void SetUp() override {
        ThreadTest::SetUp();
        set_account_key_store(&store);
        // Without this each test would have to provide the profile that makes a key count as
        // signed in.
        review->with_state([](fakes::ReviewState& s) { s.me = fakes::default_review_profile(); });
    }
    void TearDown() override {
        // Unhooks the store while the member still exists; the key functions hold only its
        // address.
        set_account_key_store(nullptr);
        ThreadTest::TearDown();
    }
    // Reads the map without going through the key functions; nullopt means no entry, which differs
    // from an entry with an empty value.
    std::optional<std::string> stored() const {
        auto it = store.values.find({kKeyEntry.service, kKeyEntry.name});
        if (it == store.values.end()) return std::nullopt;
        return it->second;
    }
    // Nothing the program keeps or shows of this run holds the key.
    void key_nowhere(const std::string& secret) {
        // Asks for as many lines as the journal can hold, so the search covers the whole run and
        // not just the latest line.
        for (const auto& line : net::netlog_tail(net::kNetlogCapacity)) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        for (const auto& e : support::actionlog_entries_copy()) {
            EXPECT_EQ(e.detail.value_or("").find(secret), std::string::npos) << e.name;
        }
    }
    // Gives the account events in order as "name detail", with "-" for a missing detail. Comparing
    // the whole list also catches an additional event.
    std::vector<std::string> account_log() {
        std::vector<std::string> out;
        for (const auto& e : support::actionlog_entries_copy()) {
            if (e.name.starts_with("account.")) out.push_back(e.name + " " + e.detail.value_or("-"));
        }
        return out;
    }
    fakes::MemoryCredentials store;
};

TEST_F(SignIn, AKnownKeyIsCheckedWithTheProfileCallThenKept) {
    const Value profile = fakes::default_review_profile();
    // The blanks and the line break around the key are pasted noise that this call trims;
    // set_account_key, a level lower, keeps blanks as given.
    auto answer = save_account_key(std::string("  ") + kSignInKey + "\n", state.get());
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, (Value{{"state", "signed_in"},
                              {"name", profile["name"]},
                              {"email", profile["email"]},
                              {"code", profile["code"]},
                              {"stored", true}}));
    // Trimmed before it is sent and kept.
    EXPECT_EQ(stored(), kSignInKey);
    // Exactly one request, carrying the trimmed key in its header, shows that saving does not ask
    // twice.
    const auto seen = review->requests("GET", "/v1/fb/me");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers.at("x-qn-key"), kSignInKey);
    EXPECT_EQ(account_log(), std::vector<std::string>{"account.key.save state=signed_in"});

    // The stored key checked again, and the state without a value.
    auto again = recheck_account_key(state.get());
    // The recheck is given no key, so signed_in here means that it took the one just stored.
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["state"], "signed_in");
    EXPECT_EQ(account_key_presence().value(), (Value{{"present", true}}));
    key_nowhere(kSignInKey);
}

// Only 401 and 403 count as a refusal. Any other answer leaves the key unproven, and it is kept as
// "unchecked" so that a fault of the service does not cost the user the key.
TEST_F(SignIn, EachAnswerOfTheServiceIsToldAndOnlyARefusalIsNotKept) {
    struct Case {
        const char* what;
        ReviewReply reply;
        Value expected;
    };
    std::vector<Case> cases;
    // The code comes from the reply's error field if there is one. Without it, a 403 with plain
    // text becomes "http:403" and a 503 with only a message becomes "server_error".
    cases.push_back({"401", ReviewReply::json(401, {{"error", "unknown_key"}}),
                     {{"state", "refused"}, {"http", 401}, {"code", "unknown_key"}, {"stored", false}}});
    cases.push_back({"403 without a code", ReviewReply::text(403, "no"),
                     {{"state", "refused"}, {"http", 403}, {"code", "http:403"}, {"stored", false}}});
    cases.push_back({"503", ReviewReply::json(503, {{"message", "later"}}),
                     {{"state", "unchecked"}, {"http", 503}, {"code", "server_error"}, {"stored", true}}});
    // A success status is not enough: the body is a JSON string and no profile, so the answer is
    // net:parse with http 200, and the key is still kept.
    cases.push_back({"no profile", ReviewReply::json(200, "hello"),
                     {{"state", "unchecked"}, {"http", 200}, {"code", "net:parse"}, {"stored", true}}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.values.clear();
        // An earlier key makes the two outcomes distinct: after a refusal "qk_earlier" must still
        // be there, neither overwritten nor removed.
        store.values[{kKeyEntry.service, kKeyEntry.name}] = "qk_earlier";
        // The reply is moved out of the row, which is why the loop takes the rows by non-const
        // reference.
        review->script("GET", "/v1/fb/me", std::move(c.reply));
        auto answer = save_account_key(kSignInKey, state.get());
        ASSERT_TRUE(answer) << answer.error().code;
        EXPECT_EQ(*answer, c.expected);
        // A refused key leaves whatever was kept before.
        EXPECT_EQ(stored(), c.expected["stored"] == true ? kSignInKey : "qk_earlier");
        review->clear();
    }
    key_nowhere(kSignInKey);
}

TEST_F(SignIn, WithoutAConnectionTheKeyIsKeptAndCheckedLater) {
    // With the double stopped the call fails in transport, before there is any HTTP status to
    // judge the key by.
    review->stop();
    auto answer = save_account_key(kSignInKey, state.get());
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ((*answer)["state"], "offline");
    // Only the "net:" prefix is fixed here, since the exact transport error may depend on how the
    // connection fails.
    EXPECT_TRUE((*answer)["code"].get<std::string>().starts_with("net:")) << answer->dump();
    EXPECT_EQ((*answer)["stored"], true);
    EXPECT_EQ(stored(), kSignInKey);
    EXPECT_EQ(account_log(), std::vector<std::string>{"account.key.save state=offline"});
    key_nowhere(kSignInKey);
}

TEST_F(SignIn, TheSwitchedOffExchangeSendsNothing) {
    switch_off();
    auto answer = save_account_key(kSignInKey, state.get());
    ASSERT_TRUE(answer);
    // The http value 0 stands for no reply at all. The key is stored even so, and fb_off tells why
    // it was not checked.
    EXPECT_EQ(*answer, (Value{{"state", "unchecked"}, {"http", 0}, {"code", "fb_off"}, {"stored", true}}));
    EXPECT_TRUE(review->requests().empty());
}

TEST_F(SignIn, KeysRefusedBeforeSendingAndStoreFailures) {
    // The first two are empty after trimming. The others hold a control byte and a line break
    // inside the key, where trimming does not reach; the escape \x01 ends before the "x", which is
    // a letter of its own.
    for (const char* bad : {"", " \t\n", "qk\x01x", "qk\nsecond"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
        auto refused = save_account_key(bad, state.get());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "key_bad");
    }
    // Checked before the store failures below, whose save may well send a request.
    EXPECT_TRUE(review->requests().empty());
    EXPECT_TRUE(store.values.empty());

    // The key itself is good and the double would accept it, so the error can only come from
    // keeping it.
    store.store_failure = "the keyring is locked";
    auto failed = save_account_key(kSignInKey, state.get());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "key_store");
    // The store's own words go to the network journal; the page words the code.
    EXPECT_EQ(failed.error().message, "");

    // Now the other store operations fail too. Rechecking, asking for presence and signing out
    // must each report key_store, and must not take an unreadable store for one without a key.
    store.failure = "no Secret Service";
    EXPECT_EQ(recheck_account_key(state.get()).error().code, "key_store");
    EXPECT_EQ(account_key_presence().error().code, "key_store");
    EXPECT_EQ(sign_out().error().code, "key_store");
}

TEST_F(SignIn, SigningOutRemovesTheKeyAndTwiceIsNoError) {
    store.values[{kKeyEntry.service, kKeyEntry.name}] = kSignInKey;
    ASSERT_TRUE(sign_out());
    EXPECT_FALSE(stored());
    // The entry is already gone, and removing nothing still counts as signed out.
    ASSERT_TRUE(sign_out());
    // No key is an ordinary state here and not an error, unlike account_key(), which fails with
    // no_key. The empty request list below shows that nothing is sent without a key.
    EXPECT_EQ(recheck_account_key(state.get()).value(), (Value{{"state", "none"}}));
    EXPECT_EQ(account_key_presence().value(), (Value{{"present", false}}));
    EXPECT_TRUE(review->requests().empty());
}

// On the session's Secret Service that the tests start, where
// `secret-tool lookup service com.vestra.kestrixapp account account-key` finds it.
class SignInSystemStore : public testing::ThreadTest {};

TEST_F(SignInSystemStore, StoredCheckedAndRemoved) {
    ASSERT_TRUE(fakes::ensure_test_keyring(QN_SOURCE_DIR)) << "the test needs the Secret Service of scripts/start-keyring";
    fakes::KeyringTurn turn;
    // Clears any store set before, so that the calls below reach the system store. This fixture
    // does not derive from SignIn and therefore sets the profile itself.
    set_account_key_store(nullptr);
    review->with_state([](fakes::ReviewState& s) { s.me = fakes::default_review_profile(); });
    // The lock keeps other tests out but does not clean up after them, so an entry left by an
    // interrupted run is removed first. The result is ignored because usually there is none.
    auto& system = platform::system_credential_store();
    (void)system.remove(kKeyEntry);

    auto saved = save_account_key(kSignInKey, state.get());
    ASSERT_TRUE(saved) << saved.error().code << " " << saved.error().message;
    EXPECT_EQ((*saved)["state"], "signed_in");
    EXPECT_EQ(system.read(kKeyEntry).value(), kSignInKey);
    EXPECT_EQ((*recheck_account_key(state.get()))["state"], "signed_in");

    review->script("GET", "/v1/fb/me", ReviewReply::json(401, {{"error", "unknown_key"}}));
    auto wrong = save_account_key("qk_wrong_1", state.get());
    ASSERT_TRUE(wrong);
    EXPECT_EQ((*wrong)["state"], "refused");
    // Read from the keyring directly: the refused key must not have replaced the good one.
    EXPECT_EQ(system.read(kKeyEntry).value(), kSignInKey);

    ASSERT_TRUE(sign_out());
    auto gone = system.read(kKeyEntry);
    ASSERT_FALSE(gone);
    // The no_entry flag tells a missing entry from a store that could not be read.
    EXPECT_TRUE(gone.error().no_entry);
    EXPECT_EQ(account_key_presence().value(), (Value{{"present", false}}));
}

}  // namespace
}  // namespace qn::fb

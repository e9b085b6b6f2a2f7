// The own review account against the double: the saved name and switch
// with their exact bodies, a reply that is no profile, the code drawn anew,
// and deletion: the queue and the cache emptied, the exchange off with the
// received files, the registry and the drafts kept, nothing sent after it
// by a command or the engine, and a store that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fb/activation.h"
#include "fb/engine/engine_task.h"
#include "fb/links_sync.h"
#include "fb/link_commands.h"
#include "fb/own_account.h"
#include "fb/parsed_json.h"
#include "fb/review_fixture.h"
#include "fb/store/cache.h"
#include "fb/store/drafts.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "fb/thread_messages.h"

namespace qn::fb {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using fakes::ReviewReply;
using testing::body_of;
using testing::parsed;

// A fixed moment handed to me_delete through deletion_clock, so that the saved off_at can be
// compared exactly instead of with a tolerance.
constexpr std::int64_t kDeletedAt = 1'770'000'000;
std::int64_t deletion_clock() { return kDeletedAt; }

// Reads the bytes unchanged, since the tests compare store files before and after a call. A file
// that cannot be opened reads as empty text.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OwnAccount : public testing::ThreadTest {
protected:
    // Plants a profile with the code OLD, a links object and one ask. Tests that expect an
    // untouched cache compare its bytes, and the deletion test checks that these three parts are
    // gone.
    void cache_profile(std::string name) {
        Cache cache;
        cache.me = Value{{"code", "OLD"}, {"name", std::move(name)}};
        cache.links = parsed(R"({"accept_from":[]})");
        cache.asks["3"] = parsed(R"({"asked_at":1})");
        ASSERT_TRUE(save_cache(dir_, cache));
    }
};

// Each row starts with the double's record of requests cleared, so exactly one POST must belong to
// it. The body is compared as parsed JSON, which leaves member order out of it, and the cached
// profile must equal the answer.
TEST_F(OwnAccount, SavingSendsTheTrimmedCutNameAndTheSwitchOnlyWhenGiven) {
    const std::string sixty(60, 'n');
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::optional<bool> requests;
        std::string body;
    };
    // Trimming comes before cutting and knows Unicode blanks. In the 61-character row U+3000 and
    // the tab go first, then the cut to 60 drops the z; cutting first would have left only 59
    // letters. A name of blanks is still sent, as an empty string, while an absent name or switch
    // leaves its key out of the body.
    const Case cases[] = {
        {"blanks around the name", std::string("  x  "), std::nullopt, R"({"name":"x"})"},
        {"61 characters", std::string("\u3000") + sixty + "z\t", std::nullopt, R"({"name":")" + sixty + R"("})"},
        {"blanks only", std::string(" \u2003\n "), std::nullopt, R"({"name":""})"},
        {"an empty name", std::string(), true, R"({"name":"","requests_enabled":true})"},
        {"only the switch", std::nullopt, false, R"({"requests_enabled":false})"},
        {"nothing", std::nullopt, std::nullopt, "{}"},
    };
    for (const Case& c : cases) {
        review->clear();
        auto saved = me_save(state.get(), c.name, c.requests, key);
        ASSERT_TRUE(saved) << c.what << ": " << saved.error().code;
        const auto posts = review->requests("POST", "/v1/fb/me");
        ASSERT_EQ(posts.size(), 1u) << c.what;
        EXPECT_EQ(body_of(posts[0]), parsed(c.body)) << c.what;
        EXPECT_EQ(load_cache(dir_).value().me, *saved) << c.what;
    }
    std::string cyrillic;
    for (int i = 0; i < 70; ++i) cyrillic += "ж";
    auto saved = me_save(state.get(), cyrillic, std::nullopt, key);
    ASSERT_TRUE(saved);
    // The limit counts characters, not bytes: ж takes two bytes in UTF-8, so 70 letters are 140
    // bytes and the 60 that remain are 120.
    EXPECT_EQ((*saved)["name"], cyrillic.substr(0, 120));
    // The answer is the profile's own keys only.
    review->with_state([](fakes::ReviewState& s) { s.me["plan"] = "pro"; });
    saved = me_save(state.get(), std::nullopt, true, key);
    ASSERT_TRUE(saved);
    // The double now holds a plan member in its profile, and me_save must not pass it on to the
    // caller.
    EXPECT_FALSE(saved->contains("plan"));
    EXPECT_EQ((*saved)["requests_enabled"], true);
}

// The three replies come with status 200 and are valid JSON, yet none reads as a profile: a bare
// string, a number for the name, a fraction among the quotas. The save must fail as net:parse and
// leave the cached profile byte for byte as it was.
TEST_F(OwnAccount, AReplyThatIsNoProfileChangesNothing) {
    cache_profile("Старое имя");
    const std::string before = file_text(dir_ / "cache.json");
    for (const char* reply : {R"("hello")", R"({"code":"A","name":5})", R"({"code":"A","limits":[1.5]})"}) {
        review->script("POST", "/v1/fb/me", ReviewReply::text(200, reply, "application/json", true));
        auto saved = me_save(state.get(), std::string("Новое"), std::nullopt, key);
        ASSERT_FALSE(saved) << reply;
        EXPECT_EQ(error_to_json(saved.error()), parsed(R"({"http":200,"code":"net:parse","message":"","data":null})"))
            << reply;
        EXPECT_EQ(file_text(dir_ / "cache.json"), before) << reply;
    }
    // Without a store the profile is still saved at the service.
    auto saved = me_save(nullptr, std::string("Без хранилища"), std::nullopt, key);
    ASSERT_TRUE(saved);
    // With no state given there is no store to write to, so the file on disk still holds the old
    // name.
    EXPECT_EQ(file_text(dir_ / "cache.json"), before);
}

TEST_F(OwnAccount, ANewCodeComesFromTheServiceAndLeavesTheCache) {
    cache_profile("Имя");
    const std::string before = file_text(dir_ / "cache.json");
    // Two draws in a row, so that the second code can be shown to differ from the first.
    auto first = rotate_code(state.get(), key);
    auto second = rotate_code(state.get(), key);
    ASSERT_TRUE(first && second);
    const std::regex code("[A-Z2-7]{26}");
    EXPECT_TRUE(std::regex_match((*first)["code"].get<std::string>(), code)) << *first;
    EXPECT_NE((*first)["code"], (*second)["code"]);
    EXPECT_EQ(review->requests("POST", "/v1/fb/me/rotate-code")[0].body, "");
    // rotate_code only returns the new code: the cached profile goes on holding OLD until
    // something else refreshes it.
    EXPECT_EQ(file_text(dir_ / "cache.json"), before);
}

// Fills a store with both what deletion must clear (queue, cached profile, links, asks) and what
// it must leave alone (received files, registry, drafts, the chosen folder). Threads 1 to 3 are
// marked "out" and thread 4 "in", which gives the counts 3 deleted and 1 kept by the peer.
class ProfileDeletion : public OwnAccount {
protected:
    void SetUp() override {
        OwnAccount::SetUp();
        for (std::int64_t id : {1, 2, 3}) add_thread(id, "out");
        add_thread(4, "in");
        // Two uploads and one message make the three jobs that the deletion's log line reports as
        // dropped=3.
        Journal journal;
        journal.ups.resize(2);
        journal.ups[0].id = journal.ups[0].idem = new_uuid();
        journal.ups[1].id = journal.ups[1].idem = new_uuid();
        journal.msgs.push_back(new_msg_job(4, "ещё правки", std::nullopt, std::nullopt, 1));
        ASSERT_TRUE(save_journal(dir_, journal));
        cache_profile("Имя");
        Prefs prefs;
        // A preference that has nothing to do with the switch: it must survive, which shows that
        // deletion edits the saved preferences and does not replace them with fresh ones.
        prefs.files_dir = (dir_ / "elsewhere").string();
        ASSERT_TRUE(save_prefs(dir_, prefs));
        fs::create_directories(dir_ / "files" / "4" / "v1");
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
        // test takes its copy.
        std::ofstream(dir_ / "files" / "4" / "v1" / "cut.mp4") << "кадры";
        std::ofstream(dir_ / "registry.json") << R"({"items":{},"sent":{},"session_threads":{}})";
        ASSERT_TRUE(save_drafts(dir_, Drafts{{"4", "черновик"}}));
        // Set here so that the deletion's change to false can be seen.
        state->online = true;
    }
    std::vector<std::string> kept_files() {
        return {file_text(dir_ / "files" / "4" / "v1" / "cut.mp4"), file_text(dir_ / "registry.json"),
                file_text(dir_ / "drafts.json")};
    }
};

TEST_F(ProfileDeletion, EmptiesTheQueueAndTheCacheSwitchesOffAndKeepsTheFiles) {
    const auto kept = kept_files();
    auto answer = me_delete(state.get(), key, deletion_clock);
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, parsed(R"({"threads_deleted":3,"threads_kept_by_peer":1})"));
    ASSERT_EQ(review->requests("DELETE", "/v1/fb/me").size(), 1u);
    EXPECT_EQ(review->requests("DELETE", "/v1/fb/me")[0].body, "");

    EXPECT_TRUE(load_journal(dir_).value().empty());
    const Cache cache = load_cache(dir_).value();
    // The cache file still loads after the deletion; its parts are null or empty.
    EXPECT_EQ(cache.me, Value());
    EXPECT_EQ(cache.links, Value());
    EXPECT_TRUE(cache.asks.empty() && cache.threads.empty());
    const Prefs prefs = load_prefs(dir_).value();
    EXPECT_EQ(prefs.off_at, kDeletedAt);
    EXPECT_EQ(prefs.files_dir, (dir_ / "elsewhere").string());
    EXPECT_EQ(kept_files(), kept);
    EXPECT_FALSE(state->online);
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.me.delete deleted=3 kept=1 dropped=3 true"});
    EXPECT_EQ(payloads_of("off"), std::vector<Value>{parsed(R"({"type":"off","off":true})")});

    // From now on nothing reaches the service, from a command or the engine.
    review->clear();
    // A braced list is evaluated from left to right, so the commands run one after another in the
    // order written. A second deletion is among them and is refused with fb_off like the others.
    const std::vector<FbResult<Value>> after = {
        activate_reply(state.get(), key), inbox_reply(state.get(), key), links_reply(state.get(), key),
        link_remove(state.get(), 5, key), rotate_code(state.get(), key),
        me_save(state.get(), std::string("x"), std::nullopt, key), me_delete(state.get(), key),
        message_send(state.get(), {4, "текст", {}, {}}, key)};
    for (const auto& outcome : after) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, "fb_off");
    }
    state->running = true;
    // The loop runs on this thread with running set, and nothing here would stop it, so it must
    // notice the switch, lower running and return by itself.
    engine_loop(*state, real_engine_env(*state));
    EXPECT_FALSE(state->running);
    EXPECT_TRUE(review->requests().empty());
    EXPECT_TRUE(load_journal(dir_).value().empty());
}

// First a refusal by the service, which must leave the journal, cache and preferences byte for
// byte unchanged, the state online, no event and no deletion line in the log. Then the same store
// is deleted with a null answer.
TEST_F(ProfileDeletion, ARefusalOrANullAnswer) {
    const std::string journal = file_text(dir_ / "journal.json");
    const std::string cache = file_text(dir_ / "cache.json");
    const std::string prefs = file_text(dir_ / "prefs.json");
    review->script("DELETE", "/v1/fb/me", ReviewReply::json(409, {{"error", "threads_open"}}, true));
    auto refused = me_delete(state.get(), key, deletion_clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "threads_open");
    EXPECT_EQ(file_text(dir_ / "journal.json"), journal);
    EXPECT_EQ(file_text(dir_ / "cache.json"), cache);
    EXPECT_EQ(file_text(dir_ / "prefs.json"), prefs);
    EXPECT_TRUE(state->online);
    EXPECT_TRUE(events_of("off").empty());
    for (const auto& line : review_log()) EXPECT_FALSE(line.starts_with("fb.me.delete")) << line;

    // The log is emptied because the check below compares the whole list with one line.
    support::action_log().clear();
    review->script("DELETE", "/v1/fb/me", ReviewReply::text(200, "null", "application/json", true));
    auto answer = me_delete(state.get(), key, deletion_clock);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, Value());
    // A null answer still counts as a completed deletion. The service's counts fall back to 0,
    // while dropped=3 is counted from the local queue, so the refused attempt had left its jobs
    // there.
    EXPECT_EQ(review_log(), std::vector<std::string>{"fb.me.delete deleted=0 kept=0 dropped=3 true"});
    EXPECT_EQ(me_delete(nullptr, key).error().code, "net:other");
}

TEST_F(ProfileDeletion, AStoreThatCannotBeWrittenAnswersDiskIoAfterKeepingWhatItCan) {
    struct Case {
        const char* what;
        std::vector<std::string> blocked;  // store files a folder takes the place of while the service answers
        // Whether prefs.json could be written, which decides if the off event is sent and off_at
        // can be read back.
        bool off_kept;
    };
    const Case cases[] = {
        {"nothing can be written", {"prefs.json", "journal.json", "cache.json"}, false},
        {"the switch is kept, the queue and the cache are not", {"journal.json", "cache.json"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows share one fixture, so the log, the events, the online flag and the preferences
        // are set back before each.
        support::action_log().clear();
        { std::lock_guard lock(events_mutex); events.clear(); }
        state->online = true;
        ASSERT_TRUE(save_prefs(dir_, Prefs{}));
        ReviewReply reply = ReviewReply::json(200, {{"threads_deleted", 2}, {"threads_kept_by_peer", 0}}, true);
        // Runs while the service is answering: the store is still whole when me_delete starts and
        // is blocked only once the request has gone out.
        reply.on_send = [&] {
            for (const auto& name : c.blocked) {
                fs::remove_all(dir_ / name);
                // A folder with something in it cannot be replaced by renaming a file over it, nor
                // removed as an empty one, so the write has to fail.
                fs::create_directories(dir_ / name / "in-the-way");
            }
        };
        review->script("DELETE", "/v1/fb/me", reply);
        auto answer = me_delete(state.get(), key, deletion_clock);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, "disk:io");
        // The failed files are listed in the order preferences, journal, cache; the array
        // comparison would notice another order.
        EXPECT_EQ(answer.error().data["unsaved"], Value(c.blocked));
        // The service's answer travels inside the error, so the caller still learns that the
        // profile was deleted there.
        EXPECT_EQ(answer.error().data["answer"], parsed(R"({"threads_deleted":2,"threads_kept_by_peer":0})"));
        std::string unsaved;
        for (const auto& name : c.blocked) unsaved += (unsaved.empty() ? "" : "+") + name;
        // In the first row the names join to prefs.json+journal.json+cache.json. The journal is
        // blocked in both rows, hence dropped=0.
        EXPECT_EQ(review_log(),
                  std::vector<std::string>{"fb.me.delete deleted=2 kept=0 dropped=0 unsaved=" + unsaved + " false"});
        // The running state goes offline even when the switch itself could not be saved.
        EXPECT_FALSE(state->online);
        EXPECT_EQ(events_of("off").size(), c.off_kept ? 1u : 0u);
        if (c.off_kept) {
            EXPECT_EQ(load_prefs(dir_).value().off_at, kDeletedAt);
        }
        // Clears the folders away so that the next row can write its files again.
        for (const auto& name : c.blocked) fs::remove_all(dir_ / name);
    }
}

}  // namespace
}  // namespace qn::fb

// registry.json: the exact layout, the reading rules of its records, the
// item keys and the state of a received item.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "fb/store/registry.h"

namespace qn::fb::registry_test {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// Empty maps stay on one line as {} and are written even when there is nothing in them; a new
// registry carries v 1.
constexpr std::string_view kEmptyRegistry = R"({
  "v": 1,
  "items": {},
  "session_threads": {},
  "sent": {}
})";

// Every member of every record in the writer's layout.
constexpr std::string_view kFullRegistry = R"({
  "v": 1,
  "items": {
    "a:77": {
      "kind": "answer",
      "id": 77,
      "thread_id": 5,
      "n": 2,
      "dir": "/f/5/v2/answer-77",
      "files": [
        {
          "name": "pkg.zip",
          "path": "/f/5/v2/answer-77/pkg.zip",
          "size": 18446744073709551615,
          "sha256": "ab",
          "role": "package",
          "item_id": "i",
          "group_id": null
        }
      ],
      "layout": {
        "a": [
          1,
          2.5
        ]
      },
      "expires_at": -9223372036854775808,
      "server_expired": true,
      "local": "missing",
      "downloaded_at": 1700000000
    },
    "v:-3": {
      "kind": "version",
      "id": -3,
      "thread_id": 5,
      "n": 1,
      "dir": "",
      "files": [],
      "layout": null,
      "expires_at": null,
      "server_expired": false,
      "local": "gone",
      "downloaded_at": 0
    }
  },
  "session_threads": {
    "s-1": 9223372036854775807
  },
  "sent": {
    "12": {
      "version_id": 12,
      "thread_id": 5,
      "n": 3,
      "session": "s-1",
      "files": [
        {
          "name": "cut.mp4",
          "path": "/f/5/v3/sent/cut.mp4",
          "size": 10,
          "sha256": "",
          "role": "",
          "item_id": null,
          "group_id": "g"
        }
      ],
      "link_id": -1,
      "thread_kind": "video",
      "layout": [],
      "source": "Ролик",
      "preset": null,
      "prep": {
        "kind": "montage",
        "snapshot": {
          "assets": "/s/tmp/a1"
        },
        "dur": 2.0,
        "out": "",
        "done": false
      }
    },
    "9": {
      "version_id": 9,
      "thread_id": 5,
      "n": 2,
      "session": "",
      "files": [],
      "link_id": 0,
      "thread_kind": "",
      "layout": null,
      "source": null,
      "preset": null,
      "prep": null
    }
  }
})";

TEST(Registry, EmptyAndFullFilesComeOutByteForByte) {
    EXPECT_EQ(registry_text(Registry{}), kEmptyRegistry);
    auto full = registry_from_text(kFullRegistry);
    ASSERT_TRUE(full) << full.error().message;
    // The full text sets members to values away from their defaults, among them the largest
    // unsigned 64-bit size and the smallest signed 64-bit expiry, so a member lost or narrowed on
    // the way would change the output.
    EXPECT_EQ(registry_text(*full), kFullRegistry);
    // Absent optional members read as their defaults and are all written back.
    auto sparse = registry_from_text(R"({"v": 7, "x": {"y": 1}, "items": {"v:1": {"kind": "version", "id": 1,
        "thread_id": 2, "n": 3, "dir": "/d", "files": [{"name": "a", "path": "/d/a", "size": 0, "sha256": "",
        "extra": 1}], "local": "ok", "later": null}}, "sent": {"4": [4, 2, 1, "", []]}})");
    ASSERT_TRUE(sparse) << sparse.error().message;
    // The number in the file is not carried over: 7 is read, and the registry holds 1.
    EXPECT_EQ(sparse->v, 1u);
    // The unknown members x, extra and later are gone after the rewrite. The sent record came in
    // as an array of five values and leaves as an object, with its remaining members filled from
    // the defaults.
    EXPECT_EQ(registry_text(*sparse), R"({
  "v": 1,
  "items": {
    "v:1": {
      "kind": "version",
      "id": 1,
      "thread_id": 2,
      "n": 3,
      "dir": "/d",
      "files": [
        {
          "name": "a",
          "path": "/d/a",
          "size": 0,
          "sha256": "",
          "role": "",
          "item_id": null,
          "group_id": null
        }
      ],
      "layout": null,
      "expires_at": null,
      "server_expired": false,
      "local": "ok",
      "downloaded_at": 0
    }
  },
  "session_threads": {},
  "sent": {
    "4": {
      "version_id": 4,
      "thread_id": 2,
      "n": 1,
      "session": "",
      "files": [],
      "link_id": 0,
      "thread_kind": "",
      "layout": null,
      "source": null,
      "preset": null,
      "prep": null
    }
  }
})");
}

// Wraps one item record into an otherwise minimal registry text; the closing braces end the
// `items` map and the root object.
std::string with_entry(std::string_view entry) { return R"({"items": {"v:1": )" + std::string(entry) + "}}"; }
std::string with_sent(std::string_view entry) { return R"({"sent": {"1": )" + std::string(entry) + "}}"; }
// The surrounding entry is complete and valid, so an error in such a case can only come from the
// file record under test.
std::string with_file(std::string_view file) {
    return with_entry(R"({"kind": "version", "id": 1, "thread_id": 1, "n": 1, "dir": "", "local": "ok",
        "files": [)" + std::string(file) + "]}");
}

TEST(Registry, ReadingRules) {
    struct Case {
        std::string text;
        std::string_view error;  // empty: reads; "?": any error
    };
    // The members of a valid entry except `local`, without the outer braces. A case can append
    // `local` to complete it, leave it out to test the missing field, or add a second `n` to test
    // the duplicate.
    const std::string entry = R"("kind": "version", "id": 1, "thread_id": 1, "n": 1, "dir": "", "files": [])";
    // In the array form, the reported length is the position of the first required member that is
    // not there. [1, 2, 3] lacks `session` at position 3, which has a default, and `files` at
    // position 4, which has none, hence "invalid length 4". [1, 2] already stops at `n`, position
    // 2. Twelve values are refused as well, since the record has 11 members.
    const Case cases[] = {
        {"{}", ""},
        {R"({"v": 4294967295})", ""},
        {R"({"v": -1})", "invalid value"},
        {R"({"v": 4294967296})", "invalid value"},
        {R"({"v": 1, "v": 1})", "duplicate field `v`"},
        {R"({"items": {}, "items": {}})", "duplicate field `items`"},
        {R"({"items": null})", "invalid type"},
        {R"({"session_threads": {"s": 1.5}})", "invalid type"},
        {R"({"session_threads": {"s": null}})", "invalid type"},
        {"{} x", "?"},
        // RegEntry
        {with_entry("{" + entry + R"(, "local": "ok"})"), ""},
        {with_entry("{" + entry + "}"), "missing field `local`"},
        {with_entry(R"({"kind": "version", "thread_id": 1, "n": 1, "dir": "", "files": [], "local": "ok"})"),
         "missing field `id`"},
        {with_entry("{" + entry + R"(, "local": "lost"})"), "unknown variant `lost`"},
        {with_entry(R"({"kind": "Answer", "id": 1, "thread_id": 1, "n": 1, "dir": "", "files": [], "local": "ok"})"),
         "unknown variant `Answer`"},
        {with_entry(R"({"kind": "version", "id": 1.5, "thread_id": 1, "n": 1, "dir": "", "files": [], "local": "ok"})"),
         "invalid type"},
        {with_entry("{" + entry + R"(, "local": "ok", "n": 2})"), "duplicate field `n`"},
        {with_entry("{" + entry + R"(, "local": "ok", "expires_at": "x"})"), "invalid type"},
        {with_entry("{" + entry + R"(, "local": "ok", "downloaded_at": null})"), "invalid type"},
        // RegFile
        {with_file(R"({"name": "a", "path": "p", "size": 1, "sha256": "", "role": "r", "item_id": null})"), ""},
        {with_file(R"({"name": "a", "path": "p", "size": -1, "sha256": ""})"), "invalid value"},
        {with_file(R"({"name": "a", "path": "p", "size": 1.5, "sha256": ""})"), "invalid type"},
        {with_file(R"({"name": "a", "path": "p", "size": 1, "sha256": null})"), "invalid type"},
        {with_file(R"({"name": "a", "path": "p", "size": 1})"), "missing field `sha256`"},
        {with_file(R"({"name": "a", "path": "p", "size": 1, "sha256": "", "role": null})"), "invalid type"},
        // SentEntry, object and array forms
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": -1, "files": [], "source": null})"), ""},
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": 1})"), "missing field `files`"},
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": 2.0, "files": []})"), "invalid type"},
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": 1, "files": [], "link_id": null})"), "invalid type"},
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": 1, "files": [], "session": null})"), "invalid type"},
        {with_sent(R"({"version_id": 1, "thread_id": 1, "n": 1, "files": [], "prep": {"dur": 1}})"),
         "missing field `kind`"},
        {with_sent(R"([1, 2, 3, "s", [], 4, "k", {"z": 1}, "src", "pre", null])"), ""},
        {with_sent(R"([1, 2, 3, "s", []])"), ""},
        {with_sent(R"([1, 2, 3])"), "invalid length 4, expected struct SentEntry with 11 elements"},
        {with_sent(R"([1, 2])"), "invalid length 2, expected struct SentEntry with 11 elements"},
        {with_sent(R"([])"), "invalid length 0, expected struct SentEntry with 11 elements"},
        {with_sent(R"([1, 2, 3, "s", [], 4, "k", null, null, null, null, 0])"), "invalid length"},
        {with_sent(R"("x")"), "invalid type: string \"x\", expected struct SentEntry"},
    };
    // A text that is read against expectation is recorded as a failure without leaving the loop,
    // so one run reports every wrong case.
    for (const Case& c : cases) {
        auto read = registry_from_text(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.text << ": " << read.error().message;
        } else if (!read) {
            if (c.error != "?") {
                EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.text << ": " << read.error().message;
            }
        } else {
            ADD_FAILURE() << "read: " << c.text;
        }
    }
}

TEST(Registry, MapKeysGivenTwiceKeepTheLastValue) {
    // Keys of a map are data and may repeat, unlike the member names of a record: two `items`
    // members are refused above, while two "a:1" keys inside `items` are accepted. The repeat need
    // not follow directly, since "t" stands between the two "s" keys.
    auto read = registry_from_text(R"({
        "items": {"a:1": {"kind": "answer", "id": 1, "thread_id": 1, "n": 1, "dir": "first", "files": [], "local": "ok"},
                  "a:1": {"kind": "answer", "id": 1, "thread_id": 1, "n": 1, "dir": "second", "files": [], "local": "gone"}},
        "session_threads": {"s": 1, "t": 5, "s": 2},
        "sent": {"3": [3, 1, 1, "", []], "3": [3, 1, 2, "", []]}})");
    ASSERT_TRUE(read) << read.error().message;
    // The later record replaces the earlier one as a whole: both its folder and its local state
    // are the second ones.
    EXPECT_EQ(read->items.at("a:1").dir, "second");
    EXPECT_EQ(read->items.at("a:1").local, LocalState::gone);
    EXPECT_EQ(read->session_threads.at("s"), 2);
    EXPECT_EQ(read->sent.at("3").n, 2);
}

TEST(Registry, KeysFollowOneRuleAndByteOrder) {
    // The key is a letter for the kind, a colon and the decimal id, so an answer and a version
    // with the same id cannot collide. Negative ids keep their sign.
    EXPECT_EQ(item_key(ItemKind::version, 1234), "v:1234");
    EXPECT_EQ(item_key(ItemKind::answer, 77), "a:77");
    EXPECT_EQ(item_key(ItemKind::version, -3), "v:-3");
    // The smallest 64-bit value has no positive counterpart, so a conversion that negates first
    // would overflow here.
    EXPECT_EQ(item_key(ItemKind::answer, INT64_MIN), "a:-9223372036854775808");
    // Sent records are all of one kind, so their key is the bare number without a prefix.
    EXPECT_EQ(sent_key(-12), "-12");

    Registry registry;
    // The ids are inserted out of order and with different digit counts, so that insertion order,
    // numeric order and byte order all differ.
    for (const auto& [answer, id] : std::vector<std::pair<bool, std::int64_t>>{{false, 1}, {true, 9}, {true, 10}, {true, -5}}) {
        RegEntry entry;
        entry.kind = item_kind(answer);
        entry.id = id;
        registry.items[item_key(entry.kind, id)] = entry;
    }
    std::vector<std::string> order;
    for (const auto& [key, entry] : registry.items) order.push_back(key);
    // Keys compare as text, byte by byte: '-' comes before the digits, so "a:-5" is first, and '1'
    // comes before '9', so 10 stands ahead of 9. Code that walks the items must not expect them by
    // number.
    EXPECT_EQ(order, (std::vector<std::string>{"a:-5", "a:10", "a:9", "v:1"}));
    // The order must survive a write and a read, otherwise saving an unchanged registry would
    // alter the file.
    auto back = registry_from_text(registry_text(registry));
    ASSERT_TRUE(back);
    EXPECT_EQ(registry_text(*back), registry_text(registry));
    EXPECT_LT(registry_text(registry).find("\"a:10\""), registry_text(registry).find("\"a:9\""));

    // The lookup gives a null pointer when nothing matches, so this is asserted before the next
    // line dereferences it. The bool selects answers, and the key is made from it and the id.
    ASSERT_NE(registry_find(registry, true, 10), nullptr);
    EXPECT_EQ(registry_find(registry, true, 10)->id, 10);
    EXPECT_EQ(registry_find(registry, false, 10), nullptr);  // a:10 is not v:10
    EXPECT_EQ(registry_find(registry, true, 1), nullptr);
    EXPECT_NE(registry_find(registry, false, 1), nullptr);

    // The path is the root, the thread id and the version number. A version lives directly in that
    // folder and its id 99 plays no part; an answer gets a subfolder with its id, since it shares
    // the thread and number with the version.
    EXPECT_EQ(received_item_dir("/r", ItemKind::version, 5, 2, 99), fs::path("/r/5/v2"));
    EXPECT_EQ(received_item_dir("/r", ItemKind::answer, -5, 2, 99), fs::path("/r/-5/v2/answer-99"));
}

// Builds a version with id 1 in a chosen state. The single file has a made-up path, because the
// transition tests pass the outcome of the disk check as a flag.
RegEntry entry_of(LocalState local, bool expired, bool with_files) {
    RegEntry entry;
    entry.kind = ItemKind::version;
    entry.id = 1;
    entry.local = local;
    entry.server_expired = expired;
    if (with_files) entry.files.push_back(RegFile{"a", "/nowhere/a", 1, "", "", {}, {}});
    return entry;
}

TEST(Registry, LocalAndExpiredMoveByTheTransitionTable) {
    using L = LocalState;
    // Engine-start check (and the re-check of missing items).
    struct Check {
        L from;
        // `expired` is what the service said about the item earlier; `whole` is whether its files
        // were found complete on disk.
        bool expired, whole;
        L to;
    };
    // Complete files bring a missing item back to ok. Incomplete ones make it missing while the
    // service still has it, and gone once it has expired there, as it cannot be fetched again.
    // Gone is final for this check: complete files do not revive it.
    for (const Check c : {Check{L::ok, false, false, L::missing}, Check{L::ok, true, false, L::gone},
                          Check{L::ok, false, true, L::ok}, Check{L::missing, false, true, L::ok},
                          Check{L::missing, true, false, L::gone}, Check{L::gone, false, true, L::gone}}) {
        EXPECT_EQ(local_after_check(entry_of(c.from, c.expired, true), c.whole), c.to)
            << static_cast<int>(c.from) << c.expired << c.whole;
    }
    // The service reports the item gone.
    struct Gone {
        L from;
        // `files` is whether the entry records any files, and `intact` whether they are still
        // complete on disk.
        bool files, intact;
        L to;
    };
    // The local state changes to gone only when files are recorded and no longer intact. An entry
    // with intact files keeps its state, and so does one without any files, where nothing can be
    // lost.
    for (const Gone c : {Gone{L::ok, true, false, L::gone}, Gone{L::missing, true, false, L::gone},
                         Gone{L::ok, true, true, L::ok}, Gone{L::missing, true, true, L::missing},
                         Gone{L::ok, false, false, L::ok}, Gone{L::missing, false, false, L::missing}}) {
        // The older entry starts as not expired, so the flag checked below has to come from the
        // transition. It is set in every case, including those where the local state stays.
        const RegEntry older = entry_of(c.from, false, c.files);
        const RegEntry after = entry_after_gone(&older, ItemKind::version, 1, 0, 0, c.intact);
        EXPECT_EQ(after.local, c.to) << static_cast<int>(c.from) << c.files << c.intact;
        EXPECT_TRUE(after.server_expired);
    }
    // With no older entry, a placeholder is made from the kind, id, thread and number passed in.
    // It has no folder and no files, and its download time of 0 means that it was never
    // downloaded.
    const RegEntry placeholder = entry_after_gone(nullptr, ItemKind::answer, 4, 5, 6, false);
    EXPECT_EQ(placeholder.local, L::gone);
    EXPECT_TRUE(placeholder.server_expired);
    EXPECT_EQ(placeholder.thread_id, 5);
    EXPECT_EQ(placeholder.n, 6);
    EXPECT_TRUE(placeholder.dir.empty() && placeholder.files.empty() && placeholder.layout.is_null());
    EXPECT_EQ(placeholder.downloaded_at, 0);

    // A completed download: any state to ok, not expired; the first download time stays.
    DlJob job;
    job.kind = "answer";
    job.id = 4;
    job.thread_id = 5;
    job.n = 6;
    job.layout = json::Value{{"k", 1}};
    // The placeholder's download time is 0, which does not count as a first download, so the new
    // time 1000 is taken.
    const RegEntry fresh = entry_after_download(job, &placeholder, "/d", {}, 1000);
    EXPECT_EQ(fresh.local, L::ok);
    EXPECT_FALSE(fresh.server_expired);
    EXPECT_EQ(fresh.downloaded_at, 1000);
    EXPECT_EQ(fresh.kind, ItemKind::answer);
    // Now the older entry carries a real first time of 1000 and an expiry of its own, and is both
    // gone and expired.
    RegEntry older = fresh;
    older.expires_at = 77;
    older.local = L::gone;
    older.server_expired = true;
    // The second download at 2000 keeps 1000 as the time. The job has no expiry yet, so the older
    // 77 is kept instead of being wiped.
    const RegEntry again = entry_after_download(job, &older, "/d", {}, 2000);
    EXPECT_EQ(again.downloaded_at, 1000);
    EXPECT_EQ(again.expires_at, 77);
    EXPECT_EQ(again.local, L::ok);
    // An expiry given by the job wins over the older one: 88 replaces 77.
    job.expires_at = 88;
    EXPECT_EQ(entry_after_download(job, &older, "/d", {}, 2000).expires_at, 88);

    // The inbox listing.
    RegEntry listed = entry_of(L::ok, false, false);
    // The return value says whether the entry changed. Null, a fraction and a number above the
    // signed 64-bit range are not usable times, so the entry, which has no expiry yet, stays as it
    // is.
    EXPECT_FALSE(merge_listed_item(listed, json::Value{{"expires_at", nullptr}}));
    EXPECT_FALSE(merge_listed_item(listed, json::Value{{"expires_at", 1.5}}));
    EXPECT_FALSE(merge_listed_item(listed, json::Value{{"expires_at", 18446744073709551615ull}}));
    // 50 is new and counts as a change; the same 50 in the next call does not, and neither does
    // the status "ready".
    EXPECT_TRUE(merge_listed_item(listed, json::Value{{"expires_at", 50}}));
    EXPECT_FALSE(merge_listed_item(listed, json::Value{{"expires_at", 50}, {"status", "ready"}}));
    // This item has no expiry, so the stored 50 must stay. The expired status sets only the
    // service's side; the local state remains ok, because the files are not affected by the
    // listing.
    EXPECT_TRUE(merge_listed_item(listed, json::Value{{"status", "expired"}}));
    EXPECT_TRUE(listed.server_expired);
    EXPECT_EQ(listed.expires_at, 50);
    EXPECT_EQ(listed.local, L::ok);
}

TEST(Registry, SentRecordsHoldAndReleaseTheirMontage) {
    UpJob job;
    job.kind = "version";
    job.declared_id = 12;
    job.thread_id = 5;
    job.session = "s";
    // The members are kind, snapshot, duration, output path and done. The output path and the done
    // mark are filled in here to show that they are reset in the sent record.
    job.prep = Prep{"montage", json::Value{{"assets", "/s/tmp/a"}}, 3, "/s/tmp/out.mp4", true};
    // The job has no version number, which is stored as 0. The montage is kept for its snapshot,
    // while the finished output belongs to the job and is cleared.
    auto sent = sent_entry_from_job(job, {});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->n, 0);
    ASSERT_TRUE(sent->prep);
    EXPECT_EQ(sent->prep->out, "");
    EXPECT_FALSE(sent->prep->done);
    // Only a montage is held on to; for a transcode the record is still made, but without its
    // preparation.
    job.prep->kind = "transcode";
    EXPECT_FALSE(sent_entry_from_job(job, {})->prep);
    // No record results for an answer, nor, further below, for a version that was never declared,
    // since the declared id becomes the record's version_id.
    job.kind = "answer";
    EXPECT_FALSE(sent_entry_from_job(job, {}));
    job.kind = "version";
    job.declared_id.reset();
    EXPECT_FALSE(sent_entry_from_job(job, {}));

    Registry registry;
    // Makes a sent version that holds a montage; the assets path names the folder that is kept in
    // use by it.
    auto held = [](std::int64_t version, std::int64_t thread, std::int64_t n, const char* assets) {
        SentEntry entry;
        entry.version_id = version;
        entry.thread_id = thread;
        entry.n = n;
        entry.prep = Prep{"montage", json::Value{{"assets", assets}}, 0, "", false};
        return entry;
    };
    // Thread 5 has two versions, while threads 6 and 7 have one each. This lets a release caused
    // by a newer version be told apart from one caused by the status.
    registry.sent["1"] = held(1, 5, 1, "/t/one");
    registry.sent["2"] = held(2, 5, 2, "/t/two");
    registry.sent["3"] = held(3, 6, 1, "/t/three");
    registry.sent["4"] = held(4, 7, 1, "/t/four");
    EXPECT_EQ(assets_in_use(registry), (std::set<std::string>{"/t/one", "/t/two", "/t/three", "/t/four"}));
    // The callback supplies the status of a version, and only version 4 is answered.
    const auto released = release_held_versions(registry, [](std::int64_t, std::int64_t version) {
        return version == 4 ? std::optional<std::string>("answered") : std::optional<std::string>("ready");
    });
    // Version 1 is released although its status is ready, because thread 5 has the newer version
    // 2. Version 4 is released by its status. Versions 2 and 3 are the latest of their threads and
    // unanswered, so they keep their montage.
    EXPECT_EQ(released, (std::vector<std::string>{"/t/one", "/t/four"}));
    EXPECT_FALSE(registry.sent["1"].prep);
    EXPECT_TRUE(registry.sent["2"].prep);
    EXPECT_TRUE(registry.sent["3"].prep);
    // Releasing clears the preparation in the registry itself, so the released folders no longer
    // count as in use and the caller gets their paths in the returned list.
    EXPECT_EQ(assets_in_use(registry), (std::set<std::string>{"/t/two", "/t/three"}));
}

TEST(Registry, RepliesCarryEveryMemberInAlphabeticalOrder) {
    // No files give an empty array, not null, so a reader of the reply can loop over it without a
    // special case.
    EXPECT_EQ(ser_file_entries({}), json::Value::array());
    auto full = registry_from_text(kFullRegistry);
    ASSERT_TRUE(full);
    const json::Value items = registry_items_json(*full);
    // The stored file puts `name` first, while the reply sorts the members; absent ones such as
    // group_id are still present as null.
    EXPECT_EQ(json::write(json::Record(items["a:77"]["files"][0])),
              R"({"group_id":null,"item_id":"i","name":"pkg.zip","path":"/f/5/v2/answer-77/pkg.zip","role":"package","sha256":"ab","size":18446744073709551615})");
    // All 11 members of the entry are there, including those that hold a default.
    EXPECT_EQ(items["a:77"].size(), 11u);
    EXPECT_EQ(items["a:77"]["kind"], "answer");
    EXPECT_EQ(items["a:77"]["local"], "missing");
    EXPECT_EQ(items["v:-3"]["expires_at"], nullptr);
    // The second argument is passed through as source_ok. Of the 11 stored members, `layout` and
    // `prep` are left out and source_ok is added, which gives the 10 counted below.
    const json::Value queued = sent_queue_json(full->sent.at("12"), true);
    EXPECT_FALSE(queued.contains("prep"));
    EXPECT_FALSE(queued.contains("layout"));
    EXPECT_EQ(queued["source_ok"], true);
    EXPECT_EQ(queued["source"], "Ролик");
    EXPECT_EQ(queued.size(), 10u);
}

class RegistryFile : public qn::testing::TempFolderTest {};

TEST_F(RegistryFile, AnUnreadableEntrySetsTheWholeFileAside) {
    // A folder without a registry loads as an empty one.
    ASSERT_TRUE(load_registry(dir_)->items.empty());
    auto full = registry_from_text(kFullRegistry);
    ASSERT_TRUE(save_registry(dir_, *full));
    EXPECT_EQ(load_registry(dir_)->items.size(), 2u);
    // The form that takes a folder loads the file itself and must give the same reply as the one
    // working on a registry in memory.
    EXPECT_EQ(registry_items_json(dir_).value(), registry_items_json(*full));
    // Opening the stream truncates the good file saved before. The new text is valid JSON, but its
    // only entry lacks the required `local`.
    std::ofstream(dir_ / "registry.json") << with_entry(R"({"kind": "version", "id": 1, "thread_id": 1, "n": 1,
        "dir": "", "files": []})");
    // The load still succeeds, with an empty registry, and the bad file no longer stands under its
    // name, so a later save does not overwrite it there.
    auto read = load_registry(dir_);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->items.empty());
    EXPECT_FALSE(fs::exists(dir_ / "registry.json"));

    // files_on_disk: present, regular, of the recorded size.
    std::ofstream(dir_ / "a") << "abc";
    // A directory exists but is not a regular file, so its presence alone must not satisfy the
    // check.
    fs::create_directory(dir_ / "d");
    // The recorded size 3 matches the three bytes just written.
    const RegFile a{"a", (dir_ / "a").string(), 3, "", "", {}, {}};
    EXPECT_TRUE(files_on_disk({a}));
    // An empty list has no file that could fail, so it passes by default; with the second argument
    // set, having no files counts as a failure.
    EXPECT_TRUE(files_on_disk({}));
    EXPECT_FALSE(files_on_disk({}, true));
    // One bad file fails the whole list, even after a good one. The absent file is recorded with
    // size 0, so absence must not be taken for an empty file.
    EXPECT_FALSE(files_on_disk({a, RegFile{"b", (dir_ / "b").string(), 0, "", "", {}, {}}}));
    EXPECT_FALSE(files_on_disk({RegFile{"d", (dir_ / "d").string(), 0, "", "", {}, {}}}));
    // The file is there, but holds 3 bytes where 4 are recorded, as after a cut-off write.
    EXPECT_FALSE(files_on_disk({RegFile{"a", (dir_ / "a").string(), 4, "", "", {}, {}}}));
}

}  // namespace
}  // namespace qn::fb::registry_test

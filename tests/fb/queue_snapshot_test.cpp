// The offline queue's snapshot of a journal: each job's item with exactly
// its keys, the sizes sent so far, the preparation only while it is not
// done, and never an upload target, its headers or an idempotency key.
#include <gtest/gtest.h>

#include <string>

#include "fb/engine/queue_snapshot.h"
#include "fb/parsed_json.h"
#include "fb/store/records.h"

namespace qn::fb::queue_snapshot_test {
namespace {

using base::json::Value;

// Builds a file whose url and header both carry the marker s3cr3t, so a leak of either shows up in
// the written text. `done` decides whether the file's size counts as sent.
UpSrc source(std::uint64_t size, bool done) {
    UpSrc f;
    f.path = "/work/cut.mp4";
    f.name = "cut.mp4";
    f.size = size;
    f.up.file_id = 77;
    f.up.url = "https://storage.example/up/77?sig=s3cr3t-target";
    f.up.headers = {{"Authorization", "Bearer s3cr3t-header"}};
    f.up.done = done;
    return f;
}

Journal fixture_journal() {
    Journal journal;
    UpJob sending = new_up_job("version", 1'700'000'000);
    // Id and idempotency key are the same string, so "u-1" may appear under "job"; what must stay
    // out is a key named "idem".
    sending.id = sending.idem = "u-1";
    sending.session = "sess";
    sending.thread_id = 7;
    sending.declared_id = 901;
    sending.n = 2;
    sending.source = "montage";
    sending.link_id = 12;
    sending.fails = 2;
    sending.last_err = "net:timeout";
    // Only the second file is done, so the item reads "sent": 50 of "total": 150.
    sending.files = {source(100, false), source(50, true)};
    journal.ups.push_back(sending);

    UpJob rendered = new_up_job("answer", 1);
    rendered.id = rendered.idem = "u-2";
    rendered.version_id = 55;
    rendered.reupload = 903;
    rendered.preset = "high";
    // The last field marks this preparation done, so its item has "prep": null although the job
    // still holds one.
    rendered.prep = Prep{"transcode", nullptr, 3.0, "/tmp/u-2.mp4", true};
    journal.ups.push_back(rendered);

    UpJob failed = new_up_job("version", 1);
    failed.id = failed.idem = "u-3";
    failed.stuck = true;
    failed.last_err = "prep:failed";
    // Unfinished on a stuck job, this one comes out as failed and not running, with a null pct.
    // Neither the assets path nor the output path is among the expected keys.
    failed.prep = Prep{"montage", Value{{"assets", "/a"}}, 3.0, "/tmp/u-3.mp4", false};
    journal.ups.push_back(failed);

    DlJob answer;
    answer.kind = "answer";
    answer.id = 31;
    answer.thread_id = 7;
    answer.n = 2;
    // Files 0 and 2 are done and file 1 is not, so "done": 2 must be a count of finished files,
    // not the length of a finished run from the start.
    answer.files.resize(3);
    answer.files[0].done = answer.files[2].done = true;
    answer.last_err = "sha256";
    answer.stuck = true;
    journal.dls.push_back(answer);

    // Neither version nor anchor is given, and both must appear as null rather than be left out.
    journal.msgs.push_back(new_msg_job(7, "Готово?", std::nullopt, std::nullopt, 1'700'000'100));
    journal.msgs.back().id = "m-1";
    return journal;
}

TEST(QueueSnapshot, EveryJobBecomesItsItemInJournalOrder) {
    // Comparing the whole text fixes the set of keys as well as the values: a key added to an item
    // fails here until it is listed. The order inside "ups" is that of the journal: u-1, u-2, u-3.
    const std::string text = base::json::write_pretty(queue_snapshot_of(fixture_journal()));
    EXPECT_EQ(text, R"({
  "dls": [
    {
      "done": 2,
      "err": "sha256",
      "files": 3,
      "id": 31,
      "kind": "answer",
      "n": 2,
      "no_space": false,
      "stuck": true,
      "thread_id": 7
    }
  ],
  "msgs": [
    {
      "anchor": null,
      "created_at": 1700000100,
      "err": "",
      "fails": 0,
      "job": "m-1",
      "stuck": false,
      "text": "Готово?",
      "thread_id": 7,
      "version_id": null
    }
  ],
  "ups": [
    {
      "err": "net:timeout",
      "fails": 2,
      "files": 2,
      "id": 901,
      "job": "u-1",
      "kind": "version",
      "link_id": 12,
      "n": 2,
      "prep": null,
      "preset": null,
      "reupload": null,
      "sent": 50,
      "session": "sess",
      "source": "montage",
      "stuck": false,
      "thread_id": 7,
      "total": 150,
      "version_id": null
    },
    {
      "err": "",
      "fails": 0,
      "files": 0,
      "id": null,
      "job": "u-2",
      "kind": "answer",
      "link_id": 0,
      "n": null,
      "prep": null,
      "preset": "high",
      "reupload": 903,
      "sent": 0,
      "session": "",
      "source": null,
      "stuck": false,
      "thread_id": null,
      "total": 0,
      "version_id": 55
    },
    {
      "err": "prep:failed",
      "fails": 0,
      "files": 0,
      "id": null,
      "job": "u-3",
      "kind": "version",
      "link_id": 0,
      "n": null,
      "prep": {
        "failed": true,
        "kind": "montage",
        "pct": null,
        "running": false
      },
      "preset": null,
      "reupload": null,
      "sent": 0,
      "session": "",
      "source": null,
      "stuck": true,
      "thread_id": null,
      "total": 0,
      "version_id": null
    }
  ]
})");
    // Names the leaked word on failure, which the long text comparison above would bury.
    for (const char* secret : {"s3cr3t", "storage.example", "Authorization", "idem"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(QueueSnapshot, AStoredAnchorIsCopiedAsItIs) {
    Journal journal;
    journal.msgs.push_back(new_msg_job(7, "Здесь", 12, Value{{"t", 1.5}, {"k", "frame"}}, 5));
    // Held by value, because the snapshot it is taken from is a temporary that ends with this
    // statement.
    const Value msg = queue_snapshot_of(journal)["msgs"][0];
    // Compared as parsed values, so the order in which t and k were written plays no part.
    EXPECT_EQ(msg["anchor"], testing::parsed(R"({"k":"frame","t":1.5})"));
    EXPECT_EQ(msg["version_id"], 12);
}

}  // namespace
}  // namespace qn::fb::queue_snapshot_test

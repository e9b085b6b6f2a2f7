// journal.json as text: the exact layout the store writes and the reading
// rules of the journal and of every job record in it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fb/store/journal.h"

namespace qn::fb {
namespace {

namespace json = base::json;

// Every member of every record, in the writer's layout: read and written
// back it must come out byte for byte.
constexpr std::string_view kFullJournal = R"({
  "v": 7,
  "ups": [
    {
      "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
      "idem": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
      "kind": "version",
      "session": "s\u001f\b\f\n\r\t\"\\/ Привет",
      "link_id": -9223372036854775808,
      "title": "Ролик",
      "thread_kind": "video",
      "version_id": null,
      "share_effect_settings": false,
      "addition": 30,
      "source": "src",
      "preset": null,
      "layout": {
        "a": [],
        "b": {},
        "c": [
          1,
          -2,
          2.5,
          3.0,
          18446744073709551615,
          1e-7,
          true,
          null
        ]
      },
      "thread_id": 41,
      "declared_id": 42,
      "n": 3,
      "files": [
        {
          "path": "/tmp/a.mp4",
          "name": "a.mp4",
          "mime": "video/mp4",
          "size": 18446744073709551615,
          "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
          "role": "video",
          "item_id": "i1",
          "group_id": null,
          "up": {
            "file_id": 9,
            "url": "https://up.example/x?sig=1",
            "headers": [
              [
                "x-amz-acl",
                "private"
              ]
            ],
            "expires_at": 1700000000,
            "done": true,
            "renew": false
          }
        }
      ],
      "committed": false,
      "created_at": 1699999999,
      "fails": 4294967295,
      "last_err": "net:timeout",
      "stuck": true,
      "new_thread": true,
      "prep": {
        "kind": "montage",
        "snapshot": {
          "assets": "/tmp/feedback/tmp/a-1",
          "clips": []
        },
        "dur": 12.5,
        "out": "/tmp/feedback/tmp/0f8fad5b-d9cb-469f-a165-70867728950e.mp4",
        "done": false
      },
      "reupload": 77
    }
  ],
  "dls": [
    {
      "kind": "answer",
      "id": -7,
      "thread_id": 41,
      "n": 2,
      "files": [
        {
          "file_id": 5,
          "name": "ответ.png",
          "mime": "image/png",
          "role": "image",
          "item_id": null,
          "group_id": "g",
          "size": 0,
          "sha256": "AB",
          "done": true
        }
      ],
      "expires_at": null,
      "layout": null,
      "created_at": 0,
      "fails": 1,
      "last_err": "sha256",
      "no_space": true,
      "mismatches": 0,
      "stuck": false
    }
  ],
  "msgs": [
    {
      "id": "m",
      "idem": "1b4e28ba-2fa1-41d2-883f-0016d3cca427",
      "thread_id": 41,
      "text": "Спасибо",
      "version_id": 42,
      "anchor": {
        "k": 1,
        "t": 2.0
      },
      "created_at": 1699999998,
      "fails": 0,
      "last_err": "",
      "stuck": false
    }
  ]
})";

TEST(JournalText, WritesTheEmptyRecordsAndEveryMemberExactly) {
    // A default journal still writes its version and its three lists, and an empty list stays on
    // one line as `[]`.
    EXPECT_EQ(journal_text(Journal{}), "{\n  \"v\": 0,\n  \"ups\": [],\n  \"dls\": [],\n  \"msgs\": []\n}");

    auto full = journal_from_text(kFullJournal);
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(journal_text(*full), kFullJournal);

    // The smallest job of each list comes back with every member, absent
    // ones as null and the empty upload target as an object.
    auto least = journal_from_text(R"({"ups":[{"id":"u","kind":"answer","files":[
        {"path":"/p","name":"p","mime":"m","size":1,"sha256":"s","role":"r"}]}],
        "dls":[{"kind":"version","id":1,"thread_id":2,"n":3}],
        "msgs":[{"id":"m","idem":"i","thread_id":4,"text":"t"}]})");
    ASSERT_TRUE(least) << least.error().message;
    // These are the defaults of the reading side made visible. Optional members come out as null,
    // plain ones as 0, false or an empty string. A download may leave out `files` and gets an
    // empty list, whereas an upload job has to name its own.
    EXPECT_EQ(journal_text(*least), R"({
  "v": 0,
  "ups": [
    {
      "id": "u",
      "idem": "",
      "kind": "answer",
      "session": "",
      "link_id": 0,
      "title": "",
      "thread_kind": "",
      "version_id": null,
      "share_effect_settings": false,
      "addition": null,
      "source": null,
      "preset": null,
      "layout": null,
      "thread_id": null,
      "declared_id": null,
      "n": null,
      "files": [
        {
          "path": "/p",
          "name": "p",
          "mime": "m",
          "size": 1,
          "sha256": "s",
          "role": "r",
          "item_id": null,
          "group_id": null,
          "up": {
            "file_id": 0,
            "url": "",
            "headers": [],
            "expires_at": 0,
            "done": false,
            "renew": false
          }
        }
      ],
      "committed": false,
      "created_at": 0,
      "fails": 0,
      "last_err": "",
      "stuck": false,
      "new_thread": false,
      "prep": null,
      "reupload": null
    }
  ],
  "dls": [
    {
      "kind": "version",
      "id": 1,
      "thread_id": 2,
      "n": 3,
      "files": [],
      "expires_at": null,
      "layout": null,
      "created_at": 0,
      "fails": 0,
      "last_err": "",
      "no_space": false,
      "mismatches": 0,
      "stuck": false
    }
  ],
  "msgs": [
    {
      "id": "m",
      "idem": "i",
      "thread_id": 4,
      "text": "t",
      "version_id": null,
      "anchor": null,
      "created_at": 0,
      "fails": 0,
      "last_err": "",
      "stuck": false
    }
  ]
})");
}

// One case of a reading table: the text, and the refusal (none: it reads).
struct ReadCase {
    // The whole journal document, not just the record under test; the helpers below wrap a
    // fragment into one.
    std::string text;
    // A piece of the expected error message, matched as a substring, so the position or wording
    // around it may change without breaking the table.
    std::optional<std::string> refusal;
};

// Failures here are non-fatal, so one wrong case does not hide those after it, and each report
// carries the text of its case because the line number is the same for the whole table.
void expect_reads(const std::vector<ReadCase>& cases) {
    for (const auto& [text, refusal] : cases) {
        auto read = journal_from_text(text);
        if (!refusal) {
            // The streamed part is evaluated only when the check fails, which is why `error()` can
            // be named here: on a successful read there is no error to ask for.
            EXPECT_TRUE(read) << text << "\n  refused: " << read.error().message;
        } else if (read) {
            // Kept apart from the comparison below, since a text that was read by mistake has no
            // error message to search.
            ADD_FAILURE() << text << "\n  read, expected: " << *refusal;
        } else {
            EXPECT_NE(read.error().message.find(*refusal), std::string::npos)
                << text << "\n  refused with: " << read.error().message << "\n  expected: " << *refusal;
        }
    }
}

// An upload job with `members` after the three required ones.
std::string up(const std::string& members) {
    // `members` is pasted straight after the empty file list, so it must be empty or begin with a
    // comma. Repeating `id`, `kind` or `files` in it is how a duplicate is made.
    return R"({"ups":[{"id":"j","kind":"version","files":[])" + members + "}]}";
}

// An upload job whose single file has `members` after path … role; a
// file without "size" unless given.
std::string with_file(const std::string& members) {
    // Leaving `size` out of the fixed part lets one helper serve both the missing-size case, with
    // an empty argument, and the range cases. As with `up`, the fragment has to begin with a
    // comma.
    return R"({"ups":[{"id":"j","kind":"version","files":[{"path":"/p","name":"p","mime":"m","sha256":"s","role":"r")" +
           members + "}]}]}";
}

// Takes the complete value of `prep`, not a list of members, so null, an object and an array can
// all be tried.
std::string with_prep(const std::string& prep) {
    return R"({"ups":[{"id":"j","kind":"version","files":[],"prep":)" + prep + "}]}";
}

// Builds a job in array form, where a value's position decides its member. The table holds 26
// values, one for each of the 25 members and one too many, so `elements` must not go above 26 or
// the index runs past the end.
std::string array_job(int elements) {
    // id, idem, kind, session, link_id, title, thread_kind, version_id,
    // share_effect_settings, addition, source, preset, layout, thread_id,
    // declared_id, n, files, then committed … reupload.
    static const std::vector<std::string> values = {
        R"("j")", R"("")", R"("version")", R"("")", "0", R"("")", R"("")", "null", "false", "null", "null", "null",
        "null", "null", "null", "null", "[]", "false", "0", "0", R"("")", "false", "false", "null", "5", "0"};
    std::string out = R"({"ups":[[)";
    for (int k = 0; k < elements; ++k) out += (k ? "," : "") + values[static_cast<std::size_t>(k)];
    return out + "]]}";
}

TEST(JournalText, UploadJobReadingRules) {
    // Integer members accept their full range and nothing beyond: 4294967295 reads as `fails`,
    // 4294967296 does not, and 3.0 or 1e3 are refused although their value is whole. Null suits
    // optional members such as `source`, but not `title` or `stuck`. In array form 16 values end
    // just before `files`, the last required member, so 17 is the shortest job, 25 the complete
    // one and 26 too long.
    expect_reads({
        {up(""), std::nullopt},
        {R"({"ups":[{"id":"j","files":[]}]})", "missing field `kind`"},
        {R"({"ups":[{"files":[]}]})", "missing field `id`"},
        {R"({"ups":[{"id":"j","kind":"version"}]})", "missing field `files`"},
        {up(R"(,"kind":"answer")"), "duplicate field `kind`"},
        {up(R"(,"fails":4294967295)"), std::nullopt},
        {up(R"(,"fails":-1)"), "u32"},
        {up(R"(,"fails":4294967296)"), "u32"},
        {up(R"(,"fails":3.0)"), "u32"},
        {up(R"(,"link_id":9223372036854775807)"), std::nullopt},
        {up(R"(,"link_id":-5)"), std::nullopt},
        {up(R"(,"link_id":9223372036854775808)"), "i64"},
        {up(R"(,"link_id":1e3)"), "i64"},
        {up(R"(,"version_id":"5")"), "i64"},
        {up(R"(,"title":null)"), "a string"},
        {up(R"(,"source":null)"), std::nullopt},
        {up(R"(,"stuck":null)"), "a boolean"},
        {up(R"(,"committed":1)"), "a boolean"},
        {up(R"(,"layout":null)"), std::nullopt},
        {up(R"(,"prep":5)"), "struct Prep"},
        {up(R"(,"unknown":{"deep":[1,{"x":null}]},"other":[])"), std::nullopt},
        {R"({"ups":[{"id":"j","kind":"version","files":null}]})", "a sequence"},
        {R"({"ups":["j"]})", "struct UpJob"},
        {array_job(16), "invalid length 16"},
        {array_job(17), std::nullopt},
        {array_job(25), std::nullopt},
        {array_job(26), "invalid length 26"},
    });

    // The 17 values stop at `files`, so the later members take their defaults, while `layout` was
    // given as an explicit null at position 13.
    auto least = journal_from_text(array_job(17));
    ASSERT_TRUE(least);
    const UpJob& job = least->ups.at(0);
    EXPECT_EQ(job.id, "j");
    EXPECT_TRUE(job.layout.is_null());
    EXPECT_FALSE(job.prep);
    EXPECT_FALSE(job.reupload);
    // Position 25 holds the 5, and it has to land in the last member; a member inserted in the
    // middle of the record would shift it.
    EXPECT_EQ(journal_from_text(array_job(25))->ups.at(0).reupload, 5);

    // The repeated `y` is legal here because `layout` is a free value; the same repetition among
    // the job's own members is refused, as with `kind` in the table above.
    auto source = journal_from_text(up(R"(,"source":null,"link_id":-5,"layout":{"b":1,"a":{"y":1,"x":2,"y":3}})"));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->ups[0].source);
    EXPECT_EQ(source->ups[0].link_id, -5);
    // In a free value a repeated member keeps its last value, members in byte order.
    EXPECT_EQ(json::write(source->ups[0].layout), R"({"a":{"x":2,"y":3},"b":1})");
}

TEST(JournalText, UploadFileAndTargetReadingRules) {
    // `size` is required and takes 0 up to the largest unsigned 64-bit number, written as a plain
    // integer. The target `up` may be missing or empty, yet null is refused, because it is a
    // record with defaults and not an optional one. A header is an array of two strings: a third
    // element or a number fails the read.
    expect_reads({
        {with_file(R"(,"size":0)"), std::nullopt},
        {with_file(R"(,"size":18446744073709551615)"), std::nullopt},
        {with_file(""), "missing field `size`"},
        {with_file(R"(,"size":-1)"), "u64"},
        {with_file(R"(,"size":1.5)"), "u64"},
        {with_file(R"(,"size":1e3)"), "u64"},
        {with_file(R"(,"size":5.0)"), "u64"},
        {with_file(R"(,"size":1,"size":1)"), "duplicate field `size`"},
        {with_file(R"(,"size":1,"item_id":7)"), "a string"},
        {with_file(R"(,"size":1,"up":null)"), "struct UpFile"},
        {with_file(R"(,"size":1,"up":{})"), std::nullopt},
        {with_file(R"(,"size":1,"up":{"method":"PUT","file_id":3})"), std::nullopt},
        {with_file(R"(,"size":1,"up":{"file_id":9223372036854775808})"), "i64"},
        {with_file(R"(,"size":1,"up":{"expires_at":1.5})"), "i64"},
        {with_file(R"(,"size":1,"up":{"headers":[["a","b","c"]]})"), "header pair"},
        {with_file(R"(,"size":1,"up":{"headers":[["a",1]]})"), "a string"},
        {with_file(R"(,"size":1,"up":{"headers":null})"), "a sequence"},
        {R"({"ups":[{"id":"j","kind":"version","files":[{"name":"p","mime":"m","size":1,"sha256":"s","role":"r"}]}]})",
         "missing field `path`"},
    });

    auto max = journal_from_text(with_file(R"(,"size":18446744073709551615,"up":{"method":"PUT","file_id":3})"));
    ASSERT_TRUE(max);
    const UpSrc& file = max->ups.at(0).files.at(0);
    // This value does not fit a signed 64-bit integer and a double would round it, so it shows
    // that the size is read as unsigned all the way.
    EXPECT_EQ(file.size, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(file.up.file_id, 3);
    EXPECT_FALSE(file.item_id);
    // The unknown `method` was skipped on reading, so saving the journal again drops it.
    EXPECT_EQ(journal_text(*max).find("method"), std::string::npos);
}

TEST(JournalText, PreparationReadingRules) {
    // `dur` is a floating-point number, so unlike the integer members it takes both 3 and 12.5,
    // but neither null nor a string. Only `kind` is required, and it may be empty. The array form
    // has five places, so a sixth value is refused.
    expect_reads({
        {with_prep("null"), std::nullopt},
        {with_prep(R"({"kind":"transcode"})"), std::nullopt},
        {with_prep(R"({"kind":"montage","dur":3})"), std::nullopt},
        {with_prep(R"({"snapshot":{}})"), "missing field `kind`"},
        {with_prep(R"({"kind":5})"), "a string"},
        {with_prep(R"({"kind":"","dur":"3"})"), "f64"},
        {with_prep(R"({"kind":"","dur":null})"), "f64"},
        {with_prep(R"({"kind":"","done":"yes"})"), "a boolean"},
        {with_prep(R"({"kind":"","kind":""})"), "duplicate field `kind`"},
        {with_prep(R"(["montage",{"b":1,"a":2},3,"/o.mp4",true])"), std::nullopt},
        {with_prep(R"(["montage",{},3,"/o.mp4",true,1])"), "invalid length 6"},
    });

    auto bare = journal_from_text(with_prep(R"({"kind":"transcode"})"));
    ASSERT_TRUE(bare);
    // A reference into `bare`, which has to outlive it. A missing snapshot is a JSON null inside
    // the record, whereas a missing preparation is an empty optional.
    const Prep& prep = *bare->ups.at(0).prep;
    EXPECT_TRUE(prep.snapshot.is_null());
    EXPECT_EQ(prep.dur, 0);
    EXPECT_EQ(prep.out, "");
    EXPECT_FALSE(prep.done);

    // The members come in reverse order, to show that the writer follows its own order and not
    // that of the input.
    auto whole = journal_from_text(with_prep(R"({"done":true,"dur":3,"out":"/o.mp4","snapshot":{"b":1,"a":2},"kind":"m"})"));
    ASSERT_TRUE(whole);
    // The indentation in this text belongs to the check: `prep` sits at six spaces inside a job
    // and its members at eight. The whole number 3 comes back as 3.0, since a floating-point
    // member is written with a fraction.
    EXPECT_NE(journal_text(*whole).find(R"("prep": {
        "kind": "m",
        "snapshot": {
          "a": 2,
          "b": 1
        },
        "dur": 3.0,
        "out": "/o.mp4",
        "done": true
      })"),
              std::string::npos)
        << journal_text(*whole);
    EXPECT_NE(journal_text(*journal_from_text(with_prep("null"))).find(R"("prep": null)"), std::string::npos);
}

// Holds the four required members of a download. `files` is not among them, so a test can add its
// own list without causing a duplicate.
std::string dl(const std::string& members) {
    return R"({"dls":[{"kind":"version","id":1,"thread_id":2,"n":3)" + members + "}]}";
}

// Leaves out `mime` and `role`, which a downloaded file may lack, and also `size` and `sha256`,
// which it may not; the caller supplies those two.
std::string dl_file(const std::string& members) {
    return dl(R"(,"files":[{"file_id":1,"name":"a")" + members + "}]");
}

// A message needs its `idem`, so it is part of the fixed text here, unlike in `up`, where a job
// reads without one.
std::string msg(const std::string& members) {
    return R"({"msgs":[{"id":"m","idem":"i","thread_id":1,"text":"t")" + members + "}]}";
}

TEST(JournalText, DownloadAndMessageReadingRules) {
    // A download's `kind` comes from a closed set and is case-sensitive, so `Version` is an
    // unknown variant. When several members are missing, the first in record order is named: the
    // entry lacking both `kind` and `n` reports `kind`, and the message lacking `id` and `text`
    // reports `id`.
    expect_reads({
        {dl(""), std::nullopt},
        {R"({"dls":[{"kind":"answer","id":-7,"thread_id":2,"n":3}]})", std::nullopt},
        {R"({"dls":[{"kind":"Version","id":1,"thread_id":2,"n":3}]})", "unknown variant `Version`"},
        {R"({"dls":[{"kind":null,"id":1,"thread_id":2,"n":3}]})", "a string"},
        {R"({"dls":[{"id":1,"thread_id":2}]})", "missing field `kind`"},
        {R"({"dls":[{"kind":"answer","id":1,"thread_id":2}]})", "missing field `n`"},
        {R"({"dls":[{"kind":"answer","id":9223372036854775808,"thread_id":2,"n":3}]})", "i64"},
        {R"({"dls":[{"kind":"answer","id":5.0,"thread_id":2,"n":3}]})", "i64"},
        {R"({"dls":[{"kind":"answer","id":"5","thread_id":2,"n":3}]})", "i64"},
        {dl(R"(,"fails":4294967295)"), std::nullopt},
        {dl(R"(,"fails":-1)"), "u32"},
        {dl(R"(,"fails":4294967296)"), "u32"},
        {dl(R"(,"last_err":null)"), "a string"},
        {dl(R"(,"files":null)"), "a sequence"},
        {dl(R"(,"expires_at":null,"no_space":true)"), std::nullopt},
        {dl(R"(,"n":3)"), "duplicate field `n`"},
        {dl_file(R"(,"size":0,"sha256":"s")"), std::nullopt},
        {dl_file(R"(,"size":18446744073709551615,"sha256":"s")"), std::nullopt},
        {dl_file(R"(,"size":-1,"sha256":"s")"), "u64"},
        {dl_file(R"(,"size":1)"), "missing field `sha256`"},
        {dl_file(R"(,"sha256":"s","sha256":"s","size":1)"), "duplicate field `sha256`"},
        {dl_file(R"(,"size":1,"sha256":"s","item_id":null)"), std::nullopt},
        {msg(""), std::nullopt},
        {R"({"msgs":[{"id":"m","thread_id":1,"text":"t"}]})", "missing field `idem`"},
        {R"({"msgs":[{"idem":"i","thread_id":1}]})", "missing field `id`"},
        {msg(R"(,"anchor":null,"version_id":null)"), std::nullopt},
        {msg(R"(,"stuck":0)"), "a boolean"},
        {msg(R"(,"text":"t")"), "duplicate field `text`"},
    });

    // Sorting applies to object members at each depth but not to arrays: `t` stays 3, 1, 2 while
    // `z` and `a` change places.
    auto anchored = journal_from_text(msg(R"(,"anchor":{"t":[3,1,2],"k":{"z":1,"a":0.5}})"));
    ASSERT_TRUE(anchored);
    EXPECT_EQ(json::write(*anchored->msgs.at(0).anchor), R"({"k":{"a":0.5,"z":1},"t":[3,1,2]})");
    auto unanchored = journal_from_text(msg(R"(,"anchor":null)"));
    ASSERT_TRUE(unanchored);
    // An explicit null reads as no anchor at all, not as an anchor holding a JSON null.
    EXPECT_FALSE(unanchored->msgs.at(0).anchor);
}

// `levels` must be at least 4: with 3 the layout would have no value, and below that the negative
// count would turn into a huge unsigned size. For 127 levels the layout holds 124 nested arrays.
std::string nested(int levels) {
    // The document, "ups" and the job are three levels; the layout adds the rest.
    const int inner = levels - 3;
    return R"({"ups":[{"id":"j","kind":"version","files":[],"layout":)" + std::string(static_cast<std::size_t>(inner), '[') +
           std::string(static_cast<std::size_t>(inner), ']') + "}]}";
}

TEST(JournalText, JournalReadingRules) {
    // No top-level member is required, so `{}` and even `[]` read, and the array form takes up to
    // four values. Whitespace may surround the document, but a byte order mark or anything else
    // after it is refused. Nesting is accepted up to 127 levels and refused at 128, which keeps a
    // deep `layout` from being read without bound.
    expect_reads({
        {"{}", std::nullopt},
        {"  \r\n\t{}\n\n ", std::nullopt},
        {R"({"v":7})", std::nullopt},
        {R"({"x":1,"v":4294967295})", std::nullopt},
        {R"({"v":-1})", "u32"},
        {R"({"v":1.5})", "u32"},
        {R"({"v":null})", "u32"},
        {R"({"v":"1"})", "u32"},
        {R"({"v":1,"v":1})", "duplicate field `v`"},
        {R"({"ups":null})", "a sequence"},
        {R"({"dls":{}})", "a sequence"},
        {R"([7,[],[],[]])", std::nullopt},
        {R"([7])", std::nullopt},
        {R"([7,[],[],[],[]])", "invalid length 5"},
        {"", "EOF"},
        {"   ", "EOF"},
        {"\xEF\xBB\xBF{}", "expected value"},
        {"{} {}", "trailing characters"},
        {"{}x", "trailing characters"},
        {"[]", std::nullopt},
        {"null", "struct Journal"},
        {nested(127), std::nullopt},
        {nested(128), "recursion limit"},
    });
    EXPECT_EQ(journal_from_text(R"({"v":7})")->v, 7u);
    // Unknown members do not survive a read followed by a write.
    EXPECT_EQ(journal_text(*journal_from_text(R"({"x":1})")).find("\"x\""), std::string::npos);
}

TEST(JournalText, IdempotencyKeysThatAreWellFormed) {
    // The form is 32 hex digits of either case, grouped 8-4-4-4-12 by hyphens, 36 characters in
    // all. The all-zero key passes, so the digits themselves carry no further condition. The key
    // with groups 8-4-4-5-11 also has 36 characters and the one with `g` has its hyphens in place,
    // so neither the length nor the hyphens alone are enough.
    for (const auto& [idem, well_formed] : std::vector<std::pair<std::string, bool>>{
             {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
             {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
             {"00000000-0000-0000-0000-000000000000", true},
             {"", false},
             {"0f8fad5bd9cb469fa16570867728950e", false},
             {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},
             {"0f8fad5b-d9cb-469f-a165-70867728950", false},
             {"0f8fad5b-d9cb-469f-a1650-7086772895e", false},
             {"0f8fad5b-d9cb-469f-a165-70867728950e-", false},
             {"0f8fad5b-d9cb-469f-a165-7086772895g0", false},
             {"0f8fad5b--d9cb-469f-a165-70867728950e", false},
         }) {
        EXPECT_EQ(well_formed_idem(idem), well_formed) << idem;
    }
}

}  // namespace
}  // namespace qn::fb

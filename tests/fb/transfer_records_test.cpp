// The records of declarations, uploads and listings: the integer rule, the
// object and array forms, null, unknown keys, the journal's stricter target
// reader, and how a declaration's targets are matched to its files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "fb/api/transfer_records.h"
#include "fb/store/record_io.h"
#include "fb/parsed_json.h"

namespace qn::fb {
namespace {

namespace json = base::json;

using testing::parsed;

// Checks the whole error: the status stays 200 because the reply itself arrived and just its body
// could not be read. Message and data must be empty, so nothing of the body leaks into them.
void expect_unreadable(const FbError& error, const std::string& text) {
    EXPECT_EQ(error.code, "net:parse") << text;
    EXPECT_EQ(error.http, 200) << text;
    EXPECT_EQ(error.message, "") << text;
    EXPECT_TRUE(error.data.is_null()) << text;
}

TEST(ReviewTransferRecords, UploadTargetsReadByTheIntegerRule) {
    // The smallest object that reads: file_id and url are required, the other fields fall back to
    // empty, zero or no index, and the unknown key is skipped.
    auto minimal = de_upload(parsed(R"({"file_id":4,"url":"https://s/u?sig=1","surprise":[1.5]})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->file_id, 4);
    EXPECT_FALSE(minimal->index);
    EXPECT_EQ(minimal->sha256, "");
    EXPECT_EQ(minimal->method, "");
    EXPECT_EQ(minimal->url, "https://s/u?sig=1");
    EXPECT_TRUE(minimal->headers.empty());
    EXPECT_EQ(minimal->expires_at, 0);

    struct Case {
        const char* text;
        bool reads;
    };
    // Integers must be written as integers: 1.0 and 17e8 are whole numbers but fail. The index is
    // unsigned up to 18446744073709551615 and may be null, while file_id is signed, so
    // 9223372036854775808 is one too many. A null for another field is refused, unlike leaving the
    // optional ones out. The array form lists file_id, index, sha256, method, url, headers and
    // expires_at; it needs the first five and takes no more than seven.
    const std::vector<Case> cases = {
        {R"({"file_id":1,"url":"u","index":null})", true},
        {R"({"file_id":1,"url":"u","index":18446744073709551615})", true},
        {R"({"file_id":1,"url":"u","index":-1})", false},
        {R"({"file_id":1,"url":"u","index":1.0})", false},
        {R"({"file_id":1,"url":"u","expires_at":1700000000})", true},
        {R"({"file_id":1,"url":"u","expires_at":1700000000.0})", false},
        {R"({"file_id":1,"url":"u","expires_at":17e8})", false},
        {R"({"file_id":1,"url":"u","expires_at":null})", false},
        {R"({"file_id":9223372036854775807,"url":"u"})", true},
        {R"({"file_id":-9223372036854775808,"url":"u"})", true},
        {R"({"file_id":9223372036854775808,"url":"u"})", false},
        {R"({"file_id":"1","url":"u"})", false},
        {R"({"file_id":1})", false},
        {R"({"file_id":1,"url":null})", false},
        {R"({"url":"u"})", false},
        {R"({"file_id":1,"url":"u","sha256":null})", false},
        {R"({"file_id":1,"url":"u","method":5})", false},
        {R"({"file_id":1,"url":"u","headers":null})", false},
        {R"({"file_id":1,"url":"u","headers":[["a","b"]]})", false},
        {R"({"FILE_ID":1,"file_id":1,"url":"u"})", true},
        {R"([1,null,"","PUT","u"])", true},
        {R"([1,3,"ab","PUT","u",{"a":"b"},9])", true},
        {R"([1,null,"","PUT"])", false},
        {R"([1,3,"ab","PUT","u",{},9,"extra"])", false},
        {R"(null)", false},
        {R"("u")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(de_upload(parsed(c.text)).has_value(), c.reads) << c.text;

    auto array_form = de_upload(parsed(R"([1,3,"ab","PUT","u",{"a":"b"},9])"));
    ASSERT_TRUE(array_form);
    EXPECT_EQ(array_form->index, 3u);
    EXPECT_EQ(array_form->method, "PUT");
    EXPECT_EQ(array_form->expires_at, 9);
}

TEST(ReviewTransferRecords, TargetHeadersBecomeTextPairsInByteOrder) {
    // Values that are not text are written as JSON text: 2 becomes "2", null becomes "null" and
    // the object becomes its compact form. Text values keep their content without quotes.
    auto target = de_upload(parsed(
        R"({"file_id":1,"url":"u","expires_at":77,"headers":{"x-a":"1","x-b":2,"X-C":true,"x-n":null,"x-o":{"k":[1,2]}}})"));
    ASSERT_TRUE(target);
    // The second argument wins over the target's own file_id, which is 1 here, so the result has
    // to be 55.
    const UpFile up = up_file_from(*target, 55);
    EXPECT_EQ(up.file_id, 55) << "a renewal keeps the id it renewed";
    EXPECT_EQ(up.url, "u");
    EXPECT_EQ(up.expires_at, 77);
    EXPECT_FALSE(up.done || up.renew);
    // "X-C" leads because an upper-case X has a lower byte value than a lower-case x; the order in
    // the reply plays no part.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"X-C", "true"}, {"x-a", "1"}, {"x-b", "2"}, {"x-n", "null"}, {"x-o", R"({"k":[1,2]})"}};
    EXPECT_EQ(up.headers, want);
}

TEST(ReviewTransferRecords, DeclarationRepliesFailWholeAsUnreadable) {
    // Just version_id is required; n falls back to 0 and uploads to an empty list.
    auto bare = de_version_created(parsed(R"({"version_id":12,"extra":"x"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->version_id, 12);
    EXPECT_EQ(bare->n, 0);
    EXPECT_TRUE(bare->uploads.empty());

    // The forms can be nested freely: an array reply holds one upload as an object and one as an
    // array.
    auto full = de_version_created(parsed(R"([12,3,[{"file_id":1,"url":"a"},[2,0,"","PUT","b"]]])"));
    ASSERT_TRUE(full);
    ASSERT_EQ(full->uploads.size(), 2u);
    EXPECT_EQ(full->uploads[1].file_id, 2);
    EXPECT_EQ(full->uploads[1].index, 0u);

    auto answer = de_answer_created(parsed(R"({"answer_id":8,"uploads":[{"file_id":1,"url":"a","index":0}]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answer_id, 8);
    EXPECT_EQ(answer->uploads.size(), 1u);

    // One bad upload fails the whole reply, as with the second entry that lacks file_id. Fields
    // that may be absent still refuse null, and the array form needs its version_id and takes at
    // most three elements.
    for (const char* text : {
             R"({"n":1,"uploads":[]})", R"({"version_id":1.0})", R"({"version_id":null})", R"({"version_id":1,"n":null})",
             R"({"version_id":1,"uploads":null})", R"({"version_id":1,"uploads":{}})",
             R"({"version_id":1,"uploads":[{"file_id":1,"url":"a"},{"url":"b"}]})", R"([])", R"([1,2,[],4])", "null",
         }) {
        auto got = de_version_created(parsed(text));
        ASSERT_FALSE(got) << text;
        expect_unreadable(got.error(), text);
    }
    for (const char* text : {R"({"uploads":[]})", R"({"answer_id":"8"})", R"({"answer_id":8,"uploads":[{"file_id":1}]})", "[]"}) {
        auto got = de_answer_created(parsed(text));
        ASSERT_FALSE(got) << text;
        expect_unreadable(got.error(), text);
    }
}

TEST(ReviewTransferRecords, ListingsReadTheirFilesAndKeepTheLayout) {
    // An empty object is a valid listing: no files and a null layout.
    auto empty = de_files_reply(parsed("{}"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
    EXPECT_TRUE(empty->layout.is_null());

    // The three entries cover a full object with an unknown key, an object with just file_id, and
    // an array that stops after group_id, so its later fields take their defaults.
    auto listing = de_files_reply(parsed(R"({"layout":{"b":[1],"a":2.5},"files":[
        {"file_id":7,"name":"cut.mp4","mime":"video/mp4","role":"video","item_id":"i1","group_id":null,
         "size":18446744073709551615,"sha256":"ab","url":"https://d/7","expires_at":1700000000,"kind":"new"},
        {"file_id":8},
        [9,"x.png","image/png","image",null,"g"]]})"));
    ASSERT_TRUE(listing);
    // The layout is passed on as JSON and not interpreted; its keys stand in another order here
    // and still compare equal.
    EXPECT_EQ(listing->layout, parsed(R"({"a":2.5,"b":[1]})"));
    ASSERT_EQ(listing->files.size(), 3u);
    const RemoteFile& video = listing->files[0];
    EXPECT_EQ(video.name, "cut.mp4");
    EXPECT_EQ(video.item_id, "i1");
    EXPECT_FALSE(video.group_id);
    // The largest unsigned 64-bit value must come through exactly; a detour through a double would
    // round it.
    EXPECT_EQ(video.size, 18446744073709551615u);
    EXPECT_EQ(video.expires_at, 1700000000);
    // An upload target without a url is refused, but a listed file may lack one and then has an
    // empty address.
    EXPECT_EQ(listing->files[1].url, "") << "a listing entry without an address reads";
    EXPECT_EQ(listing->files[1].size, 0u);
    EXPECT_EQ(listing->files[2].group_id, "g");
    EXPECT_EQ(listing->files[2].sha256, "");

    // A single unreadable file rejects the entire listing, even after a good one, as in the entry
    // followed by "x". A url may be missing but not null, and the array form ends after files and
    // layout, so a third element is refused.
    for (const char* text : {
             R"({"files":null})", R"({"files":[{"file_id":1,"size":-1}]})", R"({"files":[{"file_id":1,"size":1.0}]})",
             R"({"files":[{"name":"x"}]})", R"({"files":[{"file_id":1,"url":null}]})",
             R"({"files":[{"file_id":1,"expires_at":1.5}]})", R"({"files":[{"file_id":1,"item_id":3}]})",
             R"({"files":[{"file_id":1},"x"]})", R"([[],null,1])", "true",
         }) {
        auto got = de_files_reply(parsed(text));
        ASSERT_FALSE(got) << text;
        expect_unreadable(got.error(), text);
    }
    EXPECT_TRUE(de_files_reply(parsed(R"([[],{"z":1}])")));
    EXPECT_FALSE(de_remote_file(parsed(R"({"file_id":1})"))) << "the listing's files come as an array";
}

TEST(ReviewTransferRecords, TheJournalsTargetRefusesRepeatsAndNull) {
    struct Case {
        const char* text;
        bool reads;
    };
    // Every field may be absent, even file_id and url, so {} and [] read. Headers are a list of
    // two-text pairs here, and the object form that a service reply uses is refused. A repeated
    // key fails but an unknown one is skipped. The array form has six places, so the seventh
    // element fails although it is null.
    const std::vector<Case> cases = {
        {R"({})", true},
        {R"([])", true},
        {R"([3,"u"])", true},
        {R"({"file_id":3,"url":"u","headers":[["a","b"]],"expires_at":5,"done":true,"renew":false,"later":1})", true},
        {R"({"url":"u","url":"v"})", false},
        {R"({"done":true,"done":true})", false},
        {R"({"file_id":null})", false},
        {R"({"url":null})", false},
        {R"({"headers":null})", false},
        {R"({"headers":{"a":"b"}})", false},
        {R"({"headers":[["a"]]})", false},
        {R"({"headers":[["a","b","c"]]})", false},
        {R"({"headers":[["a",1]]})", false},
        {R"({"expires_at":5.0})", false},
        {R"({"file_id":9223372036854775808})", false},
        {R"([0,"",[],0,false,false,null])", false},
        {R"(null)", false},
    };
    for (const auto& c : cases) {
        // The text is parsed first and must succeed even for a repeated key, so that the refusal
        // is the record reader's and not the parser's.
        auto node = store_io::parse_store_text(c.text);
        ASSERT_TRUE(node) << c.text;
        EXPECT_EQ(de_upload_journal(*node).has_value(), c.reads) << c.text;
    }

    auto empty = de_upload_journal(*store_io::parse_store_text("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->file_id, 0);
    EXPECT_TRUE(empty->url.empty() && empty->headers.empty());
    EXPECT_FALSE(empty->done || empty->renew);
    // "b" comes before "a" on purpose: headers from a service reply are sorted, while those in the
    // journal must come back in the order they were stored.
    auto full = de_upload_journal(*store_io::parse_store_text(R"({"headers":[["b","1"],["a","2"]],"done":true})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->headers, (std::vector<std::pair<std::string, std::string>>{{"b", "1"}, {"a", "2"}}))
        << "the journal's list order is kept";
    EXPECT_TRUE(full->done);
}

// Three declared files and the targets of a reply; the result names which
// file each target went to, or that the reply does not fit.
TEST(ReviewTransferRecords, TargetsPairWithFilesByIndexEachPositionOnce) {
    struct Target {
        // Without an index the target takes the file at its own place in the reply.
        std::optional<std::uint64_t> index;
        const char* sha256;
    };
    struct Case {
        const char* name;
        std::vector<Target> targets;
        // Entry k is the file that target k goes to: {2, 0, 1} sends target 0 to file 2, target 1
        // to file 0 and target 2 to file 1.
        std::vector<int> file_of_target;  // empty: upload_mismatch
    };
    // Every file must be claimed exactly once. In "an index claims a position still to come",
    // target 0 takes file 1 by index, then target 1 has no index and falls on file 1 again, so the
    // reply does not fit. An empty digest is accepted for whichever file it lands on; a named one
    // must equal the file's apart from letter case, so the trailing space in "aa11 " is a
    // mismatch.
    const std::vector<Case> cases = {
        {"by position", {{{}, ""}, {{}, ""}, {{}, ""}}, {0, 1, 2}},
        {"by index, any order", {{2, ""}, {0, ""}, {1, ""}}, {2, 0, 1}},
        {"index and position mixed", {{1, ""}, {0, ""}, {{}, ""}}, {1, 0, 2}},
        {"named digests, letter case aside", {{{}, "AA11"}, {{}, "bb22"}, {{}, "Cc33"}}, {0, 1, 2}},
        {"two targets claim one index", {{0, ""}, {0, ""}, {1, ""}}, {}},
        {"an index claims a position still to come", {{1, ""}, {{}, ""}, {2, ""}}, {}},
        {"an index past the files", {{0, ""}, {1, ""}, {3, ""}}, {}},
        {"one target too few", {{{}, ""}, {{}, ""}}, {}},
        {"one target too many", {{{}, ""}, {{}, ""}, {{}, ""}, {{}, ""}}, {}},
        {"a digest that is not the file's", {{{}, ""}, {{}, "cc33"}, {{}, ""}}, {}},
        {"a digest longer than the file's", {{{}, "aa11 "}, {{}, ""}, {{}, ""}}, {}},
    };
    for (const auto& c : cases) {
        std::vector<UpSrc> files(3);
        const char* digests[] = {"aa11", "BB22", "cc33"};
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i].sha256 = digests[i];
            // The old address and the done flag are there to be seen: a fit has to replace both,
            // and a mismatch has to leave the address alone.
            files[i].up.url = "old";
            files[i].up.done = true;
        }
        std::vector<Upload> targets;
        for (std::size_t k = 0; k < c.targets.size(); ++k) {
            Upload u;
            // Ids and addresses differ per target (100 and "t0", 101 and "t1"), so a swapped
            // pairing shows up.
            u.file_id = 100 + static_cast<std::int64_t>(k);
            u.index = c.targets[k].index;
            u.sha256 = c.targets[k].sha256;
            u.url = "t" + std::to_string(k);
            u.headers = {{"n", 5}};
            u.expires_at = 9;
            targets.push_back(u);
        }
        auto fit = fit_upload_targets(files, targets);
        if (c.file_of_target.empty()) {
            ASSERT_FALSE(fit) << c.name;
            EXPECT_EQ(fit.error().code, "upload_mismatch") << c.name;
            // Status 0 sets this apart from an unreadable reply, which reports 200: the records
            // were read, but they do not match the files.
            EXPECT_EQ(fit.error().http, 0) << c.name;
            // Some cases fail after a target that fits, such as the second claim on index 0, so
            // nothing may be written to the files until all targets have been matched.
            for (const auto& f : files) EXPECT_EQ(f.up.url, "old") << c.name << ": no file changes";
            continue;
        }
        ASSERT_TRUE(fit) << c.name;
        for (std::size_t k = 0; k < c.file_of_target.size(); ++k) {
            const UpFile& up = files[static_cast<std::size_t>(c.file_of_target[k])].up;
            EXPECT_EQ(up.url, "t" + std::to_string(k)) << c.name;
            EXPECT_EQ(up.file_id, 100 + static_cast<std::int64_t>(k)) << c.name;
            EXPECT_EQ(up.expires_at, 9) << c.name;
            // The header value was the number 5 and must arrive as text.
            EXPECT_EQ(up.headers, (std::vector<std::pair<std::string, std::string>>{{"n", "5"}})) << c.name;
            // The files started as done; a fresh target means the upload is still to be made, so
            // the flag must be cleared.
            EXPECT_FALSE(up.done || up.renew) << c.name;
        }
    }
    // No files and no targets is a fit, not a mismatch, because the counts agree.
    std::vector<UpSrc> none;
    EXPECT_TRUE(fit_upload_targets(none, {}));
}

TEST(ReviewTransferRecords, DeclaredFilesAreWrittenWithAllKeysInByteOrder) {
    // The first file has neither item nor group, and both keys must still be written, as null. The
    // second has empty texts and the largest unsigned size, which must appear digit for digit.
    DeclFile bare{"a.mp4", "video/mp4", 5, "ab", "video", std::nullopt, std::nullopt};
    DeclFile grouped{"", "", 18446744073709551615u, "", "image", "i", "g"};
    // The comparison is on the written text, so it pins the key order, group_id first and size
    // last, which differs from the order of the members above.
    EXPECT_EQ(json::write(ser_decl_files({bare, grouped})),
              R"([{"group_id":null,"item_id":null,"mime":"video/mp4","name":"a.mp4","role":"video","sha256":"ab","size":5},)"
              R"({"group_id":"g","item_id":"i","mime":"","name":"","role":"image","sha256":"","size":18446744073709551615}])");
    // An empty list is written as an empty array and not as null.
    EXPECT_EQ(json::write(ser_decl_files({})), "[]");
}

}  // namespace
}  // namespace qn::fb

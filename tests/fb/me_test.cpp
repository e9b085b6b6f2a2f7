// The profile and its quotas: what the reader takes and refuses, and that
// the written form reads back as the same record.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fb/api/me.h"
#include "fb/store/record_io.h"
#include "fb/parsed_json.h"

namespace qn::fb {
namespace {

namespace json = base::json;

using testing::parsed;

// A row passes only when the whole Me equals the wanted one, so a member lost in reading fails it,
// and so does a member filled in that the text never gave. The wanted records start from Me{} and
// set only what their text holds.
TEST(ReviewProfile, ReadsWhatTheServiceMaySend) {
    struct Case {
        const char* text;
        Me want;
    };
    Me full;
    full.code = "AB12";
    full.name = "Оля";
    full.email = "o@x.ru";
    full.requests_enabled = true;
    full.folder_hint = "Клиенты";
    // The largest unsigned 64-bit number has no exact double, so a reader that went through
    // floating point would miss it.
    full.limits.video_bytes = std::numeric_limits<std::uint64_t>::max();
    // A quota of 0 is a value and must stay apart from an absent one; per_day, given as null in
    // the same text, is left unset.
    full.limits.keep_days_high = 0;
    full.server_time = std::numeric_limits<std::int64_t>::min();
    Me images_only;
    images_only.limits.images_max = 20;
    Me late;
    late.server_time = std::numeric_limits<std::int64_t>::max();
    Me array_limits;
    // The array [1,2] fills the first two quotas in the written order, video_bytes and
    // answer_bytes, and the other six keep their defaults.
    array_limits.limits.video_bytes = 1;
    array_limits.limits.answer_bytes = 2;
    Me before_clock;
    before_clock.server_time = -1;

    const std::vector<Case> cases = {
        {R"({})", Me{}},
        {R"({"email":null,"folder_hint":null,"limits":{}})", Me{}},
        {R"({"code":"AB12","name":"Оля","email":"o@x.ru","requests_enabled":true,"folder_hint":"Клиенты",
             "limits":{"video_bytes":18446744073709551615,"keep_days_high":0,"per_day":null},
             "server_time":-9223372036854775808})",
         full},
        {R"({"limits":{"images_max":20}})", images_only},
        {R"({"server_time":9223372036854775807})", late},
        {R"({"server_time":-1})", before_clock},
        // A newer service's members are skipped, whatever they hold.
        {R"({"plan":{"tier":"pro"},"limits":{"images_max":20,"videos_max":1.5}})", images_only},
        // The array form: fields in declared order, trailing ones defaulted.
        {R"(["AB12","Оля","o@x.ru",true,"Клиенты",{"video_bytes":18446744073709551615,"keep_days_high":0},-9223372036854775808])",
         full},
        {R"([])", Me{}},
        {R"({"limits":[1,2]})", array_limits},
    };
    for (const auto& c : cases) {
        auto got = de_me(parsed(c.text));
        ASSERT_TRUE(got) << c.text << ": " << got.error().message;
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

// Null is fine for email and folder_hint but refused here for code, requests_enabled, limits and
// server_time. The integers are strict: 1.0 and 1e3 fail although they are whole,
// 9223372036854775808 is one past the signed range and 18446744073709551616 one past the unsigned.
// The arrays fail for length: nine items for eight quotas, eight items for seven profile fields.
TEST(ReviewProfile, RefusesTheWholeProfileForOneBadMember) {
    for (const char* text : {
             "null", "5", R"("me")", "true",
             R"({"code":null})", R"({"name":7})", R"({"requests_enabled":null})", R"({"requests_enabled":"yes"})",
             R"({"email":5})", R"({"folder_hint":false})",
             R"({"limits":null})", R"({"limits":"none"})",
             R"({"server_time":null})", R"({"server_time":9223372036854775808})", R"({"server_time":1.0})",
             R"({"server_time":1e3})", R"({"server_time":"1"})",
             R"({"limits":{"per_day":-1}})", R"({"limits":{"video_bytes":1.5}})", R"({"limits":{"video_bytes":1.0}})",
             R"({"limits":{"keep_days":18446744073709551616}})", R"({"limits":{"images_max":"20"}})",
             R"({"limits":[1,2,3,4,5,6,7,8,9]})", R"(["a","b",null,false,null,{},0,"extra"])",
         }) {
        EXPECT_FALSE(de_me(parsed(text))) << text;
    }
    EXPECT_FALSE(de_limits(parsed("null")));
    auto wrong = de_me(parsed(R"({"limits":{"per_day":-1}})"));
    ASSERT_FALSE(wrong);
    // The message is compared word for word, so the wording for a wrong number, with the value and
    // the expected type, is part of what the reader promises.
    EXPECT_EQ(wrong.error().message, "invalid value: integer `-1`, expected u64");
}

TEST(ReviewProfile, TheStoresTreeRefusesARepeatedMember) {
    // The store's parser accepts the text and hands over a tree; the refusal comes from de_me when
    // it reads that tree.
    auto node = store_io::parse_store_text(R"({"code":"a","code":"b"})");
    ASSERT_TRUE(node);
    EXPECT_FALSE(de_me(*node));
    // The same kind of tree with single members is read, which ties the refusal above to the
    // repeated code.
    auto single = store_io::parse_store_text(R"({"code":"a","limits":{"per_day":3}})");
    ASSERT_TRUE(single);
    auto read = de_me(*single);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->limits.per_day, 3u);
}

TEST(ReviewProfile, WritesEveryFieldAndReadsBackTheSame) {
    // Unset optional members are written as null instead of being left out, and the text also
    // fixes the order of the members.
    EXPECT_EQ(json::write(ser_me(Me{})),
              R"({"code":"","name":"","email":null,"requests_enabled":false,"folder_hint":null,)"
              R"("limits":{"video_bytes":null,"answer_bytes":null,"image_bytes":null,"images_max":null,"per_day":null,)"
              R"("video_bytes_high":null,"keep_days":null,"keep_days_high":null},"server_time":0})");

    Me me;
    me.code = "Q7";
    me.name = "Студия \"Кадр\"";
    me.email = "a@b.c";
    me.requests_enabled = true;
    // The eight quotas all differ, so a value written under one name and read back into another
    // would break the equality below.
    me.limits = {1, 2, 3, 4, 5, 6, 7, std::numeric_limits<std::uint64_t>::max()};
    me.server_time = -42;
    for (const Me& record : {Me{}, me}) {
        auto back = de_me(parsed(json::write(ser_me(record))));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, record);
    }

    // Members the service added do not survive a read and a write.
    auto read = de_me(parsed(R"({"code":"Q7","beta":true})"));
    ASSERT_TRUE(read);
    // de_me has no place for beta in the record, so ser_me has nothing to write it from.
    EXPECT_FALSE(ser_me(*read).contains("beta"));
}

TEST(ReviewProfile, TheStoresLayoutKeepsTheDeclaredOrder) {
    Me me;
    me.code = "Q7";
    me.email = "a@b.c";
    me.limits.per_day = 3;
    me.server_time = 5;
    std::string text;
    store_io::PrettyOut out(text);
    // The text is compared right after this call, so write_me must leave a complete document with
    // no closing step by the caller.
    write_me(out, me);
    EXPECT_EQ(text, R"({
  "code": "Q7",
  "name": "",
  "email": "a@b.c",
  "requests_enabled": false,
  "folder_hint": null,
  "limits": {
    "video_bytes": null,
    "answer_bytes": null,
    "image_bytes": null,
    "images_max": null,
    "per_day": 3,
    "video_bytes_high": null,
    "keep_days": null,
    "keep_days_high": null
  },
  "server_time": 5
})");
    auto node = store_io::parse_store_text(text);
    ASSERT_TRUE(node);
    EXPECT_EQ(*node, ser_me(me)) << "the two writers give the same members in the same order";
    auto back = de_me(*node);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, me);
}

}  // namespace
}  // namespace qn::fb

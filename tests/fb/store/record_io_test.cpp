// The store's three rules for a name given twice, side by side in one
// record: the record refuses it, a map keeps the last value, and a free
// value keeps the last value with its members in byte order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fb/store/record_io.h"

namespace qn::fb::store_io {
namespace {

// One member for each rule on repeated names: `name` is a plain field, `counts` a typed map and
// `free` arbitrary JSON.
struct Probe {
    std::string name;
    std::map<std::string, std::int64_t> counts;
    base::json::Value free;
};

// Table order is also the position in the array form, so moving a row changes what ["p",{"k":-1}]
// means. The flag marks a required member: without `name` the read fails, while the other two may
// be left out.
constexpr std::array<Member<Probe>, 3> kProbe{{
    {"name", true,
     [](const Node& node, Probe& into) -> base::Result<void> {
         auto got = text(node);
         if (!got) return std::unexpected(got.error());
         into.name = *got;
         return {};
     }},
    {"counts", false,
     [](const Node& node, Probe& into) -> base::Result<void> {
         // The element reader runs on the map's values, which is why {"x":"1"} fails with
         // "expected i64". The map is moved into the record only after the whole read succeeded.
         auto got = read_map<std::int64_t>(node, i64);
         if (!got) return std::unexpected(got.error());
         into.counts = std::move(*got);
         return {};
     }},
    {"free", false,
     [](const Node& node, Probe& into) -> base::Result<void> {
         // A free value has no expected shape, so this reader has no failure to pass on.
         into.free = value(node);
         return {};
     }},
}};

// Syntax is handled first and the record's rules second; an error from either step reaches the
// caller through the same result type.
base::Result<Probe> probe(std::string_view text) {
    auto node = parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    return read_record(*node, kProbe, "struct Probe");
}

TEST(StoreRecordReading, RepeatedNamesByWhereTheyStand) {
    // The repeats sit inside `counts` and `free`, never among the record's own names. In `counts`,
    // x is 1 and then 2, so 2 stays. In `free`, the second b replaces the first, and inside it z
    // ends as 3 and is written after y.
    auto read = probe(R"({"counts":{"x":1,"x":2,"a":0},"free":{"b":1,"b":[2,{"z":1,"y":2,"z":3}],"a":3},"name":"p"})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->counts, (std::map<std::string, std::int64_t>{{"a", 0}, {"x", 2}}));
    EXPECT_EQ(base::json::write(read->free), R"({"a":3,"b":[2,{"y":2,"z":3}]})");

    // The store's writer lays a free value out as the base pretty writer does.
    for (const char* text : {R"({"a":3,"b":[2,{"y":2,"z":3}]})", "[]", "{}", R"([[],{},[{}],{"e":[]}])",
                             R"({"s":"\u001f\"\\/ Ω","f":[0.1,-0.0,1e300,3.0,-7,18446744073709551615]})", "null"}) {
        // The samples cover nested empty containers, control characters and escapes, negative
        // zero, and the largest unsigned 64-bit integer, where two writers could easily differ.
        const auto value = base::json::parse(text).value();
        std::string mine;
        PrettyOut(mine).write(value);
        EXPECT_EQ(mine, base::json::write_pretty(value)) << text;
    }

    // Each refusal is a substring of the message. Two equal `name` values or two empty `counts`
    // are still duplicates, since the name alone decides. Four array elements exceed the three
    // members of the table, hence "invalid length 4".
    for (const auto& [text, refusal] : std::vector<std::pair<std::string, std::string>>{
             {R"({"name":"p","name":"p"})", "duplicate field `name`"},
             {R"({"name":"p","counts":{},"counts":{}})", "duplicate field `counts`"},
             {R"({"name":"p","counts":{"x":"1"}})", "expected i64"},
             {R"({"name":"p","counts":[]})", "expected a map"},
             {R"({"counts":{}})", "missing field `name`"},
             {R"(["p",{},null,1])", "invalid length 4"},
             {R"(5)", "expected struct Probe"},
         }) {
        auto refused = probe(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_NE(refused.error().message.find(refusal), std::string::npos) << text << ": " << refused.error().message;
    }
    // An array may stop early when the members left over are optional; here `free` is not given.
    auto array = probe(R"(["p",{"k":-1}])");
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->counts.at("k"), -1);
}

}  // namespace
}  // namespace qn::fb::store_io

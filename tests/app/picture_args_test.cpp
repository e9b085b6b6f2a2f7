// The view cache's size limit passes the dispatcher's argument reading as any
// JSON number; the other members keep their strict kinds.
#include <gtest/gtest.h>

#include "app/dispatch/command_args.h"
#include "files/pictures/view_cache.h"

namespace qn::app {
namespace {

// An empty `limit` leaves the member out altogether, which is a different input from null.
// Otherwise the text is pasted in as raw JSON, so a string has to bring its own quotes.
base::Result<files::ViewCachePutArgs> put_args(const std::string& limit) {
    auto json = base::json::parse(R"({"comp":"c","index":1,"hash":"h","src":"/s")" +
                                  (limit.empty() ? std::string() : ",\"limitBytes\":" + limit) + "}");
    EXPECT_TRUE(json) << limit;
    return decode_args<files::ViewCachePutArgs>(Payload{&*json}, "view_cache_put");
}

TEST(PictureArgs, TheCacheLimitTakesAnyNumber) {
    // Absent and null both mean no limit. Other numbers are fitted into 64 unsigned bits: negative
    // ones become 0, fractions are cut off (2.5 gives 2) and 1e30 stops at the maximum.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"", std::nullopt}, {"null", std::nullopt}, {"-1", 0}, {"2.5", 2}, {"1e30", UINT64_MAX}, {"7", 7},
    };
    for (const auto& [limit, bytes] : cases) {
        auto args = put_args(limit);
        ASSERT_TRUE(args) << limit << ": " << args.error().message;
        EXPECT_EQ(args->limit_bytes ? std::optional(args->limit_bytes->bytes) : std::nullopt, bytes) << limit;
    }
    // The leniency covers numbers only; a string holding a number is still refused.
    EXPECT_EQ(put_args("\"5\"").error().message,
              "invalid args `limitBytes` for command `view_cache_put`: invalid type: string \"5\", expected f64");
    auto json = base::json::parse(R"({"comp":"c","index":-1,"hash":"h","src":"/s"})");
    // The index stays strict: -1, which the limit would turn into 0, fails here.
    EXPECT_FALSE(decode_args<files::ViewCachePutArgs>(Payload{&*json}, "view_cache_put"));
}

}  // namespace
}  // namespace qn::app

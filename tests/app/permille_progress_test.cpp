/*
 * Checks that download progress is reported only when its whole per mille changes. Each report
 * compares done out of total with the value in `last`, and on a change stores the new one and
 * sends a JSON payload to the sink. The context refers to the fixture's counters instead of
 * copying them, so tests change the fields between reports and read `last` afterwards.
 */
#include "app/dispatch/permille_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace qn::app {
namespace {

struct Sent {
    std::string name;
    std::string payload;
};

class PermilleProgressTest : public ::testing::Test {
protected:
    PermilleContext context() { return PermilleContext{last, sink, "sd-turbo", "unet.onnx", files_done, files_total}; }
    std::vector<Sent> sent;
    EventSink sink = [this](const std::string& name, const std::string& payload) { sent.push_back({name, payload}); };
    // The largest value can never be a per mille, so even a first report of 0 counts as a change.
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t files_done = 2;
    std::uint64_t files_total = 5;
};

TEST_F(PermilleProgressTest, EmitsOncePerPermilleChange) {
    const auto ctx = context();
    // Of these 10'001 calls only those reaching a new multiple of 10 bytes send: 9 of 10'000 is
    // still 0 per mille, 10 is 1.
    for (std::uint64_t done = 0; done <= 10'000; ++done) report_permille_progress(ctx, done, 10'000);
    EXPECT_EQ(sent.size(), 1001U);  // 0, 10, 20 … 10000 bytes: per mille 0 to 1000
    EXPECT_EQ(last, 1000U);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().name, "models:progress");
    EXPECT_EQ(sent.back().payload,
              R"({"model":"sd-turbo","asset":"unet.onnx","ratio":1.0,"done":2,"total":5,"error":null})");
}

TEST_F(PermilleProgressTest, PayloadCarriesTheRatioAndTheCallersCounters) {
    const auto ctx = context();
    report_permille_progress(ctx, 1, 4);
    files_done = 3;  // read at each report, not copied at the start
    report_permille_progress(ctx, 3, 4);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].payload,
              R"({"model":"sd-turbo","asset":"unet.onnx","ratio":0.25,"done":2,"total":5,"error":null})");
    EXPECT_EQ(sent[1].payload,
              R"({"model":"sd-turbo","asset":"unet.onnx","ratio":0.75,"done":3,"total":5,"error":null})");
}

TEST_F(PermilleProgressTest, NothingWithoutATotalOrAChange) {
    const auto ctx = context();
    // A total of 0 gives no ratio, so the call returns without sending and leaves `last` alone.
    report_permille_progress(ctx, 5, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(last, std::numeric_limits<std::uint64_t>::max());
    last = 0;  // the caller's start value: a first chunk under one per mille is not reported
    // One byte of 10'000 rounds down to 0 per mille, which equals the start value.
    report_permille_progress(ctx, 1, 10'000);
    EXPECT_TRUE(sent.empty());
}

TEST_F(PermilleProgressTest, HugeSizesDoNotOverflow) {
    const std::uint64_t total = std::numeric_limits<std::uint64_t>::max();
    // Multiplying this amount by 1000 in 64 bits would wrap around. Half of an odd total, rounded
    // down, is just under 500 per mille, hence 499.
    report_permille_progress(context(), total / 2, total);
    EXPECT_EQ(last, 499U);
}

TEST_F(PermilleProgressTest, FailingSinkIsIgnored) {
    EventSink failing = [](const std::string&, const std::string&) { throw std::runtime_error("no window"); };
    PermilleContext ctx{last, failing, "m", "a", files_done, files_total};
    EXPECT_NO_THROW(report_permille_progress(ctx, 1, 2));
    // The new per mille is stored although the sink threw, so the same value is not tried again.
    EXPECT_EQ(last, 500U);
}

}  // namespace
}  // namespace qn::app

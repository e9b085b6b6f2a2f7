// The hardware session table under concurrent exports.
#include "gpuexport/hw_sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qn::gpuexport {
namespace {

// Acquires `count` sessions of `encoder` from as many threads at once; answers the grants.
int acquire_concurrently(const std::string& encoder, int count) {
    // Atomic because the threads increment it at the same time; a plain int could lose grants.
    std::atomic<int> granted = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            if (hw_session_acquire(encoder)) ++granted;
        });
    }
    // Every thread must finish before the total is read, since the lambdas hold references to
    // locals of this function.
    for (auto& thread : threads) thread.join();
    return granted;
}

// Sessions are given back by family, not encoder name: "nvenc" returns those of h264_nvenc and
// hevc_nvenc alike.
void release_all(std::string_view family, int count) {
    for (int i = 0; i < count; ++i) hw_session_release(family);
}

TEST(HwSessions, TwelveNvencSessionsAcrossBothEncoders) {
    // Both encoders draw on one limit, so 6 + 6 grants fill it and the next request under either
    // name is refused.
    EXPECT_EQ(acquire_concurrently("h264_nvenc", 6) + acquire_concurrently("hevc_nvenc", 6), 12);
    auto refused = hw_session_acquire("h264_nvenc");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "h264_nvenc: занято 12 из 12 сессий кодирования карты");
    EXPECT_EQ(acquire_concurrently("hevc_nvenc", 8), 0);
    hw_session_release("nvenc");
    auto again = hw_session_acquire("hevc_nvenc");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->family, "nvenc");
    // One release and one new grant leave the count at 12, so 12 releases empty the table for
    // whatever test runs next.
    release_all("nvenc", 12);
}

TEST(HwSessions, AmfAndQsvCountApartUpTo64) {
    // Of 70 simultaneous requests exactly 64 may win; a check separate from its increment could
    // let more through.
    EXPECT_EQ(acquire_concurrently("h264_amf", 70), 64);
    EXPECT_EQ(hw_session_acquire("hevc_amf").error().message, "hevc_amf: занято 64 из 64 сессий кодирования карты");
    auto qsv = hw_session_acquire("h264_qsv");
    ASSERT_TRUE(qsv);
    EXPECT_EQ(qsv->family, "qsv");
    hw_session_release("qsv");
    release_all("amf", 64);
    EXPECT_EQ(acquire_concurrently("h264_amf", 64), 64);
    release_all("amf", 64);
}

TEST(HwSessions, OtherNamesAreNeverCounted) {
    // The match is exact: capitals, a trailing space or the bare family name give a grant with an
    // empty family.
    for (const char* name : {"libx264", "H264_NVENC", "h264_nvenc ", "h264_Qsv", "nvenc"}) {
        auto granted = hw_session_acquire(name);
        ASSERT_TRUE(granted) << name;
        EXPECT_EQ(granted->family, "") << name;
    }
    // Releasing nothing, an unknown family or a family at 0 changes nothing.
    hw_session_release("");
    hw_session_release("vaapi");
    // If these releases took the count to -3, 67 sessions would fit and the refusal below would
    // not come.
    release_all("qsv", 3);
    EXPECT_EQ(acquire_concurrently("hevc_qsv", 64), 64);
    EXPECT_FALSE(hw_session_acquire("hevc_qsv"));
    release_all("qsv", 64);
}

}  // namespace
}  // namespace qn::gpuexport

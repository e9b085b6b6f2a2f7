// The processor count follows the affinity mask, as the encoder's own does.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "base/processors.h"

namespace qn::base {
namespace {

TEST(UsableProcessors, FollowTheAffinityMaskNotTheMachine) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&mine)));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) allowed.push_back(cpu);
    }
    // A thread held to fewer processors counts only those.
    for (std::size_t n = 1; n <= allowed.size(); ++n) {
        unsigned seen = 0;
        std::thread([&] {
            cpu_set_t fewer;
            CPU_ZERO(&fewer);
            for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &fewer);
            if (sched_setaffinity(0, sizeof fewer, &fewer) == 0) seen = usable_processors();
        }).join();
        EXPECT_EQ(seen, n);
    }
}

}  // namespace
}  // namespace qn::base

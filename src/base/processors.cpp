/*
 * Counts the processors in the calling thread's affinity mask and falls back to the standard
 * library's count when that fails.
 */
#include "base/processors.h"

#include <sched.h>

#include <thread>

namespace qn::base {

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace qn::base

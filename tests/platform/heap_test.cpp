// The allocator setting the program starts with: a frame-sized block freed
// on any thread goes back to the system instead of staying in an arena.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/heap.h"

namespace qn::platform {
namespace {

constexpr std::size_t mib = 1024 * 1024;

// Kept where the compiler cannot see it, so that no allocation is left out.
void* volatile sink = nullptr;

void* touched(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    sink = block;
    return block;
}

TEST(Heap, AFrameSizedBlockIsMappedAndGoesBackOnceFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring allocators of their own";
#endif
    keep_large_blocks_mapped();
    // A larger block freed first is what lets glibc raise its moving threshold above frame sizes.
    std::free(touched(16 * mib));
    HeapFigures before;
    HeapFigures held;
    HeapFigures after;
    // A thread of its own, as a decoder's or an encoder writer's, with an arena of its own.
    std::thread([&] {
        before = heap_figures();
        void* frame = touched(8 * mib);
        held = heap_figures();
        std::free(frame);
        after = heap_figures();
    }).join();
    EXPECT_GE(held.mapped_bytes, before.mapped_bytes + 8 * mib) << "the block came from an arena";
    EXPECT_LT(after.free_bytes, before.free_bytes + mib) << "the freed block stayed in an arena";
    EXPECT_GE(after.arenas, 1u);
}

}  // namespace
}  // namespace qn::platform

#pragma once
// The C allocator's own view of this process's heap, and the hand-back of
// its free pages to the system.
#include <cstddef>

namespace qn::platform {

struct HeapFigures {
    std::size_t heap_bytes = 0;    // taken from the system by every arena, mapped blocks included
    std::size_t mapped_bytes = 0;  // of that, blocks in mappings of their own
    std::size_t free_bytes = 0;    // free inside the arenas
    std::size_t arenas = 0;
};

// Blocks of at least `threshold` bytes get mappings of their own, unmapped
// when freed. Without a fixed threshold glibc raises it to the largest block
// freed so far, and from then on frame-sized blocks are carved from the
// arena of whichever thread asks; with a hundred arenas (decoders, encoder
// writers, the software GPU's threads) those keep hundreds of MiB nobody uses.
inline constexpr std::size_t large_block_threshold = 128 * 1024;
void keep_large_blocks_mapped(std::size_t threshold = large_block_threshold);

HeapFigures heap_figures();

// Gives the free pages of every arena back to the system. Takes each
// arena's lock in turn, so it belongs on a worker, not the main thread.
void release_free_heap();

}  // namespace qn::platform

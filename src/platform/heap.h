#pragma once
// The C allocator's own view of this process's heap, and the hand-back of
// its free pages to the system.
#include <cstddef>

namespace qn::platform {

struct HeapFigures {
    std::size_t heap_bytes = 0;  // taken from the system by every arena, mapped chunks included
    std::size_t free_bytes = 0;  // of that, free inside the arenas
    std::size_t arenas = 0;
};

HeapFigures heap_figures();

// Gives the free pages of every arena back to the system. Takes each
// arena's lock in turn, so it belongs on a worker, not the main thread.
void release_free_heap();

}  // namespace qn::platform

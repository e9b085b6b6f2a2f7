/*
 * Fills a HeapFigures from glibc's malloc statistics, and passes on two requests to that
 * allocator: a threshold for mapping large blocks and a trim of free memory.
 */
#include "platform/heap.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qn::platform {

namespace {

// malloc_info writes one <heap nr="…"> element per arena.
std::size_t arena_count() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return 0;
    const bool written = malloc_info(0, out) == 0;
    // Closing the stream first brings text and size up to date; the buffer stays ours to free.
    std::fclose(out);
    std::size_t count = 0;
    if (written && text != nullptr) {
        const std::string_view xml(text, size);
        for (auto at = xml.find("<heap nr="); at != std::string_view::npos; at = xml.find("<heap nr=", at + 1)) ++count;
    }
    std::free(text);
    return count;
}

}  // namespace

HeapFigures heap_figures() {
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures;
    // The mapped bytes are counted in here too, so mapped_bytes is a part of heap_bytes, not an
    // addition to it.
    figures.heap_bytes = info.arena + info.hblkhd;
    figures.mapped_bytes = info.hblkhd;
    figures.free_bytes = info.fordblks;
    figures.arenas = arena_count();
    return figures;
}

// An explicit threshold also stops glibc from raising it by itself when mapped blocks are freed.
void keep_large_blocks_mapped(std::size_t threshold) { (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(threshold)); }

void release_free_heap() { (void)malloc_trim(0); }

}  // namespace qn::platform

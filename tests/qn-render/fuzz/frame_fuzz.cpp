// Decodes the input as a compiled-frame body: nothing may crash or read past
// the body, and a decoded frame must hold exactly what its words declare.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "comp/frame.h"

namespace {

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "decoded frame breaks: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qn::render;
    auto frame = decode_frame(std::span(data, size));
    if (!frame) {
        check(!frame.error().empty(), "a refusal without a text");
        return 0;
    }
    check(frame->w >= 1 && frame->w <= max_side && frame->h >= 1 && frame->h <= max_side, "output size");
    std::uint64_t image_bytes = 0;
    for (const Seg& seg : frame->segs) {
        check(seg.kind <= 4, "segment kind");
        for (const FxOp& op : seg.passes) {
            check(op.table.size() % table_row == 0, "table rows");
            check(op.out_w <= max_side && op.out_h <= max_side, "pass output size");
            if (op.image) {
                check(op.image->size() == std::uint64_t{op.image_w} * op.image_h * 4, "image size");
                image_bytes += op.image->size();
            }
        }
    }
    check(image_bytes <= size, "more image bytes than the body holds");
    return 0;
}

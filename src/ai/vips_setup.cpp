#include "ai/vips_setup.h"

#include <vips/vips.h>

namespace qn::ai {

bool vips_ready() {
    static const bool ready = [] {
        if (vips_init("qn") != 0) return false;
        // Pictures come one now and then: no operation is worth keeping.
        vips_cache_set_max(0);
        // One worker per pipeline: with more, a loader's error raised on one of
        // them can be lost, and a cut file then comes back as a whole picture
        // with rows never read. The decoders themselves read in one stream anyway.
        vips_concurrency_set(1);
        return true;
    }();
    return ready;
}

}  // namespace qn::ai

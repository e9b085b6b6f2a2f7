#include "ai/vips_setup.h"

#include <vips/vips.h>

namespace qn::ai {

bool vips_ready() {
    static const bool ready = [] {
        if (vips_init("qn") != 0) return false;
        // Pictures come one now and then: no operation is worth keeping.
        vips_cache_set_max(0);
        return true;
    }();
    return ready;
}

}  // namespace qn::ai

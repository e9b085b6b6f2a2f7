#include "pool/purge.h"

namespace qn::render {

void gpu_export_pool_purge(PurgeSteps& steps) {
    if (steps.drop_decoders) steps.drop_decoders();
    if (steps.readback_slot != nullptr) steps.readback_slot->reset();
    if (steps.sources != nullptr) steps.sources->take()->clear();
    if (steps.pool != nullptr) steps.pool->purge();
    if (steps.drop_comp_and_kit) steps.drop_comp_and_kit();
    if (steps.gpu != nullptr && steps.gpu->device) {
        // Its outcome does not matter: a faulted device only has to stop.
        try {
            (void)steps.gpu->device.poll(Poll::wait());
        } catch (const GpuFault&) {
        }
    }
    if (steps.drop_gpu) steps.drop_gpu();
}

}  // namespace qn::render

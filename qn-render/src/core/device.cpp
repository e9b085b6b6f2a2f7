/*
 * Answers the device's read-only queries from the core state behind its handle, and passes polling
 * on to the queue, which tracks submitted work.
 */
#include "core/device.h"

#include "core/vk/queue.h"

namespace qn::render {

const std::string& Device::label() const { return impl_->core->label; }
const Limits& Device::limits() const { return impl_->core->limits; }
const Features& Device::features() const { return impl_->core->features; }
std::optional<std::string> Device::fault() const { return impl_->core->fault; }
Result<bool> Device::poll(Poll what) const { return impl_->queue->poll(what); }

}  // namespace qn::render

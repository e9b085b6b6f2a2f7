#include "platform/process_info.h"

#include <unistd.h>

namespace qn::platform {

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace qn::platform

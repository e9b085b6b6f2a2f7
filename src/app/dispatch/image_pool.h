#pragma once
// The two threads the image tasks run on. Shut-down waits, bounded, for the
// tasks there, so that none is cut off inside the runtime while the process
// takes its libraries down.
#include "base/task_pool.h"

namespace qn::app {

base::TaskPool& image_pool();

}  // namespace qn::app

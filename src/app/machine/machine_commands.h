#pragma once
// Registers the shell's commands about the machine and the desktop: the
// small main-thread bodies, GPU and engine preferences, the small
// application commands and the benchmark stand.
#include "app/dispatch/dispatch.h"

namespace qn::app {

void add_machine_commands(CommandTable& table);

}  // namespace qn::app

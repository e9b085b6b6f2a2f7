#pragma once
// The one table of the program's own commands. Every command is registered
// here and nowhere else; a command of a subsystem not built yet is absent and
// answered like any unknown name.
#include "app/dispatch/dispatch.h"

namespace qn::app {

// The commands known in this run (the end-to-end test commands only with
// --automation). Built on first use; read-only afterwards.
const CommandTable& command_table(bool automation);

// Adds the commands that exist only for the end-to-end tests of the channel.
void add_automation_commands(CommandTable& table);

}  // namespace qn::app

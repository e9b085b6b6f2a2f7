#pragma once
// The one table of the program's own commands: name, the thread it runs on
// and its body. Every command is registered here and nowhere else.
#include <functional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/host.h"

namespace qn::app {

enum class CommandThread { main, task };

// A body gets the whole call and answers with the reply it makes.
using CommandBody = std::function<platform::CommandReply(const platform::CommandRequest&)>;

struct CommandSpec {
    std::string_view name;
    CommandThread thread;
    CommandBody body;
};

// The commands known in this run (end-to-end test commands only with
// --automation).
std::span<const CommandSpec> command_table(bool automation);

// Exact byte match of the name.
const CommandSpec* find_command(std::string_view name, bool automation);

}  // namespace qn::app

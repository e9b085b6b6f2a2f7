/*
 * Builds the command lists for runs with and without automation, once each, and finds a command in
 * them by linear scan.
 */
#include "app/command_table.h"

#include <vector>

#include "app/test_commands.h"

namespace qn::app {

namespace {

std::vector<CommandSpec> build_table(bool automation) {
    std::vector<CommandSpec> table;
    if (automation) {
        table.push_back({"qn_test_echo", CommandThread::task, test_echo});
    }
    return table;
}

}  // namespace

std::span<const CommandSpec> command_table(bool automation) {
    // Both lists live until the program ends, so returned spans and the pointers from find_command
    // stay valid between calls.
    static const std::vector<CommandSpec> normal = build_table(false);
    static const std::vector<CommandSpec> with_tests = build_table(true);
    return automation ? std::span<const CommandSpec>(with_tests) : std::span<const CommandSpec>(normal);
}

const CommandSpec* find_command(std::string_view name, bool automation) {
    for (const auto& spec : command_table(automation)) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

}  // namespace qn::app

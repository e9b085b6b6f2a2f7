#include "app/dispatch/command_args.h"

#include <fmt/format.h>

namespace qn::app {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view key, std::string_view command) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view key, std::string_view command) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

}  // namespace qn::app

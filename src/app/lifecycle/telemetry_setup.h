#pragma once
// What the telemetry thread needs of the shell, given before it starts: the
// sender identity, the main window for presence, and in an end-to-end run a
// faster clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::app {

// The account key of the review's store; none when there is none or the
// store cannot be read.
std::optional<std::string> stored_account_key();

// The factor of QN_TEST_TELEMETRY_SPEED (a whole number from 2), only with
// --automation; none otherwise and for anything else.
std::optional<unsigned> test_telemetry_speed(const std::vector<std::string>& args, const char* value);

// The seconds of a clock started at `anchor` that runs `speed` times faster
// than `elapsed` real time.
std::int64_t sped_up_seconds(std::int64_t anchor, std::chrono::steady_clock::duration elapsed, unsigned speed);

// Hands the identity, the window source and the clock over and starts
// "qn-telemetry".
void setup_telemetry(std::string_view application_id, const std::vector<std::string>& args);

}  // namespace qn::app

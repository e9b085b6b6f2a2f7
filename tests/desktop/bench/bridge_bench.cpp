// Reads one bridge answer of the given size (32 MiB at full size) that a
// loopback peer sends in 8 KiB pieces, and prints the time of the whole call
// beside the time of one strict parse of the same bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "desktop/bridge.h"
#include "desktop/bridge_peer.h"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{32} << 20;
    const std::string answer = qn::testing::success_answer_of_size(size);

    const auto parse_start = Clock::now();
    auto parsed = qn::base::json::parse(answer);
    const double parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - parse_start).count();
    if (!parsed) return 1;

    qn::testing::BridgePeer peer({{answer}}, false, 8192);
    const auto call_start = Clock::now();
    auto got = qn::desktop::bridge_call(peer.port(), "get_scene_info", qn::base::json::Value::object());
    const double call_ms = std::chrono::duration<double, std::milli>(Clock::now() - call_start).count();
    if (!got || !got->ok || got->result.get_ref<const std::string&>().size() != size - 32) {
        std::fprintf(stderr, "wrong answer: %s\n", got ? got->message.c_str() : got.error().message.c_str());
        return 1;
    }
    std::printf("bridge answer of %zu bytes in 8 KiB pieces: call %.1f ms, one parse %.1f ms, ratio %.2f\n", size,
                call_ms, parse_ms, call_ms / parse_ms);
    return 0;
}

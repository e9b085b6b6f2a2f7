// A stream of small chat events from a loopback server, split and read by
// llm_stream_chat, against curl reading the same bytes from the same
// server. Prints both times and their ratio; fails only on a wrong result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/stream.h"
#include "fakes/fake_chat.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    // The size is given in bytes; without an argument it is 50 MiB, or 52428800 bytes.
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{50} << 20;
    const std::string event = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"ab\"}}]}\n\n";
    std::string body;
    // The loop adds whole events and may pass size by less than one event, so this room is enough
    // to avoid a new allocation.
    body.reserve(size + event.size());
    std::size_t events = 0;
    while (body.size() < size) {
        body += event;
        ++events;
    }
    qn::fakes::FakeChatServer server;
    // An event is 58 bytes and 282 of them take 16356, so 16384 is no whole number of events and
    // the reader has to join events cut between pieces.
    server.chat(qn::fakes::ChatScript::split(body, 16 * 1024));

    qn::ai::LlmReq req;
    req.kind = "local";
    req.base_url = server.base_url();
    req.messages = qn::base::json::Value::array();
    std::size_t deltas = 0;
    const auto ours_start = Clock::now();
    auto reply = qn::ai::llm_stream_chat(req, 2048, [&](const qn::ai::LlmDelta&) { ++deltas; });
    const double ours = seconds_since(ours_start);
    // Each event carries the two letters "ab", so the text must be twice as long as the number of
    // events; this catches lost and repeated ones.
    if (!reply || deltas != events || reply->text.size() != 2 * events) {
        std::fprintf(stderr, "wrong result: %s, %zu of %zu events\n", reply ? "ok" : reply.error().message.c_str(), deltas,
                     events);
        return 1;
    }

    // curl throws the body away and prints only its size, so the pipe carries a short number and
    // does not slow the download.
    const std::string command = "curl -s -o /dev/null -w '%{size_download}' -X POST -H 'content-type: application/json' "
                                "--data '{}' " + server.base_url() + "/v1/chat/completions";
    const auto curl_start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 2;
    char downloaded[64] = {};
    const std::size_t n = std::fread(downloaded, 1, sizeof downloaded - 1, pipe);
    // pclose waits for curl to exit, so it has to come before the time is taken. That time
    // includes starting the process.
    const int status = ::pclose(pipe);
    const double curl = seconds_since(curl_start);
    // A curl that ended well but read a different number of bytes would make the ratio
    // meaningless.
    if (status != 0 || std::strtoull(std::string(downloaded, n).c_str(), nullptr, 10) != body.size()) {
        std::fprintf(stderr, "curl did not read the stream (status %d, %.*s bytes)\n", status, static_cast<int>(n), downloaded);
        return 1;
    }
    const double mb = static_cast<double>(body.size()) / 1e6;
    // A ratio below 1 means that llm_stream_chat took less time than curl.
    std::printf("llm_stream_chat: %.3f s (%.0f MB/s, %zu events)\ncurl:            %.3f s (%.0f MB/s)\n"
                "ratio (llm_stream_chat / curl): %.2f\n",
                ours, mb / ours, events, curl, mb / curl, ours / curl);
    return 0;
}

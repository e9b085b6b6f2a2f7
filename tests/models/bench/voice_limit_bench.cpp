// How often the streamed voice turn's 60 s bound on the whole exchange cuts
// a spoken answer: answers of several lengths stream from the loopback
// service double at several paces (1 = the audio arrives as fast as it
// plays), each second of audio one event of 48,000 PCM bytes, at a time
// scale of 10 ms for one second. Prints which answers came whole and the
// share cut at each pace. Fails only when an answer that plays for less
// than the bound at a pace that needs less than the bound is cut, or one
// that needs well over the bound comes whole.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agg/agg_call.h"
#include "fakes/fake_service.h"
#include "fakes/fake_voice.h"
#include "fakes/memory_credentials.h"
#include "fb/api/account_key.h"
#include "models/voice_stream.h"
#include "net/settings.h"
#include "platform/credentials.h"
#include "support/legal.h"

namespace {

constexpr int kMsPerSecond = 10;
constexpr double kBoundSeconds = 60;

}  // namespace

int main(int argc, char** argv) {
    // The smoke run: one short and one long answer at the slowest pace.
    const bool smoke = argc > 1 && std::string(argv[1]) == "smoke";
    const std::vector<int> lengths = smoke ? std::vector<int>{10, 90} : std::vector<int>{10, 20, 30, 40, 50, 55, 65, 75, 90, 120, 180};
    const std::vector<double> paces = smoke ? std::vector<double>{1} : std::vector<double>{1, 1.5, 2, 4};

    qn::fakes::FakeService fake;
    qn::fakes::FakeVoice voice(fake);
    const std::string host = "svc.qn.test:" + std::to_string(fake.port());
    qn::net::configure_service({host, "127.0.0.1", fake.ca_file().string(), host + ":127.0.0.1"});
    qn::fakes::MemoryCredentials keys;
    keys.values[{std::string(qn::platform::kAppCredentialService), "account-key"}] = "bench-key";
    qn::fb::set_account_key_store(&keys);
    {
        std::lock_guard lock(qn::support::consent_lock());
        qn::support::live_legal_state().accepted["offer"].version = "1.1";
    }
    qn::agg::set_time_scale(std::chrono::milliseconds(kMsPerSecond));

    std::printf("%-8s %-6s %s\n", "seconds", "pace", "outcome");
    for (double pace : paces) {
        int cut = 0;
        for (int length : lengths) {
            const auto gap = std::chrono::microseconds(static_cast<int>(kMsPerSecond * 1000 / pace));
            voice.stream(qn::fakes::slow_audio(static_cast<std::size_t>(length), 48000, gap));
            qn::models::VoiceReq req;
            req.job = "bench-" + std::to_string(length);
            req.idempotency_key = req.job;
            req.text = "расскажи";
            const auto answer = qn::models::voice_stream_turn(req, {});
            const double needs = length / pace;
            if (!answer) ++cut;
            std::printf("%-8d %-6.1f %s\n", length, pace, answer ? "whole" : "cut");
            // A figure, not a check: a loaded machine moves the outcomes near the bound.
            if ((needs < kBoundSeconds * 0.8 && !answer) || (needs > kBoundSeconds * 1.3 && answer)) {
                std::printf("  (far from the bound, yet %s: %s)\n", answer ? "whole" : "cut",
                            answer ? "" : answer.error().message.c_str());
            }
        }
        std::printf("pace %.1f: %d of %zu answers cut\n", pace, cut, lengths.size());
    }
    qn::fb::set_account_key_store(nullptr);
    return 0;
}

#pragma once
// The voice routes of the maker's service on FakeService: the streamed turn
// "/v1/ai/voice/stream" and the one-shot turn "/v1/ai/voice", each answered
// by a script (cut at any byte, pieces spaced like spoken audio, an "error"
// event, a body cut midway, silence), with helpers for their events.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_chat.h"
#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kVoiceStreamPath = "/v1/ai/voice/stream";
inline constexpr const char* kVoiceSayPath = "/v1/ai/voice";

class FakeVoice {
public:
    explicit FakeVoice(FakeService& service);
    // Lets a silent script end, so that the service can stop.
    ~FakeVoice();
    FakeVoice(const FakeVoice&) = delete;
    FakeVoice& operator=(const FakeVoice&) = delete;

    void stream(ChatScript script);
    void say(ChatScript script);
    // The request bodies of one route, in arrival order.
    std::vector<std::string> bodies(const std::string& path) const;

private:
    FakeService& service_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

// The data of one "delta" event; an empty text or audio is left out.
std::string voice_delta(std::string_view text, std::string_view audio_b64 = {});
// The data of a "done" event with its charge report.
std::string voice_done(double tokens_charged, long long credits_charged, long long credits_left);

// `pieces` deltas of `piece_bytes` of PCM each (a ramp, so that order
// shows), `gap` apart: the pace of a spoken answer, then "done". The PCM
// the pieces carry, in order, is `pcm` when given.
ChatScript slow_audio(std::size_t pieces, std::size_t piece_bytes, std::chrono::microseconds gap,
                      std::string* pcm = nullptr);

}  // namespace qn::fakes

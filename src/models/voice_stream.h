#pragma once
// The streamed voice turn: the answer comes from the service as server-sent
// events, each piece of text or spoken audio goes to the page at once as
// "voice:delta", and the whole decoded audio is kept under the turn's job.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "models/voice.h"

namespace qn::models {

inline constexpr const char* kVoiceDeltaEvent = "voice:delta";

struct VoiceDelta {
    std::string job;
    std::optional<std::string> text;
    std::optional<std::string> audio;  // base64 as received
    bool start = false;
};
// {job, text?, audio?, start} as one line of compact JSON.
std::string voice_delta_json(const VoiceDelta& delta);

using VoiceDeltaSink = std::function<void(const VoiceDelta&)>;

// A turn is dropped past these: the whole exchange's time (none: 60 s at
// the paid calls' time scale), its text, its decoded audio.
struct VoiceStreamLimits {
    std::optional<std::chrono::milliseconds> total;
    std::size_t text = 1u << 20;
    std::size_t audio = 32u << 20;
};

// Blocks for the network: call it from the blocking pool. A stop request
// ends it at once with "Запрос отменён", keeping nothing and sending no
// further piece.
base::Result<VoiceAnswer> voice_stream_turn(const VoiceReq& req, const VoiceDeltaSink& on_delta,
                                            std::stop_token stop = {}, const VoiceStreamLimits& limits = {});

}  // namespace qn::models

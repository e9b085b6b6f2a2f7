#pragma once
// The one-shot voice turn: the turn goes to the service and its whole
// answer comes back in one reply, with the spoken answer stored in the
// media store by its type.
#include <string_view>

#include "agg/reply_parts.h"
#include "base/error.h"
#include "models/voice.h"

namespace qn::models {

// "mp3" for "audio/mpeg" and "audio/mp3", "ogg" for "audio/ogg", else "wav"
// (compared exactly).
std::string_view voice_audio_extension(const base::json::Value& mime_type);

// Blocks for the network: call it from the blocking pool. Within 180 s (at
// the paid calls' time scale). An answer cut before its end fails; it is
// never taken for an empty one.
base::Result<VoiceAnswer> voice_say(const VoiceReq& req, const agg::MediaFolder& media_folder);

}  // namespace qn::models

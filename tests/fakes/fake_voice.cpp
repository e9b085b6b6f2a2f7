/*
 * Serves scripted answers on the two voice routes and builds the JSON events those scripts carry.
 * Each route's handler owns its script and shares the closing flag, which the destructor raises.
 * The event helpers return bare JSON; sse_body() turns it into stream text.
 */
#include "fakes/fake_voice.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"

namespace qn::fakes {

FakeVoice::FakeVoice(FakeService& service) : service_(service) {
    // Both routes answer from the start, so a test scripts only the one it cares about.
    stream(ChatScript::whole(200, sse_body({voice_delta("ok"), voice_done(1, 1, 1)}), "text/event-stream"));
    say(ChatScript::whole(200, R"({"result":{"text":"ok"}})"));
}

// The handlers hold their own reference to the flag, so it stays valid after this object is gone.
FakeVoice::~FakeVoice() { closing_->store(true); }

void FakeVoice::stream(ChatScript script) {
    service_.handle("POST", kVoiceStreamPath,
                    [script = std::move(script), closing = closing_](const httplib::Request&, httplib::Response& res) {
                        serve_script(script, closing, res);
                    });
}

void FakeVoice::say(ChatScript script) {
    service_.handle("POST", kVoiceSayPath,
                    [script = std::move(script), closing = closing_](const httplib::Request&, httplib::Response& res) {
                        serve_script(script, closing, res);
                    });
}

std::vector<std::string> FakeVoice::bodies(const std::string& path) const {
    std::vector<std::string> out;
    for (auto& r : service_.received(path)) out.push_back(std::move(r.body));
    return out;
}

// With both arguments empty the result is {"delta":{}}.
std::string voice_delta(std::string_view text, std::string_view audio_b64) {
    nlohmann::json delta = nlohmann::json::object();
    if (!text.empty()) delta["text"] = std::string(text);
    if (!audio_b64.empty()) delta["audio"] = std::string(audio_b64);
    return nlohmann::json{{"delta", delta}}.dump();
}

std::string voice_done(double tokens_charged, long long credits_charged, long long credits_left) {
    return nlohmann::json{{"done", {{"tokens_charged", tokens_charged},
                                    {"credits_charged", credits_charged},
                                    {"credits_left", credits_left}}}}
        .dump();
}

ChatScript slow_audio(std::size_t pieces, std::size_t piece_bytes, std::chrono::microseconds gap, std::string* pcm) {
    ChatScript script;
    script.gap = gap;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::string bytes(piece_bytes, '\0');
        // The ramp runs on across pieces and wraps at 256: with 100-byte pieces, piece 2 starts at
        // 200 and returns to 0 at its byte 56.
        for (std::size_t b = 0; b < piece_bytes; ++b) bytes[b] = static_cast<char>((i * piece_bytes + b) & 0xff);
        // Appends, so text already in the caller's string stays in front.
        if (pcm) *pcm += bytes;
        // Only the first piece carries text. Each piece is encoded by itself, so its audio decodes
        // without the others.
        script.pieces.push_back(sse_body({voice_delta(i == 0 ? "Слушаю" : "", base::base64::encode(bytes))}));
    }
    // The script ends up with pieces + 1 entries, the last being "done".
    script.pieces.push_back(sse_body({voice_done(2, 1, 9)}));
    return script;
}

}  // namespace qn::fakes

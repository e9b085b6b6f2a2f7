#pragma once
// An OpenAI-style transcription server as a loopback test double, on the
// plain HTTP mode of FakeService: "/v1/audio/transcriptions" checks that
// the upload is a well-formed multipart body with the parts such a server
// needs, then answers a scripted reply, stays silent, or recognises the
// uploaded WAV with pocketsphinx; "/v1/models" answers the probe.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_service.h"

namespace qn::fakes {

class FakeTranscriber {
public:
    struct Part {
        std::string filename;
        std::string content_type;
        std::string content;
    };
    // One upload as it arrived, and what the server made of it.
    struct Upload {
        std::string content_type;        // the request's header
        std::string body;                // raw
        std::map<std::string, Part> parts;  // by field name, as the server's own parser read them
        std::string fault;               // why it was refused, "" for a good upload
    };

    FakeTranscriber();
    ~FakeTranscriber();
    FakeTranscriber(const FakeTranscriber&) = delete;
    FakeTranscriber& operator=(const FakeTranscriber&) = delete;

    std::string base_url() const { return service_.base_url(); }
    FakeService& service() { return service_; }

    // A good upload gets this reply (at first {"text":"привет"}).
    void reply(int status, std::string body, std::string type = "application/json");
    // A good upload gets no answer until the client leaves.
    void silent();
    // A good upload's file is read by pocketsphinx_continuous (16 kHz mono
    // WAV) and its words answered as {"text": …}.
    void recognise();
    // The probe's status.
    void models(int status);

    std::vector<Upload> uploads() const;

private:
    enum class Mode { reply, silent, recognise };
    struct State;
    FakeService service_;
    std::shared_ptr<State> state_;
};

}  // namespace qn::fakes

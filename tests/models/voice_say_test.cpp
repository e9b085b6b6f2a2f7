// The one-shot voice turn against the service's double, and the kept audio:
// its WAV file, its length and its eight places.
#include "models/voice_say.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/process.h"
#include "models/voice_audio.h"
#include "models/voice_fixture.h"

namespace qn::models {
namespace {

using agg::testing::kTestKey;
using fakes::ChatScript;
namespace fs = std::filesystem;

// Plays scripted replies through voice_say and checks both ends of the exchange: the answer,
// written out by voice_result_json, and the request the double received. Sound that came with a
// reply is read back from the media folder by its address. The later tests leave the route aside
// and work on the kept audio, which kept_audio_put files under an id and voice_seconds, voice_save
// and kept_audio_get look up. Those entries are reached by id alone, so each test uses ids of its
// own.
class VoiceSay : public testing::VoiceTest {
protected:
    // The media folder is a parameter so that a test can pass one that fails. The format is given
    // in capitals on purpose: the body checked later must carry it as "wav".
    base::Result<VoiceAnswer> say(const agg::MediaFolder& media) {
        VoiceReq req;
        req.idempotency_key = "idem-say";
        req.audio_b64 = "UklGRg==";
        req.format = "WAV";
        return voice_say(req, media);
    }
    base::Result<VoiceAnswer> say() { return say(folder()); }

    // Cuts the scheme off the address and reads the rest as a file name under the media folder. An
    // unreadable file comes back as a marker text, so a comparison fails with a readable message.
    std::string stored(const std::string& address) const {
        auto bytes = base::file_io::read_all(media() / address.substr(std::string(agg::kMediaScheme).size()));
        return bytes ? *bytes : std::string("<missing>");
    }
};

// A null mime leaves the member out of the reply altogether, which is a different case from a
// member of the wrong kind. The spaces around the text are there to show that the answer keeps
// them.
std::string reply_with(std::string_view bytes, const nlohmann::json& mime) {
    nlohmann::json result = {{"text", " Готово "}, {"audio_b64", base::base64::encode(bytes)}, {"tokens_charged", 40}};
    if (!mime.is_null()) result["mime_type"] = mime;
    return nlohmann::json{{"result", result}, {"tokens_charged", 3}, {"credits_charged", 1}, {"credits_left", 99}}.dump();
}

TEST_F(VoiceSay, TheAnswerAudioIsStoredByItsType) {
    // The type is matched with its case: "AUDIO/MPEG" is not taken for mp3. Whatever is not
    // recognised, a missing type and a number included, is stored as wav and does not fail the
    // turn.
    const std::pair<nlohmann::json, const char*> cases[] = {
        {"audio/mpeg", "mp3"}, {"audio/mp3", "mp3"},   {"audio/ogg", "ogg"},     {"AUDIO/MPEG", "wav"},
        {"audio/x-wav", "wav"}, {nlohmann::json(), "wav"}, {7, "wav"},
    };
    int n = 0;
    for (const auto& [mime, ext] : cases) {
        // The counter gives every case its own content, so a file left by an earlier case cannot
        // pass for this one. The tail needs its explicit length 2, since the literal would
        // otherwise end at its zero byte. Each sound is thus 6 + 1 + 2 = 9 bytes, the number
        // expected in pcm_bytes.
        const std::string bytes = "sound-" + std::to_string(n++) + std::string("\0\xff", 2);
        voice->say(ChatScript::whole(200, reply_with(bytes, mime)));
        auto answer = say();
        ASSERT_TRUE(answer) << mime << ": " << answer.error().message;
        EXPECT_TRUE(std::regex_match(answer->audio, std::regex(std::string("local-media://[0-9a-f]{16}\\.") + ext))) << answer->audio;
        EXPECT_EQ(stored(answer->audio), bytes) << mime;
        // The charges come from the top level; the one inside the result is not seen.
        EXPECT_EQ(base::json::write(voice_result_json(*answer)),
                  R"({"text":" Готово ","audio":")" + answer->audio + R"(","pcm_bytes":)" + std::to_string(bytes.size()) +
                      R"(,"tokens_charged":3.0,"credits_charged":1,"credits_left":99,"done":true})");
    }
    // The first of the seven requests stands for them all. The key must travel in the body and not
    // in the x-qn-key header.
    const auto sent = fake->received(fakes::kVoiceSayPath);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].headers.count("x-qn-key"), 0u);
    EXPECT_EQ(sent[0].body, std::string(R"({"idempotency_key":"idem-say","key":")") + kTestKey +
                                R"(","params":{"audio":"UklGRg==","format":"wav"}})");
}

TEST_F(VoiceSay, RepliesAndFailures) {
    // This folder fails whenever it is asked for. Every case runs with it, so a case that ends in
    // anything else shows that its reply was settled without the storage root.
    const agg::MediaFolder no_root = [] { return base::Result<fs::path>(base::fail("storage root not set")); };
    ChatScript cut = ChatScript::split(reply_with(std::string(3000, 'x'), "audio/ogg"), 512);
    // Two pieces of 512 bytes are 1024, well short of the 4000 characters that 3000 bytes take in
    // base64, so the break falls inside the audio.
    cut.pieces.resize(2);
    cut.mode = ChatScript::Mode::cut;
    struct Case {
        const char* name;
        ChatScript script;
        std::string outcome;  // the answer's JSON, or the error text
    };
    const std::string empty = R"({"text":"","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":true})";
    // A body that is no JSON still counts as a finished, empty answer. Credits must be whole
    // numbers: 12.5 is read as 0, while -4 is kept. Undecodable audio is an error, whereas empty
    // or null audio is simply no sound.
    const Case cases[] = {
        {"a body cut midway", cut, "оборвался ответ: "},
        {"a body that is no JSON", ChatScript::whole(200, "<html>ok</html>", "text/html"), empty},
        {"no audio, no storage root needed", ChatScript::whole(200, R"({"result":{"text":"Привет","audio_b64":""},"credits_left":12.5})"),
         R"({"text":"Привет","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":true})"},
        {"null audio", ChatScript::whole(200, R"({"result":{"audio_b64":null},"credits_left":-4})"),
         R"({"text":"","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":-4,"done":true})"},
        {"audio with a line break", ChatScript::whole(200, R"({"result":{"audio_b64":"AAAA\nAAAA"}})"),
         "звук пришёл нечитаемым: "},
        {"audio but no storage root", ChatScript::whole(200, reply_with("abc", "audio/ogg")), "storage root not set"},
        {"a refusal", ChatScript::whole(429, R"({"message":"подождите"})"), "лимит генераций достигнут: подождите"},
        {"a refusal cut midway", [] {
             // Two pieces of 5 bytes end right after the member's name, so no message can be read
             // from them. The status 402 alone then decides the error text, and the cut itself is
             // not reported.
             ChatScript s = ChatScript::split(R"({"message":"подождите"})", 5);
             s.status = 402;
             s.pieces.resize(2);
             s.mode = ChatScript::Mode::cut;
             return s;
         }(), "недостаточно средств"},
    };
    for (const auto& c : cases) {
        voice->say(c.script);
        auto answer = say(no_root);
        const std::string got = answer ? base::json::write(voice_result_json(*answer)) : answer.error().message;
        // An expected text ending in ": " is only a beginning. The detail after it is not fixed
        // here, but it must not be empty.
        if (c.outcome.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.outcome) && got.size() > c.outcome.size()) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.name;
        }
    }
}

TEST_F(VoiceSay, TheTimeLimitStrikingWhileTheBodyArrivesIsAFailure) {
    agg::set_time_scale(std::chrono::milliseconds(5));  // 900 ms for the exchange
    // The body is 32 bytes, so it goes out in 8 pieces with 7 gaps of 300 ms, about 2.1 s against
    // the limit of 900 ms. The head arrives in time and the limit strikes during the body.
    ChatScript slow = ChatScript::split(R"({"result":{"text":"долго"}})", 4);
    slow.gap = std::chrono::milliseconds(300);
    voice->say(slow);
    auto answer = say();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with("оборвался ответ: ")) << answer.error().message;

    // Here the whole answer is held back for 2.5 s, so the limit passes before the head arrives.
    // That is told apart from a broken body by its error text.
    fakes::Answer late(200, R"({"result":{"text":"поздно"}})");
    late.delay = std::chrono::milliseconds(2500);
    fake->answer("POST", fakes::kVoiceSayPath, late);
    answer = say();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with("сервер недоступен: ")) << answer.error().message;
}

TEST_F(VoiceSay, NothingIsSentWithoutTheOffer) {
    agg::testing::set_offer(std::nullopt);
    auto answer = say();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "legal:offer");
    EXPECT_TRUE(fake->received(fakes::kVoiceSayPath).empty());
}

// soxi's answer for one field of a file.
std::string soxi(const std::string& flag, const fs::path& file) {
    base::ProcessSpec spec;
    spec.program = "soxi";
    spec.args = {flag, file.string()};
    auto run = base::run(spec, std::chrono::seconds(20));
    // A soxi that is absent, fails or overruns its time gives a marker that matches no expected
    // value.
    if (!run || !run->status.success()) return "<soxi failed>";
    std::string out = run->out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(VoiceSay, AKeptAnswerIsSavedAsWavAndMeasured) {
    // Kept sound is 24000 samples a second of 2 bytes each, or 48000 bytes a second: 72000 bytes
    // last 1.5 s and 24000 last 0.5 s.
    std::string pcm(72000, '\0');
    // The step 7 is odd, so the low byte runs through all 256 values before it repeats; lost or
    // swapped bytes would show.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);
    kept_audio_put("save-job", pcm);
    EXPECT_DOUBLE_EQ(voice_seconds("save-job"), 1.5);
    kept_audio_put("half", std::string(24000, '\x01'));
    EXPECT_DOUBLE_EQ(voice_seconds("half"), 0.5);
    EXPECT_DOUBLE_EQ(voice_seconds("never-kept"), 0.0);

    auto address = voice_save("save-job", folder());
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_TRUE(std::regex_match(*address, std::regex("local-media://[0-9a-f]{16}\\.wav"))) << *address;
    const fs::path file = media() / address->substr(std::string(agg::kMediaScheme).size());
    const std::string wav = stored(*address);
    ASSERT_EQ(wav.size(), 44 + pcm.size());
    EXPECT_EQ(wav.substr(44), pcm);
    // The sizes are little-endian: 0x11940 is the 72000 bytes of sound, and 0x11964 is 72036, the
    // same plus the 36 header bytes that follow the first size field. The format block says PCM,
    // one channel, 24000 samples and 48000 bytes a second, 2 bytes a sample, 16 bits.
    EXPECT_EQ(wav.substr(0, 44), "RIFF" + std::string("\x64\x19\x01\x00", 4) +
                                     "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0\xc0\x5d\0\0\x80\xbb\0\0\x02\0\x10\0", 20) +
                                     "data" + std::string("\x40\x19\x01\x00", 4));
    // An independent reader has to agree with the header, and its length with voice_seconds.
    EXPECT_EQ(soxi("-r", file), "24000");
    EXPECT_EQ(soxi("-c", file), "1");
    EXPECT_EQ(soxi("-b", file), "16");
    EXPECT_EQ(std::stod(soxi("-D", file)), voice_seconds("save-job"));
    // The entry stays; saving again names the same file.
    EXPECT_EQ(voice_save("save-job", folder()).value_or(""), *address);

    // An id that is not kept and an id kept with no sound are refused with different texts.
    EXPECT_EQ(voice_save("never-kept", folder()).error().message, "этот ответ уже не сохранить: звук не удержан");
    kept_audio_put("silent", "");
    EXPECT_EQ(voice_save("silent", folder()).error().message, "сохранять нечего: ответ без звука");
}

TEST(KeptAudio, TheNinthAnswerPushesOutTheOldest) {
    // Nine new ids fill all eight places whatever earlier tests left there, so nothing needs
    // clearing first.
    for (int i = 1; i <= 9; ++i) kept_audio_put("ninth-" + std::to_string(i), std::string(2, static_cast<char>(i)));
    EXPECT_FALSE(kept_audio_get("ninth-1"));
    EXPECT_DOUBLE_EQ(voice_seconds("ninth-1"), 0.0);
    // The refusal is about the sound and not about the path, so the unusable folder plays no part
    // in the outcome.
    EXPECT_EQ(voice_save("ninth-1", [] { return base::Result<fs::path>(fs::path("/nonexistent")); }).error().message,
              "этот ответ уже не сохранить: звук не удержан");
    for (int i = 2; i <= 9; ++i) EXPECT_TRUE(kept_audio_get("ninth-" + std::to_string(i))) << i;
    // Ids are compared exactly.
    EXPECT_FALSE(kept_audio_get("Ninth-2"));
}

}  // namespace
}  // namespace qn::models

/*
 * Checks the calls that spend the account key: video status, fetch and start, and audio jobs. Each
 * test scripts the fake service, makes the call, then compares both the result and the request the
 * fake received. Status and fetch send the key in a header, while the two job-starting calls put
 * it in the body. The tests steer the shared key store, the accepted offer version and the media
 * folder to show which checks stop a call before anything is sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agg/agg_fixture.h"
#include "agg/json_text.h"
#include "base/base64.h"

namespace qn::agg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AggTest;
using testing::J;
using testing::kTestKey;

// The error_code form turns a folder that does not exist into an empty list instead of an
// exception, so this works before anything was stored. Names are sorted because directory order is
// unspecified.
std::vector<std::string> media_files(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The job id is escaped as one path segment: "../x?y" becomes "..%2Fx%3Fy", so its slash and
// question mark cannot change the path or start a query. Absent numbers come back as null and an
// absent address as an empty string.
TEST_F(AggTest, VideoStatusSendsTheKeyHeaderOnTheEncodedPath) {
    fake->answer("GET", "/v1/ai/video/.*", {200, R"({"status":"failed","reserved_tokens":40,"error":{"message":"слишком длинно"}})"});
    auto status = agg_video_status("../x?y");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(base::json::write(*status),
              R"({"status":"failed","reserved_tokens":40.0,"charged_tokens":null,"charged_kopecks":null,"message":"слишком длинно","content_url":"","credits_left":null})");
    auto got = fake->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "/v1/ai/video/..%2Fx%3Fy");
    EXPECT_EQ(got[0].headers.at("x-qn-key"), kTestKey);

    // A 200 reply that is plain text is not an error; the text becomes the message and the status
    // stays empty.
    fake->answer("GET", "/v1/ai/video/.*", {200, "в очереди", "text/plain"});
    auto plain = agg_video_status("");
    EXPECT_EQ((*plain)["message"], "в очереди");
    EXPECT_EQ((*plain)["status"], "");
    EXPECT_EQ(fake->received().back().target, "/v1/ai/video/");
}

// An empty store and a store that fails both give 401 but with different sentences. The store's
// own technical text is not part of what the user gets.
TEST_F(AggTest, KeyedCommandsWithoutAKeyFailWith401AndSendNothing) {
    keys.values.clear();
    EXPECT_EQ(agg_video_status("j").error(), (AggErr{401, std::string(kNoKeyText), 0}));
    EXPECT_EQ(agg_video_fetch("j", folder()).error(), (AggErr{401, std::string(kNoKeyText), 0}));
    EXPECT_EQ(agg_audio({"k", "speech", "m", J("{}"), "", ""}, folder()).error().code, 401);
    EXPECT_EQ(agg_video_start({"k", "m"}).error().code, 401);
    keys.failure = "Cannot autolaunch D-Bus";
    EXPECT_EQ(agg_video_status("j").error(),
              (AggErr{401, "ключ учётной записи не прочитался: хранилище ключей системы не ответило", 0}));
    EXPECT_TRUE(fake->received().empty());
}

// The body asks for 30 s and the header for 60, and this call reports 30. A 401 with an empty body
// gets the fixed refused-key sentence.
TEST_F(AggTest, VideoStatusRefusalsUseTheBodyWaitOnly) {
    fakes::Answer refused{402, R"({"detail":"пополните счёт","retry_after_seconds":30})"};
    refused.headers = {{"Retry-After", "60"}};
    fake->answer("GET", "/v1/ai/video/.*", refused);
    EXPECT_EQ(agg_video_status("j").error(), (AggErr{402, "недостаточно средств: пополните счёт", 30}));
    fake->answer("GET", "/v1/ai/video/.*", {401, ""});
    EXPECT_EQ(agg_video_status("j").error(), (AggErr{401, std::string(kKeyRefusedText), 0}));
}

TEST_F(AggTest, FetchedVideoIsStoredUnderItsContentName) {
    // The length 12 is given because the literal starts with NUL bytes and would otherwise be read
    // as empty. It is split after \x18 because the f of "ftyp" is a hex digit and would join the
    // escape.
    const std::string mp4 = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(5000, 'v');
    // The file is served under both the escaped and the plain path, so the test does not depend on
    // which form the fake matches.
    fake->serve_file("/v1/ai/video/job%201/content", fakes::FileRoute(mp4));
    fake->serve_file("/v1/ai/video/job 1/content", fakes::FileRoute(mp4));
    auto first = agg_video_fetch("job 1", folder());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->starts_with("local-media://"));
    const std::string name = first->substr(14);
    EXPECT_TRUE(name.ends_with(".mp4") && name.size() == 20) << name;
    EXPECT_EQ(media_files(media()), std::vector<std::string>{name});
    std::ifstream in(media() / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mp4);
    // Fetching the same bytes again gives the same address and leaves a single file.
    EXPECT_EQ(agg_video_fetch("job 1", folder()).value(), *first);
    EXPECT_EQ(media_files(media()), std::vector<std::string>{name});
    EXPECT_EQ(fake->received().back().headers.at("x-qn-key"), kTestKey);
}

// Three ways to fail: a body cut at half its 100000 bytes, an empty one, and a 404. The folder is
// checked once at the end, so a partial file left by any of them would show.
TEST_F(AggTest, BrokenOrEmptyVideoLeavesNothingBehind) {
    fakes::FileRoute cut(std::string(100000, 'v'));
    cut.cut_after = 50000;
    fake->serve_file("/v1/ai/video/cut/content", cut);
    auto broken = agg_video_fetch("cut", folder());
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.starts_with("ролик не дочитался: ")) << broken.error().message;
    fake->answer("GET", "/v1/ai/video/empty/content", {200, "", "video/mp4"});
    EXPECT_EQ(agg_video_fetch("empty", folder()).error(), local_error("сервер отдал пустой ролик"));
    fake->answer("GET", "/v1/ai/video/gone/content", {404, R"({"detail":"нет такого"})"});
    EXPECT_EQ(agg_video_fetch("gone", folder()).error(), (AggErr{404, "сервер отказал: нет такого", 0}));
    EXPECT_TRUE(media_files(media()).empty());
}

TEST_F(AggTest, AudioJobSendsTheKeyInTheBodyAndStoresTheAudio) {
    const std::string wav = "RIFF....WAVEfmt ";
    // The base64 text is wrapped in spaces and a newline, and the audio must still be stored:
    // whitespace around the value is tolerated. The inner \n stays a JSON escape because the
    // literal is raw.
    fake->answer("POST", "/v1/ai/audio",
                 {200, R"({"result":{"text":"привет","audio_b64":"  )" + base::base64::encode(wav) +
                           R"(\n","mime_type":"audio/wav"},"characters":6,"seconds":1.5,"credits_charged":2,"credits_left":98,"token_rate_kopecks":3})"});
    auto answer = agg_audio({" k ", "speech", "tts-1", base::json::Value(), "", ""}, folder());
    ASSERT_TRUE(answer) << answer.error().message;
    const std::string audio = (*answer)["audio"];
    EXPECT_TRUE(audio.starts_with("local-media://") && audio.ends_with(".wav")) << audio;
    EXPECT_EQ(base::json::write(*answer),
              R"({"audio":")" + audio + R"(","text":"привет","characters":6,"seconds":1.5,"tokens_charged":null,"credits_charged":2,"credits_left":98,"token_rate_kopecks":3})");
    auto got = only("/v1/ai/audio");
    // Audio jobs carry the key in the body, so the header must be absent. Params given as a
    // default Value go out as {}.
    EXPECT_FALSE(got.headers.contains("x-qn-key"));
    EXPECT_EQ(J(got.body.c_str()), J(R"({"key":"test-key-5f1e","idempotency_key":" k ","kind":"speech","model":"tts-1","params":{}})"));
}

// The checks run in a fixed order: the offer, then the idempotency key, then the sound file. Each
// step below satisfies the earlier checks to reach the next one. Offer "1.0" is refused just like
// no offer, and "1.1" passes.
TEST_F(AggTest, AudioJobChecksComeBeforeAnyRequest) {
    testing::set_offer(std::nullopt);
    EXPECT_EQ(agg_audio({"k", "speech", "m", J("{}"), "", ""}, folder()).error(), (AggErr{451, "legal:offer", 0}));
    testing::set_offer("1.0");
    EXPECT_EQ(agg_audio({"k", "speech", "m", J("{}"), "", ""}, folder()).error(), (AggErr{451, "legal:offer", 0}));
    testing::set_offer("1.1");
    EXPECT_EQ(agg_audio({" \t", "speech", "m", J("{}"), "", ""}, folder()).error(),
              local_error("внутренняя ошибка: запрос без ключа идемпотентности"));
    fs::create_directories(media());
    // The file really exists, so the refusal comes from the address leading out of the media
    // folder and not from a failed open.
    std::ofstream(dir_ / "outside.mp3") << "ID3";
    auto out = agg_audio({"k", "transcribe", "m", J("{}"), "local-media://../../outside.mp3", ""}, folder());
    EXPECT_EQ(out.error(), local_error("звук не прочитался: адрес звука ведёт вне папки медиа"));
    std::ofstream(media() / "empty.wav").flush();
    EXPECT_EQ(agg_audio({"k", "transcribe", "m", J("{}"), "local-media://empty.wav", ""}, folder()).error(),
              local_error("файл звука пуст"));
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(AggTest, TranscriptionAttachesTheSoundOnlyToObjectParams) {
    fake->answer("POST", "/v1/ai/audio", {200, R"({"result":{"text":"слова"}})"});
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the call reads them.
    std::ofstream(dir_ / "voice.OGG", std::ios::binary) << "OggS";
    const std::string path = (dir_ / "voice.OGG").string();
    // The sound replaces the old "audio" member, "lang" is kept, and the format comes from the
    // file's extension in lower case: voice.OGG gives "ogg".
    auto answer = agg_audio({"k", "transcribe", "m", J(R"({"audio":"old","lang":"ru"})"), path, ""}, folder());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["audio"], "");
    EXPECT_EQ((*answer)["text"], "слова");
    // Array params have no place for the sound and go out unchanged, even with a format given.
    agg_audio({"k", "transcribe", "m", J("[1]"), path, ".WAV"}, folder()).value();
    // The kind is matched by exact case: "Transcribe" attaches nothing, so the path "nowhere"
    // causes no error.
    agg_audio({"k", "Transcribe", "m", J(R"({"a":1})"), "nowhere", ""}, folder()).value();
    auto got = fake->received("/v1/ai/audio");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(J(got[0].body.c_str())["params"], J(R"({"audio":"T2dnUw==","format":"ogg","lang":"ru"})"));
    EXPECT_EQ(J(got[1].body.c_str())["params"], J("[1]"));
    EXPECT_EQ(J(got[2].body.c_str())["params"], J(R"({"a":1})"));
}

TEST_F(AggTest, AudioAnswersThatCannotBeStored) {
    fakes::Answer limited{429, "{}"};
    limited.headers = {{"Retry-After", "60"}};
    // Replies are handed out in this order, so the four calls below must keep theirs. A newline
    // inside the base64 is an error, unlike whitespace around it. An empty audio value is also an
    // error, yet a reply with no audio at all succeeds with defaults.
    fake->answer_sequence("POST", "/v1/ai/audio",
                          {{200, R"({"result":{"audio_b64":"QU\nJD"}})"}, {200, R"({"result":{"audio_b64":""}})"},
                           {200, "oops", "text/plain"}, limited});
    auto broken = agg_audio({"k", "music", "m", J("{}"), "", ""}, folder());
    EXPECT_TRUE(broken.error().message.starts_with("звук пришёл нечитаемым: ")) << broken.error().message;
    EXPECT_EQ(agg_audio({"k", "music", "m", J("{}"), "", ""}, folder()).error(), local_error("сервер отдал пустой звук"));
    EXPECT_EQ(base::json::write(agg_audio({"k", "music", "m", J("{}"), "", ""}, folder()).value()),
              R"({"audio":"","text":"","characters":0,"seconds":0.0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"token_rate_kopecks":0})");
    EXPECT_EQ(agg_audio({"k", "music", "m", J("{}"), "", ""}, folder()).error(), (AggErr{429, "лимит генераций достигнут", 60}));
}

// The array form is positional: key, kind, model, params, sound, format. The format may be left
// off and is then empty. Two elements are too few, seven too many, and an object needs its
// idempotency key.
TEST_F(AggTest, AudioRequestArgumentForms) {
    auto array = AudioReq::from_json(J(R"(["k","transcribe","m",null,"local-media://a.wav"])"));
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->audio_ref, "local-media://a.wav");
    EXPECT_EQ(array->format, "");
    EXPECT_FALSE(AudioReq::from_json(J(R"(["k","transcribe"])")));
    EXPECT_FALSE(AudioReq::from_json(J(R"(["k","t","m",null,"","","7th"])")));
    EXPECT_FALSE(AudioReq::from_json(J(R"({"kind":"speech","model":"m"})")));
}

// A 302 counts as a refusal. Following it would send the account key on to whatever address the
// Location header names, so /elsewhere must see no request, from the GET or the POST.
TEST_F(AggTest, KeyedRequestsFollowNoRedirectAndKeepTheirTimeOut) {
    fakes::Answer moved{302, ""};
    moved.headers = {{"Location", fake->base_url() + "/elsewhere"}};
    fake->answer("GET", "/v1/ai/video/j", moved);
    fake->answer("GET", "/elsewhere", {200, R"({"status":"completed"})"});
    EXPECT_EQ(agg_video_status("j").error(), (AggErr{302, "сервер отказал", 0}));
    fake->answer("POST", "/v1/ai/video", moved);
    EXPECT_EQ(agg_video_start({"k", "veo", std::nullopt}).error(), (AggErr{302, "сервер отказал", 0}));
    EXPECT_TRUE(fake->received("/elsewhere").empty());

    fakes::Answer slow{200, "{}"};
    slow.delay = 2500ms;  // beyond 20 s at a tenth
    fake->answer("GET", "/v1/ai/video/slow", slow);
    // The 20 s bound lasts 2 s at this scale, so the reply due after 2.5 s comes too late and the
    // error has no HTTP code.
    auto late = agg_video_status("slow");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, 0);
    EXPECT_EQ(late.error().message, "сервер недоступен: net:timeout");
}

// The base is 60 s plus 8 s for each mebibyte begun. One byte gives 68; 1048577 bytes begin a
// second mebibyte and give 76. At 105 MiB the sum is exactly 900, and 200 MiB would reach 1660 but
// is held at 900.
TEST(VideoStartTimeout, GrowsPerStartedMebibyteUpTo900Seconds) {
    struct Case { std::size_t bytes; long seconds; };
    for (auto c : {Case{0, 60}, Case{1, 68}, Case{1048576, 68}, Case{1048577, 76}, Case{105u << 20, 900},
                   Case{200u << 20, 900}}) {
        EXPECT_EQ(video_start_timeout(c.bytes).count(), c.seconds) << c.bytes;
    }
}

TEST_F(AggTest, VideoStartSendsTheBodyInOrderAndAnswersTheJob) {
    fake->answer("POST", "/v1/ai/video", {202, R"({"job_id":"v-1","reserved_tokens":12})"});
    auto started = agg_video_start({" k ", "veo", std::nullopt});
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(base::json::write(*started), R"({"job_id":"v-1","status":"pending","reserved_tokens":12.0})");
    auto got = only("/v1/ai/video");
    // Compared as raw text, so the order of the members counts here. Params left out are sent as
    // {}, and a reply without a status is answered as "pending".
    EXPECT_EQ(got.body, R"({"idempotency_key":" k ","key":"test-key-5f1e","model":"veo","params":{}})");
    EXPECT_FALSE(got.headers.contains("x-qn-key"));

    fakes::Answer refused{429, R"({"retry_after_seconds":12.5})"};
    refused.headers = {{"Retry-After", "5"}};
    // A numeric job_id and a reply that is not JSON both count as a job without a name. For the
    // 429 the header's 5 is reported rather than the body's 12.5, and the 451 drops its hint
    // altogether.
    fake->answer_sequence("POST", "/v1/ai/video", {{200, R"({"job_id":7})"}, {200, "nope"}, refused,
                                                    {451, R"({"retry_after_seconds":30})"}});
    const AggErr unnamed = local_error("сервер принял задание, но не назвал его номера");
    EXPECT_EQ(agg_video_start({"k", "veo", J("[1]")}).error(), unnamed);
    EXPECT_EQ(agg_video_start({"k", "veo", J("3")}).error(), unnamed);
    EXPECT_EQ(agg_video_start({"k", "veo", std::nullopt}).error(), (AggErr{429, "лимит генераций достигнут", 5}));
    EXPECT_EQ(agg_video_start({"k", "veo", std::nullopt}).error(), (AggErr{451, "сервер отказал", 0}));
    auto all = fake->received("/v1/ai/video");
    // The successful first call plus the four refused ones. The array and the number given as
    // params went out as they were, without being turned into objects.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(J(all[1].body.c_str())["params"], J("[1]"));
    EXPECT_EQ(J(all[2].body.c_str())["params"], J("3"));
}

// The offer is checked before the key: the first call has a good key and still gets 451. Neither
// call may reach the service.
TEST_F(AggTest, VideoStartChecksTheOfferAndTheIdempotencyKeyFirst) {
    testing::set_offer(std::nullopt);
    EXPECT_EQ(agg_video_start({"k", "veo", std::nullopt}).error(), (AggErr{451, "legal:offer", 0}));
    testing::set_offer("1.1");
    EXPECT_EQ(agg_video_start({"  ", "veo", std::nullopt}).error(),
              local_error("внутренняя ошибка: запрос без ключа идемпотентности"));
    EXPECT_TRUE(fake->received().empty());
}

// The account key goes out with these requests, so a plain http base yields an error instead of a
// URL.
TEST(KeyedAddress, OnlyHttpsCarriesTheKey) {
    EXPECT_EQ(keyed_url("https://svc", "/v1/ai/audio").value(), "https://svc/v1/ai/audio");
    EXPECT_FALSE(keyed_url("http://svc", "/v1/ai/audio"));
}

}  // namespace
}  // namespace qn::agg

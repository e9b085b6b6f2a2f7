// The streamed voice turn against the service's double.
#include "models/voice_stream.h"

#include <gtest/gtest.h>

#include <thread>

#include "agg/generate_double.h"
#include "agg/json_text.h"
#include "base/base64.h"
#include "models/voice_audio.h"
#include "models/voice_fixture.h"

namespace qn::models {
namespace {

using agg::testing::eventually;
using agg::testing::J;
using agg::testing::kTestKey;
using fakes::ChatScript;
using fakes::sse_body;
using fakes::voice_delta;
using fakes::voice_done;

// Runs whole streamed turns against scripted event streams and compares three results of each: the
// deltas handed to the callback, the final answer, and the sound kept under the job's id. run_into
// fills a Turn from voice_stream_turn, and run does so for tests that simply wait for the end. The
// stop test runs the turn on a second thread and watches it through seen(), so the deltas are
// guarded by the lock; the answer is not, and may be read only after the turn has returned. Kept
// sound outlives its turn, so job ids are chosen per case.
struct Turn {
    // Starts as a failure, so a turn that was never run cannot pass for a good one.
    base::Result<VoiceAnswer> answer{base::fail("not run")};
    std::vector<VoiceDelta> deltas;
    // Held by pointer because a mutex can be neither copied nor moved, while run returns its Turn
    // by value.
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();  // the deltas are read while the turn runs
    std::size_t seen() {
        std::lock_guard guard(*lock);
        return deltas.size();
    }
};

class VoiceStream : public testing::VoiceTest {
protected:
    // Fills a Turn owned by the caller, so that another thread can look at it while the call is
    // still blocked here. The answer is assigned only when voice_stream_turn returns; the deltas
    // grow during the call.
    void run_into(Turn& t, const std::string& job, std::stop_token stop = {}, const VoiceStreamLimits& limits = {}) {
        VoiceReq req;
        req.job = job;
        // Derived from the job, so the request body checked later can be tied to its turn.
        req.idempotency_key = "idem-" + job;
        req.text = "Который час?";
        t.answer = voice_stream_turn(req, [&](const VoiceDelta& d) {
            std::lock_guard guard(*t.lock);
            t.deltas.push_back(d);
        }, stop, limits);
    }
    Turn run(const std::string& job, const VoiceStreamLimits& limits = {}) {
        Turn t;
        run_into(t, job, {}, limits);
        return t;
    }
};

std::string b64(std::string_view bytes) { return base::base64::encode(bytes); }

TEST_F(VoiceStream, PiecesGoOutInOrderTheAudioIsKept) {
    // Of these eleven events five reach the callback. The empty deltas, the unknown member and the
    // broken JSON are passed over without an error, and the done event fills in the charges
    // without ending the reading: the sound after it still counts.
    const std::string body = sse_body({
        R"({"delta":{}})",                 // nothing to show: no event, start stays for the next
        voice_delta("", ""),
        voice_delta("Сейчас "),
        voice_delta("", b64("\x01\x02\x03\x04")),
        "[DONE]",                          // does not end the reading
        voice_delta("полдень.", b64("\x05\x06")),
        voice_delta("", "not base64!"),    // goes out, adds no sound
        R"({"other":1})",
        "not json",
        voice_done(3, 1, 99),
        voice_delta("", b64("\x07\x08")),
    });
    // Whole, then cut at every byte: the same turn either way.
    for (std::size_t size : {body.size(), std::size_t{1}}) {
        voice->stream(ChatScript::split(body, size));
        // The size is part of the id, so the second pass cannot find the sound kept by the first.
        const std::string job = "stream-order-" + std::to_string(size);
        Turn t = run(job);
        ASSERT_TRUE(t.answer) << t.answer.error().message;
        // A streamed answer names no audio file, although it counts 4 + 2 + 2 = 8 bytes of sound;
        // the sound itself is in the kept audio.
        EXPECT_EQ(base::json::write(voice_result_json(*t.answer)),
                  R"({"text":"Сейчас полдень.","audio":"","pcm_bytes":8,"tokens_charged":3.0,"credits_charged":1,"credits_left":99,"done":true})");
        ASSERT_EQ(t.deltas.size(), 5u);
        std::vector<std::string> events;
        for (const auto& d : t.deltas) events.push_back(voice_delta_json(d));
        const std::vector<std::string> expected = {
            R"({"job":")" + job + R"(","text":"Сейчас ","start":true})",
            R"({"job":")" + job + R"(","audio":"AQIDBA==","start":false})",
            R"({"job":")" + job + R"(","text":"полдень.","audio":"BQY=","start":false})",
            R"({"job":")" + job + R"(","audio":"not base64!","start":false})",
            R"({"job":")" + job + R"(","audio":"Bwg=","start":false})",
        };
        EXPECT_EQ(events, expected);
        // The decoded pieces are joined in order of arrival, and the piece that is no base64
        // leaves no gap.
        EXPECT_EQ(kept_audio_get(job), std::optional<std::string>("\x01\x02\x03\x04\x05\x06\x07\x08"));
    }

    const auto sent = fake->received(fakes::kVoiceStreamPath);
    // One request for each of the two turns: neither was sent twice.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].headers.at("accept"), "text/event-stream");
    EXPECT_EQ(sent[0].headers.count("x-qn-key"), 0u);
    EXPECT_EQ(sent[0].body, R"({"idempotency_key":"idem-stream-order-)" + std::to_string(body.size()) +
                                R"(","key":")" + kTestKey + R"(","params":{"text":"Который час?"}})");
}

TEST_F(VoiceStream, HowATurnEnds) {
    // All the pieces go out before the connection breaks, so the delta is delivered with its sound
    // and the turn fails afterwards.
    ChatScript cut = ChatScript::split(sse_body({voice_delta("часть", b64("\x01\x02"))}), 7);
    cut.mode = ChatScript::Mode::cut;
    // A server may repeat the key in its error text; the refusal must show "…" in its place.
    const std::string echo = std::string("ключ ") + kTestKey + " не подходит";
    struct Case {
        const char* name;
        ChatScript script;
        std::string outcome;  // the answer's JSON, or the error text
        std::size_t deltas;
    };
    // A stream that merely ends is a success with done false, even if it held no events at all.
    // Within one event, error goes before delta and delta before done. A later done replaces an
    // earlier one: true has no charges to read, so the 4, 2 and 8 before it are gone. An event
    // that lacks its closing blank line is dropped, which costs that turn both its charges and its
    // done. After an error event nothing more is delivered, so "b" is not counted.
    const Case cases[] = {
        {"no done event", ChatScript::whole(200, sse_body({voice_delta("Да")}), "text/event-stream"),
         R"({"text":"Да","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":false})", 1},
        {"plain JSON instead of events", ChatScript::whole(200, R"({"result":{"text":"x"}})"),
         R"({"text":"","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":false})", 0},
        {"a delta beside done is a delta", ChatScript::whole(200, sse_body({R"({"delta":{"text":"a"},"done":{"credits_left":5}})"})),
         R"({"text":"a","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":false})", 1},
        {"done that is no object", ChatScript::whole(200, sse_body({voice_done(4, 2, 8), R"({"done":true})"})),
         R"({"text":"","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":true})", 0},
        {"the last event without its blank line", ChatScript::whole(200, sse_body({voice_delta("a"), voice_done(1, 1, 1)}, true)),
         R"({"text":"a","audio":"","pcm_bytes":0,"tokens_charged":null,"credits_charged":0,"credits_left":0,"done":false})", 1},
        {"an error event", ChatScript::split(sse_body({voice_delta("a"), R"({"error":{"message":" занят "}})", voice_delta("b")}), 5),
         " занят ", 1},
        {"an error string beside a delta", ChatScript::whole(200, sse_body({R"({"error":"нет","delta":{"text":"a"}})"})), "нет", 0},
        {"an error of another kind", ChatScript::whole(200, sse_body({R"({"error":7})"})), "сервер отказал", 0},
        {"an error that echoes the key", ChatScript::whole(200, sse_body({nlohmann::json{{"error", echo}}.dump()})),
         "ключ … не подходит", 0},
        {"a refusal", ChatScript::whole(402, R"({"detail":"пополните счёт"})"), "недостаточно средств: пополните счёт", 0},
        {"a refusal without a body", ChatScript::whole(503, "", "text/plain"),
         "не получилось сгенерировать, попробуйте ещё раз", 0},
        {"cut mid-body", cut, "оборвался ответ: ", 1},
    };
    for (const auto& c : cases) {
        voice->stream(c.script);
        // Each case has an id of its own; otherwise the check that nothing was kept could meet
        // another turn's sound.
        const std::string job = std::string("ends-") + c.name;
        Turn t = run(job);
        const std::string got = t.answer ? base::json::write(voice_result_json(*t.answer)) : t.answer.error().message;
        if (c.outcome.ends_with(": ")) {
            EXPECT_TRUE(got.starts_with(c.outcome) && got.size() > c.outcome.size()) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.name;
        }
        EXPECT_EQ(t.deltas.size(), c.deltas) << c.name;
        // A failed turn keeps nothing, even the sound that came before its failure.
        EXPECT_FALSE(kept_audio_get(job)) << c.name;
    }
}

TEST_F(VoiceStream, BoundsOfTheTurn) {
    // The members are the time limit, the text bound and the audio bound, the last two in bytes.
    // An empty time limit leaves the usual one in force.
    const VoiceStreamLimits small{std::nullopt, 1000, 3000};
    const VoiceStreamLimits short_time{std::chrono::milliseconds(300)};
    // Three such pieces decode to 3600 bytes, past the bound of 3000, though each alone is well
    // within it.
    const std::string sound = b64(std::string(1200, '\x01'));
    struct Case {
        const char* name;
        ChatScript script;
        std::string error;
        VoiceStreamLimits limits;
    };
    ChatScript silent = ChatScript::whole(200, sse_body({voice_delta("a")}), "text/event-stream");
    // The stream stays open and says nothing after its one event, so only the time limit can end
    // the turn.
    silent.mode = ChatScript::Mode::silent;
    // The bounds apply to the sum over the turn: 600 + 401 is 1001 bytes of text, one too many.
    // The limit also covers the turn as a whole: twelve pieces 100 ms apart need over a second,
    // and their steady arrival does not extend the 300 ms.
    const Case cases[] = {
        {"text past its bound", ChatScript::whole(200, sse_body({voice_delta(std::string(600, 'a')), voice_delta(std::string(401, 'b'))})),
         "оборвался ответ: текст ответа больше 1000 байт", small},
        {"audio past its bound", ChatScript::whole(200, sse_body({voice_delta("", sound), voice_delta("", sound), voice_delta("", sound)})),
         "оборвался ответ: звук ответа больше 3000 байт", small},
        {"a stream still running at the limit", silent, "оборвался ответ: Operation timed out", short_time},
        {"a spoken answer longer than the limit", fakes::slow_audio(12, 4800, std::chrono::milliseconds(100)),
         "оборвался ответ: Operation timed out", short_time},
    };
    for (const auto& c : cases) {
        voice->stream(c.script);
        Turn t = run(std::string("bounds-") + c.name, c.limits);
        ASSERT_FALSE(t.answer) << c.name;
        // Only the beginning is compared, since the transport's own text may go on after it.
        EXPECT_TRUE(t.answer.error().message.starts_with(c.error)) << c.name << ": " << t.answer.error().message;
        EXPECT_FALSE(kept_audio_get(std::string("bounds-") + c.name)) << c.name;
    }
    // Within the limit the same pace is a whole answer (60 s here are 6).
    std::string pcm;
    // The double also writes the sound it is going to send into pcm, which gives the kept audio
    // something to be compared with: 3 pieces of 4800 bytes, 14400 in all.
    voice->stream(fakes::slow_audio(3, 4800, std::chrono::milliseconds(100), &pcm));
    Turn t = run("bounds-short");
    ASSERT_TRUE(t.answer) << t.answer.error().message;
    EXPECT_EQ(t.answer->pcm_bytes, 3 * 4800);
    EXPECT_EQ(kept_audio_get("bounds-short"), pcm);
}

TEST_F(VoiceStream, NothingIsSentWithoutTheOfferOrTheKey) {
    agg::testing::set_offer(std::nullopt);
    Turn t = run("no-offer");
    ASSERT_FALSE(t.answer);
    EXPECT_EQ(t.answer.error().message, "legal:offer");
    // Acceptance counts for one version of the offer: "1.0" is refused like no acceptance at all,
    // while "1.1" lets the turn go on.
    agg::testing::set_offer("1.0");
    EXPECT_EQ(run("old-offer").answer.error().message, "legal:offer");

    agg::testing::set_offer("1.1");
    // With the offer accepted again, the missing key is the only reason left to refuse. The check
    // below then covers all three turns.
    keys.values.clear();
    EXPECT_EQ(run("no-key").answer.error().message, agg::kNoKeyText);
    EXPECT_TRUE(fake->received(fakes::kVoiceStreamPath).empty());
}

TEST_F(VoiceStream, AStopEndsTheTurnAtOnceKeepingNothing) {
    // Stopped while the stream runs, and before the answer's head arrived.
    ChatScript running = ChatScript::whole(200, sse_body({voice_delta("a", b64("\x01\x02"))}), "text/event-stream");
    // After its one event the stream neither ends nor breaks.
    running.mode = ChatScript::Mode::silent;
    voice->stream(running);
    // The pass with the running stream comes first, because the second pass replaces the
    // programmed answer with the late one.
    for (const bool before_head : {false, true}) {
        if (before_head) {
            fakes::Answer late(200, sse_body({voice_delta("late")}), "text/event-stream");
            late.delay = std::chrono::minutes(10);  // the fake's end cuts it short
            fake->answer("POST", fakes::kVoiceStreamPath, late);
        }
        // Without this the second pass would see the first one's request and could stop its turn
        // before anything was sent.
        fake->clear_received();
        std::stop_source stop;
        Turn t;
        std::thread turn([&] { run_into(t, "stopped", stop.get_token()); });
        // Expected, not asserted: the turn's thread is joined below either way.
        EXPECT_TRUE(eventually([&] { return !fake->received(fakes::kVoiceStreamPath).empty(); }));
        if (!before_head) {
            // Waits for the delta as well, so the stop surely falls after the body has begun.
            EXPECT_TRUE(eventually([&] { return t.seen() > 0; }));
        }
        // Before the head the answer is ten minutes away, after it the stream
        // falls silent: only the stop ends the turn.
        stop.request_stop();
        // From here on the answer can be read without the lock, as the thread that wrote it is
        // gone.
        turn.join();
        ASSERT_FALSE(t.answer);
        EXPECT_EQ(t.answer.error().message, "Запрос отменён");
        // The first pass did deliver its delta, with two bytes of sound, and the stop must still
        // leave nothing kept.
        EXPECT_EQ(t.deltas.size(), before_head ? 0u : 1u);
        EXPECT_FALSE(kept_audio_get("stopped"));
    }
}

TEST_F(VoiceStream, KeptAudioByJob) {
    const auto with_audio = [](std::string_view bytes) {
        return ChatScript::whole(200, sse_body({voice_delta("", b64(bytes))}), "text/event-stream");
    };
    voice->stream(with_audio("\x01\x01"));
    ASSERT_TRUE(run("kept-a").answer);
    // A turn without sound succeeds but does not touch what an earlier turn kept under the same
    // job.
    voice->stream(ChatScript::whole(200, sse_body({voice_delta("без звука")}), "text/event-stream"));
    Turn silent = run("kept-a");
    ASSERT_TRUE(silent.answer);
    EXPECT_EQ(silent.answer->pcm_bytes, 0);
    EXPECT_EQ(kept_audio_get("kept-a"), std::optional<std::string>("\x01\x01"));  // left in place
    // This script answers two turns, the one below and the nameless one after it. New sound
    // replaces the old and is not added to it: 4 bytes are kept, not 6.
    voice->stream(with_audio("\x02\x02\x02\x02"));
    ASSERT_TRUE(run("kept-a").answer);
    EXPECT_EQ(kept_audio_get("kept-a"), std::optional<std::string>("\x02\x02\x02\x02"));  // replaced

    // A turn without a job is run and kept like any other, under the empty id.
    Turn nameless = run("");
    ASSERT_TRUE(nameless.answer);
    ASSERT_EQ(nameless.deltas.size(), 1u);
    EXPECT_EQ(nameless.deltas[0].job, "");
    EXPECT_EQ(kept_audio_get(""), std::optional<std::string>("\x02\x02\x02\x02"));
}

}  // namespace
}  // namespace qn::models

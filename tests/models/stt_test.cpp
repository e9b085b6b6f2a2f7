// Speech to text against the transcription server's double: the upload's
// exact bytes, the size bound, the replies and failures, the probe, and a
// real recogniser reading what was uploaded.
#include "models/stt.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/file_io.h"
#include "base/process.h"
#include "common/temp_folder.h"
#include "fakes/fake_transcriber.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;
using fakes::FakeTranscriber;

// Reads test data from the source tree, so the working directory doesn't matter. A file that can't
// be read fails the test by name and yields an empty string, letting the caller go on without a
// crash.
std::string source_file(const std::string& name) {
    auto bytes = base::file_io::read_all(fs::path(QN_SOURCE_DIR) / "tests/models/data" / name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? *bytes : std::string();
}

class Stt : public qn::testing::TempFolderTest {
protected:
    // Writes a file into the test's temporary folder and returns its path. A failed write is
    // reported, but the path is returned all the same.
    fs::path file(const std::string& name, const std::string& bytes) const {
        const fs::path path = dir_ / name;
        EXPECT_EQ(base::file_io::write_file(path, bytes), 0);
        return path;
    }
    // Calls `stt_run` on the test's own thread with a default stop token, which can never be
    // triggered. Tests that need a stop call `stt_run` directly.
    base::Result<SttText> run(const fs::path& path, const std::string& base_url,
                              std::optional<std::string> language = std::nullopt, SttLimits limits = {}) {
        return stt_run(SttTranscribeArgs{path.string(), base_url, std::move(language), std::nullopt}, {}, limits);
    }

    // GoogleTest builds a new fixture for each test, so uploads and received requests are counted
    // from zero in each.
    FakeTranscriber server;
};

TEST_F(Stt, TheUploadIsTheExactMultipartBody) {
    const fs::path wav = file("speech.wav", source_file("stt_speech.wav"));
    server.reply(200, R"({"text":"  привет мир  "})");
    // The address and the language carry stray blanks, and the address three closing slashes. The
    // path checked below shows that they were dropped before the endpoint was appended.
    auto text = run(wav, " \t" + server.base_url() + "///", " ru ");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->text, "привет мир");
    EXPECT_EQ(text->via, "local");

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The boundary is a fixed string, which is what allows the whole body to be compared with a
    // stored one. A change to the boundary, the file name, the language or the order of the parts
    // needs a new golden file.
    EXPECT_EQ(uploads[0].content_type, "multipart/form-data; boundary=qnm-K21-boundary-8f2a41c7");
    EXPECT_EQ(uploads[0].body, source_file("stt_upload.golden"));
    EXPECT_EQ(uploads[0].fault, "");
    EXPECT_EQ(server.service().received().back().path, "/v1/audio/transcriptions");
    EXPECT_EQ(server.service().received().back().headers.count("x-qn-key"), 0u);

    // Without a language there are two parts.
    for (const std::optional<std::string>& language : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
        // A language of blanks only counts as none: after trimming, no part is sent for it, just
        // as for an absent one.
        ASSERT_TRUE(run(wav, server.base_url(), language));
        const auto last = server.uploads().back();
        EXPECT_EQ(last.parts.size(), 2u);
        EXPECT_EQ(last.parts.count("language"), 0u);
        EXPECT_EQ(last.parts.at("file").content, source_file("stt_speech.wav"));
        EXPECT_EQ(last.parts.at("file").filename, "speech.wav");
        EXPECT_EQ(last.parts.at("model").content, "whisper-1");
    }
}

TEST_F(Stt, TheSizeBound) {
    const fs::path at_bound = dir_ / "bound.wav";
    ASSERT_EQ(base::file_io::write_file(at_bound, "RIFF"), 0);
    // Grows the four bytes to exactly the bound, the added bytes reading as zeros. The bound is
    // inclusive: this size is uploaded whole, and one byte more is refused.
    fs::resize_file(at_bound, kSttMaxBytes);
    ASSERT_TRUE(run(at_bound, server.base_url()));
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].parts.at("file").content.size(), kSttMaxBytes);

    fs::resize_file(at_bound, kSttMaxBytes + 1);
    // Forgets the accepted upload, so that an empty list afterwards proves the refusal came before
    // any request.
    server.service().clear_received();
    auto refused = run(at_bound, server.base_url());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Запись слишком длинная для распознавания. Скажите короче.");
    EXPECT_TRUE(server.service().received().empty());
}

TEST_F(Stt, RepliesAndFailures) {
    const fs::path wav = file("speech.wav", "RIFF-data");
    const fs::path empty = file("empty.wav", "");
    // A port with no listener, so the connection itself fails and no HTTP status is ever received.
    const std::string closed = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    const std::string no_address = std::string(kSttNoAddress);
    struct Case {
        const char* name;
        fs::path path;
        std::string base_url;
        int status;
        std::string body;
        std::string outcome;  // the text, or the error text
    };
    const std::string advice =
        "Сервер распознавания ответил «нет такого адреса». Это не whisper-server: он отвечает по "
        "/v1/audio/transcriptions. Проверьте адрес в «Настройки → ИИ → Тувра».";
    const std::string base = server.base_url();
    // The order of the checks shows in the cases with two faults: a missing or empty recording is
    // reported even when the address is blank as well. For cases that never reach the server, the
    // status and body are only fillers.
    const Case cases[] = {
        {"missing file, no address either", dir_ / "none.wav", "", 200, "", "записи нет на диске"},
        {"a folder", dir_, base, 200, "", "записи нет на диске"},
        {"empty file", empty, "", 200, "", "запись пустая — микрофон не дал ни одного отсчёта"},
        {"blank address", wav, " / ", 200, "", no_address},
        {"nobody listening", wav, closed, 200, "", "Сервер распознавания не отвечает по адресу " + closed + ". Запущен ли он? ("},
        {"text with blanks", wav, base, 200, R"({"text":"  слово  "})", "слово"},
        {"blank text, a transcription", wav, base, 200, R"({"text":" ","transcription":" слово "})", "слово"},
        {"text of another kind", wav, base, 200, R"({"text":5})", std::string(kSttNoWords)},
        {"no JSON", wav, base, 200, "hello", std::string(kSttNoWords)},
        {"not found", wav, base, 404, "", advice},
        {"too large by status", wav, base, 413, "<html>big</html>", std::string(kSttTooLong)},
        {"too large by message", wav, base, 500, R"({"error":{"message":"File Too Large for model"}})", std::string(kSttTooLong)},
        {"another message", wav, base, 500, R"({"error":{"message":"  модель не загружена "}})",
         "Распознавание не удалось: модель не загружена"},
        {"bare status", wav, base, 502, "", "Распознавание не удалось: сервер ответил 502."},
    };
    for (const auto& c : cases) {
        // The content type follows the body: one that opens with a brace is sent as JSON, anything
        // else, the empty body included, as plain text.
        server.reply(c.status, c.body, c.body.starts_with("{") ? "application/json" : "text/plain");
        // The server is shared by all cases and its list keeps growing, so a case that must send
        // nothing is judged by an unchanged count, not by an empty list.
        const std::size_t before = server.service().received().size();
        auto text = run(c.path, c.base_url);
        const std::string got = text ? text->text : text.error().message;
        // An expected text that ends in an open bracket is only a beginning. The transfer's own
        // reason follows it and may vary, so just the start and the closing bracket are compared.
        if (c.outcome.ends_with("(")) {
            EXPECT_TRUE(got.starts_with(c.outcome) && got.ends_with(")")) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.outcome) << c.name;
        }
        // The recording and the address are checked before anything is sent.
        if (c.path != wav) {
            EXPECT_EQ(server.service().received().size(), before) << c.name;
        }
    }
}

TEST_F(Stt, ASilentServerIsGivenUpOnAtItsBound) {
    const fs::path wav = file("speech.wav", "RIFF-data");
    server.silent();
    SttLimits limits;
    // Short enough to keep the test quick. The message gives the bound in whole seconds, so 300 ms
    // appears as 0 in the text expected below.
    limits.answer_wait = std::chrono::milliseconds(300);
    // The server stays silent: an answer at all is the bound's.
    const auto start = std::chrono::steady_clock::now();
    auto text = run(wav, server.base_url(), std::nullopt, limits);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message,
              "Сервер распознавания не отвечает по адресу " + server.base_url() + ". Запущен ли он? (нет ответа за 0 с)");
    // Waited for the bound, give or take the transfer timer's own rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(Stt, AStopEndsTheUploadAtOnce) {
    const fs::path wav = file("speech.wav", "RIFF-data");
    server.silent();
    std::stop_source stop;
    // A placeholder, since the thread assigns the real result. Were it never assigned, the message
    // check at the end would show "not run".
    base::Result<SttText> text = base::fail("not run");
    // `stt_run` blocks, so it needs a thread of its own while this one triggers the stop. The
    // thread writes `text`, which must not be read before the join.
    std::thread upload([&] { text = stt_run(SttTranscribeArgs{wav.string(), server.base_url(), {}, {}}, stop.get_token()); });
    while (server.uploads().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The server stays silent for the two minutes of the answer's bound, which would name itself.
    stop.request_stop();
    upload.join();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, "Запрос отменён");
}

TEST(SttProbe, AnswersByStatus) {
    FakeTranscriber server;
    // A 404 still proves that a server is listening, so the probe accepts it as it does 200, while
    // 503 counts as no.
    server.models(404);
    EXPECT_TRUE(stt_probe(" " + server.base_url() + "/// "));
    EXPECT_EQ(server.service().received().back().path, "/v1/models");
    server.models(200);
    EXPECT_TRUE(stt_probe(server.base_url()));
    server.models(503);
    EXPECT_FALSE(stt_probe(server.base_url()));
    // Only slashes and blanks are left of the next address, so the probe answers no without
    // sending a request: the count stays the same.
    const std::size_t asked = server.service().received().size();
    EXPECT_FALSE(stt_probe("  //"));
    EXPECT_EQ(server.service().received().size(), asked);
    EXPECT_FALSE(stt_probe("http://127.0.0.1:" + std::to_string(fakes::closed_port())));
    EXPECT_FALSE(stt_probe("not a url at all"));

    // A silent server: no answer within the bound asked for, which is longer
    // than the usual one so that only that bound can have ended the wait.
    fakes::SilentListener silent;
    SttLimits limits;
    // Built on the default bound, so it stays the longer of the two if the default is changed.
    limits.probe = SttLimits{}.probe + std::chrono::milliseconds(500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stt_probe("http://127.0.0.1:" + std::to_string(silent.port()), limits));
    // Past the usual bound: the transfer's own timer may end a fraction of a
    // millisecond before the longer one, never half a second.
    EXPECT_GT(std::chrono::steady_clock::now() - start, SttLimits{}.probe);
}

// A phrase spoken by flite, at the 16 kHz a recogniser reads, goes up as the
// recording and comes back recognised by pocketsphinx.
TEST_F(Stt, ARealRecogniserReadsTheUpload) {
    const fs::path spoken = dir_ / "spoken.wav";
    const fs::path wav = dir_ / "speech16k.wav";
    // Runs a program for at most 30 s. Failing to start, running out of time and a failing exit
    // status all give false, so the test fails where flite or sox isn't installed.
    auto say = [](std::string program, std::vector<std::string> args) {
        base::ProcessSpec spec;
        spec.program = std::move(program);
        spec.args = std::move(args);
        auto run = base::run(spec, std::chrono::seconds(30));
        return run && run->status.success();
    };
    ASSERT_TRUE(say("flite", {"-voice", "slt", "-t", "the weather is nice today", "-o", spoken.string()}));
    // Converts the speech to 16000 samples a second, one channel, 16 bits, whatever format flite
    // wrote.
    ASSERT_TRUE(say("sox", {spoken.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string()}));
    server.recognise();
    auto text = run(wav, server.base_url(), "en");
    ASSERT_TRUE(text) << text.error().message;
    bool heard = false;
    // One of the three words is enough, because recognition of synthetic speech is inexact:
    // "whether is nice" would pass through "nice".
    for (const char* word : {"weather", "nice", "today"}) heard = heard || text->text.find(word) != std::string::npos;
    EXPECT_TRUE(heard) << text->text;
}

}  // namespace
}  // namespace qn::models

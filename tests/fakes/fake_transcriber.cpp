/*
 * Plays a speech-to-text server that checks each upload strictly before answering it. The upload
 * handler parses the multipart body, looks for the required parts, records the result even when it
 * is refused, and only then acts on the current mode. The setters and the handlers meet in one
 * State under its mutex, which is released before a slow answer begins. Recognition writes the
 * upload to a temporary folder and runs an external program on it. Destruction first raises a flag
 * that ends silent answers, then stops the service, then deletes the folder.
 */
#include "fakes/fake_transcriber.h"

#include <stdlib.h>

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.h"

namespace qn::fakes {

// Held by shared_ptr, with a copy in each handler, so it lives as long as the last handler that
// refers to it. The mutex guards the members that change between requests; folder is set before
// the handlers are registered and only read by them.
struct FakeTranscriber::State {
    mutable std::mutex mutex;
    Mode mode = Mode::reply;
    int status = 200;
    std::string body = R"({"text":"привет"})";
    std::string type = "application/json";
    int models_status = 200;
    std::vector<Upload> uploads;
    // Atomic because the silent loop polls it without taking the mutex.
    std::atomic<bool> closing{false};
    std::filesystem::path folder;
    unsigned serial = 0;
};

namespace {

// The value of `name="…"` in a header line; none when absent.
std::optional<std::string> quoted(std::string_view line, std::string_view name) {
    const std::string key = std::string(name) + "=\"";
    auto at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    at += key.size();
    auto end = line.find('"', at);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(at, end - at));
}

// Takes a multipart body apart by the boundary its type names, as a
// server's form reader does; the fault, "" when it is well formed.
std::string read_multipart(const std::string& type, const std::string& body,
                           std::map<std::string, FakeTranscriber::Part>& parts) {
    const std::string prefix = "multipart/form-data; boundary=";
    if (!type.starts_with(prefix)) return "not a multipart upload: " + type;
    // On the wire a delimiter is the boundary with two dashes in front: boundary=abc gives
    // "--abc".
    const std::string delimiter = "--" + type.substr(prefix.size());
    if (!body.starts_with(delimiter + "\r\n")) return "the body does not open with its boundary";
    // Skips the delimiter and its line break, so pos stands on the first header of the first part.
    // Each turn of the loop starts from such a position.
    std::size_t pos = delimiter.size() + 2;
    while (true) {
        const auto head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos) return "a part without the end of its headers";
        std::optional<std::string> name;
        FakeTranscriber::Part part;
        for (std::size_t line = pos; line < head_end;) {
            auto end = body.find("\r\n", line);
            if (end == std::string::npos || end > head_end) end = head_end;
            const std::string_view text(body.data() + line, end - line);
            if (text.starts_with("Content-Disposition: form-data;")) {
                name = quoted(text, "name");
                part.filename = quoted(text, "filename").value_or("");
            } else if (text.starts_with("Content-Type: ")) {
                part.content_type = std::string(text.substr(14));
            } else {
                // Strict on purpose of the check: a header other than the two above fails the
                // whole upload, and the match is case-sensitive.
                return "an unknown part header: " + std::string(text);
            }
            line = end + 2;
        }
        if (!name) return "a part without a name";
        const auto content = head_end + 4;
        // The line break before a delimiter belongs to the delimiter, not to the content, so audio
        // bytes come out unchanged. The search starts right at the content, which lets an empty
        // part parse as "".
        const auto next = body.find("\r\n" + delimiter, content);
        if (next == std::string::npos) return "a part without a closing boundary";
        part.content = body.substr(content, next - content);
        // emplace keeps the first part of a name and reports the second, which makes a repeated
        // field a fault.
        if (!parts.emplace(*name, std::move(part)).second) return "the part " + *name + " twice";
        // With the delimiter "--abc" this moves 2 + 5 = 7 bytes past next, to the bytes that tell
        // whether another part follows.
        pos = next + 2 + delimiter.size();
        // The closing "--" and its line break must be the very last bytes; anything after them
        // falls through to the fault below.
        if (body.compare(pos, 4, "--\r\n") == 0 && pos + 4 == body.size()) return "";
        if (body.compare(pos, 2, "\r\n") != 0) return "a boundary followed by other bytes";
        pos += 2;
    }
}

// What an OpenAI-style server would refuse in the upload; "" when it takes it.
std::string upload_fault(const FakeTranscriber::Upload& upload) {
    // A parse fault comes first, since the parts may be incomplete after one.
    if (!upload.fault.empty()) return upload.fault;
    auto file = upload.parts.find("file");
    if (file == upload.parts.end()) return "no file part";
    if (file->second.filename.empty()) return "the file part has no file name";
    if (file->second.content.empty()) return "the file part is empty";
    auto model = upload.parts.find("model");
    if (model == upload.parts.end()) return "no model part";
    if (model->second.content != "whisper-1") return "unknown model";
    return "";
}

// Stores the audio as a file, runs the recogniser on it and returns its standard output; "" when
// the run gives no result or does not succeed.
std::string words_of(const std::filesystem::path& folder, const std::string& wav, unsigned serial) {
    const auto path = folder / ("upload-" + std::to_string(serial) + ".wav");
    {
        // The inner scope closes the stream, so the whole file is written out before the program
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    }
    base::ProcessSpec spec;
    spec.program = "pocketsphinx_continuous";
    spec.args = {"-infile", path.string(), "-logfn", "/dev/null"};
    spec.err = base::OutputMode::discard();
    auto run = base::run(spec, std::chrono::seconds(60));
    std::filesystem::remove(path);
    if (!run || !run->status.success()) return "";
    return run->out;
}

}  // namespace

FakeTranscriber::FakeTranscriber() : service_(FakeService::Options::plain()), state_(std::make_shared<State>()) {
    // mkdtemp fills in the X's in place, hence a writable string. If it fails, folder stays empty
    // and the destructor has nothing to delete.
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-fake-stt-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) state_->folder = pattern;
    service_.handle("GET", "/v1/models", [state = state_](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        res.status = state->models_status;
        res.set_content(R"({"object":"list","data":[{"id":"whisper-1"}]})", "application/json");
    });
    service_.handle("POST", "/v1/audio/transcriptions", [state = state_](const httplib::Request& req, httplib::Response& res) {
        Upload upload;
        upload.content_type = req.get_header_value("Content-Type");
        upload.body = req.body;
        upload.fault = read_multipart(upload.content_type, upload.body, upload.parts);
        upload.fault = upload_fault(upload);
        Mode mode;
        unsigned serial;
        {
            // Takes mode and serial as one snapshot, so a setter called during a slow answer
            // affects only later uploads. The scripted reply is filled in here and overwritten
            // below where another answer applies.
            std::lock_guard lock(state->mutex);
            state->uploads.push_back(upload);
            mode = state->mode;
            // Numbered from 1 under the lock, so uploads handled at the same time get different
            // file names.
            serial = ++state->serial;
            res.status = state->status;
            res.set_content(state->body, state->type);
        }
        // Checked before the mode: a faulty upload gets 400 even when the server is set to silent.
        if (!upload.fault.empty()) {
            res.status = 400;
            res.set_content(nlohmann::json{{"error", {{"message", upload.fault}}}}.dump(), "application/json");
            return;
        }
        if (mode == Mode::silent) {
            // Bounded, so a test that forgets to leave cannot hang the run.
            for (int i = 0; i < 3000 && !state->closing.load(); ++i) {
                // 3000 waits of 10 ms come to about 30 seconds at most, and a raised closing flag
                // is seen after one wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.status = 500;
            res.set_content("", "text/plain");
        } else if (mode == Mode::recognise) {
            res.status = 200;
            res.set_content(nlohmann::json{{"text", words_of(state->folder, upload.parts["file"].content, serial)}}.dump(),
                            "application/json");
        }
    });
}

FakeTranscriber::~FakeTranscriber() {
    // Raised before stop(), so that a handler in the silent loop returns soon instead of sleeping
    // out its 30 seconds.
    state_->closing.store(true);
    service_.stop();
    if (!state_->folder.empty()) {
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters in a destructor;
        // leftovers are ignored.
        std::filesystem::remove_all(state_->folder, ec);
    }
}

void FakeTranscriber::reply(int status, std::string body, std::string type) {
    std::lock_guard lock(state_->mutex);
    state_->mode = Mode::reply;
    state_->status = status;
    state_->body = std::move(body);
    state_->type = std::move(type);
}

void FakeTranscriber::silent() {
    std::lock_guard lock(state_->mutex);
    state_->mode = Mode::silent;
}

// The scripted status and body are not used in this mode: a good upload gets 200 even when no
// words were recognised.
void FakeTranscriber::recognise() {
    std::lock_guard lock(state_->mutex);
    state_->mode = Mode::recognise;
}

void FakeTranscriber::models(int status) {
    std::lock_guard lock(state_->mutex);
    state_->models_status = status;
}

std::vector<FakeTranscriber::Upload> FakeTranscriber::uploads() const {
    std::lock_guard lock(state_->mutex);
    return state_->uploads;
}

}  // namespace qn::fakes

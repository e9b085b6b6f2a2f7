// A stand-in for llama.cpp's llama-server, for the tests of the local model
// server: the server's command line as the program passes it (unknown words
// refused with the usage text and exit code 1), and its HTTP interface on
// the given loopback port: the model list naming the weights file, the
// properties with the context length, and chat completions streamed or whole.
//
// What it does beyond that comes from the JSON file that the environment
// variable QN_LLAMA_STANDIN_SCRIPT names (all members optional):
//   "record"      file that gets one JSON line per event: the start with the
//                 argument vector and pid, a grandchild's pid, each request,
//                 a SIGTERM taken
//   "exit_code"   end with this code at once, before listening
//   "signal"      end by this signal at once, before listening
//   "bind_refused" end as the server does when its port is taken
//   "load_ms"     answer 503 "Loading model" for this long after the start
//   "ignore_term" let SIGTERM pass without ending
//   "grandchild"  start a process that sleeps in the server's process group
//   "crash_after" end by SIGABRT at the chat request after this many
//   "replies"     the chat answers in turn, the last one repeating: {"text",
//                 "tool_calls": [{"id", "name", "arguments"}], "delay_ms",
//                 "status", "error", "gap_ms" (streamed events this far
//                 apart, a client that leaves noted as "closed"),
//                 "die_after_pieces" (SIGKILL once that many events are out)}
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kVersion = "version: 0 (qn-stand-in)";

constexpr const char* kUsage =
    "usage: llama-server -m FILE [--host ADDR] [--port N] [-ngl N] [-c N] [--jinja] [--cache-type-k TYPE]\n"
    "       llama-server --version\n"
    "\n"
    "  -m,    --model FILE          the weights file (GGUF)\n"
    "         --host ADDR           address to listen on (default 127.0.0.1)\n"
    "         --port N              port to listen on (default 8080)\n"
    "  -ngl,  --n-gpu-layers N      layers to put on the graphics card\n"
    "  -c,    --ctx-size N          context length (0: 4096)\n"
    "         --jinja               use the model's chat template\n"
    "  -ctk,  --cache-type-k TYPE   type of the K cache (f32, f16, bf16, q8_0, q4_0, q4_1, iq4_nl, q5_0, q5_1)\n";

struct Options {
    std::string model;
    std::string host = "127.0.0.1";
    int port = 8080;
    int gpu_layers = 0;
    int ctx = 0;
    bool jinja = false;
    std::string cache_type_k = "f16";
};

int refuse(const std::string& why) {
    std::fprintf(stderr, "error: %s\n\n%s", why.c_str(), kUsage);
    return 1;
}

std::optional<int> number(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != text.size() || value < low || value > high) return std::nullopt;
    return value;
}

bool known_cache_type(const std::string& type) {
    for (const char* t : {"f32", "f16", "bf16", "q8_0", "q4_0", "q4_1", "iq4_nl", "q5_0", "q5_1"}) {
        if (type == t) return true;
    }
    return false;
}

// 0 to go on, or the exit code.
int parse(int argc, char** argv, Options& o, bool& version) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto integer = [&](int& out, int low, int high) {
            std::string text;
            if (!value(text)) return false;
            auto n = number(text, low, high);
            if (!n) return false;
            out = *n;
            return true;
        };
        if (word == "--version") {
            version = true;
        } else if (word == "-h" || word == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (word == "-m" || word == "--model") {
            if (!value(o.model)) return refuse("expected a value for " + word);
        } else if (word == "--host") {
            if (!value(o.host)) return refuse("expected a value for " + word);
        } else if (word == "--port") {
            if (!integer(o.port, 0, 65535)) return refuse("invalid value for " + word);
        } else if (word == "-ngl" || word == "--n-gpu-layers" || word == "--gpu-layers") {
            if (!integer(o.gpu_layers, -1, 100000)) return refuse("invalid value for " + word);
        } else if (word == "-c" || word == "--ctx-size") {
            if (!integer(o.ctx, 0, 10000000)) return refuse("invalid value for " + word);
        } else if (word == "--jinja") {
            o.jinja = true;
        } else if (word == "-ctk" || word == "--cache-type-k") {
            if (!value(o.cache_type_k) || !known_cache_type(o.cache_type_k)) return refuse("invalid value for " + word);
        } else {
            return refuse("invalid argument: " + word);
        }
    }
    if (!version && o.model.empty()) return refuse("no model given (-m)");
    return 0;
}

class Record {
public:
    explicit Record(std::string file) : file_(std::move(file)) {}
    void write(const json& line) {
        if (file_.empty()) return;
        std::lock_guard lock(mutex_);
        std::ofstream out(file_, std::ios::app | std::ios::binary);
        out << line.dump() << '\n';
    }

private:
    std::string file_;
    std::mutex mutex_;
};

json read_script() {
    const char* name = std::getenv("QN_LLAMA_STANDIN_SCRIPT");
    if (name == nullptr || *name == '\0') return json::object();
    std::ifstream in(name, std::ios::binary);
    if (!in) return json::object();
    std::stringstream text;
    text << in.rdbuf();
    json script = json::parse(text.str(), nullptr, false);
    return script.is_object() ? script : json::object();
}

// A crash or signal end without a core file.
[[noreturn]] void die_by(int signal_number) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}

json error_body(int code, const std::string& message, const std::string& type) {
    return {{"error", {{"code", code}, {"message", message}, {"type", type}}}};
}

std::string now_seconds() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

json tool_calls_of(const json& reply) {
    json calls = json::array();
    if (!reply.contains("tool_calls") || !reply["tool_calls"].is_array()) return calls;
    int n = 0;
    for (const auto& call : reply["tool_calls"]) {
        const json args = call.value("arguments", json::object());
        calls.push_back({{"id", call.value("id", "call_" + std::to_string(n))},
                         {"type", "function"},
                         {"function",
                          {{"name", call.value("name", "")}, {"arguments", args.is_string() ? args.get<std::string>() : args.dump()}}}});
        ++n;
    }
    return calls;
}

// The text in a few pieces, as a model writes it.
std::vector<std::string> pieces_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at + 1);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string sse(const json& event) { return "data: " + event.dump() + "\n\n"; }

// The streamed answer, one event per element.
std::vector<std::string> stream_events(const std::string& model, const std::string& text, const json& calls) {
    const std::string id = "chatcmpl-standin";
    const std::string created = now_seconds();
    auto chunk = [&](json delta, json finish) {
        return sse({{"id", id},
                    {"object", "chat.completion.chunk"},
                    {"created", std::stoll(created)},
                    {"model", model},
                    {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}})}});
    };
    std::vector<std::string> events{chunk({{"role", "assistant"}, {"content", nullptr}}, nullptr)};
    for (const auto& piece : pieces_of(text)) events.push_back(chunk({{"content", piece}}, nullptr));
    int index = 0;
    for (auto call : calls) {
        call["index"] = index++;
        events.push_back(chunk({{"tool_calls", json::array({call})}}, nullptr));
    }
    events.push_back(chunk(json::object(), calls.empty() ? "stop" : "tool_calls"));
    events.push_back("data: [DONE]\n\n");
    return events;
}

std::string joined(const std::vector<std::string>& events) {
    std::string body;
    for (const auto& e : events) body += e;
    return body;
}

json whole_body(const std::string& model, const std::string& text, const json& calls) {
    json message = {{"role", "assistant"}, {"content", text}};
    if (!calls.empty()) message["tool_calls"] = calls;
    return {{"id", "chatcmpl-standin"},
            {"object", "chat.completion"},
            {"created", std::stoll(now_seconds())},
            {"model", model},
            {"choices", json::array({{{"index", 0}, {"message", message}, {"finish_reason", calls.empty() ? "stop" : "tool_calls"}}})},
            {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}};
}

class StandIn {
public:
    StandIn(Options options, json script)
        : o_(std::move(options)), script_(std::move(script)), record_(script_.value("record", "")) {
        loaded_at_ = Clock::now() + std::chrono::milliseconds(script_.value("load_ms", 0));
    }

    Record& record() { return record_; }

    void routes(httplib::Server& server) {
        server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            record_.write({{"event", "request"}, {"pid", getpid()}, {"method", req.method}, {"path", req.path}, {"body", req.body}});
        });
        server.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
            if (loading(res)) return;
            send(res, 200, {{"status", "ok"}});
        });
        auto models = [this](const httplib::Request&, httplib::Response& res) {
            if (loading(res)) return;
            send(res, 200,
                 {{"object", "list"},
                  {"data", json::array({{{"id", o_.model}, {"object", "model"}, {"created", std::stoll(now_seconds())}, {"owned_by", "llamacpp"}}})}});
        };
        server.Get("/v1/models", models);
        server.Get("/models", models);
        server.Get("/props", [this](const httplib::Request&, httplib::Response& res) {
            if (loading(res)) return;
            send(res, 200,
                 {{"default_generation_settings", {{"n_ctx", context()}}},
                  {"total_slots", 1},
                  {"model_path", o_.model},
                  {"n_gpu_layers", o_.gpu_layers},
                  {"cache_type_k", o_.cache_type_k},
                  {"jinja", o_.jinja}});
        });
        auto chat = [this](const httplib::Request& req, httplib::Response& res) { this->chat(req, res); };
        server.Post("/v1/chat/completions", chat);
        server.Post("/chat/completions", chat);
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.status == 404) res.set_content(error_body(404, "File Not Found", "not_found_error").dump(), "application/json");
        });
    }

private:
    int context() const { return o_.ctx == 0 ? 4096 : o_.ctx; }

    static void send(httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json; charset=utf-8");
    }

    bool loading(httplib::Response& res) const {
        if (Clock::now() >= loaded_at_) return false;
        send(res, 503, error_body(503, "Loading model", "unavailable_error"));
        return true;
    }

    json next_reply() {
        std::lock_guard lock(mutex_);
        const int answered = chats_++;
        if (script_.contains("crash_after") && answered >= script_["crash_after"].get<int>()) die_by(SIGABRT);
        const json& replies = script_.contains("replies") ? script_["replies"] : json();
        if (!replies.is_array() || replies.empty()) return {{"text", "ok"}};
        return replies[std::min<std::size_t>(static_cast<std::size_t>(answered), replies.size() - 1)];
    }

    void chat(const httplib::Request& req, httplib::Response& res) {
        if (loading(res)) return;
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) {
            send(res, 400, error_body(400, "'messages' is required", "invalid_request_error"));
            return;
        }
        const json reply = next_reply();
        const int delay = reply.value("delay_ms", 0);
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const int status = reply.value("status", 200);
        if (status != 200) {
            send(res, status, error_body(status, reply.value("error", "error"), "server_error"));
            return;
        }
        const std::string text = reply.value("text", "");
        const json calls = tool_calls_of(reply);
        if (body.value("stream", false)) {
            res.status = 200;
            auto events = stream_events(o_.model, text, calls);
            const int gap = reply.value("gap_ms", 0);
            const int die_after = reply.value("die_after_pieces", -1);
            if (gap <= 0 && die_after < 0) {
                res.set_content(joined(events), "text/event-stream");
                return;
            }
            stream_slowly(res, std::move(events), gap, die_after);
        } else {
            send(res, 200, whole_body(o_.model, text, calls));
        }
    }

    // One event at a time, `gap` ms apart; a client that leaves is noted as
    // "closed". With `die_after` 0 or more, the server dies by SIGKILL once
    // that many events are out.
    void stream_slowly(httplib::Response& res, std::vector<std::string> events, int gap, int die_after) {
        auto next = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(
            "text/event-stream", [this, events = std::move(events), gap, die_after, next](std::size_t, httplib::DataSink& sink) {
                if (die_after >= 0 && *next >= static_cast<std::size_t>(die_after)) die_by(SIGKILL);
                if (*next >= events.size()) {
                    sink.done();
                    return true;
                }
                if (*next > 0) {
                    // In short steps, so that a client that left is seen soon.
                    for (int waited = 0; waited < gap; waited += 10) {
                        if (!sink.is_writable()) return closed(*next);
                        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, gap - waited)));
                    }
                }
                const std::string& event = events[(*next)++];
                if (!sink.write(event.data(), event.size())) return closed(*next - 1);
                return true;
            });
    }

    bool closed(std::size_t sent) {
        record_.write({{"event", "closed"}, {"sent", sent}});
        return false;
    }

    Options o_;
    json script_;
    Record record_;
    Clock::time_point loaded_at_;
    std::mutex mutex_;
    int chats_ = 0;
};

// A process in the server's group that only sleeps, as the real server's
// helpers would; it has to end with the server.
void start_grandchild(Record& record) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    if (pid > 0) record.write({{"event", "grandchild"}, {"pid", pid}});
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool version = false;
    if (int code = parse(argc, argv, o, version); code != 0) return code;
    if (version) {
        std::puts(kVersion);
        return 0;
    }
    const json script = read_script();
    StandIn standin(o, script);
    json args = json::array();
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    standin.record().write({{"event", "start"}, {"pid", getpid()}, {"argv", args}});

    if (script.contains("exit_code")) return script["exit_code"].get<int>();
    if (script.contains("signal")) die_by(script["signal"].get<int>());
    if (access(o.model.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "error: failed to load model '%s'\n", o.model.c_str());
        return 1;
    }
    if (script.value("grandchild", false)) start_grandchild(standin.record());

    // SIGTERM is taken by a thread of its own; the others never see it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    httplib::Server server;
    standin.routes(server);
    if (script.value("bind_refused", false) || !server.bind_to_port(o.host, o.port)) {
        std::fprintf(stderr, "error: couldn't bind HTTP server socket, hostname: %s, port: %d\n", o.host.c_str(), o.port);
        return 1;
    }
    const bool ignore_term = script.value("ignore_term", false);
    // The end at SIGTERM does not wait for the clients' kept connections.
    std::thread([&standin, term, ignore_term] {
        for (;;) {
            int taken = 0;
            if (sigwait(&term, &taken) != 0) continue;
            standin.record().write({{"event", "term"}, {"ignored", ignore_term}});
            if (!ignore_term) _exit(0);
        }
    }).detach();
    std::fprintf(stderr, "main: server is listening on http://%s:%d\n", o.host.c_str(), o.port);
    server.listen_after_bind();
    return 0;
}

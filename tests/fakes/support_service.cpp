// Usage: qn_fake_support_service <folder> [status]
// The maker's crash-report, consent, presence, usage and support routes on loopback
// HTTPS for the end-to-end tests. Every POST /v1/crash-report is answered
// with <status> (200) and its body appended as one line to
// <folder>/crash-reports.jsonl; every accept and revoke as {"path", "body"}
// to <folder>/legal-requests.jsonl; every presence and usage report (200)
// as its body to <folder>/presence.jsonl and <folder>/telemetry.jsonl;
// GET /legal/versions.json answers <folder>/legal-versions.json as it stands
// (no documents while it is missing). The support routes keep their tickets
// in memory; every request to them is appended as {"path", "idempotency_key",
// "body"} to <folder>/support-requests.jsonl, the inbox lists the raw items of
// <folder>/support-inbox.json (an array) after its own messages, and an
// attachment is the file <folder>/support-files/<id>. A file
// <folder>/support-refuse holding a route's path is taken by the next support
// request, which arms one refusal (422 with a message) of that route. Prints "host <h>" and
// "ca <pem>" once listening; ends when its standard input closes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <httplib.h>

#include "fakes/fake_legal.h"
#include "fakes/fake_service.h"
#include "fakes/fake_support.h"
#include "fakes/fake_telemetry.h"

namespace {

void append_line(const std::filesystem::path& file, const std::string& line) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::ofstream(file, std::ios::app | std::ios::binary) << line << "\n";
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: qn_fake_support_service <folder> [status]\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int status = argc == 3 ? std::stoi(argv[2]) : 200;
    qn::fakes::FakeService::Options options;
    options.folder = folder;
    qn::fakes::FakeService service(options);
    service.handle("POST", "/v1/crash-report", [&](const httplib::Request& req, httplib::Response& res) {
        append_line(folder / "crash-reports.jsonl", req.body);
        res.status = status;
        res.set_content("{}", "application/json");
    });
    qn::fakes::FakeLegal legal(service, [&](const std::string& path, const std::string& body) {
        append_line(folder / "legal-requests.jsonl", "{\"path\":" + json_string(path) + ",\"body\":" + json_string(body) + "}");
    });
    qn::fakes::FakeTelemetry telemetry(service, [&](const std::string& path, const std::string& body) {
        append_line(folder / (path == qn::fakes::kPresencePath ? "presence.jsonl" : "telemetry.jsonl"), body);
    });
    legal.versions_from([&] { return read_text(folder / "legal-versions.json").value_or(R"({"documents":{}})"); });
    qn::fakes::FakeSupport* armed = nullptr;
    qn::fakes::FakeSupport support(service, [&](const qn::fakes::Received& r) {
        std::error_code gone;
        if (auto refuse = read_text(folder / "support-refuse");
            refuse && armed && std::filesystem::remove(folder / "support-refuse", gone)) {
            armed->script(*refuse, {qn::fakes::Answer(422, R"({"error":"Сервис занят, попробуйте ещё раз"})")});
        }
        auto key = r.headers.find("idempotency-key");
        append_line(folder / "support-requests.jsonl",
                    "{\"path\":" + json_string(r.path) + ",\"idempotency_key\":" +
                        (key == r.headers.end() ? std::string("null") : json_string(key->second)) +
                        ",\"body\":" + json_string(r.body) + "}");
    });
    armed = &support;
    support.items_from([&] { return read_text(folder / "support-inbox.json").value_or("[]"); });
    support.files_from([&](const std::string& id) -> std::optional<qn::fakes::FileRoute> {
        // Only plain names: the id never climbs out of the folder.
        if (id.empty() || id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") !=
                              std::string::npos) {
            return std::nullopt;
        }
        auto bytes = read_text(folder / "support-files" / id);
        if (!bytes) return std::nullopt;
        return qn::fakes::FileRoute(std::move(*bytes));
    });
    std::cout << "host localhost:" << service.port() << "\nca " << service.ca_file().string() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    service.stop();
    return 0;
}

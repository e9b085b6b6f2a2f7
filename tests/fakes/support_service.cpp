// Usage: qn_fake_support_service <folder> [status]
// The maker's crash-report and consent routes on loopback HTTPS for the
// end-to-end tests. Every POST /v1/crash-report is answered with <status>
// (200) and its body appended as one line to <folder>/crash-reports.jsonl;
// every accept and revoke as {"path", "body"} to <folder>/legal-requests.jsonl;
// GET /legal/versions.json answers <folder>/legal-versions.json as it stands
// (no documents while it is missing). Prints "host <h>" and "ca <pem>" once
// listening; ends when its standard input closes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include <httplib.h>

#include "fakes/fake_legal.h"
#include "fakes/fake_service.h"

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
    legal.versions_from([&] {
        std::ifstream in(folder / "legal-versions.json", std::ios::binary);
        if (!in) return std::string(R"({"documents":{}})");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::cout << "host localhost:" << service.port() << "\nca " << service.ca_file().string() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    service.stop();
    return 0;
}

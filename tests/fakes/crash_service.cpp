// Usage: qn_fake_crash_service <folder> [status]
// The maker's crash-report route on loopback HTTPS for the end-to-end tests:
// every POST /v1/crash-report is answered with <status> (200) and its body is
// appended as one line to <folder>/crash-reports.jsonl. Prints "host <h>" and
// "ca <pem>" once listening; ends when its standard input closes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <httplib.h>

#include "fakes/fake_service.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: qn_fake_crash_service <folder> [status]\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int status = argc == 3 ? std::stoi(argv[2]) : 200;
    qn::fakes::FakeService::Options options;
    options.folder = folder;
    qn::fakes::FakeService service(options);
    std::mutex lock;
    service.handle("POST", "/v1/crash-report", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard guard(lock);
            std::ofstream(folder / "crash-reports.jsonl", std::ios::app | std::ios::binary) << req.body << "\n";
        }
        res.status = status;
        res.set_content("{}", "application/json");
    });
    std::cout << "host localhost:" << service.port() << "\nca " << service.ca_file().string() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    service.stop();
    return 0;
}

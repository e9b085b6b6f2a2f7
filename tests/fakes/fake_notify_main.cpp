// The recording notification server as a program, for the reminders'
// end-to-end test: it writes what it receives to <dir>/received.txt (one
// "id<TAB>summary<TAB>body" line each) and raises the click of the id
// written into <dir>/invoke. Ends after ten minutes at the latest.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "fakes/fake_notifications.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qn_fake_notify <dir>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    qn::fakes::FakeNotificationServer server;
    if (!server.start()) {
        std::cerr << "no session bus or the name is taken\n";
        return 1;
    }
    std::ofstream(dir / "ready") << "1\n";
    std::size_t written = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < until) {
        auto got = server.received();
        if (got.size() != written) {
            std::ofstream out(dir / "received.txt", std::ios::trunc);
            for (const auto& n : got) out << n.id << '\t' << n.summary << '\t' << n.body << '\n';
            written = got.size();
        }
        const auto invoke = dir / "invoke";
        if (std::filesystem::exists(invoke)) {
            std::uint32_t id = 0;
            std::ifstream(invoke) >> id;
            std::filesystem::remove(invoke);
            if (id != 0) server.invoke_action(id, "default");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

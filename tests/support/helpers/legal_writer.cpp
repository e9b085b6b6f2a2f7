// Usage: qn_legal_writer <folder>
// Loads legal.json of <folder>, prints "loaded <digest of its text as the
// writer writes it>", then accepts and revokes documents in a loop, each
// change saved at once, until killed. Nothing is delivered: there is no key.
#include <cstdio>
#include <string>

#include "net/sha256.h"
#include "support/legal_commands.h"
#include "support/legal_gate.h"
#include "support/legal_send.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qn_legal_writer <folder>\n", stderr);
        return 2;
    }
    namespace support = qn::support;
    support::LegalSendHooks hooks;
    hooks.start = [](std::function<void()>) {};
    support::set_legal_send_hooks(std::move(hooks));
    if (support::legal_load(std::filesystem::path(argv[1])) == support::LegalLoad::set_aside) return 3;
    const std::string loaded = qn::net::sha256_text(support::legal_file_text(support::legal_snapshot()));
    std::printf("loaded %s\n", loaded.c_str());
    std::fflush(stdout);
    for (unsigned long n = 0;; ++n) {
        (void)support::legal_queue_action("license", "Текст " + std::to_string(n), "ru", std::nullopt);
        (void)support::legal_revoke(n % 2 == 0 ? "privacy" : "consent_mailing", "ru");
        (void)support::legal_set_crash_anon(n % 3 == 0);
    }
}

// Usage: qn_actionlog_writer <folder> <run>
// Opens the action log in <folder> (reading what earlier runs left) and then
// records "error" entries, each written to the file at once, until killed.
#include <cstdio>
#include <string>

#include "support/actionlog.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: qn_actionlog_writer <folder> <run>\n", stderr);
        return 2;
    }
    qn::support::ActionLog log;
    qn::support::ActionLog::OpenOptions options;
    options.version = "1.0";
    options.start_flusher = false;
    log.open(argv[1], options);
    std::string run = argv[2];
    for (unsigned long n = 0;; ++n) {
        log.append("app", "error", "test.write", "run=" + run + " n=" + std::to_string(n), false);
        // The killer times its kill from the first written entry, not from the
        // start, which a loaded machine can delay past any fixed wait.
        if (n == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}
